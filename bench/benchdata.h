// Data the benchmarks search: the machine's own executables and libraries, as real binary data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace hexpeek::bench {

/// The system's executables and libraries, concatenated in name order and repeated until `size` bytes.
inline std::vector<std::uint8_t> ExecutableBytes(std::size_t size)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            const bool wanted = std::string_view(dir) == "/usr/bin" || name.find(".so") != std::string::npos;
            if (wanted && entry.is_regular_file(error) && !entry.is_symlink(error)) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::uint8_t> data;
    data.reserve(size);
    while (data.size() < size && !files.empty()) {
        const std::size_t before = data.size();
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)),
                                                    std::istreambuf_iterator<char>());
            data.insert(data.end(), content.begin(),
                        content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), size - data.size())));
            if (data.size() == size) {
                break;
            }
        }
        if (data.size() == before) {
            break;  // nothing readable: leave the data short rather than loop
        }
    }
    data.resize(size, 0);
    return data;
}

}  // namespace hexpeek::bench
