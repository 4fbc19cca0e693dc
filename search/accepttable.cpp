// The acceptance table's storage: n rows of 256 flags, all 0 from the start.
#include "accepttable.h"

#include <limits>
#include <stdexcept>

namespace hexpeek {

namespace {

// Refuses a row count whose entry count would wrap around, before any storage is asked for.
std::size_t EntryCount(std::size_t positions)
{
    if (positions > std::numeric_limits<std::size_t>::max() / AcceptTable::kRowSize) {
        throw std::length_error("AcceptTable: too many positions");
    }
    return positions * AcceptTable::kRowSize;
}

}  // namespace

AcceptTable::AcceptTable(std::size_t positions)
    : positions_(positions),
      // Value-initialised storage gives the "no value matches anywhere" state the key compiler starts from.
      flags_(EntryCount(positions), 0)
{}

}  // namespace hexpeek
