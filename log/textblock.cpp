// Growing a text block's two buffers, and finding a line by its place in the text.
#include "textblock.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace hexpeek {
namespace {

// Smallest buffers worth allocating: a fresh log takes a few header lines at once.
constexpr TextLength kMinTextCapacity = 4096;
constexpr LineIndex kMinIndexCapacity = 256;

/// The capacity to grow to for at least `needed` units: a quarter more than now, so that the slack of
/// a large block stays small.
constexpr std::uint64_t GrownCapacity(std::uint64_t current, std::uint64_t needed, std::uint64_t minimum)
{
    return std::max({needed, current + current / 4, minimum});
}

}  // namespace

TextBlock::~TextBlock() { Release(); }

TextBlock::TextBlock(TextBlock&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      textCapacity_(std::exchange(other.textCapacity_, 0)),
      starts_(std::exchange(other.starts_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      indexCapacity_(std::exchange(other.indexCapacity_, 0))
{}

TextBlock& TextBlock::operator=(TextBlock&& other) noexcept
{
    if (this != &other) {
        Release();
        text_ = std::exchange(other.text_, nullptr);
        length_ = std::exchange(other.length_, 0);
        textCapacity_ = std::exchange(other.textCapacity_, 0);
        starts_ = std::exchange(other.starts_, nullptr);
        count_ = std::exchange(other.count_, 0);
        indexCapacity_ = std::exchange(other.indexCapacity_, 0);
    }
    return *this;
}

void TextBlock::Release() noexcept
{
    std::free(text_);
    std::free(starts_);
    text_ = nullptr;
    starts_ = nullptr;
}

void TextBlock::Reserve(TextLength textBytes, LineIndex indexEntries)
{
    if (textBytes > textCapacity_) {
        const TextLength capacity = GrownCapacity(textCapacity_, textBytes, kMinTextCapacity);
        void* grown = std::realloc(text_, static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        text_ = static_cast<char*>(grown);
        textCapacity_ = capacity;
    }
    if (indexEntries > indexCapacity_) {
        const LineIndex capacity = GrownCapacity(indexCapacity_, indexEntries, kMinIndexCapacity);
        void* grown = std::realloc(starts_, static_cast<std::size_t>(capacity) * sizeof(TextLength));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        const bool first = starts_ == nullptr;
        starts_ = static_cast<TextLength*>(grown);
        indexCapacity_ = capacity;
        if (first) {
            starts_[0] = 0;
        }
    }
}

LineIndex TextBlock::LineAtText(TextLength at) const noexcept
{
    const TextLength* const begin = starts_;
    const TextLength* const end = starts_ + count_ + 1;
    return static_cast<LineIndex>(std::upper_bound(begin, end, at) - begin) - 1;
}

}  // namespace hexpeek
