// The key set's filter: each key's rarest fixed bytes in a bit table, one pass over the data, every candidate checked.
#include "keysetscanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "scandriver.h"

namespace hexpeek {

namespace {

constexpr std::uint8_t kExact = 0xFF;
constexpr std::size_t kPairIndexes = std::size_t{1} << 16;
// Most accepted pairs a key may put in the pair table: more would make most pairs candidates.
constexpr unsigned kMostPairs = 256;
// Most windows of the data skipped between two looked up: a key needs windows at places of that
// many remainders (seven fixed bytes side by side), and each is one more table entry.
constexpr std::size_t kMostStride = 4;
// What one pass of the filter over the data costs, in vector scans of one key: measured on
// executables, the filter looks up a window in about the time a key's vector scan takes for 56
// bytes (stride 1); at stride 4 a set of 14 keys costs what their vector scans cost. Eight windows
// at once (AVX2): 20, a set of 5 keys at stride 4.
constexpr double kFilterPasses = 56.0;
constexpr double kFilterPassesEightAtOnce = 20.0;
// What checking one candidate costs, in bytes of one key's vector scan: a look at its bucket, a
// mispredicted branch and the key's words, about 20 ns.
constexpr double kCandidatePasses = 500.0;
// Hits gathered before they are handed to their sinks: 48 KiB, enough that the calls cost nothing
// per hit.
constexpr std::size_t kGathered = 4096;

std::uint32_t LoadFour(const std::uint8_t* bytes) noexcept
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t LoadEight(const std::uint8_t* bytes) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

unsigned AcceptedValues(std::uint8_t mask) noexcept { return mask == kExact ? 1U : mask == 0 ? 256U : 16U; }

// A window's hash: its product with scan::kGramHashFactor, whose top bits every byte of the window
// reaches.
// The mark table and the bucket table take that many of those bits.
std::uint32_t Hash(std::uint32_t window) noexcept { return window * scan::kGramHashFactor; }

}  // namespace

// Gathers the filter's hits, which come in data order with the keys mixed, and hands them to each
// key's sink in that key's offset order; without sinks, only counts them (each start is found once:
// a key has one gram per remainder of the stride, and one pair).
class KeySetScanner::Collector {
public:
    Collector(const KeySetScanner& owner, const std::uint8_t* data, std::span<HitSink* const> sinks,
              std::span<std::int64_t> counts)
        : owner_(owner), data_(data), sinks_(sinks), counts_(counts), counting_(sinks.empty())
    {
        if (!counting_) {
            gathered_.reserve(kGathered);
            kept_.reserve(kGathered);
        }
    }

    void Add(std::uint32_t key, ByteOffset start)
    {
        if (counting_) {
            ++counts_[key];
        } else {
            // Key and start in one word, the key above: sorted as numbers, hits come key by key,
            // each key's in rising order, at a comparison per step instead of two.
            gathered_.push_back((std::uint64_t{key} << 32) | static_cast<std::uint32_t>(start));
        }
    }

    [[nodiscard]] bool Full() const noexcept { return gathered_.size() >= limit_; }

    /// Hands on the hits that start below `below`, each key's in rising order, and keeps the rest:
    /// with a stride, a later window may still find a start a few bytes before one found already.
    void Flush(ByteOffset below)
    {
        if (counting_) {
            return;
        }
        Group();
        kept_.clear();
        for (std::size_t g = 0; g < keysSeen_.size(); ++g) {
            const std::uint32_t key = keysSeen_[g];
            offsets_.clear();
            for (std::size_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i) {
                const auto start = static_cast<ByteOffset>(static_cast<std::uint32_t>(grouped_[i]));
                if (start < below) {
                    offsets_.push_back(start);
                } else {
                    kept_.push_back(grouped_[i]);
                }
            }
            if (offsets_.empty()) {
                continue;
            }
            const HitBatch batch{data_, offsets_, owner_.scanners_[key].Key().Positions(), {}};
            std::size_t taken = 0;
            sinks_[key]->Matched(batch, taken);
            counts_[key] += static_cast<std::int64_t>(taken);
            if (taken != batch.Size()) {
                throw std::logic_error("KeySetScanner: a sink took fewer hits than it was given");
            }
        }
        gathered_.swap(kept_);
        // Where many hits lie within a long key's reach, most stay; gathering twice as many before
        // the next flush keeps the grouping linear in the hits.
        limit_ = std::max(kGathered, 2 * gathered_.size());
    }

private:
    const KeySetScanner& owner_;
    const std::uint8_t* data_;
    std::span<HitSink* const> sinks_;
    std::span<std::int64_t> counts_;
    // Puts the gathered hits key by key into grouped_, each key's in rising order: a count per key
    // and a place for each hit, linear in the hits, then an insertion sort within each key, whose
    // hits come nearly in order (out of it only within a stride's reach).
    void Group()
    {
        // A slot per key of the set, kept by the thread from scan to scan; the keys met are cleared
        // again after, so that a scan of a few hits costs nothing per key of a large set.
        thread_local std::vector<std::uint32_t> slotOf;
        if (slotOf.size() < owner_.scanners_.size()) {
            slotOf.assign(owner_.scanners_.size(), kNoSlot);
        }
        keysSeen_.clear();
        groupStart_.clear();
        for (const std::uint64_t hit : gathered_) {
            const auto key = static_cast<std::uint32_t>(hit >> 32);
            if (slotOf[key] == kNoSlot) {
                slotOf[key] = static_cast<std::uint32_t>(keysSeen_.size());
                keysSeen_.push_back(key);
                groupStart_.push_back(0);
            }
            ++groupStart_[slotOf[key]];
        }
        std::size_t total = 0;
        for (std::size_t& start : groupStart_) {
            const std::size_t count = start;
            start = total;
            total += count;
        }
        groupStart_.push_back(total);
        grouped_.resize(total);
        fill_.assign(groupStart_.begin(), groupStart_.end() - 1);
        for (const std::uint64_t hit : gathered_) {
            grouped_[fill_[slotOf[static_cast<std::uint32_t>(hit >> 32)]]++] = hit;
        }
        for (std::size_t g = 0; g < keysSeen_.size(); ++g) {
            for (std::size_t i = groupStart_[g] + 1; i < groupStart_[g + 1]; ++i) {
                const std::uint64_t hit = grouped_[i];
                std::size_t j = i;
                for (; j > groupStart_[g] && grouped_[j - 1] > hit; --j) {
                    grouped_[j] = grouped_[j - 1];
                }
                grouped_[j] = hit;
            }
            slotOf[keysSeen_[g]] = kNoSlot;
        }
    }

    static constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

    std::vector<std::uint64_t> gathered_;  // (key << 32) | start, in the order found
    std::vector<std::uint64_t> kept_;
    std::vector<std::uint64_t> grouped_;   // gathered_ key by key, each key's in rising order
    std::vector<std::uint32_t> keysSeen_;  // the keys in grouped_, in its order
    std::vector<std::size_t> groupStart_;  // where each key's hits begin in grouped_, and the end
    std::vector<std::size_t> fill_;
    std::vector<ByteOffset> offsets_;
    std::size_t limit_ = kGathered;
    bool counting_;
};

namespace {

// Takes every hit and keeps none: a key scanned alone, when only counts are asked for.
class CountingSink final : public HitSink {
public:
    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override { taken = batch.Size(); }
    void End() override {}
};

}  // namespace

// What a key offers the filter: per width of kWidths, bit s - 1 set when its windows allow stride
// s (one begins at a place of every remainder modulo s); and where its rarest neighbouring pair of
// at most kMostPairs accepted values is (its length: none).
struct keyset::GramChoice {
    std::array<unsigned, 2> strides{0U, 0U};
    std::size_t pairAt = 0;
    // Per width and stride (1 to kMostStride) the key allows: the shares of the data its rarest
    // window of each remainder take between them, the candidates it puts in the table.
    std::array<std::array<double, 4>, 2> candidates{};
};

namespace {

using keyset::GramChoice;

constexpr std::size_t kWidths[] = {4, 3};  // the grams' widths, in the order they are preferred at equal cost

// Each position's estimated share of the data that it accepts.
std::vector<double> SharesOf(const FastKey& key)
{
    std::vector<double> shares(key.Positions());
    for (std::size_t j = 0; j < shares.size(); ++j) {
        shares[j] = FastKey::EstimatedShare(key.Mask(j), key.Value(j));
    }
    return shares;
}

// Where the key's windows of `width` fixed bytes side by side begin, in rising order.
std::vector<std::size_t> WindowsOf(const FastKey& key, std::size_t width)
{
    std::vector<std::size_t> starts;
    std::size_t exact = 0;  // fixed bytes from j on
    for (std::size_t j = key.Positions(); j-- > 0;) {
        exact = key.Mask(j) == kExact ? exact + 1 : 0;
        if (exact >= width) {
            starts.push_back(j);
        }
    }
    std::reverse(starts.begin(), starts.end());
    return starts;
}

GramChoice GramChoiceOf(const FastKey& key)
{
    GramChoice choice;
    const std::size_t n = key.Positions();
    choice.pairAt = n;
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        return choice;
    }
    const std::vector<double> shares = SharesOf(key);
    for (std::size_t w = 0; w < 2; ++w) {
        const std::vector<std::size_t> starts = WindowsOf(key, kWidths[w]);
        for (std::size_t stride = 1; stride <= kMostStride; ++stride) {
            unsigned remainders = 0;
            std::array<double, kMostStride> rarest;
            rarest.fill(1.0);
            for (const std::size_t j : starts) {
                remainders |= 1U << (j % stride);
                double share = 1.0;
                for (std::size_t b = j; b < j + kWidths[w]; ++b) {
                    share *= shares[b];
                }
                rarest[j % stride] = std::min(rarest[j % stride], share);
            }
            if (remainders == (1U << stride) - 1) {
                choice.strides[w] |= 1U << (stride - 1);
                for (std::size_t r = 0; r < stride; ++r) {
                    choice.candidates[w][stride - 1] += rarest[r];
                }
            }
        }
    }
    double best = 2.0;
    for (std::size_t j = 0; j + 2 <= n; ++j) {
        if (AcceptedValues(key.Mask(j)) * AcceptedValues(key.Mask(j + 1)) <= kMostPairs &&
            shares[j] * shares[j + 1] < best) {
            best = shares[j] * shares[j + 1];
            choice.pairAt = j;
        }
    }
    return choice;
}

// How a key is scanned with grams of width kWidths[w] at a stride.
enum class Way {
    WideTable,  // its windows allow the stride
    PairTable,  // it has no window but a pair, and the stride is 1 (pairs are looked up everywhere)
    Alone
};

Way WayOf(const GramChoice& choice, std::size_t positions, std::size_t w, std::size_t stride)
{
    if ((choice.strides[w] & (1U << (stride - 1))) != 0) {
        return Way::WideTable;
    }
    return stride == 1 && choice.strides[w] == 0 && choice.pairAt != positions ? Way::PairTable : Way::Alone;
}

// The rarest window of `width` of each remainder modulo `stride`: the lowest product of its bytes'
// shares.
std::vector<std::size_t> RarestWindows(const FastKey& key, std::size_t width, std::size_t stride)
{
    const std::vector<double> shares = SharesOf(key);
    std::vector<double> best(stride, std::numeric_limits<double>::infinity());
    std::vector<std::size_t> at(stride, 0);
    for (const std::size_t j : WindowsOf(key, width)) {
        double share = 1.0;
        for (std::size_t b = j; b < j + width; ++b) {
            share *= shares[b];
        }
        if (share < best[j % stride]) {
            best[j % stride] = share;
            at[j % stride] = j;
        }
    }
    return at;
}

}  // namespace

KeySetScanner::KeySetScanner(std::span<const CompiledKey> keys, Filter filter, ScanLevel level)
    : filter_(filter), level_(level)
{
    scanners_.reserve(keys.size());
    accepted_.reserve(keys.size());
    for (const CompiledKey& key : keys) {
        scanners_.emplace_back(key, level);
        accepted_.push_back(key.accepted);
    }
    Build();
}

KeySetScanner::KeySetScanner(std::vector<std::string> accepted, Filter filter, ScanLevel level)
    : filter_(filter), level_(level), accepted_(std::move(accepted))
{
    // From the positions alone: no key's acceptance table (1 KiB a position) is ever made, so a set
    // of 200,000 keys holds none, and a key of 20,000 bytes costs no 20 MB to set up.
    scanners_.reserve(accepted_.size());
    for (const std::string& text : accepted_) {
        if (SearchKeyStatus(text) != KeyStatus::Compiled || text.size() % 2 != 0) {
            throw std::invalid_argument("KeySetScanner: a key is not an accepted key text");
        }
        scanners_.emplace_back(FastKey(AcceptedPositions(text)), level);
    }
    Build();
}

void KeySetScanner::Build()
{
    if (scanners_.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("KeySetScanner: too many keys");
    }
    for (const FastScanner& scanner : scanners_) {
        longest_ = std::max(longest_, scanner.Key().Positions());
    }
    // The filter hashes eight windows at once at the levels whose processors have AVX2; the others
    // (the plain loops, SSE2 and the stand-in) look at one at a time, so tests can run both ways.
    if (!scanners_.empty() &&
        (scanners_.front().Level() == ScanLevel::Avx2 || scanners_.front().Level() == ScanLevel::Avx512)) {
        markedGroup_ = scan::Avx2MarkedGroup();
    }
    // Each key's grams: windows of gramBytes_ fixed bytes side by side (four, or three where that
    // lets the data be looked up at fewer places), else its rarest neighbouring pair of at most
    // kMostPairs accepted values, else none. Only every stride-th window of the data is looked up: a
    // key whose windows begin at places of every remainder modulo the stride has one of them on such
    // a place wherever it matches, and its rarest window of each remainder goes into the table.
    std::vector<GramChoice> choices;
    choices.reserve(scanners_.size());
    for (const FastScanner& scanner : scanners_) {
        choices.push_back(GramChoiceOf(scanner.Key()));
    }
    const auto [bestStride, bestWidth] = CheapestFilter(choices);
    if (bestStride != 0) {
        PlaceKeys(choices, bestStride, bestWidth);
    } else {
        for (std::uint32_t k = 0; k < scanners_.size(); ++k) {
            alone_.push_back(k);
        }
    }
}

std::pair<std::size_t, std::size_t> KeySetScanner::CheapestFilter(const std::vector<keyset::GramChoice>& choices) const
{
    // The width and stride that cost least, counting a key scanned alone as one pass and the filter
    // as kFilterPasses / stride of them; a key in the pair table as a hundredth of a pass more, so
    // that at equal cost grams win (a pair matches far more of the data: more candidates to check).
    const double filterPasses = markedGroup_ != nullptr ? kFilterPassesEightAtOnce : kFilterPasses;
    std::size_t bestStride = 0;  // 0: every key alone
    std::size_t bestWidth = 0;
    double bestCost = static_cast<double>(scanners_.size());
    if (filter_ == Filter::Never) {
        return {0, 0};
    }
    for (std::size_t w = 0; w < 2; ++w) {
        for (std::size_t stride = 1; stride <= kMostStride; ++stride) {
            std::size_t alone = 0;
            std::size_t paired = 0;
            double candidates = 0.0;  // expected per window looked up: the grams' shares of the data
            for (std::uint32_t k = 0; k < scanners_.size(); ++k) {
                const FastKey& key = scanners_[k].Key();
                const Way way = WayOf(choices[k], key.Positions(), w, stride);
                alone += way == Way::Alone ? 1U : 0U;
                paired += way == Way::PairTable ? 1U : 0U;
                if (way == Way::WideTable) {
                    candidates += choices[k].candidates[w][stride - 1];
                }
            }
            if (alone == scanners_.size()) {
                continue;
            }
            // A candidate's check costs what a vector scan of kCandidatePasses bytes does: keys cut
            // from the data itself find their three-byte grams in it so often that four-byte ones at
            // a shorter stride cost less (1,000 six-byte pieces: half the time).
            const double cost = filterPasses / static_cast<double>(stride) + static_cast<double>(alone) +
                                0.01 * static_cast<double>(paired) +
                                kCandidatePasses * candidates / static_cast<double>(stride);
            if (cost < bestCost || (filter_ == Filter::Always && bestStride == 0)) {
                bestCost = cost;
                bestStride = stride;
                bestWidth = w;
            }
        }
    }
    return {bestStride, bestWidth};
}

void KeySetScanner::PlaceKeys(const std::vector<keyset::GramChoice>& choices, std::size_t stride, std::size_t width)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> grams;  // (key, where its window begins)
    std::vector<std::uint32_t> pairKeys;
    std::vector<std::uint32_t> pairOffsets;
    stride_ = stride;
    gramBytes_ = kWidths[width];
    for (std::uint32_t k = 0; k < scanners_.size(); ++k) {
        const FastKey& key = scanners_[k].Key();
        const Way way = WayOf(choices[k], key.Positions(), width, stride_);
        if (way == Way::WideTable) {
            for (const std::size_t j : RarestWindows(key, gramBytes_, stride_)) {
                grams.emplace_back(k, static_cast<std::uint32_t>(j));
            }
        } else if (way == Way::PairTable) {
            pairKeys.push_back(k);
            pairOffsets.push_back(static_cast<std::uint32_t>(choices[k].pairAt));
        } else {
            alone_.push_back(k);
        }
    }
    filtered_ = scanners_.size() - alone_.size();
    // Each key's check words side by side in one block, so that checking a candidate touches two
    // small arrays rather than the scanner's own storage.
    checks_.resize(scanners_.size());
    for (std::uint32_t k = 0; k < scanners_.size(); ++k) {
        const FastKey& key = scanners_[k].Key();
        Check& check = checks_[k];
        check.positions = static_cast<std::int64_t>(key.Positions());
        check.readSpan = static_cast<std::int64_t>(key.ReadSpan());
        check.firstWord = static_cast<std::uint32_t>(words_.size());
        for (std::size_t i = 0; i < key.WordOffsets().size(); ++i) {
            words_.push_back(Word{key.WordOffsets()[i], key.WordMasks()[i], key.WordValues()[i]});
        }
        check.endWord = static_cast<std::uint32_t>(words_.size());
    }
    BuildTables(grams, pairKeys, pairOffsets);
}

void KeySetScanner::BuildTables(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& grams,
                                const std::vector<std::uint32_t>& pairKeys,
                                const std::vector<std::uint32_t>& pairOffsets)
{
    if (!grams.empty()) {
        BuildGramTable(grams);
    }
    if (!pairKeys.empty()) {
        BuildPairTable(pairKeys, pairOffsets);
    }
}

void KeySetScanner::BuildGramTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& grams)
{
    // About 256 marks a gram, so that a window of the data finds a mark rarely (each one costs a
    // look at the bucket and a mispredicted branch); at most 2^21, 256 KiB of bits, which stays in
    // the second-level cache. Fewer, for thousands of keys, would mark more than an eighth of the
    // groups of eight windows, and the groups' vector test would give way to one window at a time
    // (5,000 literal keys: 0.93x hyperscan's time at 2^19, 0.73x at 2^21, 0.75x at 2^22). The
    // buckets take fewer bits: only a marked window looks at one.
    unsigned markBits = 12;
    while (markBits < 21 && (std::size_t{1} << markBits) < grams.size() * 256) {
        ++markBits;
    }
    unsigned bucketBits = 12;
    while (bucketBits < 16 && (std::size_t{1} << bucketBits) < grams.size() * 64) {
        ++bucketBits;
    }
    markShift_ = 32 - markBits;
    bucketShift_ = 32 - bucketBits;
    const std::size_t buckets = std::size_t{1} << bucketBits;
    wideMarks_.assign((std::size_t{1} << markBits) / 64, 0);
    wideStart_.assign(buckets + 1, 0);
    // A gram of three bytes is as the data's four load, cut by windowMask_.
    const std::uint8_t kept[4] = {0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(gramBytes_ == 4 ? 0xFF : 0)};
    windowMask_ = LoadFour(kept);
    const auto valueOf = [&](const std::pair<std::uint32_t, std::uint32_t>& gram) {
        const FastKey& key = scanners_[gram.first].Key();
        std::uint8_t bytes[4] = {0, 0, 0, 0};
        for (std::size_t j = 0; j < gramBytes_; ++j) {
            bytes[j] = key.Value(gram.second + j);
        }
        return LoadFour(bytes);
    };
    for (const auto& gram : grams) {
        const std::uint32_t hash = Hash(valueOf(gram));
        ++wideStart_[(hash >> bucketShift_) + 1];
        wideMarks_[(hash >> markShift_) / 64] |= std::uint64_t{1} << ((hash >> markShift_) % 64);
        wideReach_ = std::max<std::size_t>(wideReach_, gram.second + gramBytes_);
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        wideStart_[b + 1] += wideStart_[b];
    }
    wide_.resize(grams.size());
    std::vector<std::uint32_t> fill(wideStart_.begin(), wideStart_.end() - 1);
    for (const auto& gram : grams) {
        const std::uint32_t value = valueOf(gram);
        wide_[fill[Hash(value) >> bucketShift_]++] = Wide{value, gram.first, gram.second};
    }
}

void KeySetScanner::BuildPairTable(const std::vector<std::uint32_t>& pairKeys,
                                   const std::vector<std::uint32_t>& pairOffsets)
{
    pairMarks_.assign(kPairIndexes, 0);
    pairStart_.assign(kPairIndexes + 1, 0);
    // Every accepted pair of every key, counted first, then placed, so that the table is one block.
    const auto eachPair = [&](std::size_t i, const auto& use) {
        const FastKey& key = scanners_[pairKeys[i]].Key();
        const std::size_t j = pairOffsets[i];
        for (unsigned a = 0; a < 256; ++a) {
            if ((a & key.Mask(j)) != key.Value(j)) {
                continue;
            }
            for (unsigned b = 0; b < 256; ++b) {
                if ((b & key.Mask(j + 1)) == key.Value(j + 1)) {
                    use(static_cast<std::uint32_t>(a | (b << 8)));
                }
            }
        }
    };
    for (std::size_t i = 0; i < pairKeys.size(); ++i) {
        eachPair(i, [&](std::uint32_t index) {
            ++pairStart_[index + 1];
            pairMarks_[index] = 1;
        });
        pairReach_ = std::max<std::size_t>(pairReach_, pairOffsets[i] + 2);
    }
    for (std::size_t v = 0; v < kPairIndexes; ++v) {
        pairStart_[v + 1] += pairStart_[v];
    }
    pairs_.resize(pairStart_.back());
    std::vector<std::uint32_t> fill(pairStart_.begin(), pairStart_.end() - 1);
    for (std::size_t i = 0; i < pairKeys.size(); ++i) {
        eachPair(i, [&](std::uint32_t index) { pairs_[fill[index]++] = Pair{pairKeys[i], pairOffsets[i]}; });
    }
}

bool KeySetScanner::MatchesAt(std::uint32_t k, const std::uint8_t* data, std::int64_t size,
                              std::int64_t start) const noexcept
{
    const Check& check = checks_[k];
    if (start + check.positions > size) {
        return false;
    }
    const std::uint8_t* at = data + start;
    if (start + check.readSpan <= size) {
        for (std::uint32_t i = check.firstWord; i < check.endWord; ++i) {
            if ((LoadEight(at + words_[i].offset) & words_[i].mask) != words_[i].value) {
                return false;
            }
        }
        return true;
    }
    // Near the end of the data, where a word would read past it: position by position.
    const FastKey& key = scanners_[k].Key();
    for (std::size_t j = 0; j < key.Positions(); ++j) {
        if ((at[j] & key.Mask(j)) != key.Value(j)) {
            return false;
        }
    }
    return true;
}

template <bool kWide, bool kPairs, std::size_t kGramBytes>
void KeySetScanner::Pass(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end, ByteOffset from,
                         ByteOffset stop, Collector& collector) const
{
    // A candidate start counts when it lies in [first, end) and the whole key matches there.
    const auto consider = [&](std::uint32_t k, std::int64_t start) {
        if (start >= first && start < end && MatchesAt(k, data, size, start)) {
            collector.Add(k, static_cast<ByteOffset>(start));
        }
    };
    const std::uint64_t* wideMarks = wideMarks_.data();
    const std::uint8_t* pairMarks = pairMarks_.data();
    const unsigned markShift = markShift_;
    const unsigned bucketShift = bucketShift_;
    const auto wideMarked = [&](std::uint32_t hash) -> unsigned {
        const std::uint32_t mark = hash >> markShift;
        return static_cast<unsigned>(wideMarks[mark / 64] >> (mark % 64)) & 1U;
    };
    const auto pairIndex = [&](ByteOffset p) { return data[p] | (std::uint32_t{data[p + 1]} << 8); };
    // The window at p as the grams are kept. A window of three bytes is read as four but for the
    // data's last three bytes, where a fourth would lie past the data.
    const std::uint32_t windowMask = windowMask_;
    const ByteOffset loadsEnd = static_cast<ByteOffset>(std::max<std::int64_t>(0, std::int64_t{size} - 3));
    const auto windowAt = [&](ByteOffset p) {
        if (kGramBytes == 4 || p < loadsEnd) [[likely]] {
            return kGramBytes == 4 ? LoadFour(data + p) : LoadFour(data + p) & windowMask;
        }
        std::uint8_t bytes[4] = {0, 0, 0, 0};
        std::memcpy(bytes, data + p, 3);
        return LoadFour(bytes);
    };
    // The window at p, when its bucket or pair is marked: every key whose gram it may be.
    const auto look = [&](ByteOffset p) {
        if constexpr (kWide) {
            const std::uint32_t window = windowAt(p);
            const std::uint32_t hash = Hash(window);
            if (wideMarked(hash) != 0) {
                const std::uint32_t bucket = hash >> bucketShift;
                for (std::uint32_t i = wideStart_[bucket]; i < wideStart_[bucket + 1]; ++i) {
                    if (wide_[i].value == window) {
                        consider(wide_[i].key, std::int64_t{p} - wide_[i].offset);
                    }
                }
            }
        }
        if constexpr (kPairs) {
            const std::uint32_t index = pairIndex(p);
            if (pairMarks[index] != 0) {
                for (std::uint32_t i = pairStart_[index]; i < pairStart_[index + 1]; ++i) {
                    consider(pairs_[i].key, std::int64_t{p} - pairs_[i].offset);
                }
            }
        }
        if (collector.Full()) {
            // No later window finds a start below p - the farthest gram's offset.
            collector.Flush(static_cast<ByteOffset>(std::max<std::int64_t>(
                0, std::int64_t{p} - static_cast<std::int64_t>(std::max(wideReach_, pairReach_)))));
        }
    };
    const auto marked = [&](ByteOffset p) -> unsigned {
        unsigned any = 0;
        if constexpr (kWide) {
            any |= wideMarked(Hash(windowAt(p)));
        }
        if constexpr (kPairs) {
            any |= pairMarks[pairIndex(p)];
        }
        return any;
    };
    // Only the positions that are multiples of the stride: the first at or after `from`.
    const auto step = static_cast<ByteOffset>(stride_);
    ByteOffset p = static_cast<ByteOffset>((std::int64_t{from} + step - 1) / step * step);
    // The windows at the data's last bytes are left to the last loop, which reads them with care.
    const ByteOffset fastStop = kWide && kGramBytes == 3 ? std::min(stop, loadsEnd) : stop;
    // Eight windows hashed at once where the processor can: a group with a mark is looked at window
    // by window. A group's reads stay in the data and its windows below the stop.
    if constexpr (kWide && !kPairs) {
        if (markedGroup_ != nullptr) {
            // The 64-bit words as 32-bit ones, least significant first: x86-64, where AVX2 is, keeps
            // them so.
            const scan::GramMarks gramMarks{reinterpret_cast<const std::uint32_t*>(wideMarks), markShift, stride_,
                                            kGramBytes};
            const std::int64_t last = std::min<std::int64_t>(std::int64_t{fastStop} - 1 - 7 * std::int64_t{step},
                                                             std::int64_t{size} - 16 - 4 * std::int64_t{step});
            const ByteOffset begun = p;
            std::int64_t groupsMarked = 0;
            while (p <= last) {
                p = static_cast<ByteOffset>(markedGroup_(data, p, last, gramMarks));
                if (p > last) {
                    break;
                }
                for (ByteOffset q = p; q < p + 8 * step; q += step) {
                    look(q);
                }
                p += 8 * step;
                // Where more than an eighth of the groups have a mark (keys that the data holds often,
                // thousands of grams), each such group's windows are hashed twice: one at a time costs
                // less then.
                if (++groupsMarked >= 64 && groupsMarked * 8 * 8 * std::int64_t{step} > std::int64_t{p} - begun) {
                    break;
                }
            }
        }
    }
    // Four windows tested together: one branch per four, taken only when one of them is marked.
    for (; std::int64_t{p} + 3 * step < fastStop; p += 4 * step) {
        if ((marked(p) | marked(p + step) | marked(p + 2 * step) | marked(p + 3 * step)) != 0) [[unlikely]] {
            for (ByteOffset q = p; q < p + 4 * step; q += step) {
                look(q);
            }
        }
    }
    for (; p < stop; p += step) {
        look(p);
    }
}

KeySetScanner KeySetScanner::Tail(std::size_t from, std::size_t count) const
{
    // Made again from the accepted texts, whose positions are the keys'.
    const std::size_t begin = std::min(from, accepted_.size());
    const std::size_t end = begin + std::min(count, accepted_.size() - begin);
    return KeySetScanner(std::vector<std::string>(accepted_.begin() + static_cast<std::ptrdiff_t>(begin),
                                                  accepted_.begin() + static_cast<std::ptrdiff_t>(end)),
                         filter_, level_);
}

void KeySetScanner::Scan(const std::uint8_t* data, ByteCount size, ByteOffset first, ByteOffset end,
                         std::span<HitSink* const> sinks, std::span<std::int64_t> counts) const
{
    if ((!sinks.empty() && sinks.size() != scanners_.size()) || counts.size() != scanners_.size()) {
        throw std::invalid_argument("KeySetScanner::Scan: one sink (or none at all) and one count per key");
    }
    size = std::max<ByteCount>(size, 0);
    first = std::max<ByteOffset>(first, 0);
    CountingSink counting;
    for (const std::uint32_t k : alone_) {
        const FastScanner& scanner = scanners_[k];
        HitSink& sink = sinks.empty() ? counting : *sinks[k];
        counts[k] += ScanRange(scanner, data, size, first, std::min(end, scanner.StartsEnd(size)), sink).hits;
    }
    if (filtered_ == 0 || first >= end) {
        return;
    }
    Collector collector(*this, data, sinks, counts);
    // A gram lies inside its match, so no window needs a byte past the data: four-byte windows run
    // to size - 3, pairs to size - 1, neither further than the last start's farthest gram.
    const auto stopFor = [&](std::size_t reach, std::size_t width) -> ByteOffset {
        if (reach == 0) {
            return first;
        }
        const std::int64_t byReach = std::int64_t{end} + static_cast<std::int64_t>(reach - width);
        const std::int64_t bySize = std::int64_t{size} - static_cast<std::int64_t>(width) + 1;
        return static_cast<ByteOffset>(std::max<std::int64_t>(first, std::min(byReach, bySize)));
    };
    const ByteOffset wideStop = stopFor(wideReach_, gramBytes_);
    const ByteOffset pairStop = stopFor(pairReach_, 2);
    const ByteOffset both = std::min(wideStop, pairStop);
    if (both > first) {
        if (gramBytes_ == 4) {
            Pass<true, true, 4>(data, size, first, end, first, both, collector);
        } else {
            Pass<true, true, 3>(data, size, first, end, first, both, collector);
        }
    }
    if (wideStop > both) {
        if (gramBytes_ == 4) {
            Pass<true, false, 4>(data, size, first, end, both, wideStop, collector);
        } else {
            Pass<true, false, 3>(data, size, first, end, both, wideStop, collector);
        }
    } else if (pairStop > both) {
        Pass<false, true, 4>(data, size, first, end, both, pairStop, collector);
    }
    collector.Flush(std::numeric_limits<ByteOffset>::max());
}

}  // namespace hexpeek
