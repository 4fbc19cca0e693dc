// A push button, and the picture button that the Load button is (shown here without a picture).
#pragma once

#include <string>

#include "tcontrol.h"

namespace hexpeek {

/// A push button. A "&" in the caption makes the next letter its access key: underlined, and
/// Alt with that letter presses the button while it is enabled.
class TButton : public TControl {
public:
    explicit TButton(TForm* owner);

    [[nodiscard]] const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);  ///< code page 932

    /// Presses the button as a click would, when it is enabled.
    void Click();

    TNotifyEvent OnClick;

private:
    std::string caption_;
};

/// A button that can carry a picture; the program uses it without one.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TForm* owner) : TButton(owner) {}
};

}  // namespace hexpeek
