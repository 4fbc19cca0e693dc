// The progress line: silent for quick work, carriage-return updates after the delay, a clean end.
#include <gtest/gtest.h>

#include "progressline.h"

using hexpeek::cli::ProgressLine;
using namespace std::chrono_literals;

namespace {

/// A progress line on a clock the test moves by hand, writing into a string.
struct Fixture {
    std::chrono::steady_clock::time_point now{};
    std::string written;
    ProgressLine line;

    explicit Fixture(bool enabled)
        : line(
              enabled, [this](std::string_view bytes) { written += bytes; }, [this] { return now; })
    {}
};

}  // namespace

TEST(ProgressLine, SilentBeforeTheDelayThenUpdatesInPlace)
{
    Fixture f(true);
    f.line.Show("reading 10%");
    f.now += ProgressLine::kDelay - 1ms;
    f.line.Show("reading 20%");
    f.line.Clear();
    EXPECT_EQ(f.written, "");  // a quick run leaves the terminal untouched

    f.now += 1ms;
    f.line.Show("reading 30%");
    EXPECT_EQ(f.written, "\rreading 30%");
    f.line.Show("reading 30%");
    EXPECT_EQ(f.written, "\rreading 30%");  // the same text is not written again
    f.line.Show("done");
    EXPECT_EQ(f.written, "\rreading 30%\rdone       ");  // the longer text is blanked out
    f.line.Clear();
    EXPECT_EQ(f.written, "\rreading 30%\rdone       \r    \r");
    f.line.Clear();
    EXPECT_EQ(f.written, "\rreading 30%\rdone       \r    \r");
}

TEST(ProgressLine, NeverWritesWhenDisabled)
{
    Fixture f(false);
    f.now += ProgressLine::kDelay * 10;
    f.line.Show("reading 50%");
    f.line.Clear();
    EXPECT_EQ(f.written, "");
}

TEST(ProgressLine, Percent)
{
    struct Case {
        std::int64_t done, total;
        int percent;
    };
    for (const Case& c : {Case{0, 10, 0}, Case{1, 3, 33}, Case{2, 3, 66}, Case{3, 3, 100}, Case{5, 0, 100},
                          Case{2147483647, 2147483647, 100}, Case{2147483646, 2147483647, 99}, Case{-1, 5, 0}}) {
        EXPECT_EQ(ProgressLine::Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
    }
}
