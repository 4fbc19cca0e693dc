// Positioned reads of a file's chunks, and in-order reads of a stream's chunks with the overlap carried over.
#include "chunksource.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "datafile.h"
#include "fdreader.h"
#include "filefailure.h"
#include "pages.h"

namespace hexpeek {
namespace {

// The one mapped input of the process, for the SIGBUS handler.
std::atomic<std::uintptr_t> mappedBegin{0};
std::atomic<std::uintptr_t> mappedEnd{0};
std::atomic<bool> pagesWentMissing{false};
// Claimed by the one ChunkSource that maps its input, so that several searching at once (a sweep's
// files) never both install the handler.
std::atomic<bool> mappingClaimed{false};
struct sigaction previousBusAction {};

// A page of the mapping that the file no longer has (it was cut short): zeros take its place, so the
// scan goes on, and the read is reported as a changed file afterwards. Any other SIGBUS is not ours.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address >= mappedBegin.load() && address < mappedEnd.load()) {
        const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        void* const page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        // The raw system call: mmap is not on the list of functions a handler may call.
        const long mapped =
            syscall(SYS_mmap, page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mapped != -1) {
            pagesWentMissing = true;
            return;
        }
    }
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    // Ended as SIGBUS would have ended it.
    sigaction(SIGBUS, &previousBusAction, nullptr);
    raise(SIGBUS);
}

// Bytes of the mapping unmapped at once (see Done).
constexpr std::uint64_t kDropBytes = std::uint64_t{8} << 20;

// A load waits for an earlier store whose address has the same low 12 bits until the processor sees
// that the two differ: a copy whose destination lies a few bytes past its source's place in 4 KiB
// makes nearly every load wait so. The system copies a file's or a pipe's bytes out of whole pages, so
// the bytes read go where 4 KiB begins: measured on a sweep of a folder of libraries, reads into a
// buffer whose bytes began 16 bytes into a page (every large allocation's) took 2.5 times as long.
constexpr std::uintptr_t kAliasBytes = 4096;

// What a pipe read from is widened to: the most an unprivileged process may ask for by default.
constexpr int kPipeBytes = 1 << 20;

// Makes `buffer` (only ever grown) hold `lead + length` bytes from the place it answers, the first
// `lead` of them just before a multiple of kAliasBytes, where the bytes to be read then go.
std::uint8_t* PlaceForRead(std::vector<std::uint8_t>& buffer, std::size_t lead, std::size_t length)
{
    if (buffer.size() < lead + length + kAliasBytes - 1) {
        buffer.resize(lead + length + kAliasBytes - 1);
    }
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t read = (base + lead + kAliasBytes - 1) / kAliasBytes * kAliasBytes;
    return buffer.data() + (read - lead - base);
}

}  // namespace

struct stat ChunkSource::StatusOf(int fd) noexcept
{
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        status.st_mode = 0;
    }
    return status;
}

bool ChunkSource::IsSizedFile(int fd, const struct stat& status) noexcept
{
    if (!S_ISREG(status.st_mode)) {
        return false;
    }
    // The system's own files (/proc, /sys and their kind) are made as they are read, and say a size
    // of 0 or a page whatever they hold: they are read to their end, as a stream. Only files of those
    // two sizes are looked at, so that a sweep of ordinary files pays no look more.
    if (status.st_size != 0 && status.st_size != 4096) {
        return true;
    }
    struct statfs where {};
    if (fstatfs(fd, &where) != 0) {
        return true;
    }
    switch (static_cast<unsigned long>(where.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
        return false;
    default:
        return true;
    }
}

ChunkSource::ChunkSource(int fd, const struct stat& status, std::size_t chunkBytes, std::size_t overlap, bool mayMap,
                         InputRegion region, std::size_t lead)
    : fd_(fd),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      overlap_(overlap),
      lead_(lead),
      start_(region.start),
      streamLeft_(region.length),
      skipped_(region.start == 0),
      before_(status)
{
    if (IsSizedFile(fd, before_)) {
        seekable_ = true;
        const auto fileBytes = static_cast<std::uint64_t>(before_.st_size);
        size_ = fileBytes > start_ ? std::min(fileBytes - start_, region.length) : 0;
        mapped_ = start_ + size_;
        if (mayMap && size_ != 0) {
            Map();
        }
    } else {
        if (S_ISFIFO(before_.st_mode)) {
            WidenPipe();
        }
        // A stream's reads may wait for a writer without end: Stop() wakes them through this.
        stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
}

void ChunkSource::WidenPipe() const
{
    // A pipe holds 64 KiB unless asked for more: its writer then waits for each 64 KiB to be read,
    // and both sides take the pipe's lock and wake each other for every such piece. The pipe is only
    // made wider, never narrower, and a refusal (beyond the system's limit for this user) leaves it.
    const int now = fcntl(fd_, F_GETPIPE_SZ);
    if (now >= 0 && now < kPipeBytes) {
        (void)fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    }
}

void ChunkSource::Map()
{
    // Only one mapped input at a time: the handler knows of one. A file of one chunk is read: its
    // mapping would cost as much as its scan.
    bool unclaimed = false;
    if (size_ <= chunkBytes_ || mapped_ > SIZE_MAX || !mappingClaimed.compare_exchange_strong(unclaimed, true)) {
        return;
    }
    // From the file's start: a mapping's offset must be a whole number of pages, a region's need not.
    void* const map = mmap(nullptr, static_cast<std::size_t>(mapped_), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        mappingClaimed = false;
        return;  // positioned reads instead
    }
    map_ = static_cast<std::uint8_t*>(map);
    chunksPerDrop_ = std::max<std::uint64_t>(1, kDropBytes / chunkBytes_);
    const std::uint64_t chunks = (size_ + chunkBytes_ - 1) / chunkBytes_;
    doneInGroup_ = std::make_unique<std::atomic<std::uint32_t>[]>((chunks + chunksPerDrop_ - 1) / chunksPerDrop_);
    pagesWentMissing = false;
    madvise(map_, static_cast<std::size_t>(mapped_), MADV_SEQUENTIAL);
    mappedBegin = reinterpret_cast<std::uintptr_t>(map_);
    mappedEnd = reinterpret_cast<std::uintptr_t>(map_) + static_cast<std::uintptr_t>(mapped_);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
}

ChunkSource::~ChunkSource()
{
    if (stopEvent_ >= 0) {
        close(stopEvent_);
    }
    if (map_ != nullptr) {
        sigaction(SIGBUS, &previousBusAction, nullptr);
        munmap(map_, static_cast<std::size_t>(mapped_));
        mappedBegin = 0;
        mappedEnd = 0;
        mappingClaimed = false;
    }
}

bool ChunkSource::Read(std::uint64_t index, std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t>& bytes,
                       std::size_t* before)
{
    std::size_t lead = 0;
    bool read = false;
    if (seekable_ && map_ != nullptr) {
        const std::uint64_t begin = index * chunkBytes_;
        if (begin >= size_ || index > size_) {
            return false;
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_ + overlap_, size_ - begin));
        bytes = std::span<const std::uint8_t>(map_ + start_ + begin, length);
        lead = static_cast<std::size_t>(std::min<std::uint64_t>(lead_, begin));
        read = true;
    } else {
        read = seekable_ ? ReadOfFile(index, buffer, bytes, lead) : ReadOfStream(index, buffer, bytes, lead);
    }
    if (before != nullptr) {
        *before = lead;
    }
    return read;
}

void ChunkSource::Done(std::uint64_t index)
{
    if (map_ == nullptr) {
        return;
    }
    // Pages leave a group of chunks at a time, once all of its chunks are done: each unmapping
    // interrupts every processor that runs one of our threads, and a few large ones cost far less than
    // many small ones. Whole pages of the group's own starts only: its last chunk's overlap is the
    // next group's beginning.
    const std::uint64_t group = index / chunksPerDrop_;
    const std::uint64_t first = group * chunksPerDrop_;
    const std::uint64_t chunks = (size_ + chunkBytes_ - 1) / chunkBytes_;
    const std::uint64_t inGroup = std::min<std::uint64_t>(chunksPerDrop_, chunks - first);
    if (doneInGroup_[group].fetch_add(1, std::memory_order_acq_rel) + 1 != inGroup) {
        return;
    }
    const std::uint64_t begin = WholePagesUp(start_ + first * chunkBytes_);
    const std::uint64_t end = WholePagesDown(start_ + std::min<std::uint64_t>((first + inGroup) * chunkBytes_, size_));
    if (end > begin) {
        madvise(map_ + begin, static_cast<std::size_t>(end - begin), MADV_DONTNEED);
    }
}

bool ChunkSource::ReadOfFile(std::uint64_t index, std::vector<std::uint8_t>& buffer,
                             std::span<const std::uint8_t>& bytes, std::size_t& before)
{
    const std::uint64_t begin = index * chunkBytes_;
    if (begin >= size_ || index > size_) {
        return false;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_ + overlap_, size_ - begin));
    before = static_cast<std::size_t>(std::min<std::uint64_t>(lead_, begin));
    // The buffer only grows: filling it with zeros again for each chunk, or each small file of a
    // sweep, would cost as much as the read.
    // The lead goes just before the place the chunk begins, which PlaceForRead puts where 4 KiB does.
    std::uint8_t* const lead = PlaceForRead(buffer, before, wanted);
    bytes = std::span<const std::uint8_t>(lead + before, wanted);
    int error = 0;
    if (ReadFullyAt(fd_, lead, before + wanted, start_ + begin - before, error) < before + wanted) {
        if (error == 0) {
            throw FileFailure(FileFailure::Step::Changed, {}, 0);  // the file is shorter than it was
        }
        throw FileFailure(FileFailure::Step::Read, {}, error);
    }
    return true;
}

bool ChunkSource::ReadOfStream(std::uint64_t index, std::vector<std::uint8_t>& buffer,
                               std::span<const std::uint8_t>& bytes, std::size_t& before)
{
    std::unique_lock lock(streamMutex_);
    // A stream's bytes come in order: chunk i waits for chunk i - 1 to have been read.
    // Each chunk waits on a wake-up of its own, so that a chunk read wakes only the reader of the next:
    // waking every waiting reader at each chunk costs more than the reads of small chunks.
    streamTurns_[index % kStreamTurns].wait(
        lock, [&] { return streamNext_ == index || failed_ || (ended_ && carry_.size() == carryLead_); });
    if (failed_ || streamNext_ != index) {
        return false;
    }
    // Whatever happens below, the next chunk's reader goes next (and finds the end, or a failure).
    struct Turn {
        ChunkSource& source;
        ~Turn()
        {
            ++source.streamNext_;
            if (source.failed_ || source.ended_) {
                for (std::condition_variable& turn : source.streamTurns_) {
                    turn.notify_all();  // every reader still waiting finds the end
                }
            } else {
                source.streamTurns_[source.streamNext_ % kStreamTurns].notify_all();
            }
        }
    } turn{*this};
    // An empty region reads nothing, not even the wait for a writer that has nothing to say.
    if (streamLeft_ == 0 || (!skipped_ && !SkipToRegion(buffer))) {
        ended_ = true;
    }
    if (ended_ && carry_.size() == carryLead_) {
        return false;
    }
    const std::size_t wanted = chunkBytes_ + overlap_;
    // The carried bytes (the lead, then the chunk's first bytes) go just before the place the reads
    // begin (see PlaceForRead), and the buffer is never filled with zeros again: that cost a fill of
    // each chunk, as much as its read.
    before = carryLead_;
    std::uint8_t* const lead = PlaceForRead(buffer, carry_.size(), wanted - (carry_.size() - carryLead_));
    std::copy(carry_.begin(), carry_.end(), lead);
    std::uint8_t* const at = lead + carryLead_;
    std::size_t got = carry_.size() - carryLead_;
    while (!ended_ && got < wanted) {
        if (!Readable()) {
            failed_ = true;  // stopped: no chunk after, and no failure to tell
            return false;
        }
        int error = 0;
        const std::size_t n = ReadSome(
            fd_, at + got, static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, streamLeft_)), error);
        if (error != 0) {
            failed_ = true;
            throw FileFailure(FileFailure::Step::Read, {}, error);
        }
        streamLeft_ -= n;
        ended_ = n == 0 || streamLeft_ == 0;
        got += n;
    }
    bytes = std::span<const std::uint8_t>(at, got);
    if (got == 0) {
        carry_.clear();
        carryLead_ = 0;
        return false;
    }
    // The bytes past this chunk's starts begin the next one, and the lead's worth before them go
    // with them (from earlier chunks too, when a chunk is shorter than the lead).
    const std::size_t starts = std::min(got, chunkBytes_);
    const std::size_t nextLead = std::min(lead_, carryLead_ + starts);
    carry_.assign(at + starts - nextLead, at + got);  // from the buffer, never from carry_ itself
    carryLead_ = nextLead;
    return true;
}

void ChunkSource::Stop() noexcept
{
    if (stopEvent_ >= 0) {
        const std::uint64_t one = 1;
        (void)!write(stopEvent_, &one, sizeof one);
    }
}

bool ChunkSource::Readable() const
{
    if (stopEvent_ < 0) {
        return true;
    }
    pollfd ready[2] = {{fd_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    while (poll(ready, 2, -1) < 0 && errno == EINTR) {
    }
    // A stream that ended or failed reads as ready: its read says so.
    return (ready[1].revents & POLLIN) == 0;
}

bool ChunkSource::SkipToRegion(std::vector<std::uint8_t>& buffer)
{
    skipped_ = true;
    // A device seeks; a pipe, which cannot, is read and its bytes dropped.
    // A seek is taken only where it moved as far as asked: some devices answer a seek without moving.
    const off_t here = lseek(fd_, 0, SEEK_CUR);
    if (here >= 0 && start_ <= static_cast<std::uint64_t>(INT64_MAX - here)) {
        const off_t there = lseek(fd_, static_cast<off_t>(start_), SEEK_CUR);
        if (there >= 0 && static_cast<std::uint64_t>(there - here) == start_) {
            return true;
        }
        if (there >= 0) {
            (void)lseek(fd_, here, SEEK_SET);  // back where it was, to be read and dropped instead
        }
    }
    std::uint8_t* const at = PlaceForRead(buffer, 0, chunkBytes_);
    for (std::uint64_t left = start_; left > 0;) {
        if (!Readable()) {
            failed_ = true;
            return false;
        }
        int error = 0;
        const std::size_t n =
            ReadSome(fd_, at, static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes_)), error);
        if (error != 0) {
            failed_ = true;
            throw FileFailure(FileFailure::Step::Read, {}, error);
        }
        if (n == 0) {
            return false;
        }
        left -= n;
    }
    return true;
}

void ChunkSource::CheckUnchanged() const
{
    if (!Unchanged()) {
        throw FileFailure(FileFailure::Step::Changed, {}, 0);
    }
}

bool ChunkSource::Unchanged() const
{
    if (!seekable_) {
        return true;
    }
    if (pagesWentMissing.load()) {
        return false;
    }
    struct stat after {};
    return fstat(fd_, &after) == 0 && SameFileState(before_, after);
}

}  // namespace hexpeek
