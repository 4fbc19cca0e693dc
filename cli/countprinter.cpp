// The -c lines of one FILE, written at once when its search ends.
#include "countprinter.h"

namespace hexpeek::cli {

void CountPrinter::EndFile(std::span<const std::int64_t> counts, std::uint64_t /*bytes*/)
{
    std::string lines;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        lines += prefix_ + shownKeys_[k] + ":" + std::to_string(counts[k]) + "\n";
    }
    out_.AddText(lines);
}

}  // namespace hexpeek::cli
