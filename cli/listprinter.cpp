// The -l line of one FILE, written when its search ends with a hit.
#include "listprinter.h"

namespace hexpeek::cli {

void ListPrinter::EndFile(std::span<const std::int64_t> counts, std::uint64_t /*bytes*/)
{
    for (const std::int64_t hits : counts) {
        if (hits > 0) {
            out_.AddText(listed_);
            return;
        }
    }
}

}  // namespace hexpeek::cli
