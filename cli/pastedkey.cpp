// The pasted forms of a key taken apart byte by byte, and the column of whatever does not fit.
#include "pastedkey.h"

#include <cstdint>

#include "hexdigits.h"

namespace hexpeek::cli {
namespace {

bool IsDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '?';
}

// Line ends part bytes too: a rule file's hex string or a C array may span lines when pasted.
bool IsSeparator(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '-' || c == ':';
}

/// Walks `given` once, keeping the column of each byte.
class Reader {
public:
    explicit Reader(std::string_view given) : given_(given) {}

    PastedKey Read()
    {
        std::size_t begin = 0;
        std::size_t end = given_.size();
        while (begin < end && IsBlank(given_[begin])) {
            ++begin;
        }
        while (end > begin && IsBlank(given_[end - 1])) {
            --end;
        }
        if (begin < end && given_[begin] == '{') {
            if (given_[end - 1] != '}' || end - begin < 2) {
                Fault(PastedKey::Problem::Character, begin);
                return out_;
            }
            ++begin;
            --end;
        }
        for (std::size_t at = begin; at < end;) {
            if (IsSeparator(given_[at])) {
                ++at;
                continue;
            }
            std::size_t next = at;
            if (!Group(at, end, next)) {
                return out_;
            }
            at = next;
        }
        return out_;
    }

private:
    static bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Reads the group of bytes from `at` up to the next separator or `end` into the key, `next`
    // then its end; false after setting the fault.
    bool Group(std::size_t at, std::size_t end, std::size_t& next)
    {
        const auto prefixed = [&](std::size_t i) {
            return i + 1 < end && ((given_[i] == '\\' && (given_[i + 1] == 'x' || given_[i + 1] == 'X')) ||
                                   (given_[i] == '0' && (given_[i + 1] == 'x' || given_[i + 1] == 'X')));
        };
        if (prefixed(at)) {
            // 0x48 or \x48, and \x48\x89 run together: exactly two digits after each prefix.
            const bool backslash = given_[at] == '\\';
            for (std::size_t i = at;;) {
                std::size_t d = i + 2;
                while (d < end && IsDigit(given_[d])) {
                    ++d;
                }
                const std::size_t digits = d - (i + 2);
                if (digits == 0 && d < end && !IsSeparator(given_[d])) {
                    return Fault(PastedKey::Problem::Character, d);
                }
                if (digits != 2) {
                    return Fault(PastedKey::Problem::OddDigits, digits == 0 ? i : digits == 1 ? i + 2 : i + 4);
                }
                out_.key += given_.substr(i + 2, 2);
                if (d == end || IsSeparator(given_[d])) {
                    next = d;
                    return true;
                }
                if (!backslash || given_[d] != '\\' || !prefixed(d)) {
                    return Fault(PastedKey::Problem::Character, d);
                }
                i = d;
            }
        }
        std::size_t i = at;
        while (i < end && IsDigit(given_[i])) {
            ++i;
        }
        if (i < end && !IsSeparator(given_[i])) {
            return Fault(PastedKey::Problem::Character, i);
        }
        if ((i - at) % 2 != 0) {
            return Fault(PastedKey::Problem::OddDigits, i - 1);
        }
        out_.key += given_.substr(at, i - at);
        next = i;
        return true;
    }

    bool Fault(PastedKey::Problem problem, std::size_t at)
    {
        out_.key.clear();
        out_.problem = problem;
        // Columns count characters: a UTF-8 continuation byte adds none.
        out_.column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if ((static_cast<unsigned char>(given_[i]) & 0xC0) != 0x80) {
                ++out_.column;
            }
        }
        std::size_t length = 1;
        while (at + length < given_.size() && (static_cast<unsigned char>(given_[at + length]) & 0xC0) == 0x80) {
            ++length;
        }
        out_.character = std::string(given_.substr(at, at < given_.size() ? length : 0));
        return false;
    }

    std::string_view given_;
    PastedKey out_;
};

}  // namespace

PastedKey ReadPastedKey(std::string_view given)
{
    bool plain = true;
    for (const char c : given) {
        plain = plain && IsDigit(c);
    }
    if (plain) {
        PastedKey key;
        key.key = std::string(given);
        return key;
    }
    return Reader(given).Read();
}

std::string KeyOfBytes(std::string_view bytes)
{
    std::string key(2 * bytes.size(), '\0');
    (void)PutUpperHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), key.data());
    return key;
}

std::string Utf16le(std::string_view utf8)
{
    std::string out;
    const auto unit = [&out](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        i += length;
        if (point >= 0x10000) {
            point -= 0x10000;
            unit(0xD800 + (point >> 10));
            unit(0xDC00 + (point & 0x3FF));
        } else {
            unit(point);
        }
    }
    return out;
}

}  // namespace hexpeek::cli
