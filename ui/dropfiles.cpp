// Reading and releasing a drop's names.
#include "dropfiles.h"

#include <algorithm>
#include <cstring>

namespace hexpeek {

unsigned DragQueryFileA(HDROP drop, unsigned index, char* buffer, unsigned size)
{
    if (drop == nullptr || drop->finished) {
        return 0;
    }
    // Tested before the range check, which would take this value for an index past the end.
    if (index == 0xFFFFFFFFu) {
        return static_cast<unsigned>(drop->names.size());
    }
    if (index >= drop->names.size()) {
        return 0;
    }
    const std::string& name = drop->names[index];
    if (buffer == nullptr || size == 0) {
        return static_cast<unsigned>(name.size());
    }
    // `size` is at least 1 here, so the subtraction cannot wrap. A 10-byte name with `size` 5
    // gives 4 bytes and the NUL.
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<unsigned>(copied);
}

void DragFinish(HDROP drop)
{
    if (drop != nullptr) {
        // The flag makes later queries answer 0; the object itself is not freed here.
        drop->finished = true;
        drop->names.clear();
    }
}

}  // namespace hexpeek
