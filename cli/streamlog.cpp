// Gathering the streamed log's lines and writing them out in large pieces.
#include "streamlog.h"

#include <utility>

namespace hexpeek::cli {

StreamLog::StreamLog(FdWriter& out, std::function<void()> beforeWrite) : out_(out), beforeWrite_(std::move(beforeWrite))
{
    buffer_.reserve(kBufferBytes);
}

void StreamLog::Clear()
{
    throw std::logic_error("StreamLog::Clear: a streamed log cannot be cleared");
}

void StreamLog::Add(std::string_view line)
{
    constexpr std::string_view kLineEnd = "\r\n";
    const std::size_t bytes = line.size() + kLineEnd.size();
    if (buffer_.size() + bytes > kBufferBytes) {
        Flush();
        if (bytes > kBufferBytes) {
            Write(line);
            Write(kLineEnd);
            length_ += bytes;
            return;
        }
    }
    buffer_.append(line);
    buffer_.append(kLineEnd);
    length_ += bytes;
}

bool StreamLog::Finish()
{
    if (out_.Error() != 0) {
        return false;
    }
    try {
        Flush();
    } catch (const WriteFailed&) {
        return false;
    }
    return true;
}

void StreamLog::Flush()
{
    if (!buffer_.empty()) {
        Write(buffer_);
        buffer_.clear();
    }
}

void StreamLog::Write(std::string_view bytes)
{
    if (beforeWrite_) {
        beforeWrite_();
    }
    if (!out_.Write(bytes)) {
        throw WriteFailed();
    }
}

}  // namespace hexpeek::cli
