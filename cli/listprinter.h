// hexpeek-find's -l: the name of each FILE with a hit, one a line, as grep -l lists them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hitprinter.h"
#include "streamlog.h"

namespace hexpeek::cli {

/// Writes `listed` and its end (LF, or NUL under -Z) at the end of a FILE that any key hit, nothing
/// for one without a hit.
class ListPrinter final : public CountingPrinter {
public:
    /// `listed`: the FILE's name as -l lists it (see FileSearch), and the character after it.
    ListPrinter(StreamLog& out, std::string listed, char end) : out_(out), listed_(std::move(listed) + end) {}

    void EndFile(std::span<const std::int64_t> counts, std::uint64_t bytes) override;

private:
    StreamLog& out_;
    std::string listed_;
};

}  // namespace hexpeek::cli
