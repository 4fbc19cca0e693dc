// A single-line edit box whose text is a code page 932 byte string.
#pragma once

#include <string>

#include "tcontrol.h"

namespace hexpeek {

/// A single-line edit box.
///
/// `Text` is code page 932. A typed character that code page 932 cannot represent is held as the
/// byte 0xFF (cp932::kUnrepresentableMark), never as "?": a "?" could change what the text means (in
/// the key box it is a wildcard).
class TEdit : public TControl {
public:
    explicit TEdit(TForm* owner);

    [[nodiscard]] const std::string& Text() const { return text_; }

    /// Sets the text. A text that differs from the current one raises OnChange before this returns;
    /// the same text raises nothing.
    void SetText(const std::string& value);

    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;

    /// The layer's entry for text typed by the user (already converted); raises OnChange like SetText.
    void UserChangedText(std::string value);

private:
    std::string text_;
};

}  // namespace hexpeek
