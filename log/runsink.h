// The sink that keeps a search's hits as a compact run, for the window's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fastkey.h"
#include "hitrun.h"
#include "hitsink.h"

namespace hexpeek {

/// Appends every hit it is handed to a HitRun. Begin and End do nothing: the frame lines are the
/// caller's. When memory runs out, Matched throws std::bad_alloc having taken none of the batch that
/// did not fit; the hits taken before stay in the run.
class RunSink final : public HitSink {
public:
    /// A sink for the hits of `key`, whose offsets count from `base` (see HitRun); the key's fixed
    /// bytes are kept once, not per hit.
    explicit RunSink(const FastKey& key, std::uint64_t base = 0) : run_(key.Masks(), key.Values(), base) {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override;
    void End() override {}

    [[nodiscard]] HitRun& Run() noexcept { return run_; }

private:
    HitRun run_;
};

}  // namespace hexpeek
