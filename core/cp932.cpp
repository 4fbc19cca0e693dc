// Code page 932 conversions over the C library's iconv, which carries the Microsoft mapping.
#include "cp932.h"

#include <stdexcept>

#include "iconvconverter.h"

namespace hexpeek::cp932 {
namespace {

/// The two directions, opened once per thread: opening loads a module and is not cheap, and an iconv
/// handle keeps state between calls, so that threads converting at once (a sweep's files) must each
/// have their own.
IconvConverter& Open(IconvConverter& converter, const char* what)
{
    if (!converter.IsOpen()) {
        throw std::runtime_error(std::string("no iconv conversion ") + what);
    }
    return converter;
}

IconvConverter& ToCp932()
{
    thread_local IconvConverter converter("CP932", "UTF-8");
    return Open(converter, "from UTF-8 to CP932");
}

IconvConverter& FromCp932()
{
    thread_local IconvConverter converter("UTF-8", "CP932");
    return Open(converter, "from CP932 to UTF-8");
}

}  // namespace

std::size_t LastCharStart(std::string_view text) noexcept
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        start = i;
        if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            ++i;
        }
    }
    return start;
}

std::optional<std::string> FromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    if (ToCp932().Run(utf8, out) != utf8.size()) {
        return std::nullopt;
    }
    // The C library maps some characters one way only (¥ to "\", for one) and drops others (the tag
    // characters). Such a text has no faithful form: "\" could name another file or folder.
    std::string back;
    back.reserve(utf8.size());
    if (FromCp932().Run(out, back) != out.size() || back != utf8) {
        return std::nullopt;
    }
    return out;
}

std::string FromUtf8Marked(std::string_view utf8)
{
    if (auto whole = FromUtf8(utf8)) {
        return *std::move(whole);
    }
    // One character at a time: its length from its lead byte, and the mark where it does not convert.
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 1;
        const std::string_view one = utf8.substr(i, length);
        if (auto converted = one.size() == length ? FromUtf8(one) : std::nullopt) {
            out += *converted;
            i += length;
        } else {
            out += kUnrepresentableMark;
            i += 1;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) {
                ++i;  // the rest of a character that did not convert
            }
        }
    }
    return out;
}

std::string ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    while (!text.empty()) {
        const std::size_t consumed = FromCp932().Run(text, out);
        if (consumed == text.size()) {
            break;
        }
        out += "\xEF\xBF\xBD";  // U+FFFD for the byte that could not be read
        text.remove_prefix(consumed + 1);
    }
    return out;
}

std::optional<std::string> ToUtf8Exact(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    if (FromCp932().Run(text, out) != text.size()) {
        return std::nullopt;
    }
    return out;
}

std::string Text(std::string_view utf8)
{
    auto converted = FromUtf8(utf8);
    if (!converted) {
        throw std::logic_error("fixed text not representable in code page 932");
    }
    return *std::move(converted);
}

}  // namespace hexpeek::cp932
