// What the fuzz targets share: a failed check names its target and aborts, and a model of code page
// 932 characters kept apart from the product's own rules, so that the two can disagree.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace hexpeek::fuzz {

/// The target's name, defined once by each target; every failure message starts with it, which is
/// how the fuzz script picks the messages out of libFuzzer's output.
extern const char* const kTargetName;

/// Reports `what` and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", kTargetName, what);
    std::abort();
}

inline void Check(bool condition, const char* what)
{
    if (!condition) {
        Fail(what);
    }
}

/// A byte that opens a double-byte character of code page 932.
inline bool IsLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

/// Start offsets of the characters of a code page 932 text; a lead byte at the very end stands alone.
inline std::vector<std::size_t> CharStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        if (IsLeadByte(text[i]) && i + 1 < text.size()) {
            ++i;
        }
    }
    return starts;
}

}  // namespace hexpeek::fuzz
