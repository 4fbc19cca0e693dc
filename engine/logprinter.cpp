// The log's frame lines around each key's block, and its hit lines made by the hit-line module.
#include "logprinter.h"

#include "hitlineprinter.h"

namespace hexpeek {

std::size_t LogPrinter::MostHitText(std::size_t key) const noexcept
{
    return MaxHitLineLength(keys_.Scanner(key).Key().Positions()) + 2;
}

char* LogPrinter::WriteHits(std::size_t, std::uint64_t base, const HitBatch& batch, std::size_t from, std::size_t to,
                            char* out) const noexcept
{
    for (std::size_t i = from; i < to; ++i) {
        out = WriteWideHitLine(base + static_cast<std::uint64_t>(batch.offsets[i]), batch.Bytes(i), batch.length, out);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    return out;
}

char* LogPrinter::WriteRun(std::size_t, const HitRun& run, std::size_t from, std::size_t to, char* out) const noexcept
{
    return run.WriteLines(from, to, out);
}

void LogPrinter::BeginKey(std::size_t key) { HitLinePrinter::AddHeader(out_, label_, keys_.Accepted(key)); }

void LogPrinter::EndKey(std::size_t, std::int64_t) { out_.Add(HitLinePrinter::kEnd); }

}  // namespace hexpeek
