// The process's peak resident memory, for the benchmarks that report memory.
#pragma once

#include <sys/resource.h>

namespace hexpeek::bench {

/// Peak resident memory of this process so far, in bytes.
inline long long PeakRss()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

}  // namespace hexpeek::bench
