// A streamed search's output: each line goes to an output descriptor as it is added, never held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fdwriter.h"
#include "linelog.h"

namespace hexpeek {

/// A search log whose text is written out in order instead of being kept: the bytes that reach the
/// writer are exactly the text a LogStore would hold after the same calls (each line plus CR LF), so a
/// run of millions of hits needs a fixed buffer, not memory for the whole log.
///
/// Lines are gathered in a buffer of kBufferBytes (4 KiB for a log kept in memory) and written when
/// it fills and at Finish(). A line longer than the buffer, and text of a quarter of it or more, is
/// written straight through after what was gathered. Held lines (HoldUntilHits) stay gathered, the buffer growing for
/// them as needed.
class StreamLog final : public LineLog {
public:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

    /// `beforeWrite`, when set, is called just before each write reaches `out` (to clear a progress
    /// line from a shared terminal, for example).
    explicit StreamLog(FdWriter& out, std::function<void()> beforeWrite = {});
    /// A log whose writes are appended to `memory` instead (a small file's log in a sweep, written
    /// out later in its turn).
    explicit StreamLog(std::string& memory);

    /// Every byte added so far, written or still gathered, CR LF pairs included.
    [[nodiscard]] TextLength GetTextLen() const override { return length_; }

    /// Appends `line` and its CR LF. Throws the writer's FileFailure{Write} when a write fails;
    /// nothing more is written then, and a search writing into it stops.
    void Add(std::string_view line) override;

    /// Appends `text` as it is: a printer's text of whole hits (whole lines, each followed by CR LF,
    /// in the log form). Throws as Add.
    void AddText(std::string_view text);

    /// Writes whatever is still gathered. Throws as Add, also when an earlier write failed.
    void Finish();

    /// Holds back every line from now on until text of hits comes (a non-empty AddText): then what
    /// was held goes out first and the log streams as before. For a sweep, where a FILE without a hit
    /// writes nothing: its frame lines are held, and dropped by DropHeld.
    void HoldUntilHits() noexcept
    {
        held_ = true;
        heldFrom_ = used_;
        heldLength_ = length_;
    }
    /// Whether lines are still held back (no hit came since HoldUntilHits).
    [[nodiscard]] bool Held() const noexcept { return held_; }
    /// Forgets the lines held back; they were never written.
    void DropHeld() noexcept;

private:
    void Flush();
    void Write(std::string_view bytes);

    FdWriter* out_ = nullptr;        ///< where writes go, or
    std::string* memory_ = nullptr;  ///< where they are appended
    std::function<void()> beforeWrite_;
    std::string buffer_;  // kBufferBytes of room, of which the first used_ hold gathered lines
    std::size_t used_ = 0;
    TextLength length_ = 0;
    bool held_ = false;
    std::size_t heldFrom_ = 0;  // buffer_ bytes before this were gathered before the hold
    TextLength heldLength_ = 0;
};

}  // namespace hexpeek
