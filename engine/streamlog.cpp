// Gathering the streamed log's lines and writing them out in large pieces.
#include "streamlog.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hexpeek {

StreamLog::StreamLog(FdWriter& out, std::function<void()> beforeWrite)
    : out_(&out), beforeWrite_(std::move(beforeWrite))
{
    buffer_.resize(kBufferBytes);
}

StreamLog::StreamLog(std::string& memory) : memory_(&memory)
{
    // Small: a memory log's writes are appends to memory anyway, and a sweep makes one per file.
    buffer_.resize(std::size_t{4} << 10);
}

void StreamLog::Add(std::string_view line)
{
    constexpr std::string_view kLineEnd = "\r\n";
    const std::size_t bytes = line.size() + kLineEnd.size();
    if (held_ && used_ + bytes > buffer_.size()) {
        // Held lines are only ever frame lines, but thousands of keys make many: room grows.
        buffer_.resize(std::max(2 * buffer_.size(), used_ + bytes));
    }
    if (used_ + bytes > buffer_.size()) {
        Flush();
        if (bytes > buffer_.size()) {
            length_ += bytes;
            Write(line);
            Write(kLineEnd);
            return;
        }
    }
    // Plain copies into room that is already there: this runs once per hit.
    char* out = buffer_.data() + used_;
    if (!line.empty()) {  // an empty view may hold no pointer at all
        std::memcpy(out, line.data(), line.size());
    }
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    used_ += bytes;
    length_ += bytes;
}

void StreamLog::AddText(std::string_view text)
{
    if (held_ && !text.empty()) {
        held_ = false;  // hits: what was held goes out with them, in order
    }
    // Large text (a chunk's lines) goes out as it is, after what was gathered: copying it first
    // would cost as much as making it.
    if (used_ + text.size() > buffer_.size() || text.size() >= buffer_.size() / 4) {
        Flush();
        if (text.size() >= buffer_.size() / 4) {
            length_ += text.size();
            Write(text);
            return;
        }
    }
    if (!text.empty()) {
        std::memcpy(buffer_.data() + used_, text.data(), text.size());
    }
    used_ += text.size();
    length_ += text.size();
}

void StreamLog::DropHeld() noexcept
{
    if (held_) {
        used_ = heldFrom_;
        length_ = heldLength_;
        held_ = false;
    }
}

void StreamLog::Finish()
{
    Flush();
    if (out_ != nullptr && out_->Error() != 0) {
        out_->Write({});  // an earlier failure, told again
    }
}

void StreamLog::Flush()
{
    if (used_ == 0 || held_) {
        return;  // held lines stay gathered: a few frame lines, far below the buffer's size
    }
    const std::size_t used = used_;
    used_ = 0;
    Write({buffer_.data(), used});
}

void StreamLog::Write(std::string_view bytes)
{
    if (memory_ != nullptr) {
        memory_->append(bytes);
        return;
    }
    if (beforeWrite_) {
        beforeWrite_();
    }
    out_->Write(bytes);
}

}  // namespace hexpeek
