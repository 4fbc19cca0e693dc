// Where a search run hands what it finds: the header once, the hits in offset order, the end once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "units.h"

namespace hexpeek {

/// Hits found by one scan call, in rising offset order. Hit i starts at offsets[i] and its matched
/// bytes are data[offsets[i]] to data[offsets[i] + length - 1]; the view lasts for the call only.
struct HitBatch {
    const std::uint8_t* data = nullptr;  ///< the searched data
    std::span<const ByteOffset> offsets;
    std::size_t length = 0;  ///< bytes per hit: the key's positions (at least 1 for a compiled key)
    /// The bytes about the hits that may be read too, for their context (the chunk with what lies
    /// before and after it); empty where the caller gives none.
    std::span<const std::uint8_t> around;

    [[nodiscard]] std::size_t Size() const noexcept { return offsets.size(); }
    [[nodiscard]] const std::uint8_t* Bytes(std::size_t i) const noexcept { return data + offsets[i]; }
    /// Hit i's bytes with up to `before` bytes before them and `after` after, as far as `around`
    /// reaches (the hit's own bytes alone where it is empty).
    [[nodiscard]] std::span<const std::uint8_t> Context(std::size_t i, std::size_t before,
                                                        std::size_t after) const noexcept
    {
        const std::uint8_t* const hit = Bytes(i);
        if (around.empty()) {
            return {hit, length};
        }
        const std::uint8_t* const first =
            hit - std::min<std::size_t>(before, static_cast<std::size_t>(hit - around.data()));
        const std::uint8_t* const end = around.data() + around.size();
        return {first, hit + length + std::min<std::size_t>(after, static_cast<std::size_t>(end - (hit + length)))};
    }
};

/// Receives one search run. The run calls Begin, then Matched for each batch of hits, then End when
/// it reached the end of the data. A sink that can take no more takes fewer hits than it was given:
/// the run then stops at once, without End. An exception from the sink (memory exhausted) ends the
/// run too and passes to the run's caller.
class HitSink {
public:
    virtual ~HitSink() = default;

    /// The run starts: `fileLabel` is the data's name as shown, `acceptedKey` the key as typed.
    virtual void Begin(std::string_view fileLabel, std::string_view acceptedKey) = 0;

    /// Takes hits from the front of `batch`, counting each one in `taken` (0 on entry) as it takes it:
    /// all of them, unless it must stop. When it throws, `taken` still counts the hits it took.
    virtual void Matched(const HitBatch& batch, std::size_t& taken) = 0;

    /// The run examined every start.
    virtual void End() = 0;
};

}  // namespace hexpeek
