// The search log held in memory: text lines, and a search's hits as compact runs whose lines are made on demand.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hitrun.h"
#include "linelog.h"
#include "textblock.h"
#include "units.h"

namespace hexpeek {

/// The log's lines, each followed by CR LF in its text (code page 932, no NUL). Lines added one by
/// one are kept as text (TextBlock); a search's hits come as HitRuns, 4 + key bytes per hit, whose
/// lines are made only when they are read, painted, copied or saved. Every reader sees the same
/// text either way: lengths, line starts and line i's bytes are those the lines as text would have.
/// Built to hold hundreds of millions of lines.
///
/// Changes (Add, AppendRun, Clear) run on one thread; reads may run on any number of threads at once
/// while nobody changes the log: no read writes anything the store shares (a hit line is made in a
/// buffer of the reading thread's own). Not copyable: views keep a reference.
class LogStore final : public LineLog {
public:
    /// Size of the pieces WriteLogText hands out, in bytes (the last one may be shorter).
    static constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 20;

    LogStore() noexcept = default;
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    /// Length of the whole text in bytes, CR LF pairs included; 0 exactly when there is no line.
    [[nodiscard]] TextLength GetTextLen() const override { return textLength_; }

    /// Removes every line and releases the memory. Counts as a change even on an empty log.
    void Clear();

    /// Appends `line` followed by CR LF. `line` holds no CR, LF or NUL (not checked).
    /// Throws std::bad_alloc when memory runs out; the log is then unchanged.
    void Add(std::string_view line) override
    {
        if (segments_.empty() || segments_.back().run) [[unlikely]] {
            OpenTextSegment();
        }
        TextBlock& block = segments_.back().text;
        const TextLength before = block.Length();
        block.Add(line);
        textLength_ += block.Length() - before;
        ++lineCount_;
        if (!changeSignalled_) [[unlikely]] {
            SignalChange();
        }
    }

    /// Appends the lines of `run`'s hits, taking the run over (its spare room is given back first).
    /// An empty run adds nothing. Throws std::bad_alloc, leaving the log and `run` as they were.
    void AppendRun(HitRun&& run);

    /// Number of lines.
    [[nodiscard]] LineIndex LineCount() const { return lineCount_; }

    /// Line `i` (0 <= i < LineCount()) without its CR LF. The view stays valid until the next Add,
    /// AppendRun or Clear, and for a hit line until the calling thread has made kLineViews more Line
    /// calls (of any store: the buffers are the thread's).
    [[nodiscard]] std::string_view Line(LineIndex i) const;

    /// How many Line views of hit lines stay valid at once.
    static constexpr std::size_t kLineViews = 8;

    /// Length of line `i` without its CR LF; made for no hit line.
    [[nodiscard]] TextLength LineLength(LineIndex i) const;

    /// Offset of line `i`'s first byte in the text; `i` == LineCount() gives GetTextLen().
    [[nodiscard]] TextLength LineStart(LineIndex i) const;

    /// The line holding text byte `at`; LineCount() for `at` at or past the end.
    [[nodiscard]] LineIndex LineAtText(TextLength at) const;

    /// Lines of one hit run from line `i` on: where the run ends and the longest of its lines.
    struct HitLines {
        LineIndex end = 0;
        TextLength longest = 0;
    };
    /// The hit lines from `i`, or nothing when line `i` is no hit line of a run.
    [[nodiscard]] std::optional<HitLines> HitLinesFrom(LineIndex i) const;

    /// Writes lines [from, to) (to up to LineCount()), each followed by a single LF, to `out`, which
    /// has room for LineStart(to) - LineStart(from) - (to - from) bytes; answers the end of what it
    /// wrote. Touches nothing shared, so several threads may call it at once on a log nobody changes.
    char* WriteLinesWithLf(LineIndex from, LineIndex to, char* out) const;

    /// The whole text, every line followed by CR LF, as a copy; empty for an empty log.
    [[nodiscard]] std::string Text() const;

    /// A stretch of the log: lines kept as text, or one run of hits.
    struct Segment {
        LineIndex firstLine = 0;
        TextLength firstText = 0;
        TextBlock text;
        std::optional<HitRun> run;

        [[nodiscard]] LineIndex Count() const { return run ? static_cast<LineIndex>(run->Size()) : text.Count(); }
    };

    /// The log's stretches in order, for what hands out its text whole (logtext.h).
    [[nodiscard]] std::span<const Segment> Segments() const noexcept { return segments_; }

    /// Bytes allocated for the text, the indexes and the runs together (capacity, not length).
    [[nodiscard]] std::size_t MemoryUsage() const;

    /// How many times the log was cleared since it was made. A view compares it with the value it saw
    /// last to tell that its lines are gone, even when new lines have been added since.
    [[nodiscard]] std::uint64_t ClearCount() const { return clearCount_; }

    /// Installs the function called on the first change (Add, AppendRun or Clear) after the change
    /// was last acknowledged, so that a view repaints once per burst of lines instead of once per line.
    /// Installing counts as an acknowledgement. An empty function removes the listener.
    /// Const because watching the log does not change it: a view holding a const reference installs it.
    /// The listener is called after the change is made and must not change the log itself.
    void SetChangeListener(std::function<void()> listener) const;

    /// Re-arms the listener: the next change calls it again.
    void AcknowledgeChange() const { changeSignalled_ = false; }

private:
    void OpenTextSegment();
    /// The segment holding line `i` (below LineCount()).
    [[nodiscard]] const Segment& SegmentOf(LineIndex i) const;
    void SignalChange() const;

    std::vector<Segment> segments_;
    TextLength textLength_ = 0;
    LineIndex lineCount_ = 0;
    std::uint64_t clearCount_ = 0;

    mutable std::function<void()> listener_;
    // True from the first change after an acknowledgement until the next one; while it is set, Add
    // pays a single predictable branch for the notification.
    mutable bool changeSignalled_ = false;
};

}  // namespace hexpeek
