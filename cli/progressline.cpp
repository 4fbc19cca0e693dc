// The progress line's timing and its carriage-return updates.
#include "progressline.h"

#include <algorithm>

namespace hexpeek::cli {

ProgressLine::ProgressLine(bool enabled, Sink sink, Clock clock)
    : enabled_(enabled), sink_(std::move(sink)), clock_(std::move(clock)), start_(clock_())
{}

void ProgressLine::Show(std::string_view text)
{
    if (!enabled_ || text == shown_ || clock_() - start_ < kDelay) {
        return;
    }
    std::string line = "\r";
    line += text;
    // A shorter line must blank the end of the longer one it replaces.
    if (shown_.size() > text.size()) {
        line.append(shown_.size() - text.size(), ' ');
    }
    sink_(line);
    shown_ = text;
}

void ProgressLine::Clear()
{
    if (shown_.empty()) {
        return;
    }
    std::string line = "\r";
    line.append(shown_.size(), ' ');
    line += '\r';
    sink_(line);
    shown_.clear();
}

int ProgressLine::Percent(std::int64_t done, std::int64_t total)
{
    if (total <= 0) {
        return 100;
    }
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

}  // namespace hexpeek::cli
