// A text label that sizes itself to its caption.
#pragma once

#include <string>

#include "tcontrol.h"

namespace hexpeek {

/// A one-line label. With `AutoSize` on, setting the caption fits the label's width and height to the
/// text; a width set afterwards cuts a longer text off at the label's right edge. "&" is shown as it is.
class TLabel : public TControl {
public:
    explicit TLabel(TForm* owner);

    [[nodiscard]] const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);  ///< code page 932

    bool AutoSize = true;

private:
    std::string caption_;
};

}  // namespace hexpeek
