// The application object over QApplication: title, main window, message loop, error guard.
#include "tapplication.h"

#include <QApplication>

#include <new>

#include "messagebox.h"
#include "qttext.h"
#include "tform.h"

namespace hexpeek {

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : qt_(std::make_unique<QApplication>(argc, argv))
{
    // The application's display name stays unset: Qt would append it to every window title.
    QApplication::setQuitOnLastWindowClosed(true);
    Application = this;
    // Qt has taken its own options out of argv by now; what is left is the program's.
    for (int i = 0; i < argc; ++i) {
        if (i == 0 || argv[i][0] != '\0') {
            arguments_.push_back(FromQString(QString::fromLocal8Bit(argv[i])));
        }
    }
}

TApplication::~TApplication()
{
    forms_.clear();
    Application = nullptr;
}

std::string TApplication::ParamStr(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < arguments_.size() ? arguments_[static_cast<std::size_t>(index)]
                                                                             : std::string();
}

void TApplication::SetTitle(const std::string& value)
{
    title_ = value;
    // The name the desktop lists the program under (the window class); never shown in the title bar.
    QCoreApplication::setApplicationName(ToQString(value));
}

void TApplication::AdoptMainForm(std::unique_ptr<TForm> form)
{
    TForm* created = form.get();
    forms_.push_back(std::move(form));
    created->DoCreate();
}

void TApplication::Run()
{
    if (MainForm() == nullptr) {
        return;
    }
    MainForm()->Show();
    QApplication::exec();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(MessageBoxRequest{text, caption, flags});
}

void TApplication::ShowException(const Exception& error)
{
    MessageBox(ErrorDisplayText(error.Message()), title_, MB_OK | MB_ICONERROR);
}

bool TApplication::Guard(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const Exception& error) {
        ShowException(error);
    } catch (const std::bad_alloc&) {
        ShowException(EOutOfMemory());
    } catch (const std::exception& error) {
        // Any other error the standard library or our own code throws: shown, and the program goes on.
        ShowException(Exception(ExceptionText(error)));
    }
    return false;
}

}  // namespace hexpeek
