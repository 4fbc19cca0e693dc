// Push buttons over QPushButton; Qt's mnemonics give the "&" access keys.
#include "tbutton.h"

#include <QKeyEvent>
#include <QPushButton>

#include "qttext.h"
#include "tapplication.h"

namespace hexpeek {
namespace {

/// A push button that Enter presses too while it has the focus, as a button of a form does; Qt's own
/// presses only with the space bar outside a dialog.
class ButtonWidget final : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TForm* owner) : TControl(owner, new ButtonWidget())
{
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (OnClick) {
            Application->Guard([this] { OnClick(this); });
        }
    });
}

void TButton::SetCaption(const std::string& value)
{
    caption_ = value;
    static_cast<QPushButton*>(Widget())->setText(ToQString(value));
}

void TButton::Click()
{
    if (Enabled()) {
        static_cast<QPushButton*>(Widget())->click();
    }
}

}  // namespace hexpeek
