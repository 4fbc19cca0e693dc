// A search that appends 10,000,000 hit lines to the log, against formatting the same lines into a
// plain byte buffer: the log's share of the cost, as a ratio (target: at most 3); then the lines per
// second of 4- and 16-byte keys that match everywhere.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hitlineprinter.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"

namespace {

constexpr int kLines = 10'000'000;

template <class Work>
double BestSeconds(Work work)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main()
{
    std::vector<std::uint8_t> data(kLines);
    std::mt19937 random(7);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    const hexpeek::CompiledKey key = hexpeek::CompileSearchKey("??");  // every offset is a hit

    std::size_t plainBytes = 0;
    const double plain = BestSeconds([&] {
        std::string buffer;
        hexpeek::HitLinePrinter lines;
        for (hexpeek::ByteOffset offset = 0; offset < kLines; ++offset) {
            buffer += lines.HitLine(offset, &data[static_cast<std::size_t>(offset)], 1);
            buffer += "\r\n";
        }
        plainBytes = buffer.size();
    });
    std::uint64_t logBytes = 0;
    const double search = BestSeconds([&] {
        hexpeek::LogStore log;
        hexpeek::ByteOffset lastHit = 0;
        hexpeek::test::ReferenceLogSink sink(log);
        hexpeek::test::ReferenceSearch(data.data(), kLines, "f", key, sink, lastHit);
        logBytes = log.GetTextLen();
    });
    std::printf("format %d lines into a plain buffer: %.3f s (%zu bytes)\n", kLines, plain, plainBytes);
    std::printf("search appending them to the log:    %.3f s (%llu bytes)\n", search,
                static_cast<unsigned long long>(logBytes));
    std::printf("search / plain formatting: %.2f (target <= 3)\n", search / plain);

    // Output-bound keys: every start a hit, each line carrying the key's bytes.
    struct Dense {
        const char* key;
        double target;  // lines per second
    };
    for (const Dense& dense : {Dense{"????????", 20e6}, Dense{"????????????????????????????????", 10e6}}) {
        const hexpeek::CompiledKey wide = hexpeek::CompileSearchKey(dense.key);
        std::int64_t hits = 0;
        const double seconds = BestSeconds([&] {
            hexpeek::LogStore log;
            hexpeek::ByteOffset lastHit = 0;
            hexpeek::test::ReferenceLogSink sink(log);
            hits = hexpeek::test::ReferenceSearch(data.data(), kLines, "f", wide, sink, lastHit);
        });
        std::printf("%2zu-byte key, every start a hit: %.1f M lines/s into the log (target >= %.0f M)\n",
                    wide.table.Positions(), static_cast<double>(hits) / seconds / 1e6, dense.target / 1e6);
    }
    return 0;
}
