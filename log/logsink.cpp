// The log's frame lines around a search, and a hit line per hit.
#include "logsink.h"

namespace hexpeek {

void LogSink::Begin(std::string_view fileLabel, std::string_view acceptedKey)
{
    (void)HitLinePrinter::AddHeader(log_, fileLabel, acceptedKey);
}

void LogSink::Matched(const HitBatch& batch, std::size_t& taken)
{
    for (; taken < batch.Size(); ++taken) {
        if (!log_.Add(printer_.HitLine(batch.offsets[taken], batch.Bytes(taken), batch.length))) {
            return;
        }
    }
}

void LogSink::End() { log_.Add(HitLinePrinter::kEnd); }

}  // namespace hexpeek
