// Many keys over the same bytes in one pass: a hashed filter on a few fixed bytes of each key, each candidate checked
// in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fastscanner.h"
#include "hitsink.h"
#include "scankernel.h"
#include "searchkey.h"
#include "units.h"

namespace hexpeek {

namespace keyset {
struct GramChoice;  // what a key offers the filter (keysetscanner.cpp)
}  // namespace keyset

/// Finds the matches of a set of keys, each key's exactly as its own FastScanner finds them.
///
/// Scanning each key on its own costs one pass over the data per key. Instead, each key that has
/// four (or three) fixed bytes side by side is represented by its rarest such window ("gram"), and
/// each key that has none but two neighbouring positions with at most 256 accepted byte pairs (two
/// fixed bytes, a fixed byte and a half byte, two half bytes, a fixed byte next to "??") by those;
/// one pass looks up the data's windows in a hashed bit table of the grams and every two-byte window
/// in a direct table of the pairs, and checks each key whose gram is there against the data in full.
/// The cost grows with the data and the candidates, hardly with the number of keys.
/// Only every second, third or fourth window of the data is looked up when every filtered key has
/// windows beginning at places of every remainder modulo that stride (five to seven fixed bytes side
/// by side, or two runs of them around a "??"); a key then puts its rarest window of each remainder
/// in the table. Grams of three bytes match more of the data, but allow a longer stride where
/// "??" cuts keys short: they are taken where they cost less. Keys the filter cannot represent (one
/// position, only wildcards, only lone half bytes), keys whose windows do not allow the stride
/// chosen, and sets too small for the filter to pay are scanned key by key with their vector scans.
class KeySetScanner {
public:
    /// Whether keys go through the filter. Auto: where it costs less than their vector scans, which
    /// read data in cache many times faster than the filter's look-ups, so that a set needs half a
    /// dozen keys or more where the processor has AVX2 and a dozen elsewhere (several dozen when the
    /// keys' fixed runs allow no stride). Always (whenever some key can be filtered) and Never: so
    /// that tests can compare the two ways.
    enum class Filter {
        Auto,
        Always,
        Never
    };

    /// Builds a scanner for each of `keys` (each with status Compiled) and the filter. Throws
    /// std::invalid_argument when a key is not compiled, std::bad_alloc when out of memory. The
    /// filter's tables take up to 0.9 MiB, plus 12 bytes per gram a key puts in (one to four), 8 per
    /// accepted pair and about 50 per key for its check.
    explicit KeySetScanner(std::span<const CompiledKey> keys, Filter filter = Filter::Auto,
                           ScanLevel level = ScanLevel::Best);
    /// The same for keys given by their accepted texts (AcceptedKeyText of keys that compile), built
    /// from their positions without any acceptance table. Throws std::invalid_argument for a text
    /// that is no accepted key.
    explicit KeySetScanner(std::vector<std::string> accepted, Filter filter = Filter::Auto,
                           ScanLevel level = ScanLevel::Best);

    /// A scanner of `count` keys from `from` on (all of them by default; key k of it is key from + k
    /// of this one), built as this one was: for a later search of the same bytes for fewer keys.
    /// Throws as the constructor.
    [[nodiscard]] KeySetScanner Tail(std::size_t from, std::size_t count = SIZE_MAX) const;

    [[nodiscard]] std::size_t Size() const noexcept { return scanners_.size(); }
    [[nodiscard]] const FastScanner& Scanner(std::size_t k) const noexcept { return scanners_[k]; }
    /// Key k as the log shows it: CompiledKey::accepted.
    [[nodiscard]] const std::string& Accepted(std::size_t k) const noexcept { return accepted_[k]; }
    /// Positions of the longest key (1 for an empty set).
    [[nodiscard]] std::size_t Longest() const noexcept { return longest_; }
    /// How many keys go through the filter (the others are scanned one by one).
    [[nodiscard]] std::size_t Filtered() const noexcept { return filtered_; }
    /// The filter looks up every Stride()-th window of the data (1 to 4; 1 when it filters nothing).
    [[nodiscard]] std::size_t Stride() const noexcept { return stride_; }
    /// The bytes of a window the filter looks up: 4, or 3 where that allows a longer stride.
    [[nodiscard]] std::size_t GramBytes() const noexcept { return gramBytes_; }

    /// Scans the starts from `first` below `end` of `data` (`size` bytes, 0 to 2147483647; each key
    /// only up to its own StartsEnd) for every key, handing key k's hits to `sinks[k]` in rising
    /// offset order, in batches, and adding their number to `counts[k]`. Between keys the order of
    /// the calls is unspecified. Every sink must take every hit (std::logic_error otherwise); an
    /// exception from a sink ends the scan and passes on. Safe to call from several threads at once.
    /// `counts` has Size() elements, and so has `sinks`, or none: then the hits are only counted, at
    /// no cost for their order.
    void Scan(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end,
              std::span<HitSink* const> sinks, std::span<std::int64_t> counts) const;

private:
    // A key whose gram is four fixed bytes: `value` as the data's four bytes load, `offset` its
    // place in the key.
    struct Wide {
        std::uint32_t value;
        std::uint32_t key;
        std::uint32_t offset;
    };
    // A key one of whose accepted pairs is the table's index.
    struct Pair {
        std::uint32_t key;
        std::uint32_t offset;
    };
    // A key's full check (see FastKey): its words are words_[firstWord .. endWord).
    struct Check {
        std::int64_t positions;
        std::int64_t readSpan;
        std::uint32_t firstWord;
        std::uint32_t endWord;
    };
    struct Word {
        std::size_t offset;
        std::uint64_t mask;
        std::uint64_t value;
    };
    class Collector;

    // Whether key k matches at `start` of `data` (`size` bytes).
    bool MatchesAt(std::uint32_t k, const std::uint8_t* data, std::int64_t size, std::int64_t start) const noexcept;

    // The filter over the scanners made.
    void Build();
    // The stride (0: every key alone) and the index of the grams' width that cost least for the keys
    // whose offers these are.
    [[nodiscard]] std::pair<std::size_t, std::size_t> CheapestFilter(
        const std::vector<keyset::GramChoice>& choices) const;
    // Puts each key in the gram table, the pair table or the keys scanned alone, and builds the
    // tables and the checks.
    void PlaceKeys(const std::vector<keyset::GramChoice>& choices, std::size_t stride, std::size_t width);
    // `grams`: each gram's key and where its window begins in the key.
    void BuildTables(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& grams,
                     const std::vector<std::uint32_t>& pairKeys, const std::vector<std::uint32_t>& pairOffsets);
    void BuildGramTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& grams);
    void BuildPairTable(const std::vector<std::uint32_t>& pairKeys, const std::vector<std::uint32_t>& pairOffsets);
    template <bool kWide, bool kPairs, std::size_t kGramBytes>
    // Looks at the windows from `from` below `stop` for the starts [first, end).
    void Pass(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end, ByteOffset from,
              ByteOffset stop, Collector& collector) const;

    Filter filter_;
    ScanLevel level_;
    std::vector<FastScanner> scanners_;
    std::vector<std::string> accepted_;
    std::vector<std::uint32_t> alone_;  // keys scanned one by one
    std::size_t filtered_ = 0;
    std::size_t longest_ = 1;

    std::vector<Check> checks_;
    std::vector<Word> words_;
    std::size_t stride_ = 1;                 // windows looked up at every stride_-th position
    std::size_t gramBytes_ = 4;              // a window's bytes: 3 or 4
    std::uint32_t windowMask_ = 0xFFFFFFFF;  // the bytes of four loaded that a window holds
    // Where the keys' level has AVX2: the look for marked windows eight at a time (null: one at a time).
    scan::MarkedGroupFunction markedGroup_ = nullptr;
    unsigned markShift_ = 32;               // a window's mark: the top 32 - markShift_ bits of its hash
    unsigned bucketShift_ = 32;             // its bucket: the top 32 - bucketShift_ bits
    std::vector<std::uint64_t> wideMarks_;  // bit m set: some key's gram has mark m
    std::vector<std::uint32_t> wideStart_;  // bucket b's grams: wide_[wideStart_[b] .. wideStart_[b + 1])
    std::vector<Wide> wide_;
    std::size_t wideReach_ = 0;  // largest gram offset + 4

    std::vector<std::uint8_t> pairMarks_;  // 65,536, indexed by the pair's first byte | second << 8
    std::vector<std::uint32_t> pairStart_;
    std::vector<Pair> pairs_;
    std::size_t pairReach_ = 0;  // largest pair offset + 2
};

}  // namespace hexpeek
