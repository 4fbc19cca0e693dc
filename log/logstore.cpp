// The log store's segments: finding a line, making hit lines, streaming the text, and the change notice.
#include "logstore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "orderedpipeline.h"
#include "parallelfor.h"

namespace hexpeek {

void LogStore::OpenTextSegment()
{
    Segment segment;
    segment.firstLine = lineCount_;
    segment.firstText = textLength_;
    segments_.push_back(std::move(segment));
}

void LogStore::AppendRun(HitRun&& run)
{
    if (run.Size() == 0) {
        return;
    }
    run.ShrinkToFit();
    Segment segment;
    segment.firstLine = lineCount_;
    segment.firstText = textLength_;
    segments_.reserve(segments_.size() + 1);  // the only step that can fail: nothing is moved before it
    segment.run.emplace(std::move(run));
    const TextLength text = segment.run->TextBefore(segment.run->Size());
    const auto lines = static_cast<LineIndex>(segment.run->Size());
    segments_.push_back(std::move(segment));
    textLength_ += text;
    lineCount_ += lines;
    if (!changeSignalled_) {
        SignalChange();
    }
}

void LogStore::Clear()
{
    std::vector<Segment>().swap(segments_);
    textLength_ = 0;
    lineCount_ = 0;
    ++clearCount_;
    if (!changeSignalled_) {
        SignalChange();
    }
}

const LogStore::Segment& LogStore::SegmentOf(LineIndex i) const
{
    // A search over the segments every time, and no cache of the last one found: a cache would be
    // written by every reading thread. A log holds few segments (one per burst of text lines and one
    // per search), so this is a handful of comparisons beside the making of a line.
    assert(i < lineCount_);
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), i,
                                     [](LineIndex line, const Segment& s) { return line < s.firstLine; });
    return *(it - 1);
}

std::string_view LogStore::Line(LineIndex i) const
{
    const Segment& segment = SegmentOf(i);
    const LineIndex local = i - segment.firstLine;
    if (!segment.run) {
        return segment.text.Line(local);
    }
    // Where hit lines are made: a few in turn, so that a caller may hold several lines at once, and
    // each thread's own, so that readers on several threads never share one.
    thread_local std::array<std::string, kLineViews> buffers;
    thread_local std::size_t next = 0;
    const HitRun& run = *segment.run;
    const auto hit = static_cast<std::size_t>(local);
    std::string& buffer = buffers[next];
    next = (next + 1) % kLineViews;
    const auto length = static_cast<std::size_t>(run.LineLength(hit));
    if (buffer.size() < length) {
        buffer.resize(length);
    }
    run.WriteLine(hit, buffer.data());
    return {buffer.data(), length};
}

TextLength LogStore::LineLength(LineIndex i) const
{
    const Segment& segment = SegmentOf(i);
    const LineIndex local = i - segment.firstLine;
    return segment.run ? segment.run->LineLength(static_cast<std::size_t>(local)) : segment.text.Line(local).size();
}

TextLength LogStore::LineStart(LineIndex i) const
{
    assert(i <= lineCount_);
    if (i == lineCount_) {
        return textLength_;
    }
    const Segment& segment = SegmentOf(i);
    const LineIndex local = i - segment.firstLine;
    return segment.firstText +
           (segment.run ? segment.run->TextBefore(static_cast<std::size_t>(local)) : segment.text.Start(local));
}

LineIndex LogStore::LineAtText(TextLength at) const
{
    if (at >= textLength_) {
        return lineCount_;
    }
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), at,
                                     [](TextLength text, const Segment& s) { return text < s.firstText; });
    const Segment& segment = *(it - 1);
    const TextLength local = at - segment.firstText;
    return segment.firstLine +
           (segment.run ? static_cast<LineIndex>(segment.run->HitAtText(local)) : segment.text.LineAtText(local));
}

std::optional<LogStore::HitLines> LogStore::HitLinesFrom(LineIndex i) const
{
    if (i >= lineCount_) {
        return std::nullopt;
    }
    const Segment& segment = SegmentOf(i);
    if (!segment.run) {
        return std::nullopt;
    }
    return HitLines{segment.firstLine + segment.Count(), segment.run->LongestLine()};
}

char* LogStore::WriteLinesWithLf(LineIndex from, LineIndex to, char* out) const
{
    if (from >= to) {
        return out;
    }
    // The segment of `from` found without the shared cache, then the segments after it in turn.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), from,
                               [](LineIndex line, const Segment& s) { return line < s.firstLine; });
    for (--it; from < to; ++it) {
        const Segment& segment = *it;
        const LineIndex end = std::min(to, segment.firstLine + segment.Count());
        if (segment.run) {
            for (LineIndex i = from; i < end; ++i) {
                out = segment.run->WriteLine(static_cast<std::size_t>(i - segment.firstLine), out);
                *out++ = '\n';
            }
        } else {
            for (LineIndex i = from; i < end; ++i) {
                const std::string_view line = segment.text.Line(i - segment.firstLine);
                if (!line.empty()) {
                    std::memcpy(out, line.data(), line.size());
                }
                out += line.size();
                *out++ = '\n';
            }
        }
        from = end;
    }
    return out;
}

std::string LogStore::Text() const
{
    std::string text;
    text.reserve(static_cast<std::size_t>(textLength_));
    WriteText([&](std::string_view chunk) {
        text += chunk;
        return true;
    });
    return text;
}

namespace {

// Threads making a huge run's pieces ahead of the writes.
constexpr unsigned kMaxPieceMakers = 5;

// Threads writing the text into memory at once; more wait on each other for the file's pages.
constexpr unsigned kMaxTextWriters = 8;

// Lines of a run per piece of WriteText: about kWriteChunkBytes of text.
std::size_t LinesPerPiece(const HitRun& run)
{
    return std::max<std::size_t>(1, LogStore::kWriteChunkBytes / static_cast<std::size_t>(run.LineLength(0) + 3));
}

// Writes the lines of hits [from, to), each with CR LF, to `out`; answers the end.
char* WriteLinesWithCrLf(const HitRun& run, std::size_t from, std::size_t to, char* out)
{
    for (std::size_t i = from; i < to; ++i) {
        out = run.WriteLine(i, out);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    return out;
}

// Makes the lines of hits [from, to) with CR LF into `buffer` and answers their length.
std::size_t MakePiece(const HitRun& run, std::size_t from, std::size_t to, std::string& buffer)
{
    const auto needed = static_cast<std::size_t>(run.TextBefore(to) - run.TextBefore(from));
    if (buffer.size() < needed) {
        buffer.resize(needed);
    }
    WriteLinesWithCrLf(run, from, to, buffer.data());
    return needed;
}

// Hands a run's text to `write` in order, the next pieces made on helper threads while one is
// written: saving a huge log then costs about the writes alone, as the disk allows.
bool WriteRun(const HitRun& run, const std::function<bool(std::string_view chunk)>& write)
{
    const std::size_t perPiece = LinesPerPiece(run);
    const std::size_t pieces = (run.Size() + perPiece - 1) / perPiece;
    const unsigned makers = std::clamp(std::thread::hardware_concurrency(), 2U, kMaxPieceMakers + 1) - 1;
    struct Piece {
        std::string buffer;
        std::size_t length = 0;
    };
    // A short run is made on the writer's own thread: helpers would cost more than they save.
    return OrderedPipeline<Piece>(
        pieces, pieces < 4 * makers ? 0 : makers, std::size_t{makers} + 1,
        [&](std::size_t p, Piece& piece) {
            piece.length = MakePiece(run, p * perPiece, std::min(run.Size(), (p + 1) * perPiece), piece.buffer);
            return true;
        },
        [&](std::size_t, Piece& piece) {
            return write({piece.buffer.data(), piece.length});
        });
}

}  // namespace

bool LogStore::WriteText(const std::function<bool(std::string_view chunk)>& write) const
{
    for (const Segment& segment : segments_) {
        if (segment.run) {
            if (!WriteRun(*segment.run, write)) {
                return false;
            }
            continue;
        }
        const std::string_view text = segment.text.Text();
        for (std::size_t at = 0; at < text.size(); at += kWriteChunkBytes) {
            if (!write(text.substr(at, kWriteChunkBytes))) {
                return false;
            }
        }
    }
    return true;
}

bool LogStore::WriteTextInto(char* out, const std::function<bool(TextLength from, TextLength to)>& prepare) const
{
    // Pieces of about kWriteChunkBytes, each known by its segment and its hits or bytes in it: every
    // piece's place in the text is arithmetic, so the threads need no order among themselves.
    struct Piece {
        const Segment* segment;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Piece> pieces;
    for (const Segment& segment : segments_) {
        const std::size_t size = segment.run ? segment.run->Size() : segment.text.Text().size();
        const std::size_t step = segment.run ? LinesPerPiece(*segment.run) : kWriteChunkBytes;
        for (std::size_t from = 0; from < size; from += step) {
            pieces.push_back({&segment, from, std::min(size, from + step)});
        }
    }
    std::atomic<bool> refused{false};
    auto writePiece = [&](std::size_t p, std::stop_token) {
        if (refused.load(std::memory_order_relaxed)) {
            return;  // one refusal ends the work: the pieces left are not written
        }
        const Piece& piece = pieces[p];
        const Segment& segment = *piece.segment;
        const TextLength from = segment.firstText + (segment.run ? segment.run->TextBefore(piece.from) : piece.from);
        const TextLength to = segment.firstText + (segment.run ? segment.run->TextBefore(piece.to) : piece.to);
        if (!prepare(from, to)) {
            refused = true;
            return;
        }
        char* at = out + from;
        if (segment.run) {
            WriteLinesWithCrLf(*segment.run, piece.from, piece.to, at);
        } else {
            std::memcpy(at, segment.text.Text().data() + piece.from, piece.to - piece.from);
        }
    };
    const unsigned threads =
        pieces.size() < 4 * kMaxTextWriters ? 1 : std::clamp(std::thread::hardware_concurrency(), 1U, kMaxTextWriters);
    // The pieces are taken by whoever is free: fewer threads than asked only take longer.
    ParallelFor(pieces.size(), threads, writePiece);
    return !refused;
}

std::size_t LogStore::MemoryUsage() const
{
    std::size_t bytes = segments_.capacity() * sizeof(Segment);
    for (const Segment& segment : segments_) {
        bytes += segment.run ? segment.run->MemoryUsage() : segment.text.MemoryUsage();
    }
    return bytes;
}

void LogStore::SetChangeListener(std::function<void()> listener) const
{
    listener_ = std::move(listener);
    changeSignalled_ = false;
}

void LogStore::SignalChange() const
{
    changeSignalled_ = true;
    if (listener_) {
        listener_();
    }
}

}  // namespace hexpeek
