// The application object over QApplication: title, main window, message loop, error guard.
#include "tapplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "messagebox.h"
#include "qttext.h"
#include "tform.h"

namespace hexpeek {

TApplication* Application = nullptr;

namespace {

// The icon built into the program, at the sizes a title bar, a task list and a switcher ask for; the
// theme's copy may be missing, or stale after the package is gone.
QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/hexpeek/icons/hexpeek-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

namespace {
char programName[] = "hexpeek";

/// The QApplication, made with X's shared picture memory off: each new window (a dialog, a message
/// box) and each enlarged one would need a descriptor for it, and with none left the window is never
/// painted and the whole program waits for an answer that never comes, a window that cannot close.
std::unique_ptr<QApplication> MakeQtApplication(int& argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    return std::make_unique<QApplication>(argc, argv);
}
}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : qtArgv_{argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr},
      qt_(MakeQtApplication(qtArgc_, qtArgv_.data()))
{
    // The application's display name stays unset: Qt would append it to every window title.
    QApplication::setQuitOnLastWindowClosed(true);
    // The desktop entry's name, so that a Wayland compositor groups the window with it, as X task
    // bars do through the window class.
    QGuiApplication::setDesktopFileName(QStringLiteral("hexpeek"));
    QApplication::setWindowIcon(ProgramIcon());
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        translator_ = std::move(translator);
    }
    Application = this;
    StartPaintHelpers();
    // Every argument is the program's (see qtArgv_).
    for (int i = 0; i < argc; ++i) {
        if (i == 0 || argv[i][0] != '\0') {
            arguments_.push_back(FromQString(QString::fromLocal8Bit(argv[i])));
        }
    }
}

void TApplication::StartPaintHelpers()
{
    // Qt's painting hands the parts of a large image conversion (the window's backing store among
    // them) to its global thread pool and waits for every part. A pool thread that cannot be started
    // later, with memory running out, is never run, and the window would wait for it for good. So the
    // pool's threads are started now, while the program starts, and kept for its whole life: later
    // work never needs a new one. The tasks share their semaphores, so that one the pool never runs
    // finds them still there.
    QThreadPool* const pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i) {
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    }
    constexpr int kStartWaitMs = 5000;
    (void)started->tryAcquire(count, kStartWaitMs);
    go->release(count);
}

TApplication::~TApplication()
{
    forms_.clear();
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
    }
    Application = nullptr;
}

std::string TApplication::ParamStr(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < arguments_.size()
               ? arguments_[static_cast<std::size_t>(index)]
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
    for (auto& [text, caption] : std::exchange(startNotices_, {})) {
        // Queued: the box comes once the window is on the screen, over it.
        QTimer::singleShot(0, [this, text = std::move(text), caption = std::move(caption)] {
            MessageBox(text, caption, MB_OK | MB_ICONERROR);
        });
    }
    QApplication::exec();
}

void TApplication::NoticeAtStart(std::string text, std::string caption)
{
    startNotices_.emplace_back(std::move(text), std::move(caption));
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(MessageBoxRequest{text, caption, flags});
}

std::vector<ScreenRect> TApplication::MonitorWorkAreas() const
{
    std::vector<ScreenRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        areas.push_back(ScreenRect{area.left(), area.top(), area.width(), area.height()});
    }
    return areas;
}

void TApplication::ShowException(const Exception& error)
{
    MessageBox(ErrorDisplayText(error.Message()), title_, MB_OK | MB_ICONERROR);
}

void TApplication::RunBusy(const std::function<void()>& work)
{
    if (busy_) {
        work();
        return;
    }
    // The pointer turns busy only for work that lasts: a short search must not flicker it.
    constexpr int kBusyPointerDelayMs = 200;
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            // Queued: the loop may not have started yet, and then quits as soon as it does.
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had (memory or a limit ran out): the work runs here, the window still
        // while it does, rather than not at all.
        work();
        return;
    }
    busy_ = true;
    bool pointerSet = false;
    QTimer pointer;
    pointer.setSingleShot(true);
    QObject::connect(&pointer, &QTimer::timeout, [&pointerSet] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        pointerSet = true;
    });
    pointer.start(kBusyPointerDelayMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    pointer.stop();
    if (pointerSet) {
        QApplication::restoreOverrideCursor();
    }
    busy_ = false;
    // What was held back runs once the handler that called this has ended, in the order it came.
    for (std::function<void()>& action : std::exchange(deferred_, {})) {
        QTimer::singleShot(0, qt_.get(), std::move(action));
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void TApplication::WhenIdle(std::function<void()> action)
{
    if (busy_) {
        deferred_.push_back(std::move(action));
    } else {
        action();
    }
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
