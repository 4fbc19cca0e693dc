// The search log held in memory: one contiguous text buffer and an index of line starts.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "linelog.h"
#include "units.h"

namespace hexpeek {

/// The log's lines, each stored followed by CR LF, in one contiguous byte buffer (code page 932,
/// no NUL) with an index of where each line starts. Built to hold tens of millions of lines: a line
/// costs its bytes, CR LF and one 8-byte index entry, and both buffers grow by a quarter at a time
/// with realloc, which moves large blocks by remapping pages instead of copying them.
///
/// Not thread-safe; everything runs on the window's thread. Not copyable: views keep a reference.
class LogStore final : public LineLog {
public:
    /// Size of the pieces WriteText hands out, in bytes (the last one may be shorter).
    static constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 20;

    LogStore() noexcept = default;
    ~LogStore() override;
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    /// Length of the whole text in bytes, CR LF pairs included; 0 exactly when there is no line.
    [[nodiscard]] TextLength GetTextLen() const override { return textLength_; }

    /// Removes every line and releases both buffers. Counts as a change even on an empty log.
    void Clear();

    /// Appends `line` followed by CR LF and answers true. `line` holds no CR, LF or NUL (not checked).
    /// Throws std::bad_alloc when memory runs out; the log is then unchanged.
    bool Add(std::string_view line) override
    {
        const TextLength needed = textLength_ + line.size() + 2;
        if (needed > textCapacity_ || lineCount_ + 1 >= indexCapacity_) [[unlikely]] {
            Reserve(needed, lineCount_ + 2);
        }
        char* out = text_ + textLength_;
        if (!line.empty()) {
            std::memcpy(out, line.data(), line.size());
        }
        out[line.size()] = '\r';
        out[line.size() + 1] = '\n';
        textLength_ = needed;
        ++lineCount_;
        starts_[lineCount_] = needed;
        if (!changeSignalled_) [[unlikely]] {
            SignalChange();
        }
        return true;
    }

    /// Number of lines.
    [[nodiscard]] LineIndex LineCount() const { return lineCount_; }

    /// Line `i` (0 <= i < LineCount()) without its CR LF. Valid until the next Add or Clear.
    [[nodiscard]] std::string_view Line(LineIndex i) const
    {
        assert(i < lineCount_);
        const TextLength begin = starts_[i];
        return {text_ + begin, static_cast<std::size_t>(starts_[i + 1] - begin - 2)};
    }

    /// Offset of line `i`'s first byte in Text(); `i` == LineCount() gives GetTextLen().
    [[nodiscard]] TextLength LineStart(LineIndex i) const
    {
        assert(i <= lineCount_);
        return starts_ == nullptr ? 0 : starts_[i];
    }

    /// The whole text, every line followed by CR LF; empty for an empty log.
    /// Valid until the next Add or Clear.
    [[nodiscard]] std::string_view Text() const { return {text_, static_cast<std::size_t>(textLength_)}; }

    /// Hands the whole text to `write` in order, in pieces of kWriteChunkBytes (the last one shorter),
    /// without copying it. Stops as soon as `write` returns false and then returns false; returns true
    /// when every piece was taken (at once for an empty log, without calling `write`).
    bool WriteText(const std::function<bool(std::string_view chunk)>& write) const;

    /// Bytes allocated for the text and the index together (capacity, not length).
    [[nodiscard]] std::size_t MemoryUsage() const
    {
        return static_cast<std::size_t>(textCapacity_) + static_cast<std::size_t>(indexCapacity_) * sizeof(TextLength);
    }

    /// How many times the log was cleared since it was made. A view compares it with the value it saw
    /// last to tell that its lines are gone, even when new lines have been added since.
    [[nodiscard]] std::uint64_t ClearCount() const { return clearCount_; }

    /// Installs the function called on the first change (Add or Clear) after the change was last
    /// acknowledged, so that a view repaints once per burst of lines instead of once per line.
    /// Installing counts as an acknowledgement. An empty function removes the listener.
    /// Const because watching the log does not change it: a view holding a const reference installs it.
    /// The listener is called after the change is made and must not change the log itself.
    void SetChangeListener(std::function<void()> listener) const;

    /// Re-arms the listener: the next change calls it again.
    void AcknowledgeChange() const { changeSignalled_ = false; }

private:
    /// Makes room for a text of `textBytes` bytes and `indexEntries` line starts; keeps the log as it
    /// is on failure.
    void Reserve(TextLength textBytes, LineIndex indexEntries);
    void SignalChange() const;

    char* text_ = nullptr;
    TextLength textLength_ = 0;
    TextLength textCapacity_ = 0;
    // starts_[i] is where line i begins; starts_[LineCount()] is the text length, so that a line's end
    // is the next line's start, with no special case for the last line. Null while nothing is stored.
    TextLength* starts_ = nullptr;
    LineIndex lineCount_ = 0;
    LineIndex indexCapacity_ = 0;
    std::uint64_t clearCount_ = 0;

    mutable std::function<void()> listener_;
    // True from the first change after an acknowledgement until the next one; while it is set, Add
    // pays a single predictable branch for the notification.
    mutable bool changeSignalled_ = false;
};

}  // namespace hexpeek
