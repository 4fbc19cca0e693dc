// The application object: start-up, the title, the main window, the message loop and the error guard.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exception.h"
#include "screenfit.h"

class QApplication;
class QTranslator;

namespace hexpeek {

class TForm;

/// The one application object of the program, reachable as `Application` while it exists.
class TApplication {
public:
    /// Prepares the application; `argc` and `argv` are the process's own (the platform keeps them).
    /// The interface is Japanese whatever the locale: Qt's own texts (file dialogs, message box
    /// buttons, context menus) come in Japanese where its Japanese translation is installed, and
    /// dates and numbers in the dialogs follow Japanese rules. Every window gets the program's icon.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// No visible effect; kept so that start-up reads as the program's steps.
    void Initialize() {}

    /// The name under which the program is shown outside its window, and the caption of the
    /// default error display. Code page 932.
    [[nodiscard]] const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value);

    /// Makes the main window: constructs a `Form`, stores it in `reference`, then raises its OnCreate.
    /// The first window so made is the main window; the application owns it.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>(this);
        reference = form.get();
        AdoptMainForm(std::move(form));
    }

    /// Argument `index` of the command line, code page 932: 0 is the program's own name, and from 1 on
    /// the arguments that are not empty (an empty one is passed over). Empty when there is none.
    /// A character that code page 932 cannot represent is held as cp932::kUnrepresentableMark.
    [[nodiscard]] std::string ParamStr(int index) const;

    [[nodiscard]] TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    /// The available area of every screen (less panels and docks), in the pixels window rectangles
    /// are given in; empty where the platform knows of no screen.
    [[nodiscard]] std::vector<ScreenRect> MonitorWorkAreas() const;

    /// Shows the main window and serves messages until it closes.
    void Run();

    /// A message box (code page 932 `text` and `caption`, one OK button, the error icon) to show
    /// over the main window as soon as Run has shown it: what the program found at its start.
    void NoticeAtStart(std::string text, std::string caption);

    /// A modal message box with `text` and `caption` (code page 932) and `flags`; answers IDOK.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    /// The default error display: the message with the "." rule, the title as caption, the error
    /// icon and one OK button.
    void ShowException(const Exception& error);

    /// Runs an event handler under the guard: an Exception, a std::bad_alloc as EOutOfMemory, or any
    /// other std::exception with its text, that escapes it is shown by the default error display and
    /// goes no further.
    /// Answers whether the handler ran to its end.
    bool Guard(const std::function<void()>& handler);

    /// Runs `work`, the heavy part of a handler (a search, a load), on another thread and returns when
    /// it has ended, passing on what it threw. Meanwhile the window keeps its picture: paint, timers
    /// and other system events are served, but no user input, which waits until the handler has
    /// ended, as it would for a handler that ran in place. From 0.2 s on the pointer over the
    /// program's windows is the busy pointer. `work` must not touch any window. A call made while
    /// another runs, or where no thread can be had, runs `work` in place.
    void RunBusy(const std::function<void()>& work);

    /// Whether RunBusy is running.
    [[nodiscard]] bool Busy() const { return busy_; }

    /// Runs `action` at once, or, while RunBusy is running, after the handler that called it has
    /// ended: a close or a drop that arrives during a search is taken up afterwards, in order.
    void WhenIdle(std::function<void()> action);

private:
    void AdoptMainForm(std::unique_ptr<TForm> form);
    static void StartPaintHelpers();

    // Qt is given the program's name alone: it would take any argument spelt like one of its own
    // options (-reverse, -style, -widgetcount) out of argv, and the first argument names a file.
    // Qt keeps these two for the application's life.
    int qtArgc_ = 1;
    std::array<char*, 2> qtArgv_{};
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QTranslator> translator_;  ///< Qt's own texts in Japanese; null where not installed
    std::vector<std::string> arguments_;       ///< the program's name, then the non-empty arguments
    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;  ///< the first is the main window
    bool busy_ = false;
    std::vector<std::function<void()>> deferred_;                    ///< what WhenIdle held back while busy
    std::vector<std::pair<std::string, std::string>> startNotices_;  ///< text and caption, for Run
};

/// The application object while it exists, else null.
extern TApplication* Application;

}  // namespace hexpeek
