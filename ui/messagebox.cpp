// The message-box seam and the real modal box behind it.
#include "messagebox.h"

#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QRect>

#include "qttext.h"
#include "tapplication.h"
#include "tform.h"

namespace hexpeek {
namespace {

MessageBoxHandler& CurrentHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

int ShowNativeMessageBox(const MessageBoxRequest& request)
{
    // Over the main window whenever there is one, where the user is looking, rather than in the middle
    // of the screen. A hidden window (a refusal at start, before it is shown) still has its place.
    const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    QWidget* anchor = main != nullptr && main->Widget()->isVisible() ? main->Widget() : nullptr;
    QMessageBox box(anchor);
    box.setWindowTitle(ToQString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(request.text));
    box.setIcon((request.flags & MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    if (main != nullptr && anchor == nullptr) {
        box.adjustSize();
        const QRect planned(main->Left(), main->Top(), main->Width(), main->Height());
        box.move(planned.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
    return IDOK;
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    const MessageBoxHandler& handler = CurrentHandler();
    return handler ? handler(request) : ShowNativeMessageBox(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

}  // namespace hexpeek
