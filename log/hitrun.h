// A search's hits held compactly: each as its offset and its matched bytes, its log line made on demand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hitlineprinter.h"
#include "units.h"

namespace hexpeek {

/// The hits of one key in rising offset order, each kept as a 4-byte offset and its matched bytes
/// (copied, so the run outlives the data it was found in). A byte the key fixes whole (no "?" in its
/// pair) is the same in every hit and is kept once, not per hit: a key without wildcards costs 4 bytes
/// a hit. A hit's line in the log is
/// "  " + the offset in 7 hex digits (8 from 0x10000000 on) + ": " + "XX " per byte, so its length is
/// known without making it, and line starts within a run are arithmetic.
///
/// A run may count its offsets from a 64-bit base (hexpeek-find keeps a chunk's hits so, the window
/// each part of a file past 4 GiB): its lines show base + offset, with as many digits as that needs.
/// The line arithmetic (LineLength, TextBefore, LongestLine, HitAtText) holds for any base as long as
/// the run's positions cross at most one place where the digits grow (0x10000000, 0x100000000, ...),
/// which any run spanning less than 3.75 GiB of positions does.
///
/// Memory: 4 + StoredBytes() bytes per hit once ShrinkToFit has run; while it grows, up to a quarter more.
class HitRun {
public:
    /// An empty run of hits of `keyLength` bytes (at least 1), every byte kept per hit.
    explicit HitRun(std::size_t keyLength, std::uint64_t base = 0);
    /// An empty run of the key whose per-position masks and values these are: a position whose mask
    /// is FF holds its value in every hit.
    HitRun(std::span<const std::uint8_t> masks, std::span<const std::uint8_t> values, std::uint64_t base = 0);
    ~HitRun();
    HitRun(HitRun&& other) noexcept;
    HitRun& operator=(HitRun&& other) noexcept;
    HitRun(const HitRun&) = delete;
    HitRun& operator=(const HitRun&) = delete;

    [[nodiscard]] std::size_t KeyLength() const noexcept { return keyLength_; }
    [[nodiscard]] std::size_t Size() const noexcept { return count_; }
    /// Hit i's offset from the base.
    [[nodiscard]] ByteOffset Offset(std::size_t i) const noexcept { return static_cast<ByteOffset>(offsets_[i]); }
    [[nodiscard]] std::uint64_t Base() const noexcept { return base_; }
    /// Hit i's offset in the whole input: base + Offset(i).
    [[nodiscard]] std::uint64_t Position(std::size_t i) const noexcept { return base_ + offsets_[i]; }
    /// Bytes kept per hit: the positions the key does not fix.
    [[nodiscard]] std::size_t StoredBytes() const noexcept { return varying_.size(); }

    /// Makes room for `more` hits beyond the ones held. Throws std::bad_alloc, leaving the run as it was.
    void Reserve(std::size_t more);
    /// Sets aside address space, not memory, for up to `most` hits in an empty run, so that growing to
    /// that many never moves its arrays: moving blocks of hundreds of megabytes holds up every other
    /// thread of the process that touches fresh memory meanwhile. Pages are used as hits fill them.
    /// Does nothing for fewer than about a million hits, on a run that holds any, or where the system
    /// refuses so much address space (a limit on it, or strict accounting); Reserve then grows as it
    /// would have.
    void ReserveAhead(std::size_t most) noexcept;
    /// Appends a hit whose offset is above every one held and whose KeyLength() bytes are at
    /// `bytes`; room must have been reserved.
    void AppendReserved(ByteOffset offset, const std::uint8_t* bytes) noexcept
    {
        const bool noWideYet = wideFrom_ == count_;
        offsets_[count_] = static_cast<std::uint32_t>(offset);
        std::uint8_t* to = bytes_ + count_ * varying_.size();
        for (std::size_t k = 0; k < varying_.size(); ++k) {
            to[k] = bytes[varying_[k]];
        }
        ++count_;
        if (noWideYet && static_cast<std::uint64_t>(offset) < wideOffset_) {
            wideFrom_ = count_;
        }
    }

    /// Appends `count` hits at `offsets` (rising, above every one held) whose bytes lie in `data` at
    /// those offsets; room must have been reserved. The hot path of a search with many hits.
    void AppendReserved(const ByteOffset* offsets, std::size_t count, const std::uint8_t* data) noexcept;

    /// Gives back the room beyond the hits held.
    void ShrinkToFit() noexcept;

    /// Keeps the first `count` hits (all of them when there are fewer); the memory stays.
    void Truncate(std::size_t count) noexcept
    {
        count_ = std::min(count_, count);
        wideFrom_ = std::min(wideFrom_, count_);
    }

    /// The hits as stored, for a file to keep them: their offsets from the base (4 bytes each, this
    /// machine's order), then the bytes kept per hit (StoredBytes() each). StoredSize() bytes.
    [[nodiscard]] std::string_view StoredOffsets() const noexcept;
    [[nodiscard]] std::string_view StoredKept() const noexcept;
    [[nodiscard]] std::size_t StoredSize() const noexcept { return count_ * (sizeof(std::uint32_t) + varying_.size()); }
    /// Appends `count` hits read back from StoredOffsets and StoredKept of a run of the same key and
    /// base, their offsets above every one held. Throws std::bad_alloc, leaving the run as it was.
    void AppendStored(std::string_view offsets, std::string_view kept, std::size_t count);

    /// Length of the lines of the run's first hits, without CR LF: those of positions with as many
    /// digits as the base; the later ones, from the next place where the digits grow, are one longer.
    [[nodiscard]] TextLength NarrowLineLength() const noexcept { return HitLineLength(base_, keyLength_); }
    /// Length of hit i's line, without its CR LF.
    [[nodiscard]] TextLength LineLength(std::size_t i) const noexcept
    {
        return NarrowLineLength() + (i >= wideFrom_ ? 1 : 0);
    }
    /// Bytes of text, CR LF pairs included, of the lines of hits 0 to i - 1 (i up to Size()).
    [[nodiscard]] TextLength TextBefore(std::size_t i) const noexcept
    {
        const TextLength narrow = NarrowLineLength() + 2;
        return static_cast<TextLength>(i) * narrow + (i > wideFrom_ ? i - wideFrom_ : 0);
    }
    /// The longest line of the run (0 for an empty run).
    [[nodiscard]] TextLength LongestLine() const noexcept { return count_ == 0 ? 0 : LineLength(count_ - 1); }
    /// The hit whose line holds text byte `at` of the run (at below TextBefore(Size())).
    [[nodiscard]] std::size_t HitAtText(TextLength at) const noexcept;

    /// Writes hit i's line (no CR LF) to `out`, which has room for HitLineLength(Position(i),
    /// KeyLength()) bytes (LineLength(i) for base 0); answers its end.
    char* WriteLine(std::size_t i, char* out) const noexcept;
    /// Copies hit i's KeyLength() matched bytes to `out`: the key's fixed bytes and the ones kept.
    void CopyBytes(std::size_t i, std::uint8_t* out) const noexcept;
    /// Writes the lines of hits [from, to), each followed by CR LF, to `out`, which has room for them
    /// (TextBefore(to) - TextBefore(from) bytes for base 0); answers the end.
    char* WriteLines(std::size_t from, std::size_t to, char* out) const noexcept;

    /// Bytes allocated for offsets and bytes together.
    [[nodiscard]] std::size_t MemoryUsage() const noexcept
    {
        return capacity_ * (sizeof(std::uint32_t) + varying_.size()) + columns_.capacity() + fixed_.capacity() +
               varying_.capacity() * sizeof(std::size_t);
    }

private:
    void Release() noexcept;
    void MoveToHeap(std::size_t capacity);

    std::size_t keyLength_;
    std::uint64_t base_;
    std::vector<std::size_t> varying_;  ///< the positions whose bytes are kept per hit, rising
    std::string columns_;               ///< "XX " per position, the fixed ones filled in
    std::vector<std::uint8_t> fixed_;   ///< a byte per position: the fixed ones' values, 0 elsewhere
    std::uint32_t* offsets_ = nullptr;
    std::uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    // Bytes mapped for each array by ReserveAhead; 0 while they come from malloc.
    std::size_t mappedOffsets_ = 0;
    std::size_t mappedBytes_ = 0;
    // Hits from this index on have one digit more than the base; Size() while none has. Offsets rise,
    // so the narrow lines all come first.
    std::size_t wideFrom_ = 0;
    // The first offset from the base whose position takes that one more digit.
    std::uint64_t wideOffset_;
};

}  // namespace hexpeek
