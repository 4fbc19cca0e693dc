// A file's name as the program took it: both its forms and what its checks found, made once at the edge.
#pragma once

#include <optional>
#include <string>

namespace hexpeek {

/// A name made once where it comes in (the window's box, a dialog, a drop, an argument, a walk's
/// path) and passed down to the check, the open and the messages, so that none of them converts or
/// looks at it again. It holds the name in code page 932 (the form the log, the messages and the
/// settings use) where it has one, the name as the system's calls take it where it has one, and
/// whether it holds a wildcard ("*" or "?") or a control character (bytes 0x00-0x1F, 0x7F).
class CheckedName {
public:
    /// A name in code page 932; its system form is its exact conversion, none where a byte sequence
    /// is no code page 932 (the placeholder of a character that had no form).
    [[nodiscard]] static CheckedName FromCp932(std::string cp932);
    /// A name as the system has it, with its code page 932 form where it has one (`cp932`).
    [[nodiscard]] static CheckedName FromSystem(std::string system, std::optional<std::string> cp932);

    [[nodiscard]] bool HasCp932Form() const noexcept { return cp932_.has_value(); }
    [[nodiscard]] bool HasSystemForm() const noexcept { return system_.has_value(); }
    /// The code page 932 form; empty when it has none.
    [[nodiscard]] const std::string& Cp932() const noexcept { return cp932_ ? *cp932_ : kNone; }
    /// The system form; empty when it has none.
    [[nodiscard]] const std::string& System() const noexcept { return system_ ? *system_ : kNone; }
    /// The name as a failure names it: its code page 932 form, else its system form.
    [[nodiscard]] const std::string& Named() const noexcept { return cp932_ ? *cp932_ : System(); }
    [[nodiscard]] bool Wildcards() const noexcept { return wildcards_; }
    [[nodiscard]] bool ControlCharacters() const noexcept { return controlCharacters_; }

private:
    CheckedName() = default;
    void Look();  // sets the two flags from the forms

    static inline const std::string kNone;
    std::optional<std::string> cp932_;
    std::optional<std::string> system_;
    bool wildcards_ = false;
    bool controlCharacters_ = false;
};

}  // namespace hexpeek
