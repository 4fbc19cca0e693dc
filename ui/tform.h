// A top-level window: caption, outer rectangle, create/close/resize events and a message dispatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tfont.h"
#include "tobject.h"

class QWidget;

namespace hexpeek {

class TApplication;
class TControl;

/// A window message: identifier and parameters.
struct TMessage {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

/// The native window behind a form; asking a form for it creates the native window.
struct NativeWindow;
using HWND = NativeWindow*;

/// Whether a window is shown normally, maximised or minimised.
enum class TWindowState {
    wsNormal,
    wsMinimized,
    wsMaximized
};

/// A top-level, sizeable window with a title bar.
///
/// `Left`, `Top`, `Width` and `Height` are its outer rectangle in screen pixels, frame and title bar
/// included. Setting a size that differs from the current one raises OnResize before the setter returns.
class TForm : public TObject {
public:
    explicit TForm(TApplication* owner);
    ~TForm() override;

    [[nodiscard]] int Left() const;
    [[nodiscard]] int Top() const;
    [[nodiscard]] int Width() const;
    [[nodiscard]] int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);

    [[nodiscard]] TWindowState WindowState() const;
    void SetWindowState(TWindowState value);

    [[nodiscard]] const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);  ///< code page 932

    /// The window font, used by every control that sets none of its own.
    void SetFont(const TFont& font);

    /// Creates the native window if it does not exist yet.
    [[nodiscard]] HWND Handle();

    void Show();
    /// Asks the window to close, as the close box would: OnClose decides.
    void Close();

    /// Dispatches one window message. Unknown messages do nothing; a form that handles a message
    /// overrides this and passes the rest on to TForm::Dispatch.
    virtual void Dispatch(TMessage& message);

    TNotifyEvent OnCreate;
    TNotifyEvent OnResize;
    TCloseEvent OnClose;

    /// The top-level widget, for the layer and for tests.
    [[nodiscard]] QWidget* Widget() const;
    /// The area that holds the controls.
    [[nodiscard]] QWidget* ClientWidget() const;

    /// Called by the application once construction has finished: raises OnCreate.
    void DoCreate();

    /// Registered by each control's constructor; the tab order is applied over these.
    void AddControl(TControl* control);
    void ApplyTabOrder();

    /// The native window's reports: its size or place changed, or the user asked to close it.
    /// A close goes through when OnClose ran to its end and left an action other than caNone.
    void WindowResized();
    void WindowMoved();
    [[nodiscard]] bool WindowCloseRequested();
    /// Local files dropped on the window, in their order, code page 932: dispatched as one
    /// WM_DROPFILES message.
    void FilesDropped(std::vector<std::string> files);

private:
    struct Impl;
    void Guarded(const TNotifyEvent& event);

    TApplication* owner_;
    std::string caption_;
    std::unique_ptr<Impl> impl_;
    std::vector<TControl*> controls_;
};

}  // namespace hexpeek

namespace hexpeek {

/// From now on, files dropped on `window` reach its form as WM_DROPFILES messages.
void DragAcceptFiles(HWND window, bool accept);

}  // namespace hexpeek
