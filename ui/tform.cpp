// A top-level window over a QWidget, keeping the outer rectangle the program reads and writes.
#include "tform.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

#include "dropfiles.h"
#include "qtfont.h"
#include "qttext.h"
#include "tapplication.h"
#include "tcontrol.h"

namespace hexpeek {

struct NativeWindow {
    TForm* form;
};

namespace {

/// The farthest place and the largest size handed to the window. Qt keeps rectangles in ints and
/// adds the frame and the size to a place, and X carries 16-bit coordinates: within this bound
/// neither overflows, so the window stands where the program believes it does.
constexpr int kCoordinateLimit = 16383;

int Place(int value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }
int Extent(int value) { return std::clamp(value, 0, kCoordinateLimit); }

/// A sum or difference of rectangle values, done wide and brought back into an int.
int Saturated(long long value)
{
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

/// How long a shown window waits for the window manager to announce its frame.
constexpr qint64 kFramePollMilliseconds = 5000;

/// The window widget: hands Qt's events to the form.
class FormWidget final : public QWidget {
public:
    explicit FormWidget(TForm& form) : form_(form)
    {
        // The window manager may change the frame after the client's last resize (as on maximising),
        // with no further event; a second look a little later catches the new outer rectangle.
        recheck_.setSingleShot(true);
        recheck_.setInterval(150);
        QObject::connect(&recheck_, &QTimer::timeout, this, [this] {
            form_.WindowResized();
            form_.WindowMoved();
        });
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TForm& form_;
    QTimer recheck_;
};

}  // namespace

/// The rectangle model. `outer` is what the program set or what the window last reported, so that
/// reading a size right after setting it gives the new size even before the window manager answers.
struct TForm::Impl {
    explicit Impl(TForm& owner) : widget(new FormWidget(owner)), native{&owner} {}

    struct Rect {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };
    struct Frame {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        [[nodiscard]] bool IsNone() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
        bool operator==(const Frame&) const = default;
    };

    /// The frame's thickness around the client area, as far as it is known (zero offscreen).
    [[nodiscard]] Frame CurrentFrame() const
    {
        if (!widget->isVisible() || widget->windowHandle() == nullptr) {
            return frame;
        }
        const QMargins margins = widget->windowHandle()->frameMargins();
        return Frame{margins.left(), margins.top(), margins.right(), margins.bottom()};
    }

    void ApplyPosition()
    {
        const QPoint target(outer.left, outer.top);
        if (widget->isVisible() && widget->pos() == target) {
            // Before the frame was known Qt put the client where the frame belongs and believes the
            // window already stands at `target`; a move to the same place would be dropped.
            widget->move(target + QPoint(1, 1));
        }
        widget->move(target);
    }

    void ApplySize()
    {
        const Frame f = CurrentFrame();
        widget->resize(std::max(1, Saturated(0LL + outer.width - f.left - f.right)),
                       std::max(1, Saturated(0LL + outer.height - f.top - f.bottom)));
    }

    /// The outer rectangle as the window itself reports it now.
    [[nodiscard]] Rect Reported() const
    {
        const Frame f = CurrentFrame();
        const QRect inner = widget->geometry();
        return Rect{Saturated(0LL + inner.left() - f.left), Saturated(0LL + inner.top() - f.top),
                    Saturated(0LL + inner.width() + f.left + f.right),
                    Saturated(0LL + inner.height() + f.top + f.bottom)};
    }

    /// One look while the window is being settled after its first showing: until the window manager
    /// has framed the window and placed it where the program put it, the program's rectangle holds
    /// and is applied again. Before the frame is known Qt takes the client for the frame, and a window
    /// placed naively would drift by the frame's size from run to run. Answers true once settled.
    bool SettleLook()
    {
        if (settled || !waitsForFrame) {
            return settled = true;
        }
        if (applying || !widget->isVisible() || widget->windowHandle() == nullptr ||
            !widget->windowHandle()->isExposed()) {
            return false;
        }
        if (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            return settled = true;  // the window manager decides these rectangles
        }
        const Frame known = CurrentFrame();
        if (known.IsNone() && waitsForFrame) {
            return false;
        }
        const Rect now = Reported();
        if (now.left == outer.left && now.top == outer.top && now.width == outer.width && now.height == outer.height) {
            // Agreement must last a few looks: the window manager may still be reparenting.
            return settled = ++agreeingLooks >= kAgreeingLooks;
        }
        agreeingLooks = 0;
        if (!sinceApplied.isValid() || sinceApplied.elapsed() >= kReapplyMilliseconds) {
            sinceApplied.start();
            frame = known;
            applying = true;  // the moves below report back at once on some platforms
            ApplyPosition();
            ApplySize();
            applying = false;
        }
        return false;
    }

    /// Gives up settling, for a window manager that never frames the window.
    void StopSettling() { settled = true; }

    FormWidget* widget;
    NativeWindow native;
    Rect outer;
    Frame frame;
    bool settled = false;
    /// Only under X does a window manager add a frame after the window is shown.
    bool waitsForFrame = QGuiApplication::platformName() == QLatin1String("xcb");
    int agreeingLooks = 0;
    bool applying = false;
    QElapsedTimer sinceApplied;
    static constexpr int kAgreeingLooks = 3;
    static constexpr qint64 kReapplyMilliseconds = 100;
};

TForm::TForm(TApplication* owner) : owner_(owner), impl_(std::make_unique<Impl>(*this))
{
    impl_->widget->setAttribute(Qt::WA_DeleteOnClose, false);
    impl_->widget->setAutoFillBackground(true);
    const QRect initial = impl_->widget->geometry();
    impl_->outer = Impl::Rect{initial.left(), initial.top(), initial.width(), initial.height()};
}

TForm::~TForm()
{
    // Controls are children of the widget; the widget goes first so none outlives its owner.
    delete impl_->widget;
}

int TForm::Left() const { return impl_->outer.left; }
int TForm::Top() const { return impl_->outer.top; }
int TForm::Width() const { return impl_->outer.width; }
int TForm::Height() const { return impl_->outer.height; }

void TForm::SetLeft(int value)
{
    value = Place(value);
    if (value == impl_->outer.left) {
        return;
    }
    impl_->outer.left = value;
    impl_->ApplyPosition();
}

void TForm::SetTop(int value)
{
    value = Place(value);
    if (value == impl_->outer.top) {
        return;
    }
    impl_->outer.top = value;
    impl_->ApplyPosition();
}

void TForm::SetWidth(int value)
{
    value = Extent(value);
    if (value == impl_->outer.width) {
        return;
    }
    impl_->outer.width = value;
    impl_->ApplySize();
    Guarded(OnResize);
}

void TForm::SetHeight(int value)
{
    value = Extent(value);
    if (value == impl_->outer.height) {
        return;
    }
    impl_->outer.height = value;
    impl_->ApplySize();
    Guarded(OnResize);
}

TWindowState TForm::WindowState() const
{
    const Qt::WindowStates state = impl_->widget->windowState();
    if (state & Qt::WindowMinimized) {
        return TWindowState::wsMinimized;
    }
    return state & Qt::WindowMaximized ? TWindowState::wsMaximized : TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState value)
{
    switch (value) {
    case TWindowState::wsNormal:
        impl_->widget->setWindowState(Qt::WindowNoState);
        break;
    case TWindowState::wsMinimized:
        impl_->widget->setWindowState(Qt::WindowMinimized);
        break;
    case TWindowState::wsMaximized:
        impl_->widget->setWindowState(Qt::WindowMaximized);
        break;
    }
}

void TForm::SetCaption(const std::string& value)
{
    caption_ = value;
    impl_->widget->setWindowTitle(ToQString(value));
}

void TForm::SetFont(const TFont& font) { impl_->widget->setFont(ToQFont(font)); }

HWND TForm::Handle()
{
    impl_->widget->winId();
    return &impl_->native;
}

void TForm::Show()
{
    ApplyTabOrder();
    impl_->widget->show();
    if (impl_->SettleLook()) {
        return;
    }
    // The frame arrives from the window manager some time after the window is mapped, and nothing
    // in the client's own geometry need change then; so look until the window stands where it should.
    // The clock is the slot's own copy: a window closed before the look settles takes the timer and
    // the slot with it, and nothing is left to free.
    auto* poll = new QTimer(impl_->widget);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(poll, &QTimer::timeout, impl_->widget, [this, poll, elapsed] {
        if (!impl_->SettleLook() && elapsed.elapsed() <= kFramePollMilliseconds) {
            return;
        }
        impl_->StopSettling();
        poll->stop();
        poll->deleteLater();
        // Whatever happened to the window while it was being placed (a window manager that never
        // framed it, the user already at work on it) is what the program knows from now on.
        WindowResized();
        WindowMoved();
    });
    poll->start(10);
}

void TForm::Close() { impl_->widget->close(); }

void TForm::Dispatch(TMessage& /*message*/) {}

QWidget* TForm::Widget() const { return impl_->widget; }
QWidget* TForm::ClientWidget() const { return impl_->widget; }

void TForm::DoCreate() { Guarded(OnCreate); }

void TForm::AddControl(TControl* control) { controls_.push_back(control); }

void TForm::ApplyTabOrder()
{
    std::vector<TControl*> ordered;
    std::copy_if(controls_.begin(), controls_.end(), std::back_inserter(ordered),
                 [](const TControl* c) { return c->TabOrder() >= 0; });
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
    }
    // The window opens with the focus on the first control of the tab order that can take it.
    for (TControl* control : ordered) {
        if (control->Enabled() && control->Visible() && impl_->widget->focusWidget() == nullptr) {
            control->SetFocus();
        }
    }
}

void TForm::Guarded(const TNotifyEvent& event)
{
    if (event) {
        owner_->Guard([&] { event(this); });
    }
}

void TForm::WindowResized()
{
    if (!impl_->SettleLook()) {
        return;  // still being placed: the program's rectangle holds
    }
    const Impl::Rect reported = impl_->Reported();
    impl_->outer.left = reported.left;
    impl_->outer.top = reported.top;
    if (reported.width == impl_->outer.width && reported.height == impl_->outer.height) {
        return;  // the answer to a size the program set itself, already reported
    }
    impl_->outer.width = reported.width;
    impl_->outer.height = reported.height;
    Guarded(OnResize);
}

void TForm::WindowMoved()
{
    if (!impl_->SettleLook()) {
        return;
    }
    const Impl::Rect reported = impl_->Reported();
    impl_->outer.left = reported.left;
    impl_->outer.top = reported.top;
}

void TForm::FilesDropped(std::vector<std::string> files)
{
    DropFiles drop;
    drop.names = std::move(files);
    TMessage message{WM_DROPFILES, reinterpret_cast<std::uintptr_t>(&drop), 0, 0};
    // The drop lives on this frame, so it is gone after the dispatch even if its handler failed.
    owner_->Guard([&] { Dispatch(message); });
}

bool TForm::WindowCloseRequested()
{
    TCloseAction action = TCloseAction::caHide;
    const bool completed = !OnClose || owner_->Guard([&] { OnClose(this, action); });
    return completed && action != TCloseAction::caNone;
}

namespace {

void FormWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    form_.WindowResized();
    recheck_.start();
}

void FormWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        recheck_.start();
    }
}

void FormWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    form_.WindowMoved();
}

/// The local files a drag brings, in its order; other URLs are not files the program can load.
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList files;
    if (mime != nullptr && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                files << url.toLocalFile();
            }
        }
    }
    return files;
}

void FormWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void FormWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void FormWidget::dropEvent(QDropEvent* event)
{
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    std::vector<std::string> names;
    for (const QString& file : files) {
        names.push_back(FromQString(file));
    }
    // A drop during a search waits for it: the search still reads the data a load would replace.
    Application->WhenIdle([self = QPointer<FormWidget>(this), names = std::move(names)]() mutable {
        if (self) {
            self->form_.FilesDropped(std::move(names));
        }
    });
}

void FormWidget::closeEvent(QCloseEvent* event)
{
    if (Application->Busy()) {
        // A close during a search or a load is taken up once it has ended.
        event->ignore();
        Application->WhenIdle([self = QPointer<FormWidget>(this)] {
            if (self) {
                self->close();
            }
        });
        return;
    }
    if (form_.WindowCloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace

}  // namespace hexpeek

namespace hexpeek {

void DragAcceptFiles(HWND window, bool accept) { window->form->Widget()->setAcceptDrops(accept); }

}  // namespace hexpeek
