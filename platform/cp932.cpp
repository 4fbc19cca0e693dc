// Code page 932 conversions over the C library's iconv, which carries the Microsoft mapping.
#include "cp932.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace hexpeek::cp932 {
namespace {

/// One conversion direction, opened once and reused: opening loads a module and is not cheap.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("no iconv conversion from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    enum class Result { Done, Invalid };

    /// Converts `in` and appends to `out`. On a sequence that cannot be converted, stops there and
    /// leaves `consumed` at its start.
    Result Run(std::string_view in, std::string& out, std::size_t& consumed)
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && error != E2BIG) {
                consumed = in.size() - inLeft;
                return Result::Invalid;
            }
        }
        consumed = in.size();
        return Result::Done;
    }

private:
    iconv_t handle_;
};

Converter& ToCp932()
{
    static Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& FromCp932()
{
    static Converter converter("UTF-8", "CP932");
    return converter;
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
    std::size_t consumed = 0;
    if (ToCp932().Run(utf8, out, consumed) != Converter::Result::Done) {
        return std::nullopt;
    }
    // The C library maps some characters one way only (¥ to "\", for one) and drops others (the tag
    // characters). Such a text has no faithful form: "\" could name another file or folder.
    std::string back;
    back.reserve(utf8.size());
    if (FromCp932().Run(out, back, consumed) != Converter::Result::Done || back != utf8) {
        return std::nullopt;
    }
    return out;
}

std::string ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    while (!text.empty()) {
        std::size_t consumed = 0;
        if (FromCp932().Run(text, out, consumed) == Converter::Result::Done) {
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
    std::size_t consumed = 0;
    if (FromCp932().Run(text, out, consumed) != Converter::Result::Done) {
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
