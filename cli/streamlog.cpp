// Gathering the streamed log's lines and writing them out in large pieces.
#include "streamlog.h"

#include <cstring>
#include <utility>

namespace hexpeek::cli {

StreamLog::StreamLog(FdWriter& out, std::function<void()> beforeWrite) : out_(out), beforeWrite_(std::move(beforeWrite))
{
    buffer_.resize(kBufferBytes);
}

void StreamLog::Clear()
{
    throw std::logic_error("StreamLog::Clear: a streamed log cannot be cleared");
}

void StreamLog::Add(std::string_view line)
{
    constexpr std::string_view kLineEnd = "\r\n";
    const std::size_t bytes = line.size() + kLineEnd.size();
    if (used_ + bytes > kBufferBytes) {
        Flush();
        if (bytes > kBufferBytes) {
            Write(line);
            Write(kLineEnd);
            length_ += bytes;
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
    if (used_ != 0) {
        Write({buffer_.data(), used_});
        used_ = 0;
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
