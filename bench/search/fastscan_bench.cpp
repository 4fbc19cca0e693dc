// Measures the fast scan over 1 GiB of random bytes and of executables against memchr, the table scan, memmem and
// hyperscan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#if defined(HEXPEEK_BENCH_HYPERSCAN)
#include <hs.h>
#endif

#include "../benchdata.h"
#include "fastscanner.h"
#include "findnexthit.h"
#include "searchkey.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The data size, in MiB: HEXPEEK_BENCH_MIB, or 1024 (1 GiB) when unset; at most 2047 (a ByteCount).
std::size_t DataSize()
{
    std::size_t mib = 1024;
    if (const char* text = std::getenv("HEXPEEK_BENCH_MIB")) {
        mib = std::clamp<std::size_t>(std::strtoull(text, nullptr, 10), 1, 2047);
    }
    return mib << 20;
}

// Timed passes per measurement: HEXPEEK_BENCH_REPEATS, or 3.
benchmark::IterationCount Repeats()
{
    if (const char* text = std::getenv("HEXPEEK_BENCH_REPEATS")) {
        return std::clamp<benchmark::IterationCount>(std::strtoll(text, nullptr, 10), 1, 100);
    }
    return 3;
}

// Pseudo-random bytes from a fixed seed (splitmix64, 8 bytes per step: a GiB in well under a second).
Bytes RandomBytes(std::size_t size)
{
    Bytes data(size);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        std::memcpy(data.data() + i, &z, std::min<std::size_t>(8, size - i));
    }
    return data;
}

Bytes ExecutableBytes(std::size_t size) { return bench::ExecutableBytes(size); }

struct DataSet {
    std::string name;
    Bytes bytes;
};

struct KeyCase {
    std::string key;
    bool exact;      // no wildcard: memmem can search it
    bool randomToo;  // also measured on the random bytes
};

const std::vector<KeyCase> kKeys = {
    {"4D5A9000", true, true},
    {"4D5A??00", false, true},
    {"E8??????", false, true},
    {"FF15", true, true},
    {"488B05C3E9B8F7A1D2E3F4051627384A", true, true},
    {"0?1?2?3?", false, true},
    {"?A??", false, true},
    {"00", true, false},
};

Bytes KeyBytes(const std::string& key)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(key.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The fastest pass of each measurement, in seconds, by name. The least time, not the mean: other
// work on the machine only ever adds time, and the bandwidth here drifts from one second to the next.
std::map<std::string, double>& Seconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}
std::map<std::string, std::int64_t>& HitCounts()
{
    static std::map<std::string, std::int64_t> hits;
    return hits;
}

std::int64_t FastCount(const FastScanner& scanner, const Bytes& data)
{
    static std::vector<ByteOffset> batch(4096);
    const auto size = static_cast<ByteCount>(data.size());
    const ByteOffset end = scanner.StartsEnd(size);
    std::int64_t hits = 0;
    for (ByteOffset next = 0; next < end;) {
        const FastScanner::Batch found = scanner.Scan(data.data(), size, next, end, batch);
        hits += static_cast<std::int64_t>(found.hits);
        benchmark::DoNotOptimize(batch.data());
        next = found.next;
    }
    return hits;
}

std::int64_t TableCount(const AcceptTable& table, const Bytes& data)
{
    std::int64_t hits = 0;
    ByteOffset first = 0;
    while (const std::optional<ByteOffset> hit =
               FindNextHit(data.data(), static_cast<ByteCount>(data.size()), table, first)) {
        ++hits;
        first = *hit + 1;
    }
    return hits;
}

std::int64_t MemmemCount(const Bytes& needle, const Bytes& data)
{
    std::int64_t hits = 0;
    const std::uint8_t* at = data.data();
    const std::uint8_t* const end = data.data() + data.size();
    while (const void* found = memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size())) {
        ++hits;
        at = static_cast<const std::uint8_t*>(found) + 1;  // one past the match: overlaps counted too
    }
    return hits;
}

#if defined(HEXPEEK_BENCH_HYPERSCAN)
// The key as a byte regex: exact bytes escaped, half bytes as classes of their 16 values.
std::string KeyRegex(const FastKey& key)
{
    std::string regex;
    char text[8];
    for (std::size_t j = 0; j < key.Positions(); ++j) {
        const unsigned mask = key.Mask(j);
        if (mask == 0xFF) {
            std::snprintf(text, sizeof text, "\\x%02X", key.Value(j));
            regex += text;
        } else if (mask == 0) {
            regex += "[\\x00-\\xFF]";
        } else {
            regex += "[";
            for (unsigned v = 0; v < 256; ++v) {
                if ((v & mask) == key.Value(j)) {
                    std::snprintf(text, sizeof text, "\\x%02X", v);
                    regex += text;
                }
            }
            regex += "]";
        }
    }
    return regex;
}

int CountMatch(unsigned int, unsigned long long, unsigned long long, unsigned int, void* context)
{
    ++*static_cast<std::int64_t*>(context);
    return 0;
}

struct Hyperscan {
    hs_database_t* database = nullptr;
    hs_scratch_t* scratch = nullptr;
};

std::optional<Hyperscan> CompileHyperscan(const FastKey& key)
{
    Hyperscan compiled;
    hs_compile_error_t* error = nullptr;
    const std::string regex = KeyRegex(key);
    if (hs_compile(regex.c_str(), HS_FLAG_DOTALL, HS_MODE_BLOCK, nullptr, &compiled.database, &error) != HS_SUCCESS) {
        std::fprintf(stderr, "hyperscan: %s: %s\n", regex.c_str(), error->message);
        hs_free_compile_error(error);
        return std::nullopt;
    }
    if (hs_alloc_scratch(compiled.database, &compiled.scratch) != HS_SUCCESS) {
        return std::nullopt;
    }
    return compiled;
}

std::int64_t HyperscanCount(const Hyperscan& compiled, const Bytes& data)
{
    std::int64_t hits = 0;
    hs_scan(compiled.database, reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()), 0,
            compiled.scratch, CountMatch, &hits);
    return hits;
}
#endif

template <class Count>
void Register(const std::string& name, std::size_t bytes, benchmark::IterationCount repeats, Count count)
{
    benchmark::RegisterBenchmark(
        name.c_str(),
        [name, bytes, count](benchmark::State& state) {
            std::int64_t hits = 0;
            double best = std::numeric_limits<double>::infinity();
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                hits = count();
                benchmark::DoNotOptimize(hits);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
            state.counters["hits"] = static_cast<double>(hits);
            HitCounts()[name] = hits;
            Seconds()[name] = best;
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(repeats);
}

std::string Ratio(const std::map<std::string, double>& seconds, const std::string& fast, const std::string& other)
{
    const auto a = seconds.find(fast);
    const auto b = seconds.find(other);
    if (a == seconds.end() || b == seconds.end()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", b->second / a->second);
    return text;
}

}  // namespace
}  // namespace hexpeek

int main(int argc, char** argv)
{
    using namespace hexpeek;
    benchmark::Initialize(&argc, argv);
    const std::size_t size = DataSize();
    const benchmark::IterationCount repeats = Repeats();
    std::fprintf(stderr, "preparing %zu MiB of each data set\n", size >> 20);

    std::vector<DataSet> sets;
    sets.push_back({"random", RandomBytes(size)});
    sets.push_back({"executables", ExecutableBytes(size)});
    // The bandwidth limit: one memchr pass over as many bytes, for a byte that does not occur in them.
    const Bytes filler(size, 0x55);

    std::vector<std::string> rows;  // "key|data" pairs, table order
    std::vector<CompiledKey> keys;
    std::vector<FastScanner> scanners;
    for (const KeyCase& c : kKeys) {
        keys.push_back(CompileSearchKey(c.key));
        scanners.emplace_back(keys.back());
    }
#if defined(HEXPEEK_BENCH_HYPERSCAN)
    std::vector<std::optional<Hyperscan>> hyperscans;
    for (const FastScanner& scanner : scanners) {
        hyperscans.push_back(CompileHyperscan(scanner.Key()));
    }
#endif

    for (const DataSet& set : sets) {
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            const KeyCase& c = kKeys[k];
            if (!c.randomToo && set.name == "random") {
                continue;
            }
            const std::string row = c.key + "|" + set.name;
            rows.push_back(row);
            const Bytes& data = set.bytes;
            const FastScanner& scanner = scanners[k];
            const AcceptTable& table = keys[k].table;
            // The bandwidth limit is measured again for every row, just before its scan: memory
            // bandwidth here drifts by a third between minutes, and a ratio is only as good as the
            // two times being taken under the same conditions. The peers run next, the slow table last.
            Register("memchr/" + row, size, repeats, [&filler] {
                return static_cast<std::int64_t>(std::memchr(filler.data(), 0xAA, filler.size()) != nullptr);
            });
            Register("fast/" + row, size, repeats, [&scanner, &data] { return FastCount(scanner, data); });
#if defined(HEXPEEK_BENCH_HYPERSCAN)
            if (hyperscans[k]) {
                const Hyperscan& compiled = *hyperscans[k];
                Register("hyperscan/" + row, size, repeats,
                         [&compiled, &data] { return HyperscanCount(compiled, data); });
            }
#endif
            if (c.exact) {
                const Bytes needle = KeyBytes(c.key);
                Register("memmem/" + row, size, repeats, [needle, &data] { return MemmemCount(needle, data); });
            }
            Register("table/" + row, size, 1, [&table, &data] { return TableCount(table, data); });
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::map<std::string, double>& seconds = Seconds();
    std::printf("\n%-34s %-12s %10s %12s %10s %10s %10s %10s  %s\n", "key", "data", "fast GB/s", "hits", "vs memchr",
                "vs table", "vs memmem", "vs hs", "hit counts");
    for (const std::string& row : rows) {
        const std::size_t bar = row.find('|');
        const std::string fast = "fast/" + row;
        const auto found = seconds.find(fast);
        if (found == seconds.end()) {
            continue;  // filtered out on the command line
        }
        const double gbPerSecond = static_cast<double>(size) / found->second / 1e9;
        const std::int64_t hits = HitCounts()[fast];
        // Every reference measured here must have found exactly as many hits.
        bool agree = true;
        for (const char* other : {"table/", "memmem/", "hyperscan/"}) {
            const auto it = HitCounts().find(other + row);
            agree = agree && (it == HitCounts().end() || it->second == hits);
        }
        std::printf("%-34s %-12s %10.2f %12lld %10s %10s %10s %10s  %s\n", row.substr(0, bar).c_str(),
                    row.substr(bar + 1).c_str(), gbPerSecond, static_cast<long long>(hits),
                    Ratio(seconds, fast, "memchr/" + row).c_str(), Ratio(seconds, fast, "table/" + row).c_str(),
                    Ratio(seconds, fast, "memmem/" + row).c_str(), Ratio(seconds, fast, "hyperscan/" + row).c_str(),
                    agree ? "agree" : "DIFFER");
    }
    std::printf(
        "\nratios: fastest pass of the reference / fastest pass of the fast scan (above 1: the fast scan is faster)\n");
    return 0;
}
