// A settings file in the INI format: sections of "key=value" lines, read and written one value at a time.
#pragma once

#include <cstdint>
#include <string>

namespace hexpeek {

/// The settings object over one INI file. Opening does not touch the file; each operation reads or
/// writes the file at once. Names and values are code page 932.
///
/// Reading: a missing file, section or key gives the default; a key present with an empty value gives
/// "". The value is the text after the first "=", without the blanks around it, cut after 2047 bytes.
/// Section and key names match without regard to case (ASCII letters).
///
/// Writing: the key's line takes the new value; a missing key is added at the end of its section, a
/// missing section at the end of the file, a missing file is created; every other line stays byte for
/// byte. The file is replaced whole or not at all (AtomicFile), so a failed write never damages it.
class TIniFile {
public:
    /// Opens the object on `fileName`, a full path.
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    [[nodiscard]] const std::string& FileName() const { return fileName_; }

    [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) const;

    /// The value read as a signed 32-bit integer, or `defaultValue` when it is missing, empty or no
    /// integer: optional blanks, then an optional sign and decimal digits within the 32-bit range, or
    /// one of "$", "x", "X", "0x", "0X" and one to eight hex digits taken as 32 bits, with nothing after.
    [[nodiscard]] std::int32_t ReadInteger(const std::string& section, const std::string& key,
                                           std::int32_t defaultValue) const;

    /// Throws Exception "<path> に書き込めません" when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    /// Writes the value as decimal text ("-" and digits, no "+", no leading zeros).
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

private:
    std::string fileName_;
};

/// The integer rules of ReadInteger applied to a text already read; `defaultValue` when it is none.
[[nodiscard]] std::int32_t IniTextToInteger(const std::string& text, std::int32_t defaultValue);

}  // namespace hexpeek
