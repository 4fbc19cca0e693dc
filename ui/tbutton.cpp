// Push buttons over QPushButton; Qt's mnemonics give the "&" access keys.
#include "tbutton.h"

#include <QPushButton>

#include "qttext.h"
#include "tapplication.h"

namespace hexpeek {

TButton::TButton(TForm* owner) : TControl(owner, new QPushButton())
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
