// Fuzz target: the key compiler, the table and vector scans and the search run with its hit lines, against a plain
// model.
//
// Input: byte 0 is the key length, byte 1 holds flags, then the key text, then the data to search.
// Flag bit 0 maps each key byte onto the key alphabet, so most inputs compile; without it the raw
// bytes go in and the Empty and Invalid paths get their share. The data ends where the input ends,
// so AddressSanitizer reports any read past the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fastkey.h"
#include "fastscanner.h"
#include "findnexthit.h"
#include "fuzzcheck.h"
#include "hitlineprinter.h"
#include "logstore.h"
#include "naivesearch.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"

const char* const hexpeek::fuzz::kTargetName = "fuzz_search";

namespace {

using hexpeek::fuzz::Check;

using hexpeek::ByteCount;
using hexpeek::ByteOffset;
using hexpeek::CompiledKey;
using hexpeek::KeyStatus;

constexpr std::string_view kKeyAlphabet = "0123456789abcdefABCDEF?";

// The half-byte a key character names, or -1 for "?".
int HalfOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The model of the whole compiler, written from the documented rules only.
void CheckCompiled(std::string_view keyText, const CompiledKey& key)
{
    if (keyText.empty()) {
        Check(key.status == KeyStatus::Empty, "an empty key text is not Empty");
    } else if (keyText.find_first_not_of(kKeyAlphabet) != std::string_view::npos) {
        Check(key.status == KeyStatus::Invalid, "a key text with a foreign byte is not Invalid");
    } else {
        Check(key.status == KeyStatus::Compiled, "a key text of key characters is not Compiled");
    }
    if (key.status != KeyStatus::Compiled) {
        Check(key.accepted.empty(), "a key that is not Compiled has an accepted text");
        Check(key.table.Positions() == 0, "a key that is not Compiled has table positions");
        return;
    }

    const std::string& accepted = key.accepted;
    Check(accepted.size() % 2 == 0 && !accepted.empty(), "the accepted key has an odd or zero length");
    Check(accepted.find_first_not_of(kKeyAlphabet) == std::string::npos, "the accepted key has a foreign byte");
    std::string expected(keyText);
    if (expected.size() % 2 != 0) {
        expected.insert(expected.size() - 1, 1, '0');
    }
    Check(accepted == expected, "the accepted key is not the key text with its odd digit padded");
    Check(key.table.Positions() == accepted.size() / 2, "table positions differ from half the accepted length");
    for (std::size_t p = 0; p < key.table.Positions(); ++p) {
        for (unsigned v = 0; v < 256; ++v) {
            const std::int32_t flag = key.table.Row(p)[v];
            Check(flag == 0 || flag == 1, "a table flag is neither 0 nor 1");
            Check((flag == 1) == hexpeek::test::NaivePairAccepts(accepted[2 * p], accepted[2 * p + 1],
                                                                 static_cast<std::uint8_t>(v)),
                  "a table flag disagrees with its character pair");
        }
    }
}

// Every match start, by the tests' naive oracle, straight from the accepted text.
std::vector<ByteOffset> ModelHits(const std::string& accepted, const std::uint8_t* data, std::size_t size)
{
    std::vector<ByteOffset> hits;
    for (const std::uint64_t hit : hexpeek::test::NaiveHits(accepted, data, size)) {
        hits.push_back(static_cast<ByteOffset>(hit));
    }
    return hits;
}

std::optional<ByteOffset> ModelNext(const std::vector<ByteOffset>& hits, ByteOffset first)
{
    for (const ByteOffset hit : hits) {
        if (hit >= first) {
            return hit;
        }
    }
    return std::nullopt;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Checks the exact shape of a hit line: two blanks, at least 7 uppercase hex digits, ": ", then
// "XX " per byte; the digits must spell `offset` and the pairs the bytes.
void CheckHitLine(std::string_view line, ByteOffset offset, const std::uint8_t* bytes, std::size_t count)
{
    Check(line.size() >= 2 && line.substr(0, 2) == "  ", "a hit line does not open with two blanks");
    std::size_t pos = 2;
    std::uint64_t value = 0;
    while (pos < line.size() && IsUpperHex(line[pos])) {
        value = value * 16 + static_cast<std::uint64_t>(HalfOf(line[pos]));
        ++pos;
    }
    const std::size_t digits = pos - 2;
    Check(digits >= 7 && digits <= 8, "a hit line's offset has fewer than 7 or more than 8 digits");
    Check(digits == 7 || line[2] != '0', "a hit line's offset is padded beyond 7 digits");
    Check(value == static_cast<std::uint32_t>(offset), "a hit line's offset is not the match offset");
    Check(line.substr(pos, 2) == ": ", "a hit line's offset is not followed by \": \"");
    pos += 2;
    Check(line.size() - pos == 3 * count, "a hit line has the wrong number of byte columns");
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i, pos += 3) {
        Check(line[pos] == kDigits[bytes[i] >> 4] && line[pos + 1] == kDigits[bytes[i] & 0xFU] && line[pos + 2] == ' ',
              "a hit line's byte column is not the data byte as \"XX \"");
    }
}

// The search run into a log store, line by line against the model's matches.
void CheckRun(const CompiledKey& key, const std::uint8_t* data, ByteCount size, const std::vector<ByteOffset>& hits,
              bool clearFirst, bool logHasText)
{
    hexpeek::LogStore log;
    if (logHasText) {
        log.Add("");
    }
    const hexpeek::LineIndex before = log.LineCount();
    ByteOffset lastHit = 12345;
    // "Clear+Search" empties the log as the run begins; the window's sink does it in Begin.
    if (clearFirst) {
        log.Clear();
    }
    hexpeek::test::ReferenceLogSink sink(log);
    const std::int64_t count = hexpeek::test::ReferenceSearch(data, size, "f.bin", key, sink, lastHit);
    Check(count == static_cast<std::int64_t>(hits.size()), "the reference search counts another number of matches");
    Check(lastHit == (hits.empty() ? -1 : hits.back()), "the reference search leaves lastHit off the last match");

    hexpeek::LineIndex line = clearFirst ? 0 : before;
    const bool separator = logHasText && !clearFirst;
    const std::size_t n = key.table.Positions();
    Check(log.LineCount() == line + (separator ? 1 : 0) + 4 + hits.size(),
          "the reference search writes another number of lines");
    if (separator) {
        Check(log.Line(line++) == hexpeek::HitLinePrinter::kSeparator, "the separator line is wrong");
    }
    Check(log.Line(line++) == hexpeek::HitLinePrinter::kStart, "the start line is wrong");
    Check(log.Line(line++) == "File:f.bin", "the file line is wrong");
    Check(log.Line(line++) == "Key: " + key.accepted, "the key line is wrong");
    for (const ByteOffset hit : hits) {
        CheckHitLine(log.Line(line++), hit, data + hit, n);
    }
    Check(log.Line(line) == hexpeek::HitLinePrinter::kEnd, "the end line is wrong");
}

// The fast key against the model: masks and values per position, and anchors drawn from those
// positions; its matches are the scans', checked against the model below.
void CheckFastKey(const CompiledKey& key)
{
    const hexpeek::FastKey fast(key);
    const std::size_t n = key.table.Positions();
    Check(fast.Positions() == n, "FastKey has another number of positions");
    bool allWild = true;
    for (std::size_t j = 0; j < n; ++j) {
        const int h = HalfOf(key.accepted[2 * j]);
        const int l = HalfOf(key.accepted[2 * j + 1]);
        const unsigned mask = (h < 0 ? 0U : 0xF0U) | (l < 0 ? 0U : 0x0FU);
        const unsigned value = (h < 0 ? 0U : static_cast<unsigned>(h) << 4) | (l < 0 ? 0U : static_cast<unsigned>(l));
        Check(fast.Mask(j) == mask && fast.Value(j) == value, "FastKey's mask or value differs from the key text");
        allWild = allWild && mask == 0;
    }
    Check(fast.Anchors().empty() == allWild, "FastKey has anchors for an all-\"??\" key, or none for another");
    Check(fast.Anchors().size() <= hexpeek::FastKey::kMaxAnchors, "FastKey has too many anchors");
    for (const hexpeek::KeyAnchor& anchor : fast.Anchors()) {
        Check(anchor.offset < n && anchor.mask == fast.Mask(anchor.offset) && anchor.value == fast.Value(anchor.offset),
              "a FastKey anchor is not one of the key's positions");
    }
    Check(fast.ReadSpan() == (n > 8 ? n : 8), "FastKey's read span is not max(n, 8)");
}

// Every match from `first` to `end` by one scanner, batch after batch, with room for `room` hits.
std::vector<ByteOffset> ScanAll(const hexpeek::FastScanner& scanner, const std::uint8_t* data, ByteCount size,
                                ByteOffset first, ByteOffset end, std::size_t room)
{
    std::vector<ByteOffset> found;
    std::vector<ByteOffset> out(room);
    const ByteOffset stop = end < scanner.StartsEnd(size) ? end : scanner.StartsEnd(size);
    for (;;) {
        const hexpeek::FastScanner::Batch batch = scanner.Scan(data, size, first, end, out);
        Check(batch.hits <= room, "FastScanner::Scan writes more hits than there is room for");
        found.insert(found.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(batch.hits));
        const ByteOffset clamped = first < 0 ? 0 : first;
        const ByteOffset done = clamped > stop ? clamped : stop;
        // A batch may end early when the hits of its next block might not fit; it has then written some.
        if (batch.hits == 0 || batch.next >= done) {
            Check(batch.next == done, "FastScanner::Scan ends somewhere else than the end of the starts");
            return found;
        }
        Check(batch.next > clamped, "FastScanner::Scan makes no progress");
        first = batch.next;
    }
}

// The vector scan at every level this processor runs, against the model's matches.
void CheckFastScan(const CompiledKey& key, const std::uint8_t* data, ByteCount size,
                   const std::vector<ByteOffset>& hits, std::uint8_t flags)
{
    const auto n = static_cast<ByteOffset>(key.table.Positions());
    const ByteOffset startsEnd = n > size ? 0 : size - n + 1;
    const ByteOffset first = static_cast<ByteOffset>(flags >> 3) - 2;
    const ByteOffset end = (flags & 8) != 0 ? startsEnd - static_cast<ByteOffset>(flags >> 5) : startsEnd + 5;
    std::vector<ByteOffset> wanted;
    for (const ByteOffset hit : hits) {
        if (hit >= first && hit < end) {
            wanted.push_back(hit);
        }
    }
    std::vector<hexpeek::ScanLevel> levels(std::begin(hexpeek::kScanLevels), std::end(hexpeek::kScanLevels));
    levels.push_back(hexpeek::ScanLevel::Best);
    for (const hexpeek::ScanLevel level : levels) {
        if (!hexpeek::FastScanner::Available(level)) {
            continue;
        }
        const hexpeek::FastScanner scanner(key, level);
        Check(scanner.StartsEnd(size) == startsEnd, "FastScanner::StartsEnd is not size - n + 1");
        Check(ScanAll(scanner, data, size, 0, startsEnd, hexpeek::FastScanner::kMinimumRoom) == hits,
              "FastScanner finds other matches than FindNextHit");
        Check(ScanAll(scanner, data, size, first, end, hexpeek::FastScanner::kMinimumRoom + 3) == wanted,
              "FastScanner finds other matches than FindNextHit in a part of the data");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    if (inputSize < 2) {
        return 0;
    }
    const std::uint8_t flags = input[1];
    const std::size_t keyLength = input[0] < inputSize - 2 ? input[0] : inputSize - 2;
    std::string keyText(reinterpret_cast<const char*>(input + 2), keyLength);
    if ((flags & 1) != 0) {
        for (char& c : keyText) {
            c = kKeyAlphabet[static_cast<unsigned char>(c) % kKeyAlphabet.size()];
        }
    }
    const std::uint8_t* data = input + 2 + keyLength;
    const std::size_t dataSize = inputSize - 2 - keyLength;
    const auto size = static_cast<ByteCount>(dataSize);

    const CompiledKey key = hexpeek::CompileSearchKey(keyText);
    CheckCompiled(keyText, key);

    if (key.status != KeyStatus::Compiled) {
        hexpeek::LogStore log;
        ByteOffset lastHit = 7;
        bool threw = false;
        try {
            hexpeek::test::ReferenceLogSink sink(log);
            (void)hexpeek::test::ReferenceSearch(data, size, "f.bin", key, sink, lastHit);
        } catch (const std::invalid_argument&) {
            threw = true;
        }
        Check(threw && log.LineCount() == 0 && lastHit == 7, "the reference search takes a key that is not Compiled");
        return 0;
    }

    const std::vector<ByteOffset> hits = ModelHits(key.accepted, data, dataSize);
    const ByteOffset n = static_cast<ByteOffset>(key.table.Positions());
    const ByteOffset starts[] = {std::numeric_limits<ByteOffset>::min(),
                                 -1,
                                 0,
                                 1,
                                 static_cast<ByteOffset>(flags >> 1),
                                 size - n,
                                 size - n + 1,
                                 size,
                                 std::numeric_limits<ByteOffset>::max()};
    for (const ByteOffset first : starts) {
        const std::optional<ByteOffset> found = hexpeek::FindNextHit(data, size, key.table, first);
        Check(found == ModelNext(hits, first < 0 ? 0 : first), "FindNextHit disagrees with the model");
    }

    CheckFastKey(key);
    CheckFastScan(key, data, size, hits, flags);
    CheckRun(key, data, size, hits, (flags & 2) != 0, (flags & 4) != 0);

    // Hit lines at offsets a search of small data never reaches: 8-digit and negative (shown unsigned).
    hexpeek::HitLinePrinter lines;
    const std::size_t count = dataSize < 64 ? dataSize : 64;
    const auto offset = static_cast<ByteOffset>(static_cast<std::uint32_t>(flags) * 0x01010101U);
    CheckHitLine(lines.HitLine(offset, data, count), offset, data, count);
    CheckHitLine(lines.HitLine(0, data, 0), 0, data, 0);
    return 0;
}
