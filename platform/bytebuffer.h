// An owned, uninitialised byte buffer for the loaded data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hexpeek {

/// A buffer of `Size()` bytes, never shared. A request for 0 bytes still gives a buffer (Data() is
/// not null). Large buffers come straight from the kernel and ask for huge pages, which makes
/// filling them with a file's bytes far cheaper than with small pages.
class ByteBuffer {
public:
    /// Obtains `size` bytes. Throws EOutOfMemory when `size` is negative, above 2147483647, or cannot
    /// be had.
    explicit ByteBuffer(std::int64_t size);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    [[nodiscard]] std::uint8_t* Data() noexcept { return data_; }
    [[nodiscard]] const std::uint8_t* Data() const noexcept { return data_; }
    [[nodiscard]] std::size_t Size() const noexcept { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace hexpeek
