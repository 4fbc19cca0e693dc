// Parenting a dialog to the shown main window, or centring it on the one about to be shown.
#include "dialogplacement.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include "tapplication.h"
#include "tform.h"

namespace hexpeek {

void PlaceOverMainWindow(QDialog& dialog)
{
    const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
    if (main == nullptr) {
        return;
    }
    if (main->Widget()->isVisible()) {
        dialog.setParent(main->Widget(), dialog.windowFlags());  // the flags keep it a dialog window
        return;
    }
    if (!dialog.testAttribute(Qt::WA_Resized)) {
        dialog.adjustSize();
    }
    const QRect planned(main->Left(), main->Top(), main->Width(), main->Height());
    dialog.move(planned.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

}  // namespace hexpeek
