// A throwaway folder for file tests, removed with everything in it.
#pragma once

#include <linux/magic.h>
#include <sys/vfs.h>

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

/// Whether `folder` lies on a file system kept in memory (tmpfs).
inline bool InMemory(const std::filesystem::path& folder)
{
    struct statfs where {};
    return statfs(folder.c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC;
}

/// A folder on tmpfs for tests of what saves do there (the shared memory folder every Linux system
/// mounts); empty where there is none.
inline std::filesystem::path MemoryFolder()
{
    for (const char* folder : {"/dev/shm", "/run/shm", "/tmp"}) {
        if (InMemory(folder)) {
            return folder;
        }
    }
    return {};
}

class TempDir {
public:
    /// A new folder in the system's temporary folder, or in `parent`.
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        std::string pattern = (parent / "hexpeek-XXXXXX").string();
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
