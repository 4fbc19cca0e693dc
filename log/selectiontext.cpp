// The selection's head, its whole lines in batches on several threads, and its tail.
#include "selectiontext.h"

#include <algorithm>
#include <atomic>

#include "machinethreads.h"
#include "parallelfor.h"

namespace hexpeek {
namespace {

// Batches of about this many bytes are made and widened at a time, so that a thread's buffer stays
// small whatever the selection's size.
constexpr TextLength kBatchBytes = TextLength{1} << 20;
constexpr unsigned kMaxThreads = 8;

/// The pieces of a selection: the rest of the first line with its LF, the whole lines between (as
/// a range of lines), and the start of the last line.
struct Pieces {
    std::string head;
    LineIndex middleFrom = 0;
    LineIndex middleTo = 0;
    std::string tail;
    bool empty = true;
};

Pieces Cut(const LogStore& log, TextPosition begin, TextPosition end)
{
    Pieces pieces;
    const LineIndex lines = log.LineCount();
    if (begin >= end || begin.line >= lines) {
        return pieces;
    }
    pieces.empty = false;
    const std::string_view first = log.Line(begin.line);
    const auto firstFrom = static_cast<std::size_t>(std::min<Column>(begin.column, first.size()));
    if (begin.line == end.line) {
        const auto to = static_cast<std::size_t>(std::min<Column>(end.column, first.size()));
        pieces.head = first.substr(firstFrom, to > firstFrom ? to - firstFrom : 0);
        pieces.middleFrom = pieces.middleTo = begin.line;
        return pieces;
    }
    pieces.head = std::string(first.substr(firstFrom)) + "\n";
    pieces.middleFrom = begin.line + 1;
    pieces.middleTo = std::min(end.line, lines);
    if (end.line < lines) {
        const std::string_view last = log.Line(end.line);
        pieces.tail = last.substr(0, static_cast<std::size_t>(std::min<Column>(end.column, last.size())));
    }
    return pieces;
}

/// Bytes of lines [from, to) with an LF after each.
TextLength LinesBytes(const LogStore& log, LineIndex from, LineIndex to)
{
    return log.LineStart(to) - log.LineStart(from) - (to - from);
}

bool WidenAscii(std::string_view bytes, char16_t* out)
{
    unsigned char seen = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        seen |= byte;
        out[i] = byte;
    }
    return (seen & 0x80U) == 0;
}

}  // namespace

std::string SelectionBytes(const LogStore& log, TextPosition begin, TextPosition end)
{
    const Pieces pieces = Cut(log, begin, end);
    std::string bytes = pieces.head;
    bytes.resize(pieces.head.size() + static_cast<std::size_t>(LinesBytes(log, pieces.middleFrom, pieces.middleTo)));
    log.WriteLinesWithLf(pieces.middleFrom, pieces.middleTo, bytes.data() + pieces.head.size());
    return bytes + pieces.tail;
}

TextLength SelectionLength(const LogStore& log, TextPosition begin, TextPosition end)
{
    const Pieces pieces = Cut(log, begin, end);
    return pieces.head.size() + LinesBytes(log, pieces.middleFrom, pieces.middleTo) + pieces.tail.size();
}

bool WidenSelectionAscii(const LogStore& log, TextPosition begin, TextPosition end, char16_t* out)
{
    const Pieces pieces = Cut(log, begin, end);
    if (!WidenAscii(pieces.head, out)) {
        return false;
    }
    const LineIndex from = pieces.middleFrom;
    const LineIndex to = pieces.middleTo;
    const TextLength middle = LinesBytes(log, from, to);
    // The whole lines in parts, each widened straight into its place.
    const unsigned threads = middle < kParallelSelectionFrom ? 1U : MachineThreads(kMaxThreads);
    std::atomic<bool> ascii{true};
    ParallelFor(threads, threads, [&](std::size_t part, std::stop_token) {
        const LineIndex partFrom = from + (to - from) * part / threads;
        const LineIndex partTo = from + (to - from) * (part + 1) / threads;
        std::string batch;
        for (LineIndex at = partFrom; at < partTo && ascii.load(std::memory_order_relaxed);) {
            const LineIndex batchEnd = std::clamp(log.LineAtText(log.LineStart(at) + kBatchBytes), at + 1, partTo);
            batch.resize(static_cast<std::size_t>(LinesBytes(log, at, batchEnd)));
            log.WriteLinesWithLf(at, batchEnd, batch.data());
            if (!WidenAscii(batch, out + pieces.head.size() + LinesBytes(log, from, at))) {
                ascii = false;
            }
            at = batchEnd;
        }
    });
    return ascii && WidenAscii(pieces.tail, out + pieces.head.size() + middle);
}

}  // namespace hexpeek
