// A font as the form library describes it: face name, character height, colour, style.
#pragma once

#include <string>

namespace hexpeek {

enum class TFontCharset {
    DEFAULT_CHARSET,
    SHIFTJIS_CHARSET
};
enum class TColor {
    clWindowText,
    clBtnFace,
    clWindow
};

/// A font description. `Height` below zero is the character height in pixels (the usual form);
/// above zero it is the cell height, internal leading included.
struct TFont {
    TFontCharset Charset = TFontCharset::DEFAULT_CHARSET;
    TColor Color = TColor::clWindowText;
    int Height = -12;
    std::string Name;  ///< face name, code page 932
    bool Bold = false;
};

}  // namespace hexpeek
