// A throwaway folder for file tests, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hexpeek::test {

/// The bytes of `file`, or "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hexpeek-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

    /// Writes `bytes` to the file `name` in the folder and gives its full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

    /// Makes a sparse file of `size` bytes, which costs no disk.
    std::string Sparse(const std::string& name, std::uintmax_t size) const
    {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary).close();
        std::filesystem::resize_file(file, size);
        return file.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace hexpeek::test
