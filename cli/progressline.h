// A one-line progress display on a terminal, overwritten in place and shown only for long work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hexpeek::cli {

/// Shows a line of progress, each update replacing the last one with a carriage return, once the work
/// has taken kDelay: a quick run stays silent, so its terminal shows only what it printed.
class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view bytes)>;

    static constexpr std::chrono::milliseconds kDelay{1000};

    /// Counts from now (by `clock`). When not `enabled` (standard error is no terminal) it never writes.
    ProgressLine(bool enabled, Sink sink, Clock clock = std::chrono::steady_clock::now);

    /// Shows `text` (plain ASCII, one line) if the delay has passed and it differs from what is shown.
    void Show(std::string_view text);

    /// Removes the line shown, if any, so that whatever is written next starts on a clean line.
    void Clear();

    /// `done` out of `total` as a whole percent, rounded down; 100 when `total` is not positive.
    [[nodiscard]] static int Percent(std::int64_t done, std::int64_t total);

private:
    bool enabled_;
    Sink sink_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::string shown_;
};

}  // namespace hexpeek::cli
