// Lines kept as text: one contiguous buffer and an index of line starts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "units.h"

namespace hexpeek {

/// Lines each stored followed by CR LF in one buffer, with an index of where each starts. A line
/// costs its bytes, CR LF and one 8-byte index entry; both buffers grow by a quarter at a time with
/// realloc, which moves large blocks by remapping pages instead of copying them.
class TextBlock {
public:
    TextBlock() noexcept = default;
    ~TextBlock();
    TextBlock(TextBlock&& other) noexcept;
    TextBlock& operator=(TextBlock&& other) noexcept;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    /// Appends `line` followed by CR LF. Throws std::bad_alloc, leaving the block as it was.
    void Add(std::string_view line)
    {
        const TextLength needed = length_ + line.size() + 2;
        if (needed > textCapacity_ || count_ + 1 >= indexCapacity_) [[unlikely]] {
            Reserve(needed, count_ + 2);
        }
        char* out = text_ + length_;
        if (!line.empty()) {  // an empty view may hold no pointer at all
            std::memcpy(out, line.data(), line.size());
        }
        out[line.size()] = '\r';
        out[line.size() + 1] = '\n';
        length_ = needed;
        ++count_;
        starts_[count_] = needed;
    }

    [[nodiscard]] LineIndex Count() const noexcept { return count_; }
    /// Bytes of text, CR LF pairs included.
    [[nodiscard]] TextLength Length() const noexcept { return length_; }
    /// Where line i (up to Count()) starts in the block's text.
    [[nodiscard]] TextLength Start(LineIndex i) const noexcept { return starts_ == nullptr ? 0 : starts_[i]; }
    /// Line i without its CR LF.
    [[nodiscard]] std::string_view Line(LineIndex i) const noexcept
    {
        return {text_ + starts_[i], static_cast<std::size_t>(starts_[i + 1] - starts_[i] - 2)};
    }
    /// The whole text of the block.
    [[nodiscard]] std::string_view Text() const noexcept { return {text_, static_cast<std::size_t>(length_)}; }
    /// The line holding text byte `at` (below Length()).
    [[nodiscard]] LineIndex LineAtText(TextLength at) const noexcept;

    [[nodiscard]] std::size_t MemoryUsage() const noexcept
    {
        return static_cast<std::size_t>(textCapacity_) + static_cast<std::size_t>(indexCapacity_) * sizeof(TextLength);
    }

private:
    void Reserve(TextLength textBytes, LineIndex indexEntries);
    void Release() noexcept;

    char* text_ = nullptr;
    TextLength length_ = 0;
    TextLength textCapacity_ = 0;
    // starts_[i] is where line i begins; starts_[Count()] is the text length, so that a line's end is
    // the next line's start, with no special case for the last line. Null while nothing is stored.
    TextLength* starts_ = nullptr;
    LineIndex count_ = 0;
    LineIndex indexCapacity_ = 0;
};

}  // namespace hexpeek
