// Appending a batch of hits to a run, the room for the whole batch first.
#include "runsink.h"

#include <new>

namespace hexpeek {

void RunSink::Matched(const HitBatch& batch, std::size_t& taken)
{
    try {
        run_.Reserve(batch.Size());
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        return;
    }
    run_.AppendReserved(batch.offsets.data() + taken, batch.Size() - taken, batch.data);
    taken = batch.Size();
}

}  // namespace hexpeek
