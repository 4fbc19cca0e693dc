// A settings file in the INI format: sections of "key=value" lines, read once and written a value or a set at a time.
#pragma once

#include <cstdint>
#include <string>

#include "safefile.h"

namespace hexpeek {

/// The settings object over one INI file. Opening reads the file once; reads answer from what was
/// read, and each write rewrites the file at once (or at EndUpdate). Names and values are code page 932.
///
/// Reading: a missing file, section or key gives the default; a key present with an empty value gives
/// "". The value is the text after the first "=", without the blanks around it, cut after 2047 bytes.
/// Section and key names match without regard to case (ASCII letters). Only a regular file of at
/// most kMaxFileBytes is read: anything else (a folder, a device, a FIFO, a huge file, one this user
/// may not read) is unreadable, which reads as defaults and is never written over.
///
/// Writing: the key's line takes the new value; a missing key is added at the end of its section, a
/// missing section at the end of the file, a missing file is created; every other line stays byte for
/// byte. The file is replaced whole or not at all (SafeFile), so a failed write never damages it.
class TIniFile {
public:
    /// Files beyond this size are left alone: no settings file needs more, and reading a link to an
    /// endless device must not take the machine's memory.
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

    /// Opens the object on `fileName`, a full path in code page 932, and reads the file.
    explicit TIniFile(std::string fileName);
    /// Opens the object on a path in the system's encoding; `shownName` names it in messages.
    TIniFile(SafeFile::SystemPath path, std::string shownName);

    [[nodiscard]] const std::string& FileName() const { return fileName_; }

    [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) const;

    /// The value read as a signed 32-bit integer, or `defaultValue` when it is missing, empty or no
    /// integer: optional blanks, then an optional sign and decimal digits within the 32-bit range, or
    /// one of "$", "x", "X", "0x", "0X" and one to eight hex digits taken as 32 bits, with nothing after.
    [[nodiscard]] std::int32_t ReadInteger(const std::string& section, const std::string& key,
                                           std::int32_t defaultValue) const;

    /// Throws FileFailure{Write}, naming the file as the object was opened and with the system's
    /// reason, when the file cannot be written, or could not be read though it exists; the file and
    /// this object then stay as they were. A section, key or value
    /// holding CR, LF or NUL is not written at all (it would put lines of its own into the file).
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    /// Writes the value as decimal text ("-" and digits, no "+", no leading zeros).
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

    /// From here until EndUpdate, writes change only this object; EndUpdate writes them all as one
    /// replacement of the file, so that a set of values written together is never found mixed with
    /// another's. A write refused meanwhile (an unreadable file) still throws at once.
    void BeginUpdate();
    /// Writes what changed since BeginUpdate; throws as WriteString does, and then nothing of the set
    /// is written and this object holds what it held at BeginUpdate.
    void EndUpdate();

private:
    enum class State {
        Missing,
        Read,
        Unreadable
    };

    void Load();
    void Store(const std::string& content);
    [[noreturn]] void Fail(int systemError) const;

    std::string fileName_;    ///< as shown in messages, code page 932
    std::string systemPath_;  ///< empty when the name has no form in the system's encoding
    State state_ = State::Missing;
    int readError_ = 0;  ///< why the file could not be read, for an Unreadable one
    std::string content_;
    bool updating_ = false;
    std::string beforeUpdate_;
    State stateBeforeUpdate_ = State::Missing;
};

/// The integer rules of ReadInteger applied to a text already read; `defaultValue` when it is none.
[[nodiscard]] std::int32_t IniTextToInteger(const std::string& text, std::int32_t defaultValue);

}  // namespace hexpeek
