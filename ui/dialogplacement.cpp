// Parenting a dialog to the shown main window, or centring it on the one about to be shown.
#include "dialogplacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdint>

#include "tapplication.h"
#include "tform.h"

namespace hexpeek {
namespace {

/// The frame a dialog will get, taken from the main window's while it is framed; before any window
/// is framed, room for a title bar and thin borders.
QMargins ExpectedFrame(const TForm* main)
{
    if (main != nullptr && main->Widget()->isVisible() && main->Widget()->windowHandle() != nullptr) {
        const QMargins m = main->Widget()->windowHandle()->frameMargins();
        if (!m.isNull()) {
            return m;
        }
    }
    return QMargins(8, 32, 8, 8);
}

}  // namespace

void PlaceOverMainWindow(QDialog& dialog)
{
    const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    if (!dialog.testAttribute(Qt::WA_Resized)) {
        dialog.adjustSize();
    }
    using Wide = std::int64_t;
    const Wide cx = main != nullptr ? Wide{main->Left()} + main->Width() / 2 : 0;
    const Wide cy = main != nullptr ? Wide{main->Top()} + main->Height() / 2 : 0;
    QScreen* screen = main != nullptr && main->Widget()->isVisible() ? main->Widget()->screen() : nullptr;
    if (screen == nullptr && main != nullptr) {
        screen = QGuiApplication::screenAt(QPoint(static_cast<int>(std::clamp<Wide>(cx, -(1 << 24), 1 << 24)),
                                                  static_cast<int>(std::clamp<Wide>(cy, -(1 << 24), 1 << 24))));
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QMargins frame = ExpectedFrame(main);
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const QSize room = area.size().shrunkBy(frame).expandedTo(dialog.minimumSize());
        dialog.resize(dialog.size().boundedTo(room));
    }
    if (main == nullptr) {
        return;
    }
    if (main->Widget()->isVisible()) {
        dialog.setParent(main->Widget(), dialog.windowFlags());  // the flags keep it a dialog window
        return;
    }
    Wide left = cx - dialog.width() / 2;
    Wide top = cy - dialog.height() / 2;
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const Wide outerW = Wide{dialog.width()} + frame.left() + frame.right();
        const Wide outerH = Wide{dialog.height()} + frame.top() + frame.bottom();
        left = std::clamp<Wide>(
            left, area.left() + frame.left(),
            std::max<Wide>(area.left() + frame.left(), Wide{area.left()} + area.width() - outerW + frame.left()));
        top = std::clamp<Wide>(
            top, area.top() + frame.top(),
            std::max<Wide>(area.top() + frame.top(), Wide{area.top()} + area.height() - outerH + frame.top()));
    }
    dialog.move(static_cast<int>(left), static_cast<int>(top));
}

}  // namespace hexpeek
