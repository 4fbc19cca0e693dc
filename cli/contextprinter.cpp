// The records of hits with their context made on the workers, then merged into groups of rows in order.
#include "contextprinter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hexdigits.h"

namespace hexpeek::cli {
namespace {

constexpr std::uint64_t kRowBytes = 16;
constexpr std::string_view kHitOn = "\x1b[1;31m";
constexpr std::string_view kHitOff = "\x1b[m";

// Each byte as a row shows it: its two hex digits and two blanks (the second only after the eighth
// byte of a row), and its character.
constexpr auto kHexWithBlank = [] {
    std::array<std::array<char, 4>, 256> table{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        table[byte] = {kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0xF], ' ', ' '};
    }
    return table;
}();
constexpr auto kCharacter = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        table[byte] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    return table;
}();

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
      colour_(colour),
      text_(kTextBytes, '\0')
{}

std::size_t ContextPrinter::MostHitText(std::size_t key) const noexcept
{
    // A hit alone in its record, at worst.
    return kRecordHead + 4 + before_ + keys_.Scanner(key).Key().Positions() + after_;
}

namespace {

// Makes the records of one key's hits, merging each hit whose shown bytes meet the record's.
class RecordMaker {
public:
    RecordMaker(std::size_t length, char* out) : length_(length), out_(out) { hits_.clear(); }

    // A hit at `offset` whose bytes shown are [first, last) of the data.
    void Hit(std::uint64_t offset, const std::uint8_t* hit, const std::uint8_t* first, const std::uint8_t* last)
    {
        if (!hits_.empty() && first <= last_) {
            last_ = std::max(last_, last);
        } else {
            Flush();
            first_ = first;
            last_ = last;
            firstOffset_ = offset - static_cast<std::uint64_t>(hit - first);
        }
        hits_.push_back(static_cast<std::uint32_t>(hit - first_));
    }

    char* Flush()
    {
        if (!hits_.empty()) {
            const auto shown = static_cast<std::size_t>(last_ - first_);
            out_ = Put(out_, firstOffset_);
            out_ = Put(out_, static_cast<std::uint32_t>(shown));
            out_ = Put(out_, static_cast<std::uint32_t>(hits_.size()));
            out_ = Put(out_, static_cast<std::uint32_t>(length_));
            std::memcpy(out_, hits_.data(), hits_.size() * sizeof(std::uint32_t));
            out_ += hits_.size() * sizeof(std::uint32_t);
            std::memcpy(out_, first_, shown);
            out_ += shown;
            hits_.clear();
        }
        return out_;
    }

private:
    std::size_t length_;
    char* out_;
    const std::uint8_t* first_ = nullptr;
    const std::uint8_t* last_ = nullptr;
    std::uint64_t firstOffset_ = 0;
    // The hits of the record being made; one list per thread, for its memory.
    static thread_local std::vector<std::uint32_t> hits_;
};

thread_local std::vector<std::uint32_t> RecordMaker::hits_;

}  // namespace

char* ContextPrinter::WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from,
                                std::size_t to, char* out) const noexcept
{
    RecordMaker records(keys_.Scanner(key).Key().Positions(), out);
    for (std::size_t i = from; i < to; ++i) {
        const std::span<const std::uint8_t> shown = batch.Context(i, before_, after_);
        records.Hit(base + static_cast<std::uint64_t>(batch.offsets[i]), batch.Bytes(i), shown.data(),
                    shown.data() + shown.size());
    }
    return records.Flush();
}

char* ContextPrinter::WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                               char* out) const noexcept
{
    std::vector<std::uint8_t> bytes(keys_.Scanner(key).Key().Positions());
    for (std::size_t i = from; i < to; ++i) {
        run.CopyBytes(i, bytes.data());
        RecordMaker record(bytes.size(), out);
        record.Hit(run.Position(i), bytes.data(), bytes.data(), bytes.data() + bytes.size());
        out = record.Flush();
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
    Record& record = record_;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        record.first = Get<std::uint64_t>(at);
        const std::size_t shown = Get<std::uint32_t>(at);
        const std::size_t hits = Get<std::uint32_t>(at);
        record.hitLength = Get<std::uint32_t>(at);
        if (colour_) {  // the hits' places matter only where they are marked
            record.hits.resize(hits);
            std::memcpy(record.hits.data(), at, hits * sizeof(std::uint32_t));
        }
        at += hits * sizeof(std::uint32_t);
        record.bytes = std::string_view(at, shown);
        at += shown;
        Add(record);
    }
    FlushText();
}

void ContextPrinter::PutText(std::string_view text)
{
    if (text_.size() - used_ < text.size()) {
        FlushText();
        if (text_.size() < text.size()) {
            text_.resize(text.size());
        }
    }
    std::memcpy(text_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void ContextPrinter::FlushText()
{
    if (used_ != 0) {
        out_.AddText(std::string_view(text_.data(), used_));
        used_ = 0;
    }
}

void ContextPrinter::Add(const Record& record)
{
    if (!headed_) {
        PutText(label_ + ": " + shownKeys_[key_] + "\n");
        headed_ = true;
    }
    // The records of a key come in offset order, and so do the first bytes they show: no record
    // after this one reaches a row before this one's first.
    const std::uint64_t row = record.first / kRowBytes;
    if (inGroup_) {
        const std::uint64_t lastRow = (groupAt_ + (bytes_.size() - front_) - 1) / kRowBytes;
        if (row > lastRow + 1) {
            WriteRowsBefore(lastRow + 1);
            PutText("--\n");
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
        front_ = 0;
    }
    // The group's bytes up to its end are those of its last record, every one shown, and the same
    // bytes as this record has there (this one begins no earlier): only the rest is new.
    const std::size_t from = front_ + static_cast<std::size_t>(record.first - groupAt_);
    const std::size_t end = from + record.bytes.size();
    const std::size_t known = bytes_.size();
    if (known < end) {
        const std::size_t start = std::max(from, known);
        bytes_.resize(end, '\0');
        marks_.resize(end, '\0');
        std::memcpy(bytes_.data() + start, record.bytes.data() + (start - from), end - start);
        std::memset(marks_.data() + start, '\1', end - start);
    }
    if (colour_) {  // a hit's bytes are told apart only where they are marked
        for (const std::uint32_t hit : record.hits) {
            std::memset(marks_.data() + from + hit, '\2', record.hitLength);
        }
    }
}

void ContextPrinter::WriteRowsBefore(std::uint64_t row)
{
    // The group's first byte always begins a row: the rows written are forgotten whole.
    std::uint64_t at = groupAt_ / kRowBytes;
    const std::size_t size = bytes_.size() - front_;
    for (; at < row && at * kRowBytes < groupAt_ + size; ++at) {
        WriteRow(at);
    }
    front_ += static_cast<std::size_t>(std::min<std::uint64_t>(at * kRowBytes - groupAt_, size));
    groupAt_ = at * kRowBytes;
    // What was written leaves memory now and then, not at each record: a move of what is kept.
    if (front_ >= 4096 && front_ * 2 >= bytes_.size()) {
        bytes_.erase(0, front_);
        marks_.erase(0, front_);
        front_ = 0;
    }
}

void ContextPrinter::WriteRow(std::uint64_t row)
{
    // Made in place, a row at a time: rows are the bulk of the output, and are made on the writing
    // thread alone.
    const std::uint64_t offset = row * kRowBytes;
    if (text_.size() - used_ < kMostRow) {
        FlushText();
    }
    char* const line = text_.data() + used_;
    char* out = line;
    std::size_t digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0) {
        ++digits;
    }
    for (std::size_t d = digits; d-- > 0;) {
        *out++ = kUpperHexDigits[(offset >> (4 * d)) & 0xF];
    }
    *out++ = ' ';
    *out++ = ' ';
    char shown[16 * 16];
    char* characters = shown;
    const std::size_t size = bytes_.size() - front_;
    const char* const bytes = bytes_.data() + front_;
    const char* const marks = marks_.data() + front_;
    // Most rows of a dense key's dump are whole and have no mark to make: their bytes straight out.
    if (offset >= groupAt_ && offset - groupAt_ + kRowBytes <= size && !colour_ &&
        std::memchr(marks + (offset - groupAt_), '\0', kRowBytes) == nullptr) {
        const auto* whole = reinterpret_cast<const unsigned char*>(bytes + (offset - groupAt_));
        for (std::size_t col = 0; col < kRowBytes; ++col) {
            std::memcpy(out, kHexWithBlank[whole[col]].data(), 4);  // the 4th byte is overwritten next
            out += col == 7 ? 4 : 3;
            shown[col] = kCharacter[whole[col]];
        }
        characters = shown + kRowBytes;
    }
    for (std::uint64_t col = characters == shown ? 0 : kRowBytes; col < kRowBytes; ++col) {
        const std::uint64_t place = offset + col;
        const bool inside = place >= groupAt_ && place - groupAt_ < size;
        const char mark = inside ? marks[place - groupAt_] : '\0';
        if (col == 8) {
            *out++ = ' ';
        }
        if (mark == '\0') {
            std::memcpy(out, "   ", 3);
            out += 3;
            *characters++ = ' ';
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[place - groupAt_]);
        const char character = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        if (mark == '\2' && colour_) {
            out = std::copy(kHitOff.begin(), kHitOff.end(),
                            PutUpperHex(byte, std::copy(kHitOn.begin(), kHitOn.end(), out)));
            characters = std::copy(kHitOn.begin(), kHitOn.end(), characters);
            *characters++ = character;
            characters = std::copy(kHitOff.begin(), kHitOff.end(), characters);
        } else {
            out = PutUpperHex(byte, out);
            *characters++ = character;
        }
        *out++ = ' ';
    }
    *out++ = ' ';
    *out++ = '|';
    out = std::copy(shown, characters, out);
    *out++ = '|';
    *out++ = '\n';
    used_ += static_cast<std::size_t>(out - line);
}

void ContextPrinter::EndKey(std::size_t, std::int64_t)
{
    if (inGroup_) {
        WriteRowsBefore(UINT64_MAX / kRowBytes);
        inGroup_ = false;
    }
    FlushText();
}

}  // namespace hexpeek::cli
