// The message-box seam and the real modal box behind it.
#include "messagebox.h"

#include <QMessageBox>
#include <QPushButton>

#include "dialogplacement.h"
#include "qttext.h"

namespace hexpeek {
namespace {

// Empty until SetMessageBoxHandler stores something, and an empty handler makes ShowMessageBox
// fall back to the native box. Returned by reference so that both functions work on the same
// object.
MessageBoxHandler& CurrentHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

int ShowNativeMessageBox(const MessageBoxRequest& request)
{
    QMessageBox box;
    box.setWindowTitle(ToQString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(request.text));
    box.setIcon((request.flags & MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    PlaceOverMainWindow(box);
    box.exec();
    // The result of exec() is not needed: with a single button, closing the box by Escape also
    // counts as IDOK.
    return IDOK;
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    const MessageBoxHandler& handler = CurrentHandler();
    return handler ? handler(request) : ShowNativeMessageBox(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    // Moving leaves the stored handler in an unspecified state, so the assignment below must
    // follow.
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

}  // namespace hexpeek
