// Conversions between the program's code page 932 texts and Qt's Unicode strings (layer-internal).
#pragma once

#include <QString>

#include <optional>

#include <string>
#include <string_view>

namespace hexpeek {

/// Code page 932 to Unicode; bytes that are not valid code page 932 show as U+FFFD.
[[nodiscard]] QString ToQString(std::string_view cp932);

/// Unicode to code page 932. A character that code page 932 cannot represent becomes the byte 0xFF
/// (cp932::kUnrepresentableMark), never "?", so that it cannot turn into a wildcard or a different name.
[[nodiscard]] std::string FromQString(const QString& text);

/// Unicode to code page 932, or nothing when some character cannot be represented.
[[nodiscard]] std::optional<std::string> FromQStringExact(const QString& text);

}  // namespace hexpeek
