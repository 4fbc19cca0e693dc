// What a streamed search hands its hits to: one output form each (the log, JSON, counts, names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hitrun.h"
#include "hitsink.h"

namespace hexpeek {

/// One output form of a streamed search of one input. The search finds the hits (key, absolute
/// 64-bit offset, the matched bytes) and has the printer turn them into text on its worker threads,
/// ahead of the output; it then hands that text back in order, on one thread, between the frames
/// of each key's block:
///
///     for each key k whose block is complete, in key order:
///         BeginKey(k), HitText(...)*, EndKey(k, hits)
///     EndFile(counts, bytes)
///
/// A printer that shows no hits (ShowsHits false) gets EndFile alone: the search then only counts.
/// BeginKey, HitText, EndKey and EndFile may throw the output's FileFailure{Write}; the search stops
/// there and passes it on.
class HitPrinter {
public:
    virtual ~HitPrinter() = default;

    /// Whether hits become text (the log, JSON); false: the search only counts them.
    [[nodiscard]] virtual bool ShowsHits() const noexcept = 0;

    /// The most text one hit of key `key` makes, at any offset.
    [[nodiscard]] virtual std::size_t MostHitText(std::size_t key) const noexcept = 0;

    /// Writes the text of hits [from, to) of `batch` of key `key`, whose offsets count from `base`,
    /// to `out`, which has room for MostHitText(key) bytes a hit; answers the end of what it wrote.
    /// Called on several threads at once: it changes nothing.
    virtual char* WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from,
                            std::size_t to, char* out) const noexcept = 0;

    /// The same for hits [from, to) of `run`, hits of key `key` kept for later.
    virtual char* WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                           char* out) const noexcept = 0;

    /// Key `key`'s block begins.
    virtual void BeginKey(std::size_t key) = 0;
    /// Text made by WriteHits or WriteRun, whole hits, in the block's order.
    virtual void HitText(std::string_view text) = 0;
    /// Key `key`'s block ends: its `hits` were all handed over.
    virtual void EndKey(std::size_t key, std::int64_t hits) = 0;
    /// The input is done: each key's number of hits, and the bytes searched.
    virtual void EndFile(std::span<const std::int64_t> counts, std::uint64_t bytes) = 0;
};

/// A printer that shows no hits and writes nothing: a search that only counts. Output forms made of
/// counts (-c, -l) derive from it and write at EndFile.
class CountingPrinter : public HitPrinter {
public:
    [[nodiscard]] bool ShowsHits() const noexcept final { return false; }
    [[nodiscard]] std::size_t MostHitText(std::size_t) const noexcept final { return 0; }
    char* WriteHits(std::size_t, std::uint64_t, const HitBatch&, std::size_t, std::size_t,
                    char* out) const noexcept final
    {
        return out;
    }
    char* WriteRun(std::size_t, const HitRun&, std::size_t, std::size_t, char* out) const noexcept final { return out; }
    void BeginKey(std::size_t) final {}
    void HitText(std::string_view) final {}
    void EndKey(std::size_t, std::int64_t) final {}
    void EndFile(std::span<const std::int64_t>, std::uint64_t) override {}
};

}  // namespace hexpeek
