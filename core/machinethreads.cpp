// The processor count from the affinity mask.
#include "machinethreads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace hexpeek {

// Counts the processors in the calling thread's affinity mask, turns to hardware_concurrency when
// that yields 0, and clamps the result so that even a most of 0 answers 1.
unsigned MachineThreads(unsigned most) noexcept
{
    unsigned count = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    if (count == 0) {
        count = std::thread::hardware_concurrency();
    }
    return std::clamp(count, 1U, std::max(most, 1U));
}

}  // namespace hexpeek
