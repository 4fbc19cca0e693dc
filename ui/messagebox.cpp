// The message-box seam and the real modal box behind it.
#include "messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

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

/// The available area of the screen the boxes are shown on: the main window's, else the primary one.
QRect DialogArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (const QWidget* active = QApplication::activeWindow(); active != nullptr && active->screen() != nullptr) {
        screen = active->screen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

/// A box for a text too large for a message box on the screen (many lines, a path of thousands of
/// characters without a space): the same title, icon and button, the text in a view that wraps it
/// anywhere and scrolls, the whole of it there to read and copy.
void ShowLongMessage(const MessageBoxRequest& request, const QRect& area)
{
    QDialog dialog;
    dialog.setWindowTitle(ToQString(request.caption));
    auto* text = new QPlainTextEdit(ToQString(request.text));
    text->setReadOnly(true);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* row = new QHBoxLayout;
    if ((request.flags & MB_ICONERROR) != 0) {
        auto* icon = new QLabel;
        const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    row->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox;
    QObject::connect(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), &QPushButton::clicked,
                     &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);
    dialog.resize(std::min(720, area.width() * 4 / 5), std::min(480, area.height() * 4 / 5));
    PlaceOverMainWindow(dialog);
    dialog.exec();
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
    // A message box sizes itself to its text and cannot be made smaller: one that would not fit the
    // screen (with room for its frame) is shown as a box that scrolls instead.
    const QRect area = DialogArea();
    const QSize wanted = box.sizeHint();
    if (wanted.width() > area.width() * 9 / 10 || wanted.height() > area.height() * 9 / 10) {
        ShowLongMessage(request, area);
        return IDOK;
    }
    PlaceOverMainWindow(box);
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
    // Moving leaves the stored handler in an unspecified state, so the assignment below must
    // follow.
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

}  // namespace hexpeek
