// The JSON objects written from each hit's offset and bytes, and the summary from the counts.
#include "jsonprinter.h"

#include <charconv>
#include <cstring>

#include "hexdigits.h"
#include "utf8.h"

namespace hexpeek::cli {
namespace {

// Builds one line of JSON per hit and passes it to the output, with a begin object ahead of a
// file's hits and an end object after them. The constructor prepares the unchanging start of each
// key's match line. WriteHits and WriteRun then only fill the caller's buffer through WriteMatch,
// within the size MostHitText promises, and change no state. Output happens in HitText and
// EndFile, which share begun_ so that the begin object is written once and before everything else.
std::string Base64(std::string_view bytes);

}  // namespace

// Bytes from 0x80 up pass through unchanged, which is why the text must already be valid UTF-8;
// NameValue checks that before it calls here.
void JsonPrinter::AppendString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kLowerHexDigits[byte >> 4];
            out += kLowerHexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

namespace {

// Each three bytes become four digits of 6 bits. A remainder is filled with zero bits and padded
// with "=": the single byte FF gives "/w==", the two bytes FF 41 give "/0E=".
std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned char come first because a negative char would otherwise spread its
        // sign bits over the other bytes of the group.
        const auto v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                       (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                       std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (i + 1 < bytes.size()) {
            v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        }
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

JsonPrinter::JsonPrinter(StreamLog& out, std::string_view file, const KeySetScanner& keys, bool withContext,
                         std::size_t before, std::size_t after)
    : out_(out),
      keys_(keys),
      file_(NameValue(file)),
      withContext_(withContext),
      contextBefore_(before),
      contextAfter_(after)
{
    for (std::size_t k = 0; k < keys.Size(); ++k) {
        std::string head = "{\"type\":\"match\",\"file\":" + file_ + ",\"key\":";
        AppendString(head, keys.Accepted(k));
        before_.push_back(head + ",\"offset\":");
    }
}

std::string JsonPrinter::NameValue(std::string_view name)
{
    std::string value;
    if (utf8::IsValid(name)) {
        value = "{\"text\":";
        AppendString(value, name);
    } else {
        value = "{\"bytes\":\"" + Base64(name) + "\"";
    }
    value += '}';
    return value;
}

namespace {

// Every field after the bytes starts with the quote that closes the value before it, and kMatchEnd
// closes the last one. The pieces therefore fit together with or without the context, but only in
// this order.
constexpr std::string_view kBytesField = ",\"bytes\":\"";
constexpr std::string_view kBeforeField = "\",\"before\":\"";
constexpr std::string_view kAfterField = "\",\"after\":\"";
constexpr std::string_view kMatchEnd = "\"}\n";

char* PutText(std::string_view text, char* out) noexcept
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

// An upper bound for one match line. WriteMatch checks no space, so whatever it writes must be
// counted here too. Each byte takes two hex digits: a key of 4 positions needs 8, a context of 16
// and 16 bytes 64 more.
std::size_t JsonPrinter::MostHitText(std::size_t key) const noexcept
{
    // The offset takes at most 20 decimal digits.
    const std::size_t context =
        !withContext_ ? 0 : kBeforeField.size() + kAfterField.size() + 2 * (contextBefore_ + contextAfter_);
    return before_[key].size() + 20 + kBytesField.size() + 2 * keys_.Scanner(key).Key().Positions() + context +
           kMatchEnd.size();
}

char* JsonPrinter::WriteMatch(std::size_t key, std::uint64_t offset, const std::uint8_t* bytes,
                              std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                              char* out) const noexcept
{
    out = PutText(before_[key], out);
    out = std::to_chars(out, out + 20, offset).ptr;
    out = PutText(kBytesField, out);
    out = PutUpperHex(bytes, keys_.Scanner(key).Key().Positions(), out);
    if (withContext_) {
        // The inner PutText runs first, so the field's name precedes its digits. An empty context
        // still writes the field, as "".
        out = PutUpperHex(before.data(), before.size(), PutText(kBeforeField, out));
        out = PutUpperHex(after.data(), after.size(), PutText(kAfterField, out));
    }
    return PutText(kMatchEnd, out);
}

// Batch offsets are relative to base: base 4096 and offset 36 print 4132.
char* JsonPrinter::WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from,
                             std::size_t to, char* out) const noexcept
{
    const std::size_t length = keys_.Scanner(key).Key().Positions();
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t* const hit = batch.Bytes(i);
        const std::span<const std::uint8_t> shown = batch.Context(i, contextBefore_, contextAfter_);
        // The context span includes the hit itself and is split around it: 10 bytes shown, with a
        // 4-byte hit after the first 3, leave 3 before and 3 after.
        const std::span<const std::uint8_t> before(shown.data(), hit);
        const std::span<const std::uint8_t> after(hit + length, shown.data() + shown.size());
        out = WriteMatch(key, base + static_cast<std::uint64_t>(batch.offsets[i]), hit, before, after, out);
    }
    return out;
}

char* JsonPrinter::WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                            char* out) const noexcept
{
    // Kept hits hold no bytes about them: their context is empty.
    std::vector<std::uint8_t> bytes(run.KeyLength());
    // One buffer serves all hits, since WriteMatch has turned its bytes into text before the next
    // copy. Position is printed as it is, with no base added.
    for (std::size_t i = from; i < to; ++i) {
        run.CopyBytes(i, bytes.data());
        out = WriteMatch(key, run.Position(i), bytes.data(), {}, {}, out);
    }
    return out;
}

void JsonPrinter::HitText(std::string_view text)
{
    // Waiting for the first text keeps a file without hits out of the output entirely.
    if (!begun_) {
        out_.AddText("{\"type\":\"begin\",\"file\":" + file_ + "}\n");
        begun_ = true;
    }
    out_.AddText(text);
}

// Counts are in key order, and a key without hits is still listed: counts 2 and 0 give both keys
// and a total of 2. The object is written only when the total is above zero.
void JsonPrinter::EndFile(std::span<const std::int64_t> counts, std::uint64_t bytes)
{
    std::int64_t total = 0;
    std::string end = "{\"type\":\"end\",\"file\":" + file_ + ",\"keys\":[";
    for (std::size_t k = 0; k < counts.size(); ++k) {
        end += k == 0 ? "{\"key\":" : ",{\"key\":";
        AppendString(end, keys_.Accepted(k));
        end += ",\"hits\":" + std::to_string(counts[k]) + "}";
        total += counts[k];
    }
    end += "],\"hits\":" + std::to_string(total) + ",\"bytes_searched\":" + std::to_string(bytes) + "}\n";
    if (total > 0) {
        if (!begun_) {
            HitText({});  // every hit was counted, none shown: the begin comes all the same
        }
        out_.AddText(end);
    }
}

}  // namespace hexpeek::cli
