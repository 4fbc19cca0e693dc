// The hit lines read back into offsets and bytes, and the JSON text written from them.
#include "jsonlog.h"

#include <charconv>

#include "utf8.h"

namespace hexpeek::cli {
namespace {

/// `text` as a JSON string, quotes included; `text` is valid UTF-8.
void AppendString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            // The bytes of a multi-byte character are all 0x80 or above, so they pass through
            // unchanged and the output stays valid UTF-8.
            out += c;
        }
    }
    out += '"';
}

std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                       (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                       std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes left over are padded with zero bits, and "=" fills the group to four: the
    // single byte "M" (0x4D) gives v = 0x4D0000, digits 19 and 16, hence "TQ==".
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

JsonLog::JsonLog(StreamLog& out, std::string_view file, bool summaryWithoutHits)
    : out_(out), file_(NameValue(file)), summaryWithoutHits_(summaryWithoutHits)
{}

std::string JsonLog::NameValue(std::string_view name)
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

void JsonLog::Add(std::string_view line)
{
    // The length counts the log's text, CR LF included, and not the JSON written in its place.
    // AddText adds no 2 because its lines already carry their line ends.
    length_ += line.size() + 2;
    // Only the key lines matter here: the file is named as given, and the frame lines are the log's.
    constexpr std::string_view kKey = "Key: ";
    if (line.substr(0, kKey.size()) == kKey) {
        // The hit lines that follow are counted to this entry until the next key line. A key given
        // twice gets two entries, each with its own count.
        keys_.push_back({std::string(line.substr(kKey.size())), 0});
    } else if (line.substr(0, 2) == "  ") {
        piece_.clear();
        HitLine(line);
        out_.AddText(piece_);
    }
}

void JsonLog::AddText(std::string_view text)
{
    length_ += text.size();
    piece_.clear();
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        HitLine(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
    out_.AddText(piece_);
}

// Appends one object to piece_ without writing it; the caller clears piece_ before and hands it on
// after. For "  0000001A: 4D 5A " the colon is at 10, the offset is 26, and the byte pairs start
// at 12 and 15, giving "4D5A".
void JsonLog::HitLine(std::string_view line)
{
    // "  " + hex offset + ": " + "XX " per byte, as the hit-line module writes it.
    const std::size_t colon = line.find(':');
    std::uint64_t offset = 0;
    (void)std::from_chars(line.data() + 2, line.data() + colon, offset, 16);
    std::string bytes;
    // Each step passes over a pair and its space; the bound asks only for the pair, so a last byte
    // without a trailing space is still taken.
    for (std::size_t i = colon + 2; i + 2 <= line.size(); i += 3) {
        bytes.append(line.substr(i, 2));
    }
    // A hit line before any key line is still written, with an empty key, but enters no count.
    if (!keys_.empty()) {
        ++keys_.back().hits;
    }
    piece_ += "{\"type\":\"match\",\"file\":" + file_ + ",\"key\":";
    AppendString(piece_, keys_.empty() ? std::string_view() : std::string_view(keys_.back().key));
    piece_ += ",\"offset\":" + std::to_string(offset) + ",\"bytes\":\"" + bytes + "\"}\n";
}

// Needs to be called once, after the last line: nothing else writes the summary, and the counts
// are not reset, so a second call would write it again.
void JsonLog::Finish()
{
    std::uint64_t total = 0;
    std::string summary = "{\"type\":\"summary\",\"file\":" + file_ + ",\"keys\":[";
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        summary += k == 0 ? "{\"key\":" : ",{\"key\":";
        AppendString(summary, keys_[k].key);
        summary += ",\"hits\":" + std::to_string(keys_[k].hits) + "}";
        total += keys_[k].hits;
    }
    summary += "],\"hits\":" + std::to_string(total) + "}\n";
    // The test is on the file's total, so a key without hits is still listed with 0 when another
    // key matched.
    if (total > 0 || summaryWithoutHits_) {
        out_.AddText(summary);
    }
}

}  // namespace hexpeek::cli
