// The log store's segments: finding a line, making hit lines, streaming the text, and the change notice.
#include "logstore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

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
    lastSegment_ = 0;
    ++clearCount_;
    if (!changeSignalled_) {
        SignalChange();
    }
}

const LogStore::Segment& LogStore::SegmentOf(LineIndex i) const
{
    assert(i < lineCount_);
    const Segment& cached = segments_[lastSegment_ < segments_.size() ? lastSegment_ : 0];
    if (i >= cached.firstLine && i - cached.firstLine < cached.Count()) {
        return cached;
    }
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), i,
                                     [](LineIndex line, const Segment& s) { return line < s.firstLine; });
    lastSegment_ = static_cast<std::size_t>(it - segments_.begin()) - 1;
    return segments_[lastSegment_];
}

std::string_view LogStore::Line(LineIndex i) const
{
    const Segment& segment = SegmentOf(i);
    const LineIndex local = i - segment.firstLine;
    if (!segment.run) {
        return segment.text.Line(local);
    }
    const HitRun& run = *segment.run;
    const auto hit = static_cast<std::size_t>(local);
    std::string& buffer = lineBuffers_[nextLineBuffer_];
    nextLineBuffer_ = (nextLineBuffer_ + 1) % kLineViews;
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
    return segment.firstLine + (segment.run ? static_cast<LineIndex>(segment.run->HitAtText(local))
                                            : segment.text.LineAtText(local));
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
// written: saving a huge log then costs about the writes alone, as the disk allows. Piece p is made
// by helper p % makers into slot p % slots, once the slot's piece before it has been written; there
// is a slot more than helpers, so the piece written next always has its slot free.
bool WriteRun(const HitRun& run, const std::function<bool(std::string_view chunk)>& write)
{
    const std::size_t perPiece = LinesPerPiece(run);
    const std::size_t pieces = (run.Size() + perPiece - 1) / perPiece;
    auto piece = [&](std::size_t p, std::string& buffer) {
        return MakePiece(run, p * perPiece, std::min(run.Size(), (p + 1) * perPiece), buffer);
    };
    const unsigned makers = std::clamp(std::thread::hardware_concurrency(), 2U, kMaxPieceMakers + 1) - 1;
    auto writeInTurn = [&] {
        std::string buffer;
        for (std::size_t p = 0; p < pieces; ++p) {
            const std::size_t length = piece(p, buffer);
            if (!write({buffer.data(), length})) {
                return false;
            }
        }
        return true;
    };
    if (pieces < 4 * makers) {
        return writeInTurn();
    }
    // Each slot has its own wake-ups: its maker waits for it to be written, the writer for it to be
    // made. One for all woke every maker at every piece, and they then stole the writer's time.
    struct Slot {
        std::string buffer;
        std::size_t length = 0;
        bool full = false;
        std::size_t next = 0;  // the piece this slot takes next: its earlier ones are written
        std::condition_variable changed;
    };
    std::vector<Slot> slots(makers + 1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].next = i;
    }
    std::mutex mutex;
    bool stop = false;
    auto stopAll = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        for (Slot& slot : slots) {
            slot.changed.notify_all();
        }
    };
    auto make = [&](unsigned maker) {
        for (std::size_t p = maker; p < pieces; p += makers) {
            Slot& slot = slots[p % slots.size()];
            {
                std::unique_lock lock(mutex);
                slot.changed.wait(lock, [&] { return (slot.next == p && !slot.full) || stop; });
                if (stop) {
                    return;
                }
            }
            const std::size_t length = piece(p, slot.buffer);
            {
                const std::lock_guard lock(mutex);
                slot.length = length;
                slot.full = true;
            }
            slot.changed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(makers);  // a vector growing with threads running could only end the program
    for (unsigned maker = 0; maker < makers; ++maker) {
        try {
            helpers.emplace_back(make, maker);
        } catch (const std::system_error&) {
            // Too few threads to be had: a maker left without one would stall the writes for good.
            stopAll();
            for (std::thread& helper : helpers) {
                helper.join();
            }
            return writeInTurn();
        }
    }
    bool written = true;
    for (std::size_t p = 0; p < pieces && written; ++p) {
        Slot& slot = slots[p % slots.size()];
        {
            std::unique_lock lock(mutex);
            slot.changed.wait(lock, [&] { return slot.full; });
        }
        written = write({slot.buffer.data(), slot.length});
        {
            const std::lock_guard lock(mutex);
            slot.full = false;
            slot.next = p + slots.size();
        }
        slot.changed.notify_all();
    }
    if (!written) {
        stopAll();
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return written;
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
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    auto work = [&] {
        for (std::size_t p = next++; p < pieces.size() && !refused.load(std::memory_order_relaxed); p = next++) {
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
        }
    };
    const unsigned threads =
        pieces.size() < 4 * kMaxTextWriters ? 1 : std::clamp(std::thread::hardware_concurrency(), 1U, kMaxTextWriters);
    std::vector<std::thread> helpers;
    helpers.reserve(threads);  // a vector growing with threads running could only end the program
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the pieces are taken by whoever is free: fewer threads only take longer
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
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
