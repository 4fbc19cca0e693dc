// The search's log lines; hit lines are formatted by hand because a search may report millions.
#include "hitlineprinter.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "hexdigits.h"

namespace hexpeek {

namespace {

constexpr std::string_view kHitIndent = "  ";
constexpr std::string_view kHitColon = ": ";
constexpr std::size_t kCharsPerByte = 3;  // two digits and a blank

// "00".."FF" laid out pairwise, so a byte becomes its two digits with one two-byte copy.
constexpr std::array<char, 512> MakeBytePairs()
{
    std::array<char, 512> pairs{};
    for (std::size_t v = 0; v < 256; ++v) {
        pairs[2 * v] = kUpperHexDigits[v >> 4];
        pairs[2 * v + 1] = kUpperHexDigits[v & 0xF];
    }
    return pairs;
}
constexpr std::array<char, 512> kBytePairs = MakeBytePairs();

}  // namespace

char* WriteByteColumns(const std::uint8_t* bytes, std::size_t count, char* out) noexcept
{
    // "XX " for each byte, from the pair table.
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(out, &kBytePairs[2 * std::size_t{bytes[i]}], 2);
        out[2] = ' ';
        out += kCharsPerByte;
    }
    return out;
}

std::string HitLinePrinter::FileLine(std::string_view label)
{
    std::string line = "File:";
    line += label;
    return line;
}

std::string HitLinePrinter::KeyLine(std::string_view acceptedKey)
{
    std::string line = "Key: ";
    line += acceptedKey;
    return line;
}

void HitLinePrinter::AddHeader(LineLog& log, std::string_view fileLabel, std::string_view acceptedKey)
{
    if (log.GetTextLen() > 0) {
        log.Add(kSeparator);
    }
    log.Add(kStart);
    log.Add(FileLine(fileLabel));
    log.Add(KeyLine(acceptedKey));
}

std::string_view HitLinePrinter::HitLine(ByteOffset offset, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t fixedLength = HitLineLength(static_cast<std::uint32_t>(offset), 0);
    if (count > (std::numeric_limits<std::size_t>::max() - fixedLength) / kCharsPerByte) {
        throw std::length_error("HitLinePrinter::HitLine: line too long");
    }
    const std::size_t length = fixedLength + kCharsPerByte * count;
    if (buffer_.size() < length) {
        // Grows only: shorter lines later reuse the same storage without touching the allocator.
        buffer_.resize(length);
    }
    WriteHitLine(offset, bytes, count, buffer_.data());
    return {buffer_.data(), length};
}

char* WriteHitLine(ByteOffset offset, const std::uint8_t* bytes, std::size_t count, char* out) noexcept
{
    // The log shows offsets as unsigned 32-bit values: 7 digits, or 8 from 2^28 on.
    const auto value = static_cast<std::uint32_t>(offset);
    // The rule of HitLineOffsetDigits for 32-bit values, as one comparison on this hot path.
    static_assert(HitLineOffsetDigits(0x0FFFFFFF) == 7 && HitLineOffsetDigits(0x10000000) == 8 &&
                  HitLineOffsetDigits(0xFFFFFFFF) == 8);
    const int offsetDigits = value >> 28 != 0 ? 8 : 7;
    out[0] = ' ';
    out[1] = ' ';
    out += kHitIndent.size();
    out += offsetDigits;
    // Two digits at a time from the pair table, the top one or two last.
    std::memcpy(out - 2, &kBytePairs[2 * (value & 0xFFU)], 2);
    std::memcpy(out - 4, &kBytePairs[2 * ((value >> 8) & 0xFFU)], 2);
    std::memcpy(out - 6, &kBytePairs[2 * ((value >> 16) & 0xFFU)], 2);
    if (offsetDigits == 8) {
        std::memcpy(out - 8, &kBytePairs[2 * (value >> 24)], 2);
    } else {
        out[-7] = kUpperHexDigits[(value >> 24) & 0xFU];
    }
    out[0] = ':';
    out[1] = ' ';
    out += kHitColon.size();
    return WriteByteColumns(bytes, count, out);
}

char* WriteWideHitLine(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, char* out) noexcept
{
    if (offset <= 0xFFFFFFFFU) {
        return WriteHitLine(static_cast<ByteOffset>(static_cast<std::uint32_t>(offset)), bytes, count, out);
    }
    const auto digits = static_cast<int>(HitLineOffsetDigits(offset));
    out[0] = ' ';
    out[1] = ' ';
    out += kHitIndent.size() + static_cast<std::size_t>(digits);
    std::uint64_t value = offset;
    for (int i = 1; i <= digits; ++i) {
        out[-i] = kUpperHexDigits[value & 0xFU];
        value >>= 4;
    }
    out[0] = ':';
    out[1] = ' ';
    out += kHitColon.size();
    return WriteByteColumns(bytes, count, out);
}

void AppendHitLine(std::string& text, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t at = text.size();
    text.resize(at + MaxHitLineLength(count) + 2);
    char* end = WriteWideHitLine(offset, bytes, count, text.data() + at);
    end[0] = '\r';
    end[1] = '\n';
    text.resize(static_cast<std::size_t>(end + 2 - text.data()));
}

}  // namespace hexpeek
