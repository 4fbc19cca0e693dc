// A top-level window over a QWidget, keeping the outer rectangle the program reads and writes.
#include "tform.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <algorithm>

#include "qtfont.h"
#include "qttext.h"
#include "tapplication.h"
#include "dropfiles.h"
#include "tcontrol.h"

namespace hexpeek {

struct NativeWindow {
    TForm* form;
};

namespace {

/// The window widget: hands Qt's events to the form.
class FormWidget final : public QWidget {
public:
    explicit FormWidget(TForm& form) : form_(form) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TForm& form_;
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
    };

    /// The frame's thickness around the client area, as far as it is known (zero offscreen).
    [[nodiscard]] Frame CurrentFrame() const
    {
        if (!widget->isVisible()) {
            return frame;
        }
        const QRect outerRect = widget->frameGeometry();
        const QRect inner = widget->geometry();
        return Frame{inner.left() - outerRect.left(), inner.top() - outerRect.top(),
                     outerRect.right() - inner.right(), outerRect.bottom() - inner.bottom()};
    }

    void ApplyPosition() { widget->move(outer.left, outer.top); }

    void ApplySize()
    {
        const Frame f = CurrentFrame();
        widget->resize(std::max(1, outer.width - f.left - f.right), std::max(1, outer.height - f.top - f.bottom));
    }

    /// The outer rectangle as the window itself reports it now.
    [[nodiscard]] Rect Reported() const
    {
        const Frame f = CurrentFrame();
        const QRect inner = widget->geometry();
        return Rect{inner.left() - f.left, inner.top() - f.top, inner.width() + f.left + f.right,
                    inner.height() + f.top + f.bottom};
    }

    FormWidget* widget;
    NativeWindow native;
    Rect outer;
    Frame frame;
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
    if (value == impl_->outer.left) {
        return;
    }
    impl_->outer.left = value;
    impl_->ApplyPosition();
}

void TForm::SetTop(int value)
{
    if (value == impl_->outer.top) {
        return;
    }
    impl_->outer.top = value;
    impl_->ApplyPosition();
}

void TForm::SetWidth(int value)
{
    if (value == impl_->outer.width) {
        return;
    }
    impl_->outer.width = value;
    impl_->ApplySize();
    Guarded(OnResize);
}

void TForm::SetHeight(int value)
{
    if (value == impl_->outer.height) {
        return;
    }
    impl_->outer.height = value;
    impl_->ApplySize();
    Guarded(OnResize);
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
    form_.FilesDropped(std::move(names));
}

void FormWidget::closeEvent(QCloseEvent* event)
{
    if (form_.WindowCloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace

}  // namespace hexpeek

namespace hexpeek {

void DragAcceptFiles(HWND window, bool accept)
{
    window->form->Widget()->setAcceptDrops(accept);
}

}  // namespace hexpeek
