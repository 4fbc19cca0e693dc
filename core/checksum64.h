// A fast 64-bit checksum of a run of bytes, for telling a journal's blocks apart after a kill.
#pragma once

#include <cstdint>
#include <string_view>

namespace hexpeek {

/// A 64-bit checksum of `bytes` under `seed`: any change of a byte, of the length or of the seed
/// changes it but for a chance of about 2^-64. Not a cryptographic hash: it tells a block the
/// program wrote from one that changed after, not one crafted to collide. Several gigabytes a second
/// on one core, with no instruction beyond the base set.
[[nodiscard]] std::uint64_t Checksum64(std::string_view bytes, std::uint64_t seed = 0) noexcept;

}  // namespace hexpeek
