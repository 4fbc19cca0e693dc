// Growing and shrinking a run's two arrays, and finding a hit by its place in the text.
#include "hitrun.h"

#include "hitlineprinter.h"
#include "pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace hexpeek {
namespace {

// A first growth makes room for at least this many hits, so appending one hit to an empty run
// allocates space for 1024.
constexpr std::size_t kMinCapacity = 1024;
// Runs that may grow to fewer hits than this grow by realloc alone.
constexpr std::size_t kReserveAheadFrom = std::size_t{1} << 20;

// Address space for `bytes` bytes, no memory committed; null where refused.
void* MapReserved(std::size_t bytes) noexcept
{
    void* const map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, while ReserveAhead tests for null.
    return map == MAP_FAILED ? nullptr : map;
}

// The first offset from `base` whose position has one digit more than `base` has (beyond any
// 32-bit offset when that comes later, or never).
std::uint64_t WideOffset(std::uint64_t base) noexcept
{
    // Base 0 has the minimum of 7 digits, so the answer is 0x10000000. Base 0x0FFFFFF0 also has 7,
    // and its answer is 0x10, since the position there is 0x10000000, the first with 8.
    const std::size_t digits = HitLineOffsetDigits(base);
    // With 16 digits the shift below would be by 64 bits, which is undefined for a 64-bit value,
    // and no 64-bit position has a 17th digit.
    if (digits >= 16) {
        return UINT64_MAX;
    }
    return (std::uint64_t{1} << (4 * digits)) - base;
}

}  // namespace

// Without masks each position of the key counts as varying, so a hit keeps all its `keyLength`
// bytes and `columns_` stays blank.
HitRun::HitRun(std::size_t keyLength, std::uint64_t base)
    : keyLength_(keyLength),
      base_(base),
      columns_(3 * keyLength, ' '),
      fixed_(keyLength, 0),
      wideOffset_(WideOffset(base))
{
    for (std::size_t j = 0; j < keyLength; ++j) {
        varying_.push_back(j);
    }
}

// Bytes the mask fixes entirely are the same in each hit, so they are held once, as a value in
// `fixed_` and as text in `columns_`. Masks FF 00 FF with values 41 00 43 give the columns "41", a
// gap and "43", and `varying_` holds just 1: a hit then costs four bytes of offset and one kept
// byte. `values` must be as long as `masks`.
HitRun::HitRun(std::span<const std::uint8_t> masks, std::span<const std::uint8_t> values, std::uint64_t base)
    : keyLength_(masks.size()),
      base_(base),
      columns_(3 * masks.size(), ' '),
      fixed_(masks.size(), 0),
      wideOffset_(WideOffset(base))
{
    for (std::size_t j = 0; j < masks.size(); ++j) {
        if (masks[j] == 0xFF) {
            fixed_[j] = values[j];
            (void)WriteByteColumns(&values[j], 1, columns_.data() + 3 * j);
        } else {
            // A partly masked byte, such as mask 0xF0, can differ between hits too and is kept
            // whole.
            varying_.push_back(j);
        }
    }
}

HitRun::~HitRun() { Release(); }

// The source's pointers, mapped sizes and counts are cleared along with the move, so its
// destructor frees nothing and the arrays have one owner.
HitRun::HitRun(HitRun&& other) noexcept
    : keyLength_(other.keyLength_),
      base_(other.base_),
      varying_(std::move(other.varying_)),
      columns_(std::move(other.columns_)),
      fixed_(std::move(other.fixed_)),
      offsets_(std::exchange(other.offsets_, nullptr)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mappedOffsets_(std::exchange(other.mappedOffsets_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      wideFrom_(std::exchange(other.wideFrom_, 0)),
      wideOffset_(other.wideOffset_)
{}

HitRun& HitRun::operator=(HitRun&& other) noexcept
{
    if (this != &other) {
        // The old arrays must go while `mappedOffsets_` still tells how they were obtained. The
        // self-assignment test above keeps this from freeing the arrays about to be taken over.
        Release();
        keyLength_ = other.keyLength_;
        base_ = other.base_;
        varying_ = std::move(other.varying_);
        columns_ = std::move(other.columns_);
        fixed_ = std::move(other.fixed_);
        offsets_ = std::exchange(other.offsets_, nullptr);
        bytes_ = std::exchange(other.bytes_, nullptr);
        count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mappedOffsets_ = std::exchange(other.mappedOffsets_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        wideFrom_ = std::exchange(other.wideFrom_, 0);
        wideOffset_ = other.wideOffset_;
    }
    return *this;
}

// Leaves `count_` and `capacity_` alone, so a caller that goes on using the run has to set them to
// match.
void HitRun::Release() noexcept
{
    // A nonzero `mappedOffsets_` marks both arrays as mappings; otherwise both belong to malloc.
    // The second mapping is absent when no byte varies.
    if (mappedOffsets_ != 0) {
        munmap(offsets_, mappedOffsets_);
        if (mappedBytes_ != 0) {
            munmap(bytes_, mappedBytes_);
        }
        mappedOffsets_ = 0;
        mappedBytes_ = 0;
    } else {
        std::free(offsets_);
        std::free(bytes_);
    }
    offsets_ = nullptr;
    bytes_ = nullptr;
}

// Sets aside address space for `most` hits so that a big run can fill up without being moved. It
// is only an optimisation: when it declines or a mapping is refused, the run stays as it was and
// Reserve grows it by realloc.
void HitRun::ReserveAhead(std::size_t most) noexcept
{
    const std::size_t stored = varying_.size();
    // Only a run with no hits and no capacity qualifies, because nothing is copied over. The
    // division keeps the products below from wrapping and leaves room for rounding up to whole
    // pages.
    if (most < kReserveAheadFrom || count_ != 0 || capacity_ != 0 ||
        most > SIZE_MAX / 2 / (sizeof(std::uint32_t) + stored)) {
        return;
    }
    const std::size_t offsetBytes = WholePagesUp(most * sizeof(std::uint32_t));
    const std::size_t byteBytes = stored == 0 ? 0 : WholePagesUp(most * stored);
    void* const offsets = MapReserved(offsetBytes);
    if (offsets == nullptr) {
        return;
    }
    void* bytes = nullptr;
    if (byteBytes != 0 && (bytes = MapReserved(byteBytes)) == nullptr) {
        // Both mappings or neither: a single one would leave the arrays of different kinds, which
        // Release cannot tell apart.
        munmap(offsets, offsetBytes);
        return;
    }
    // A capacity of 0 does not prove there is no block: a Reserve that failed on its second
    // realloc leaves one for the offsets.
    Release();
    offsets_ = static_cast<std::uint32_t*>(offsets);
    bytes_ = static_cast<std::uint8_t*>(bytes);
    mappedOffsets_ = offsetBytes;
    mappedBytes_ = byteBytes;
    capacity_ = most;
}

// Both new blocks are obtained before the old arrays are touched, so a throw leaves the run
// unchanged. `capacity` must be at least `count_`.
void HitRun::MoveToHeap(std::size_t capacity)
{
    const std::size_t stored = varying_.size();
    auto* const offsets = static_cast<std::uint32_t*>(std::malloc(capacity * sizeof(std::uint32_t)));
    auto* const bytes = stored == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(capacity * stored));
    if (offsets == nullptr || (stored != 0 && bytes == nullptr)) {
        std::free(offsets);
        std::free(bytes);
        throw std::bad_alloc();
    }
    std::memcpy(offsets, offsets_, count_ * sizeof(std::uint32_t));
    if (stored != 0) {
        std::memcpy(bytes, bytes_, count_ * stored);
    }
    Release();
    offsets_ = offsets;
    bytes_ = bytes;
    capacity_ = capacity;
}

void HitRun::Reserve(std::size_t more)
{
    // `capacity_` is never below `count_`, so the subtraction cannot wrap; adding `more` to
    // `count_` here could.
    if (more <= capacity_ - count_) {
        return;
    }
    // For a full run of 1024 hits and one more, the candidates are 1025, 1280 and 1024, so the
    // capacity becomes 1280.
    const std::size_t needed = count_ + more;
    // A quarter more each time: glibc's realloc remaps large blocks rather than copying them, and
    // the slack of a run of hundreds of millions of hits stays small.
    const std::size_t capacity = std::max({needed, capacity_ + capacity_ / 4, kMinCapacity});
    const std::size_t stored = varying_.size();
    if (capacity > SIZE_MAX / (sizeof(std::uint32_t) + stored)) {
        throw std::bad_alloc();
    }
    if (mappedOffsets_ != 0) {
        MoveToHeap(capacity);  // more than were set aside: realloc cannot grow a mapping it did not make
        return;
    }
    void* offsets = std::realloc(offsets_, capacity * sizeof(std::uint32_t));
    if (offsets == nullptr) {
        throw std::bad_alloc();
    }
    // Stored at once, since realloc may have freed the old block, and the second realloc can still
    // fail.
    offsets_ = static_cast<std::uint32_t*>(offsets);
    void* bytes = stored == 0 ? bytes_ : std::realloc(bytes_, capacity * stored);
    if (stored != 0 && bytes == nullptr) {
        // The offsets' larger block is harmless: the capacity below still describes both arrays.
        throw std::bad_alloc();
    }
    bytes_ = static_cast<std::uint8_t*>(bytes);
    capacity_ = capacity;
}

// Needs a Reserve for `count` hits first, as nothing is checked here. The offsets count from
// `data`, without `base_`, and must rise on from those already held.
void HitRun::AppendReserved(const ByteOffset* offsets, std::size_t count, const std::uint8_t* data) noexcept
{
    // Local pointers: the byte stores could alias the members, which would then be read again per hit.
    std::uint32_t* const toOffsets = offsets_ + count_;
    const std::size_t stored = varying_.size();
    std::uint8_t* const toBytes = bytes_ + count_ * stored;
    static_assert(sizeof(ByteOffset) == sizeof(std::uint32_t));
    std::memcpy(toOffsets, offsets, count * sizeof(std::uint32_t));  // rising offsets, never negative
    // When all positions vary, the key's bytes lie side by side in the data and one copy per hit
    // does; otherwise they are picked out one by one.
    if (stored == keyLength_) {
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(toBytes + i * stored, data + offsets[i], stored);
        }
    } else if (stored != 0) {
        const std::size_t* const positions = varying_.data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* from = data + offsets[i];
            for (std::size_t k = 0; k < stored; ++k) {
                toBytes[i * stored + k] = from[positions[k]];
            }
        }
    }
    // Equality means no wide hit so far. With 100 hits held, `wideOffset_` 0x10000000 and new
    // offsets 0x0FFFFFF0 and 0x10000004, `wideFrom_` becomes 101. Later calls then skip the
    // search, as all further hits are wide.
    if (wideFrom_ == count_) {
        // Offsets rise: the narrow ones come first.
        const ByteOffset* const wide = std::partition_point(offsets, offsets + count, [this](ByteOffset offset) {
            return static_cast<std::uint64_t>(offset) < wideOffset_;
        });
        wideFrom_ = count_ + static_cast<std::size_t>(wide - offsets);
    }
    count_ += count;
}

void HitRun::ShrinkToFit() noexcept
{
    if (mappedOffsets_ != 0) {
        // The pages past the hits go back; those the hits never reached were never memory.
        if (count_ == 0) {
            Release();
            capacity_ = 0;
            return;
        }
        // Only whole pages can be given back: with 4096-byte pages, 1500 hits need 6000 bytes and
        // keep 8192.
        const std::size_t offsetBytes = WholePagesUp(count_ * sizeof(std::uint32_t));
        if (offsetBytes < mappedOffsets_) {
            munmap(reinterpret_cast<std::uint8_t*>(offsets_) + offsetBytes, mappedOffsets_ - offsetBytes);
            mappedOffsets_ = offsetBytes;
        }
        const std::size_t byteBytes = WholePagesUp(count_ * varying_.size());
        if (mappedBytes_ != 0 && byteBytes < mappedBytes_) {
            munmap(bytes_ + byteBytes, mappedBytes_ - byteBytes);
            mappedBytes_ = byteBytes;
        }
        // The next Reserve for more hits then moves the run to the heap instead of writing into
        // pages already returned.
        capacity_ = count_;
        return;
    }
    if (capacity_ == count_ || count_ == 0) {
        return;
    }
    // Shrinking in place never fails in practice; where it would, the larger blocks simply stay.
    if (void* offsets = std::realloc(offsets_, count_ * sizeof(std::uint32_t))) {
        offsets_ = static_cast<std::uint32_t*>(offsets);
    } else {
        return;
    }
    if (varying_.empty()) {
        capacity_ = count_;
    } else if (void* bytes = std::realloc(bytes_, count_ * varying_.size())) {
        bytes_ = static_cast<std::uint8_t*>(bytes);
        capacity_ = count_;
    }
}

// Needs no table of line starts, because lines come in two lengths, the narrow ones first. If a
// narrow line takes 19 characters with its CR LF and `wideFrom_` is 10, the wide lines start at
// 190 and take 20 each, so 195 falls in hit 10 and 210 in hit 11. The result is not held below
// `count_`.
std::size_t HitRun::HitAtText(TextLength at) const noexcept
{
    const TextLength narrow = NarrowLineLength() + 2;
    const TextLength narrowText = static_cast<TextLength>(wideFrom_) * narrow;
    if (at < narrowText) {
        return static_cast<std::size_t>(at / narrow);
    }
    return wideFrom_ + static_cast<std::size_t>((at - narrowText) / (narrow + 1));
}

char* HitRun::WriteLine(std::size_t i, char* out) const noexcept
{
    // The offset, then the columns with the fixed bytes in place, then the kept bytes over theirs.
    out = base_ == 0 ? WriteHitLine(static_cast<ByteOffset>(offsets_[i]), nullptr, 0, out)
                     : WriteWideHitLine(Position(i), nullptr, 0, out);
    // This copy covers the whole width of the columns, so it has to come before the kept bytes are
    // written over their gaps.
    std::memcpy(out, columns_.data(), columns_.size());
    const std::uint8_t* const kept = bytes_ + i * varying_.size();
    for (std::size_t k = 0; k < varying_.size(); ++k) {
        (void)WriteByteColumns(&kept[k], 1, out + 3 * varying_[k]);
    }
    return out + columns_.size();
}

// A view of the array itself, in the machine's byte order; growing, shrinking or destroying the
// run can invalidate it.
std::string_view HitRun::StoredOffsets() const noexcept
{
    return {reinterpret_cast<const char*>(offsets_), count_ * sizeof(std::uint32_t)};
}

std::string_view HitRun::StoredKept() const noexcept
{
    return {reinterpret_cast<const char*>(bytes_), count_ * varying_.size()};
}

// Takes back what StoredOffsets and StoredKept give. `kept` must come from a run with the same
// varying positions, and the offsets must follow those already here; neither the lengths nor the
// order are checked.
void HitRun::AppendStored(std::string_view offsets, std::string_view kept, std::size_t count)
{
    Reserve(count);
    if (count == 0) {
        return;
    }
    std::memcpy(offsets_ + count_, offsets.data(), count * sizeof(std::uint32_t));
    if (!varying_.empty()) {
        std::memcpy(bytes_ + count_ * varying_.size(), kept.data(), count * varying_.size());
    }
    if (wideFrom_ == count_) {
        // Offsets rise: the narrow ones come first.
        const std::uint32_t* const first = offsets_ + count_;
        const std::uint32_t* const wide = std::partition_point(
            first, first + count, [this](std::uint32_t offset) { return std::uint64_t{offset} < wideOffset_; });
        wideFrom_ = count_ + static_cast<std::size_t>(wide - first);
    }
    count_ += count;
}

// Rebuilds the key's bytes as found: the fixed ones first, with zeros at the varying positions,
// which the kept bytes then replace. `out` needs room for `keyLength_` bytes.
void HitRun::CopyBytes(std::size_t i, std::uint8_t* out) const noexcept
{
    std::memcpy(out, fixed_.data(), keyLength_);
    const std::uint8_t* const kept = bytes_ + i * varying_.size();
    for (std::size_t k = 0; k < varying_.size(); ++k) {
        out[varying_[k]] = kept[k];
    }
}

// Writes hits `from` up to but not including `to`, each with the CR LF that HitAtText counts in
// its line lengths. Equal bounds write nothing and answer `out`.
char* HitRun::WriteLines(std::size_t from, std::size_t to, char* out) const noexcept
{
    for (std::size_t i = from; i < to; ++i) {
        out = WriteLine(i, out);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    return out;
}

}  // namespace hexpeek
