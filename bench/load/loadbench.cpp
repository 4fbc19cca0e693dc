// Loads a file of 1 GiB (or the size given in MiB) the way the window does and reports peak memory.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "../peakrss.h"
#include "datafile.h"

int main(int argc, char** argv)
{
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const auto bytes = static_cast<std::size_t>(mebibytes) << 20;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "hexpeek-bench-load.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> chunk(std::size_t{1} << 20);
        std::mt19937_64 random(42);
        for (std::size_t done = 0; done < bytes; done += chunk.size()) {
            for (char& c : chunk) {
                c = static_cast<char>(random());
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    const long long before = hexpeek::bench::PeakRss();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t size = hexpeek::CheckDataFile(hexpeek::CheckedName::FromCp932(file.string()));
    const hexpeek::DataFile loaded = hexpeek::ReadDataFile(hexpeek::CheckedName::FromCp932(file.string()), size);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long peak = hexpeek::bench::PeakRss();
    std::filesystem::remove(file);

    const double extra = static_cast<double>(peak - before) - static_cast<double>(loaded.size);
    std::printf("loaded %lld MiB in %.3f s\n", mebibytes, seconds);
    std::printf("peak RSS growth %.1f MiB = file size %+.1f MiB (target: file size plus a few MiB)\n",
                static_cast<double>(peak - before) / 1048576.0, extra / 1048576.0);
    return 0;
}
