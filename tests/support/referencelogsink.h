// The tests' reference sink: a search run into a line log as text, a line per hit.
#pragma once

#include <cstddef>
#include <string_view>

#include "hitlineprinter.h"
#include "hitsink.h"
#include "linelog.h"

namespace hexpeek::test {

/// The tests' reference sink: writes a search run into a LineLog as text lines, as the window's log
/// shows it:
///
/// 1. the separator line, when the log already holds text (an empty line counts: its CR LF);
/// 2. "[SrchStrt]", "File:" + the file's label, "Key: " + the accepted key;
/// 3. one hit line per hit (HitLinePrinter::HitLine);
/// 4. "[SrchEnd]" at the end of the run.
///
/// When the log refuses a line, Matched takes no more hits, which stops the run.
class ReferenceLogSink : public HitSink {
public:
    explicit ReferenceLogSink(LineLog& log) noexcept : log_(log) {}

    void Begin(std::string_view fileLabel, std::string_view acceptedKey) override;
    void Matched(const HitBatch& batch, std::size_t& taken) override;
    void End() override;

private:
    LineLog& log_;
    HitLinePrinter printer_;
};

inline void ReferenceLogSink::Begin(std::string_view fileLabel, std::string_view acceptedKey)
{
    HitLinePrinter::AddHeader(log_, fileLabel, acceptedKey);
}

inline void ReferenceLogSink::Matched(const HitBatch& batch, std::size_t& taken)
{
    for (; taken < batch.Size(); ++taken) {
        log_.Add(printer_.HitLine(batch.offsets[taken], batch.Bytes(taken), batch.length));
    }
}

inline void ReferenceLogSink::End() { log_.Add(HitLinePrinter::kEnd); }

}  // namespace hexpeek::test
