// The sink that turns a search run into the log's lines: frame lines, then one hit line per hit.
#pragma once

#include <cstddef>
#include <string_view>

#include "hitlineprinter.h"
#include "hitsink.h"
#include "linelog.h"

namespace hexpeek {

/// Writes a search run into a LineLog as the window's log shows it:
///
/// 1. the separator line, when the log already holds text (an empty line counts: its CR LF);
/// 2. "[SrchStrt]", "File:" + the file's label, "Key: " + the accepted key;
/// 3. one hit line per hit (HitLinePrinter::HitLine);
/// 4. "[SrchEnd]" at the end of the run.
///
/// When the log refuses a line, Matched takes no more hits, which stops the run.
class LogSink : public HitSink {
public:
    explicit LogSink(LineLog& log) noexcept : log_(log) {}

    void Begin(std::string_view fileLabel, std::string_view acceptedKey) override;
    void Matched(const HitBatch& batch, std::size_t& taken) override;
    void End() override;

private:
    LineLog& log_;
    HitLinePrinter printer_;
};

}  // namespace hexpeek
