// The locale conversions over the C library's iconv and the platform's code page 932 conversions.
#include "localetext.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "cp932.h"

namespace hexpeek::cli {
namespace {

/// An open iconv conversion, closed on every path.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv()
    {
        if (IsOpen()) {
            iconv_close(handle_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    [[nodiscard]] bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    /// Converts `in` and appends to `out`. When `lenient`, a sequence that cannot be converted
    /// becomes "?" and the conversion goes on after it; otherwise the conversion fails there.
    bool Run(std::string_view in, std::string& out, bool lenient)
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());  // iconv's signature; it does not write the input
        std::size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc != static_cast<std::size_t>(-1) || error == E2BIG) {
                continue;
            }
            if (!lenient) {
                return false;
            }
            out += '?';
            if (error == EINVAL) {
                break;  // an incomplete sequence at the end
            }
            // The input here is always UTF-8: skip the whole character, not just its first byte.
            std::size_t skip = 1;
            while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) {
                ++skip;
            }
            inPtr += skip;
            inLeft -= skip;
        }
        // Flushes a pending shift sequence of stateful encodings.
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return true;
    }

private:
    iconv_t handle_;
};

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

std::optional<std::string> LocaleText::ToCp932(std::string_view text) const
{
    if (utf8_ || ascii_) {
        return cp932::FromUtf8(text);  // which refuses invalid UTF-8 as well as what cp932 lacks
    }
    Iconv toUtf8("UTF-8", codeset_);
    std::string utf8;
    if (!toUtf8.IsOpen() || !toUtf8.Run(text, utf8, false)) {
        return std::nullopt;
    }
    return cp932::FromUtf8(utf8);
}

std::string LocaleText::FromCp932(std::string_view text) const { return FromUtf8(cp932::ToUtf8(text)); }

std::string LocaleText::FromUtf8(std::string_view utf8) const
{
    if (utf8_) {
        return std::string(utf8);
    }
    Iconv transliterating(codeset_ + "//TRANSLIT", "UTF-8");
    std::string out;
    if (transliterating.IsOpen() && transliterating.Run(utf8, out, true)) {
        return out;
    }
    Iconv plain(codeset_, "UTF-8");
    out.clear();
    if (plain.IsOpen() && plain.Run(utf8, out, true)) {
        return out;
    }
    return AsciiOnly(utf8);
}

}  // namespace hexpeek::cli
