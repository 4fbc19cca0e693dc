// The log store's segments: finding a line, making hit lines, streaming the text, and the change notice.
#include "logstore.h"

#include <algorithm>
#include <new>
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

bool LogStore::WriteText(const std::function<bool(std::string_view chunk)>& write) const
{
    std::string buffer;
    for (const Segment& segment : segments_) {
        if (!segment.run) {
            const std::string_view text = segment.text.Text();
            for (std::size_t at = 0; at < text.size(); at += kWriteChunkBytes) {
                if (!write(text.substr(at, kWriteChunkBytes))) {
                    return false;
                }
            }
            continue;
        }
        const HitRun& run = *segment.run;
        const auto longest = static_cast<std::size_t>(run.LongestLine()) + 2;
        if (buffer.size() < kWriteChunkBytes + longest) {
            buffer.resize(kWriteChunkBytes + longest);
        }
        char* const begin = buffer.data();
        char* out = begin;
        for (std::size_t i = 0; i < run.Size(); ++i) {
            out = run.WriteLine(i, out);
            out[0] = '\r';
            out[1] = '\n';
            out += 2;
            if (static_cast<std::size_t>(out - begin) >= kWriteChunkBytes) {
                if (!write({begin, static_cast<std::size_t>(out - begin)})) {
                    return false;
                }
                out = begin;
            }
        }
        if (out != begin && !write({begin, static_cast<std::size_t>(out - begin)})) {
            return false;
        }
    }
    return true;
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
