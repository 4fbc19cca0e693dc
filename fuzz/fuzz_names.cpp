// Fuzz target: code page 932 conversions both ways, and the folder and extension rules on names.
//
// Input: byte 0 gives the extension's length (low 4 bits), then the extension, then the text. The
// text is taken as code page 932, as UTF-8, and as a name under both path rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cp932.h"
#include "filename.h"
#include "fuzzcheck.h"

const char* const hexpeek::fuzz::kTargetName = "fuzz_names";

namespace {

using hexpeek::fuzz::CharStarts;
using hexpeek::fuzz::Check;
using hexpeek::fuzz::IsLeadByte;

namespace cp932 = hexpeek::cp932;

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<std::uint32_t>> DecodeUtf8(std::string_view text)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        std::uint32_t least = 0;
        if (b < 0x80) {
            length = 1, point = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2, point = b & 0x1FU, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, point = b & 0x0FU, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, point = b & 0x07U, least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size()) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                return std::nullopt;
            }
            point = point << 6 | (c & 0x3FU);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return std::nullopt;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

void CheckConversions(std::string_view text)
{
    // Code page 932 to UTF-8: the lenient form always gives UTF-8, and equals the exact form when that succeeds.
    const std::string lenient = cp932::ToUtf8(text);
    Check(DecodeUtf8(lenient).has_value(), "ToUtf8 gives text that is not UTF-8");
    const std::optional<std::string> exact = cp932::ToUtf8Exact(text);
    if (exact) {
        Check(*exact == lenient, "ToUtf8 and ToUtf8Exact differ on valid code page 932");
        // Duplicate codes convert back to one of their forms, and that form reads as the same characters.
        const std::optional<std::string> back = cp932::FromUtf8(*exact);
        Check(back.has_value(), "FromUtf8 refuses what ToUtf8Exact produced");
        Check(cp932::ToUtf8Exact(*back) == exact, "code page 932 text does not come back to the same characters");
    } else {
        Check(lenient.find("\xEF\xBF\xBD") != std::string::npos,
              "ToUtf8 marks no invalid byte where ToUtf8Exact failed");
    }

    // UTF-8 to code page 932: only valid UTF-8 is taken, and every character comes back unchanged;
    // a text the table could only map one way is refused, not altered.
    const std::optional<std::string> converted = cp932::FromUtf8(text);
    if (!converted) {
        return;
    }
    const auto points = DecodeUtf8(text);
    Check(points.has_value(), "FromUtf8 accepts text that is not UTF-8");
    const std::optional<std::string> again = cp932::ToUtf8Exact(*converted);
    Check(again.has_value(), "FromUtf8 gives text that is not code page 932");
    const auto againPoints = DecodeUtf8(*again);
    Check(againPoints.has_value() && againPoints->size() == points->size(),
          "FromUtf8 drops or adds characters instead of refusing the text");
    Check(*again == text, "UTF-8 does not come back unchanged through code page 932");
}

bool IsSingleByteChar(std::string_view text, std::size_t start)
{
    return !(IsLeadByte(text[start]) && start + 1 < text.size());
}

void CheckNameRules(std::string_view name, std::string_view extension, const hexpeek::PathRules& rules)
{
    const std::vector<std::size_t> starts = CharStarts(name);
    if (!name.empty()) {
        Check(cp932::LastCharStart(name) == starts.back(), "LastCharStart is not the start of the last character");
    }
    // Just past the last separator character: the folder part ends there, the name part starts there.
    std::size_t separatorEnd = 0;
    for (const std::size_t i : starts) {
        if (IsSingleByteChar(name, i) && rules.separators.find(name[i]) != std::string_view::npos) {
            separatorEnd = i + 1;
        }
    }

    const std::string folder = hexpeek::ExtractFileDir(name, rules);
    Check(name.substr(0, folder.size()) == folder, "ExtractFileDir is not a prefix of the name");
    Check(folder.size() == separatorEnd ||
              (folder.size() + 1 == separatorEnd && !folder.empty() && name[folder.size()] == rules.folderSeparator),
          "ExtractFileDir does not end at the last separator, or drops more than a folder separator");

    const std::string changed = hexpeek::ChangeFileExt(name, extension, rules);
    Check(changed.size() >= extension.size() && changed.substr(changed.size() - extension.size()) == extension,
          "ChangeFileExt does not end in the extension");
    const std::string_view stem = std::string_view(changed).substr(0, changed.size() - extension.size());
    Check(name.substr(0, stem.size()) == stem, "ChangeFileExt does not keep a prefix of the name");
    Check(stem.size() >= separatorEnd, "ChangeFileExt cuts into the folder part");
    std::size_t lastDot = name.size();
    for (const std::size_t i : starts) {
        if (i >= separatorEnd && name[i] == '.' && IsSingleByteChar(name, i)) {
            lastDot = i;
        }
    }
    Check(stem.size() == lastDot, "ChangeFileExt does not cut at the last dot of the name part");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    if (inputSize < 1) {
        return 0;
    }
    const std::size_t extensionLength = std::min<std::size_t>(input[0] & 0x0FU, inputSize - 1);
    const std::string_view extension(reinterpret_cast<const char*>(input + 1), extensionLength);
    const std::string_view text(reinterpret_cast<const char*>(input + 1 + extensionLength),
                                inputSize - 1 - extensionLength);

    CheckConversions(text);
    CheckNameRules(text, extension, hexpeek::kPosixRules);
    CheckNameRules(text, extension, hexpeek::kDriveRules);
    return 0;
}
