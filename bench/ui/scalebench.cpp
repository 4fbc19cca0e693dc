// The window at scale, on 1 GiB of the machine's executables: a search into the log against the scan alone, memory per
// hit line, painting, copying and saving a log of hundreds of millions of lines.
#include <QApplication>
#include <QClipboard>
#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "../benchdata.h"
#include "../lastpage.h"
#include "fastscanner.h"
#include "logsaver.h"
#include "logstore.h"
#include "logview.h"
#include "searchkey.h"
#include "windowsearch.h"

namespace hexpeek {
namespace {

// The fastest of `repeats` runs of `work`, in seconds: other work on the machine only ever adds time.
double Fastest(int repeats, const std::function<void()>& work)
{
    // Starts above any real time, so the first run replaces it; with no runs it is returned as it
    // is.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Walks the data in batches: each Scan writes its hits into the same 4096-entry buffer and gives
// back in batch.next where the following call resumes. The offsets are overwritten and only their
// number is kept, so the time holds no log work.
std::int64_t ScanAlone(const std::vector<std::uint8_t>& data, const CompiledKey& key)
{
    const FastScanner scanner(key);
    std::vector<ByteOffset> out(4096);
    const auto size = static_cast<ByteCount>(data.size());
    std::int64_t hits = 0;
    for (ByteOffset next = 0; next < scanner.StartsEnd(size);) {
        const FastScanner::Batch batch = scanner.Scan(data.data(), size, next, scanner.StartsEnd(size), out);
        hits += static_cast<std::int64_t>(batch.hits);
        next = batch.next;
    }
    return hits;
}

// Seconds of the fastest of 20 paints of the log's last page, drawn into an image as large as the
// viewport.
double PaintLastPage(const LogStore& log)
{
    LogView view(log);
    bench::ShowLastPage(view);
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // One paint before the clock starts, so that work done only on the first paint is not
    // measured.
    view.viewport()->render(&image);
    return Fastest(20, [&] { view.viewport()->render(&image); });
}

}  // namespace
}  // namespace hexpeek

int main(int argc, char** argv)
{
    using namespace hexpeek;
    // Must come before the QApplication, which picks its platform plugin as it is constructed;
    // with this one no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* mibText = std::getenv("HEXPEEK_BENCH_MIB");
    const std::size_t mib = mibText != nullptr ? std::strtoul(mibText, nullptr, 10) : 1024;
    const char* folder = std::getenv("HEXPEEK_BENCH_TMPFS");
    const std::filesystem::path tmpfs = folder != nullptr ? folder : "/dev/shm";

    std::printf("reading %zu MiB of executables...\n", mib);
    // The shift turns MiB into bytes: 1024 becomes 1,073,741,824.
    const std::vector<std::uint8_t> data = bench::ExecutableBytes(mib << 20);
    // A single zero byte as the key: every zero in the data is a hit, which is what makes the log
    // so long.
    const CompiledKey key = CompileSearchKey("00");
    const auto size = static_cast<ByteCount>(data.size());

    std::int64_t scanned = 0;
    // Fastest returns only the time, so the count leaves through the captured variable; it is
    // printed beside the log search's own count for comparison.
    const double scanAlone = Fastest(3, [&] { scanned = ScanAlone(data, key); });
    std::int64_t hits = 0;
    // Each run fills a new, empty store, and destroying that store at the end of the lambda is
    // part of the measured time.
    const double intoLog = Fastest(3, [&] {
        LogStore log;
        std::int64_t last = 0;
        hits = SearchIntoLog(data.data(), size, "executables.bin", key, false, log, last);
    });
    // The same search held to one part by the last argument, reported below as the one-thread
    // figure.
    const double intoLogOnePart = Fastest(3, [&] {
        LogStore log;
        std::int64_t last = 0;
        SearchIntoLog(data.data(), size, "executables.bin", key, false, log, last, {}, 1);
    });

    // This log outlives the timed runs: the memory, painting and saving figures are all taken from
    // it.
    LogStore log;
    std::int64_t last = 0;
    SearchIntoLog(data.data(), size, "executables.bin", key, false, log, last);
    const double perLine = static_cast<double>(log.MemoryUsage()) / static_cast<double>(log.LineCount());

    // The short log to compare with: a paint ratio near 1 means that the cost does not grow with
    // the log's length.
    LogStore small;
    for (int i = 0; i < 100; ++i) {
        small.Add("  0000000: 00 ");
    }
    const double paintHuge = PaintLastPage(log);
    const double paintSmall = PaintLastPage(small);

    // Copy and save 10,000,000 lines: a log of that many, all selected.
    LogStore tenMillion;
    {
        // Ten million zeros match the key at every offset, which gives the 10,000,000 hits; the
        // block frees them before copying is timed.
        const std::vector<std::uint8_t> zeros(10'000'000, 0);
        std::int64_t ignored = 0;
        SearchIntoLog(zeros.data(), static_cast<ByteCount>(zeros.size()), "z.bin", key, false, tenMillion, ignored);
    }
    LogView copyView(tenMillion);
    copyView.Refresh();
    copyView.SelectAll();
    // The selection is made once beforehand, so only the copying itself is timed.
    const double copy = Fastest(3, [&] { copyView.Copy(); });
    const std::filesystem::path tenMillionFile = tmpfs / "hexpeek-bench-10M.log";
    // The file is removed only after the last run, so the second and third runs find the previous
    // one in place.
    const double saveTen = Fastest(3, [&] { SaveLogToFile(tenMillion, tenMillionFile.string()); });
    std::filesystem::remove(tenMillionFile);

    // The whole log saved into tmpfs, against writing as many plain bytes there (what tmpfs allows at
    // best), in turns, each into a place emptied first: a fresh file either way.
    const std::filesystem::path hugeFile = tmpfs / "hexpeek-bench-huge.log";
    const std::string block(std::size_t{1} << 20, 'x');
    double saveHuge = 1e30;
    double plainWrite = 1e30;
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove(hugeFile);
        // A single run per call keeps the removal of the old file outside the timed work; the
        // minimum over the rounds is taken here instead.
        plainWrite = std::min(plainWrite, Fastest(1, [&] {
                                  FILE* file = std::fopen(hugeFile.c_str(), "wb");
                                  // Writes whole blocks until the log's length is reached, so the
                                  // total is rounded up to a full MiB: 2.5 MiB of text costs three
                                  // blocks.
                                  for (TextLength done = 0; done < log.GetTextLen(); done += block.size()) {
                                      std::fwrite(block.data(), 1, block.size(), file);
                                  }
                                  // Closing is inside the timed work because it writes out what
                                  // stdio still buffers.
                                  std::fclose(file);
                              }));
        std::filesystem::remove(hugeFile);
        saveHuge = std::min(saveHuge, Fastest(1, [&] { SaveLogToFile(log, hugeFile.string()); }));
    }
    std::filesystem::remove(hugeFile);

    std::printf("\nkey 00 on %zu MiB of executables: %lld hits (scan alone %lld)\n", mib, static_cast<long long>(hits),
                static_cast<long long>(scanned));
    std::printf("search into log / scan alone: %.3f s / %.3f s = %.2f (target <= 3); on one thread %.3f s = %.2f\n",
                intoLog, scanAlone, intoLog / scanAlone, intoLogOnePart, intoLogOnePart / scanAlone);
    std::printf("memory per hit line: %.2f bytes (target <= 4 + 1 + 1 = 6)\n", perLine);
    std::printf("paint last page, %llu lines / 100 lines: %.1f us / %.1f us = %.2f (target <= 2)\n",
                static_cast<unsigned long long>(log.LineCount()), paintHuge * 1e6, paintSmall * 1e6,
                paintHuge / paintSmall);
    std::printf("copy 10,000,000 lines / save them to %s: %.3f s / %.3f s = %.2f (target <= 2)\n", tmpfs.c_str(), copy,
                saveTen, copy / saveTen);
    // Both rates count the log's lines, so they compare directly: 300,000,000 lines in 2 s are 150
    // M lines/s, whether saved or written as plain bytes.
    std::printf(
        "save %llu lines (%.2f GB) to %s: %.3f s = %.1f M lines/s (target >= 100); plain writes of as "
        "many bytes %.3f s = %.1f M lines/s\n",
        static_cast<unsigned long long>(log.LineCount()), static_cast<double>(log.GetTextLen()) / 1e9, tmpfs.c_str(),
        saveHuge, static_cast<double>(log.LineCount()) / saveHuge / 1e6, plainWrite,
        static_cast<double>(log.LineCount()) / plainWrite / 1e6);
    return 0;
}
