// An owned, uninitialised byte buffer for the loaded data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hexpeek {

/// A buffer of `Size()` bytes, never shared. A request for 0 bytes still gives a buffer (Data() is
/// not null). Large buffers come straight from the kernel. They do not ask for huge pages: where memory
/// is fragmented, the kernel then compacts it on the first touch, which made loads slow and uneven
/// (the README's load figures); small pages filled on several threads are steady.
class ByteBuffer {
public:
    /// Obtains `size` bytes. Throws EOutOfMemory when `size` is negative or cannot be had: when the
    /// system refuses it (a limit on the address space), and when it exceeds the memory the system
    /// has to give (MemAvailable and SwapFree of /proc/meminfo, where that can be read), so that a
    /// file too large for the machine is refused before a byte is read, not ended by the kernel's
    /// out-of-memory killer halfway.
    explicit ByteBuffer(std::int64_t size);
    /// Gives the memory back; the pages of a large buffer on several threads at once.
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
