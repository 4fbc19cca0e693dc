// The records of hits with their context made on the workers, then merged into groups of rows in order.
#include "contextprinter.h"

#include <algorithm>
#include <cstring>

#include "hexdigits.h"

namespace hexpeek::cli {
namespace {

constexpr std::uint64_t kRowBytes = 16;
constexpr std::string_view kHitOn = "\x1b[1;31m";
constexpr std::string_view kHitOff = "\x1b[m";

template <typename T>
char* Put(char* out, T value) noexcept
{
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

template <typename T>
T Get(const char*& at) noexcept
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

}  // namespace

ContextPrinter::ContextPrinter(StreamLog& out, std::string label, const KeySetScanner& keys,
                               const std::vector<std::string>& shownKeys, std::size_t before, std::size_t after,
                               bool colour)
    : out_(out),
      label_(std::move(label)),
      keys_(keys),
      shownKeys_(shownKeys),
      before_(before),
      after_(after),
      colour_(colour)
{}

std::size_t ContextPrinter::MostHitText(std::size_t key) const noexcept
{
    return kRecordHead + before_ + keys_.Scanner(key).Key().Positions() + after_;
}

char* ContextPrinter::WriteRecord(std::uint64_t first, std::size_t hitAt, std::size_t hitLength,
                                  std::span<const std::uint8_t> bytes, char* out) noexcept
{
    out = Put(out, first);
    out = Put(out, static_cast<std::uint32_t>(hitAt));
    out = Put(out, static_cast<std::uint32_t>(hitLength));
    out = Put(out, static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

char* ContextPrinter::WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from,
                                std::size_t to, char* out) const noexcept
{
    const std::size_t length = keys_.Scanner(key).Key().Positions();
    // Without bytes about the hits (none handed over), a hit shows alone.
    const std::uint8_t* const lowest = batch.around.empty() ? nullptr : batch.around.data();
    const std::uint8_t* const highest = batch.around.empty() ? nullptr : batch.around.data() + batch.around.size();
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t* const hit = batch.Bytes(i);
        const std::uint8_t* first = hit;
        const std::uint8_t* last = hit + length;
        if (lowest != nullptr) {
            first = hit - std::min<std::size_t>(before_, static_cast<std::size_t>(hit - lowest));
            last = hit + length + std::min<std::size_t>(after_, static_cast<std::size_t>(highest - (hit + length)));
        }
        const std::uint64_t offset = base + static_cast<std::uint64_t>(batch.offsets[i]);
        out = WriteRecord(offset - static_cast<std::uint64_t>(hit - first), static_cast<std::size_t>(hit - first),
                          length, {first, last}, out);
    }
    return out;
}

char* ContextPrinter::WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                               char* out) const noexcept
{
    std::vector<std::uint8_t> bytes(keys_.Scanner(key).Key().Positions());
    for (std::size_t i = from; i < to; ++i) {
        run.CopyBytes(i, bytes.data());
        out = WriteRecord(run.Position(i), 0, bytes.size(), bytes, out);
    }
    return out;
}

void ContextPrinter::BeginKey(std::size_t key)
{
    key_ = key;
    headed_ = false;
    inGroup_ = false;
}

void ContextPrinter::HitText(std::string_view text)
{
    for (const char* at = text.data(); at < text.data() + text.size();) {
        Record record;
        record.first = Get<std::uint64_t>(at);
        record.hitAt = Get<std::uint32_t>(at);
        record.hitLength = Get<std::uint32_t>(at);
        const std::size_t shown = Get<std::uint32_t>(at);
        record.bytes = std::string_view(at, shown);
        at += shown;
        Add(record);
    }
    out_.AddText(text_);
    text_.clear();
}

void ContextPrinter::Add(const Record& record)
{
    if (!headed_) {
        text_ += label_ + ": " + shownKeys_[key_] + "\n";
        headed_ = true;
    }
    // The records of a key come in offset order, and so do the first bytes they show: no record
    // after this one reaches a row before this one's first.
    const std::uint64_t row = record.first / kRowBytes;
    if (inGroup_) {
        const std::uint64_t lastRow = (groupAt_ + bytes_.size() - 1) / kRowBytes;
        if (row > lastRow + 1) {
            WriteRowsBefore(lastRow + 1);
            text_ += "--\n";
            inGroup_ = false;
        } else {
            WriteRowsBefore(row);
        }
    }
    if (!inGroup_) {
        inGroup_ = true;
        groupAt_ = row * kRowBytes;
        bytes_.clear();
        marks_.clear();
    }
    const std::size_t from = static_cast<std::size_t>(record.first - groupAt_);
    if (bytes_.size() < from + record.bytes.size()) {
        bytes_.resize(from + record.bytes.size(), '\0');
        marks_.resize(from + record.bytes.size(), '\0');
    }
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
        bytes_[from + i] = record.bytes[i];
        const bool hit = i >= record.hitAt && i < record.hitAt + record.hitLength;
        marks_[from + i] = std::max(marks_[from + i], hit ? '\2' : '\1');
    }
}

void ContextPrinter::WriteRowsBefore(std::uint64_t row)
{
    // The group's first byte always begins a row: the rows written are forgotten whole.
    std::uint64_t at = groupAt_ / kRowBytes;
    for (; at < row && at * kRowBytes < groupAt_ + bytes_.size(); ++at) {
        WriteRow(at);
    }
    const auto written = static_cast<std::size_t>(std::min<std::uint64_t>(at * kRowBytes - groupAt_, bytes_.size()));
    bytes_.erase(0, written);
    marks_.erase(0, written);
    groupAt_ = at * kRowBytes;
}

void ContextPrinter::WriteRow(std::uint64_t row)
{
    const std::uint64_t offset = row * kRowBytes;
    char digits[17];
    std::size_t count = 0;
    for (std::uint64_t v = offset; v != 0 || count < 8; v >>= 4) {
        digits[count++] = kUpperHexDigits[v & 0xF];
    }
    std::reverse(digits, digits + count);
    text_.append(digits, count);
    text_ += "  ";
    std::string shown = " |";
    for (std::uint64_t col = 0; col < kRowBytes; ++col) {
        const std::uint64_t place = offset + col;
        const bool inside = place >= groupAt_ && place - groupAt_ < bytes_.size();
        const char mark = inside ? marks_[static_cast<std::size_t>(place - groupAt_)] : '\0';
        if (col == 8) {
            text_ += ' ';
        }
        if (mark == '\0') {
            text_ += "   ";
            shown += ' ';
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes_[static_cast<std::size_t>(place - groupAt_)]);
        const char hex[2] = {kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0xF]};
        const char character = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        if (mark == '\2' && colour_) {
            text_ += kHitOn;
            text_.append(hex, 2);
            text_ += kHitOff;
            shown += kHitOn;
            shown += character;
            shown += kHitOff;
        } else {
            text_.append(hex, 2);
            shown += character;
        }
        text_ += ' ';
    }
    text_ += shown + "|\n";
}

void ContextPrinter::EndKey(std::size_t, std::int64_t)
{
    if (inGroup_) {
        WriteRowsBefore(UINT64_MAX / kRowBytes);
        inGroup_ = false;
    }
    out_.AddText(text_);
    text_.clear();
}

}  // namespace hexpeek::cli
