// Saves a log of 10,000,000 hit lines and reports the time and how much memory the save added.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "../peakrss.h"
#include "hitlineprinter.h"
#include "logsaver.h"
#include "logstore.h"

// Fills a log with ten million hit lines, times SaveLogToFile on it and sets the growth in peak
// memory against the size of the text. The exit code is 0 only when the saved file has as many
// bytes as the log's text.
int main()
{
    hexpeek::LogStore log;
    hexpeek::HitLinePrinter lines;
    const std::uint8_t bytes[4] = {0x4D, 0x5A, 0x90, 0x00};
    for (hexpeek::ByteOffset offset = 0; offset < 10'000'000; ++offset) {
        log.Add(lines.HitLine(offset, bytes, 4));
    }
    const auto file = std::filesystem::temp_directory_path() / "hexpeek-bench-save.txt";
    // Taken once the log is full, so the log's own memory belongs to the baseline and the later
    // difference shows what the save needed on top.
    const long long before = hexpeek::bench::PeakRss();
    const auto start = std::chrono::steady_clock::now();
    hexpeek::SaveLogToFile(log, file.string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long after = hexpeek::bench::PeakRss();
    // The size must be read before the file is removed.
    const auto saved = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    std::printf("saved %llu bytes (log text %llu) in %.3f s\n", static_cast<unsigned long long>(saved),
                static_cast<unsigned long long>(log.GetTextLen()), seconds);
    std::printf("peak memory added by the save: %.1f MiB (the text is %.1f MiB; no second copy means near 0)\n",
                static_cast<double>(after - before) / 1048576.0, static_cast<double>(log.GetTextLen()) / 1048576.0);
    return saved == log.GetTextLen() ? 0 : 1;
}
