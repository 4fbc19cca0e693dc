// The locale conversions over the C library's iconv and the platform's code page 932 conversions.
#include "localetext.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "cp932.h"
#include "iconvconverter.h"
#include "utf8.h"

namespace hexpeek::cli {
namespace {

/// Converts UTF-8 `in` with `converter` and appends to `out`. When `lenient`, a character that cannot
/// be converted becomes "?" and the conversion goes on after it; otherwise the conversion fails there.
bool Convert(IconvConverter& converter, std::string_view in, std::string& out, bool lenient)
{
    for (;;) {
        const std::size_t done = converter.Run(in, out);
        if (done == in.size()) {
            return true;
        }
        if (!lenient) {
            return false;
        }
        out += '?';
        // The input here is always UTF-8: skip the whole character, not just its first byte.
        std::size_t skip = 1;
        while (done + skip < in.size() && (static_cast<unsigned char>(in[done + skip]) & 0xC0) == 0x80) {
            ++skip;
        }
        in.remove_prefix(done + skip);
    }
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

/// `utf8` with every byte beyond ASCII as "?": the last resort when iconv knows no way to the codeset.
std::string AsciiOnly(std::string_view utf8)
{
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if ((byte & 0xC0) != 0x80) {
            out += '?';  // one "?" per character: continuation bytes add none
        }
    }
    return out;
}

}  // namespace

LocaleText LocaleText::FromCurrentLocale()
{
    const char* codeset = nl_langinfo(CODESET);
    return LocaleText(codeset != nullptr && *codeset != '\0' ? codeset : "ANSI_X3.4-1968");
}

LocaleText::LocaleText(std::string codeset) : codeset_(std::move(codeset))
{
    const std::string upper = Upper(codeset_);
    utf8_ = upper == "UTF-8" || upper == "UTF8";
    ascii_ = upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper == "US-ASCII";
}

std::optional<std::string> LocaleText::ToUtf8(std::string_view text) const
{
    if (utf8_ || ascii_) {
        return utf8::IsValid(text) ? std::optional<std::string>(text) : std::nullopt;
    }
    IconvConverter toUtf8("UTF-8", codeset_.c_str());
    std::string utf8;
    if (!toUtf8.IsOpen() || !Convert(toUtf8, text, utf8, false)) {
        return std::nullopt;
    }
    return utf8;
}

std::optional<std::string> LocaleText::ToCp932(std::string_view text) const
{
    if (utf8_ || ascii_) {
        return cp932::FromUtf8(text);  // which refuses invalid UTF-8 as well as what cp932 lacks
    }
    const std::optional<std::string> utf8 = ToUtf8(text);
    return utf8 ? cp932::FromUtf8(*utf8) : std::nullopt;
}

std::string LocaleText::FromCp932(std::string_view text) const { return FromUtf8(cp932::ToUtf8(text)); }

std::string LocaleText::FromUtf8(std::string_view utf8) const
{
    // An ASCII-only locale (C, POSIX: the default of many containers and cron jobs) could show only
    // "?" for every Japanese text; its terminals and logs take UTF-8 as a rule, so UTF-8 it gets.
    if (utf8_ || ascii_) {
        return std::string(utf8);
    }
    IconvConverter transliterating((codeset_ + "//TRANSLIT").c_str(), "UTF-8");
    std::string out;
    if (transliterating.IsOpen() && Convert(transliterating, utf8, out, true)) {
        return out;
    }
    IconvConverter plain(codeset_.c_str(), "UTF-8");
    out.clear();
    if (plain.IsOpen() && Convert(plain, utf8, out, true)) {
        return out;
    }
    return AsciiOnly(utf8);
}

}  // namespace hexpeek::cli
