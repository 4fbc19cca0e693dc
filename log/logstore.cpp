// The search log held in memory: growth, clearing, streaming and the change notification.
#include "logstore.h"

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
/// a large log stays small (glibc's realloc remaps large blocks rather than copying them, so growing
/// often costs little).
constexpr std::uint64_t GrownCapacity(std::uint64_t current, std::uint64_t needed, std::uint64_t minimum)
{
    return std::max({needed, current + current / 4, minimum});
}

}  // namespace

LogStore::~LogStore()
{
    std::free(text_);
    std::free(starts_);
}

void LogStore::Reserve(TextLength textBytes, LineIndex indexEntries)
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

void LogStore::Clear()
{
    std::free(text_);
    std::free(starts_);
    text_ = nullptr;
    starts_ = nullptr;
    textLength_ = 0;
    textCapacity_ = 0;
    lineCount_ = 0;
    indexCapacity_ = 0;
    ++clearCount_;
    if (!changeSignalled_) {
        SignalChange();
    }
}

bool LogStore::WriteText(const std::function<bool(std::string_view chunk)>& write) const
{
    const std::string_view text = Text();
    for (std::size_t at = 0; at < text.size(); at += kWriteChunkBytes) {
        if (!write(text.substr(at, kWriteChunkBytes))) {
            return false;
        }
    }
    return true;
}

void LogStore::SetChangeListener(std::function<void()> listener) const
{
    listener_ = std::move(listener);
    changeSignalled_ = false;
}

void LogStore::SignalChange() const
{
    changeSignalled_ = true;
    if (listener_) {
        listener_();
    }
}

}  // namespace hexpeek
