// A label over QLabel, plain text, fitting its size to the caption when AutoSize is on.
#include "tlabel.h"

#include <QFontMetrics>
#include <QLabel>

#include "qttext.h"

namespace hexpeek {

TLabel::TLabel(TForm* owner) : TControl(owner, new QLabel())
{
    auto* label = static_cast<QLabel*>(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMargin(0);
    label->setIndent(0);
}

void TLabel::SetCaption(const std::string& value)
{
    caption_ = value;
    auto* label = static_cast<QLabel*>(Widget());
    const QString text = ToQString(value);
    label->setText(text);
    if (AutoSize) {
        const QFontMetrics metrics(label->font());
        label->resize(metrics.horizontalAdvance(text), metrics.height());
    }
}

}  // namespace hexpeek
