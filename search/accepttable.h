// The acceptance table: for each byte position of a compiled key, which of the 256 byte values match there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hexpeek {

/// n rows of 256 flags, one row per key position, rows in position order.
/// The flag of byte value v at position p is entry p * 256 + v; each flag is an int32 that is
/// 1 when v matches at p and 0 when it does not. Every flag is 0 until it is set.
/// The table owns its storage, so it is released with the object on every path out of a search.
class AcceptTable {
public:
    /// Flags per row: one per byte value.
    static constexpr std::size_t kRowSize = 256;

    /// A table with no positions.
    AcceptTable() = default;

    /// A table of `positions` rows with every flag 0.
    /// Needs positions * 1 KiB; throws std::bad_alloc (or std::length_error) when that cannot be had.
    explicit AcceptTable(std::size_t positions);

    /// The number of key positions n (rows).
    [[nodiscard]] std::size_t Positions() const noexcept { return positions_; }

    /// Whether `value` matches at `position`. `position` must be below Positions().
    [[nodiscard]] bool Accepts(std::size_t position, std::uint8_t value) const noexcept
    {
        return flags_[position * kRowSize + value] != 0;
    }

    /// The 256 flags of `position` (below Positions()), indexed by byte value; for the scan's inner loop.
    [[nodiscard]] const std::int32_t* Row(std::size_t position) const noexcept
    {
        return flags_.data() + position * kRowSize;
    }

    /// Marks `value` as matching at `position` (below Positions()).
    void Set(std::size_t position, std::uint8_t value) noexcept { flags_[position * kRowSize + value] = 1; }

    friend bool operator==(const AcceptTable&, const AcceptTable&) = default;

private:
    std::size_t positions_ = 0;
    std::vector<std::int32_t> flags_;
};

}  // namespace hexpeek
