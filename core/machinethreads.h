// How many threads a piece of work may use: the processors this process may run on, up to a cap.
#pragma once

#include <climits>

namespace hexpeek {

/// The processors this process may run on (its affinity mask, as taskset or a container limits it;
/// the system's count where that cannot be read), at least 1 and at most `most`.
[[nodiscard]] unsigned MachineThreads(unsigned most = UINT_MAX) noexcept;

}  // namespace hexpeek
