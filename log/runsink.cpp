// Appending a batch of hits to a run, the room for the whole batch first.
#include "runsink.h"

namespace hexpeek {

void RunSink::Matched(const HitBatch& batch, std::size_t& taken)
{
    run_.Reserve(batch.Size());  // throws std::bad_alloc, the run unchanged, before any hit is taken
    run_.AppendReserved(batch.offsets.data() + taken, batch.Size() - taken, batch.data);
    taken = batch.Size();
}

}  // namespace hexpeek
