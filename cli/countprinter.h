// hexpeek-find's -c: a line per key with its number of hits, as grep -c counts lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hitprinter.h"
#include "streamlog.h"

namespace hexpeek::cli {

/// Writes at the end of a FILE, for each key, `prefix` + the key as given + ":" + its hits + LF:
/// "KEY:N" for one FILE searched alone, "FILE:KEY:N" in a sweep (the prefix is then the FILE's
/// listed name and ":"). A key without a hit is counted too, as grep -c writes 0.
class CountPrinter final : public CountingPrinter {
public:
    /// `shownKeys`: each key as given, made safe to show; they outlive the printer.
    CountPrinter(StreamLog& out, std::string prefix, const std::vector<std::string>& shownKeys)
        : out_(out), prefix_(std::move(prefix)), shownKeys_(shownKeys)
    {}

    void EndFile(std::span<const std::int64_t> counts, std::uint64_t bytes) override;

private:
    StreamLog& out_;
    std::string prefix_;
    const std::vector<std::string>& shownKeys_;
};

}  // namespace hexpeek::cli
