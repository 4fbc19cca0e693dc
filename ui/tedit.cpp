// A single-line edit box over QLineEdit, with its text kept as code page 932 bytes.
#include "tedit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

#include "qttext.h"
#include "tapplication.h"

namespace hexpeek {
namespace {

/// The form library's key code for a Qt key, for the keys the program looks at.
WORD VirtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    default:
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_Z) {
            return static_cast<WORD>(qtKey);  // digits and letters share their codes
        }
        return 0;
    }
}

TShiftState Shift(Qt::KeyboardModifiers modifiers)
{
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) {
        shift |= ssShift;
    }
    if (modifiers & Qt::AltModifier) {
        shift |= ssAlt;
    }
    if (modifiers & Qt::ControlModifier) {
        shift |= ssCtrl;
    }
    return shift;
}

/// The edit widget: passes key presses to OnKeyDown before its own handling.
class EditWidget final : public QLineEdit {
public:
    explicit EditWidget(TEdit& edit) : edit_(edit) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        WORD key = VirtualKey(event->key());
        if (edit_.OnKeyDown && key != 0) {
            const TShiftState shift = Shift(event->modifiers());
            Application->Guard([&] { edit_.OnKeyDown(&edit_, key, shift); });
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    TEdit& edit_;
};

}  // namespace

TEdit::TEdit(TForm* owner) : TControl(owner, new EditWidget(*this))
{
    auto* line = static_cast<QLineEdit*>(Widget());
    // No length limit of the box's own (Qt's default cuts a pasted text at 32,767 characters, so a
    // longer key would be searched cut short without a word).
    line->setMaxLength(std::numeric_limits<int>::max());
    QObject::connect(line, &QLineEdit::textEdited, [this](const QString& text) { UserChangedText(FromQString(text)); });
}

void TEdit::SetText(const std::string& value)
{
    if (value == text_) {
        return;
    }
    text_ = value;
    auto* line = static_cast<QLineEdit*>(Widget());
    const QSignalBlocker blocker(line);
    line->setText(ToQString(value));
    if (OnChange) {
        Application->Guard([this] { OnChange(this); });
    }
}

void TEdit::UserChangedText(std::string value)
{
    if (value == text_) {
        return;
    }
    text_ = std::move(value);
    if (OnChange) {
        Application->Guard([this] { OnChange(this); });
    }
}

}  // namespace hexpeek
