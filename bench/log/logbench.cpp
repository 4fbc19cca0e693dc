// Measures the log's targets (append cost, memory per text byte, painting a huge log's end) as ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "logstore.h"

#ifdef HEXPEEK_BENCH_PAINT
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "../lastpage.h"
#include "logview.h"
#endif

namespace hexpeek {
namespace {

constexpr std::int64_t kHugeLines = 10'000'000;
constexpr std::int64_t kShortLines = 100;

/// Writes the hit line for a match at `offset` of the 4 bytes `found` into `out` (room for 64 bytes),
/// in the search's format, and gives its length: two blanks, the offset in 7 (or more) hex digits,
/// ": ", then each byte in two hex digits followed by a blank.
std::size_t FormatHit(char* out, std::uint32_t offset, const std::uint8_t* found)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    char* p = out;
    *p++ = ' ';
    *p++ = ' ';
    int digits = 7;
    while (digits < 8 && (offset >> (4 * digits)) != 0) {
        ++digits;
    }
    for (int d = digits - 1; d >= 0; --d) {
        *p++ = kHex[(offset >> (4 * d)) & 0xF];
    }
    *p++ = ':';
    *p++ = ' ';
    for (int i = 0; i < 4; ++i) {
        *p++ = kHex[found[i] >> 4];
        *p++ = kHex[found[i] & 0xF];
        *p++ = ' ';
    }
    return static_cast<std::size_t>(p - out);
}

constexpr std::uint8_t kFound[4] = {0x4D, 0x5A, 0x90, 0x00};

/// Appends `lines` hit lines to `log`, as a search with a wildcard key would.
void FillLog(LogStore& log, std::int64_t lines)
{
    char buffer[64];
    for (std::int64_t i = 0; i < lines; ++i) {
        log.Add({buffer, FormatHit(buffer, static_cast<std::uint32_t>(i), kFound)});
    }
}

void BM_FormatIntoString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        char buffer[64];
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            text.append(buffer, FormatHit(buffer, static_cast<std::uint32_t>(i), kFound));
            text.append("\r\n", 2);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatIntoString)->Arg(kHugeLines)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_AppendToLogStore(benchmark::State& state)
{
    for (auto _ : state) {
        LogStore log;
        FillLog(log, state.range(0));
        benchmark::DoNotOptimize(log.Text().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendToLogStore)->Arg(kHugeLines)->MinTime(2.0)->Unit(benchmark::kMillisecond);

#ifdef HEXPEEK_BENCH_PAINT
/// Paints the last page of a log of `state.range(0)` hit lines into an image, as the screen would get it.
void BM_PaintLastPage(benchmark::State& state)
{
    LogStore log;
    FillLog(log, state.range(0));
    LogView view(log);
    bench::ShowLastPage(view);
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["top_row"] = static_cast<double>(view.TopRow());
}
BENCHMARK(BM_PaintLastPage)->Arg(kShortLines)->Arg(kHugeLines)->Unit(benchmark::kMicrosecond);
#endif

/// Console output as usual, and each run's time kept by name for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// The time of the run named `a` over that of `b` (names without options such as "/min_time:2.000"),
    /// or a negative number when either did not run.
    [[nodiscard]] double Ratio(const std::string& a, const std::string& b) const
    {
        const double ta = Time(a);
        const double tb = Time(b);
        return ta < 0 || tb <= 0 ? -1.0 : ta / tb;
    }

private:
    [[nodiscard]] double Time(const std::string& name) const
    {
        for (const auto& [runName, time] : times_) {
            if (runName == name || runName.starts_with(name + "/")) {
                return time;
            }
        }
        return -1.0;
    }

    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace hexpeek

int main(int argc, char** argv)
{
    using namespace hexpeek;
#ifdef HEXPEEK_BENCH_PAINT
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    LogStore log;
    FillLog(log, kHugeLines);
    const double memory = static_cast<double>(log.MemoryUsage()) / static_cast<double>(log.GetTextLen());

    const std::string huge = std::to_string(kHugeLines);
    std::printf("\nappend  LogStore / std::string, %s lines: %.2f (target <= 3)\n", huge.c_str(),
                collector.Ratio("BM_AppendToLogStore/" + huge, "BM_FormatIntoString/" + huge));
    std::printf("paint   last page, %s lines / %lld lines: %.2f (target <= 2; negative: not run)\n", huge.c_str(),
                static_cast<long long>(kShortLines),
                collector.Ratio("BM_PaintLastPage/" + huge, "BM_PaintLastPage/" + std::to_string(kShortLines)));
    std::printf("memory  MemoryUsage / GetTextLen, %s lines: %.2f (target <= 2)\n", huge.c_str(), memory);
    benchmark::Shutdown();
    return 0;
}
