// Measures hit-line formatting and the reference table scan of the search library.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "findnexthit.h"
#include "hitlineprinter.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

// Formats hit lines of a 4-byte key and appends each to one string, as a log store would.
void BM_FormatHitLines(benchmark::State& state)
{
    const auto lineCount = static_cast<std::size_t>(state.range(0));
    const std::uint8_t bytes[4] = {0x4D, 0x5A, 0x90, 0x00};
    HitLinePrinter lines;
    std::string text;
    text.reserve(lineCount * 32);
    for (auto _ : state) {
        text.clear();
        for (std::size_t i = 0; i < lineCount; ++i) {
            const std::string_view line = lines.HitLine(static_cast<ByteOffset>(i * 16), bytes, sizeof bytes);
            text.append(line);
            text.append("\r\n");
        }
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    const double linesFormatted = static_cast<double>(state.iterations()) * static_cast<double>(lineCount);
    state.counters["lines/s"] = benchmark::Counter(linesFormatted, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormatHitLines)->Arg(1 << 20);

// Scans 64 MiB of pseudo-random bytes for every match of a selective key.
void BM_FindNextHitTableScan(benchmark::State& state)
{
    constexpr std::size_t kSize = std::size_t{64} << 20;
    std::vector<std::uint8_t> data(kSize);
    std::mt19937 random(12345);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    const CompiledKey key = CompileSearchKey("4D5A9000");
    const auto size = static_cast<ByteCount>(data.size());

    std::int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        ByteOffset first = 0;
        while (const std::optional<ByteOffset> hit = FindNextHit(data.data(), size, key.table, first)) {
            ++hits;
            first = *hit + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FindNextHitTableScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hexpeek
