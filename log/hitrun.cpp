// Growing and shrinking a run's two arrays, and finding a hit by its place in the text.
#include "hitrun.h"

#include "hitlineprinter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace hexpeek {
namespace {

constexpr std::size_t kMinCapacity = 1024;

}  // namespace

HitRun::~HitRun() { Release(); }

HitRun::HitRun(HitRun&& other) noexcept
    : keyLength_(other.keyLength_),
      offsets_(std::exchange(other.offsets_, nullptr)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      wideFrom_(std::exchange(other.wideFrom_, 0))
{
}

HitRun& HitRun::operator=(HitRun&& other) noexcept
{
    if (this != &other) {
        Release();
        keyLength_ = other.keyLength_;
        offsets_ = std::exchange(other.offsets_, nullptr);
        bytes_ = std::exchange(other.bytes_, nullptr);
        count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        wideFrom_ = std::exchange(other.wideFrom_, 0);
    }
    return *this;
}

void HitRun::Release() noexcept
{
    std::free(offsets_);
    std::free(bytes_);
    offsets_ = nullptr;
    bytes_ = nullptr;
}

void HitRun::Reserve(std::size_t more)
{
    if (more <= capacity_ - count_) {
        return;
    }
    const std::size_t needed = count_ + more;
    // A quarter more each time: glibc's realloc remaps large blocks rather than copying them, and
    // the slack of a run of hundreds of millions of hits stays small.
    const std::size_t capacity = std::max({needed, capacity_ + capacity_ / 4, kMinCapacity});
    if (capacity > SIZE_MAX / (sizeof(std::uint32_t) + keyLength_)) {
        throw std::bad_alloc();
    }
    void* offsets = std::realloc(offsets_, capacity * sizeof(std::uint32_t));
    if (offsets == nullptr) {
        throw std::bad_alloc();
    }
    offsets_ = static_cast<std::uint32_t*>(offsets);
    void* bytes = std::realloc(bytes_, capacity * keyLength_);
    if (bytes == nullptr) {
        // The offsets' larger block is harmless: the capacity below still describes both arrays.
        throw std::bad_alloc();
    }
    bytes_ = static_cast<std::uint8_t*>(bytes);
    capacity_ = capacity;
}

void HitRun::AppendReserved(const ByteOffset* offsets, std::size_t count, const std::uint8_t* data) noexcept
{
    // Local pointers: the byte stores could alias the members, which would then be read again per hit.
    std::uint32_t* const toOffsets = offsets_ + count_;
    std::uint8_t* const toBytes = bytes_ + count_ * keyLength_;
    const std::size_t length = keyLength_;
    if (length == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            toOffsets[i] = static_cast<std::uint32_t>(offsets[i]);
            toBytes[i] = data[offsets[i]];
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            toOffsets[i] = static_cast<std::uint32_t>(offsets[i]);
            std::memcpy(toBytes + i * length, data + offsets[i], length);
        }
    }
    if (wideFrom_ == count_) {
        const ByteOffset* const wide =
            std::lower_bound(offsets, offsets + count, kWideFrom);  // offsets rise: the narrow ones come first
        wideFrom_ = count_ + static_cast<std::size_t>(wide - offsets);
    }
    count_ += count;
}

void HitRun::ShrinkToFit() noexcept
{
    if (capacity_ == count_ || count_ == 0) {
        return;
    }
    // Shrinking in place never fails in practice; where it would, the larger blocks simply stay.
    if (void* offsets = std::realloc(offsets_, count_ * sizeof(std::uint32_t))) {
        offsets_ = static_cast<std::uint32_t*>(offsets);
    } else {
        return;
    }
    if (void* bytes = std::realloc(bytes_, count_ * keyLength_)) {
        bytes_ = static_cast<std::uint8_t*>(bytes);
        capacity_ = count_;
    }
}

std::size_t HitRun::HitAtText(TextLength at) const noexcept
{
    const TextLength narrow = NarrowLineLength(keyLength_) + 2;
    const TextLength narrowText = static_cast<TextLength>(wideFrom_) * narrow;
    if (at < narrowText) {
        return static_cast<std::size_t>(at / narrow);
    }
    return wideFrom_ + static_cast<std::size_t>((at - narrowText) / (narrow + 1));
}

char* HitRun::WriteLine(std::size_t i, char* out) const noexcept
{
    return WriteHitLine(static_cast<ByteOffset>(offsets_[i]), Bytes(i), keyLength_, out);
}

}  // namespace hexpeek
