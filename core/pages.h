// The system's page size, and byte counts rounded to whole pages, for code that maps or unmaps memory.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace hexpeek {

/// Bytes per page of memory; 4096 where the system does not say.
inline std::uint64_t PageBytes() noexcept
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

/// `bytes` rounded up to whole pages (no more than a page less than the largest value).
inline std::uint64_t WholePagesUp(std::uint64_t bytes) noexcept
{
    const std::uint64_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

/// `bytes` rounded down to whole pages.
inline std::uint64_t WholePagesDown(std::uint64_t bytes) noexcept
{
    const std::uint64_t page = PageBytes();
    return bytes / page * page;
}

}  // namespace hexpeek
