// The log store's segments: finding a line, making hit lines, streaming the text, and the change notice.
#include "logstore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "logtext.h"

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
    WriteLogText(*this, [&](std::string_view chunk) { text += chunk; });
    return text;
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
