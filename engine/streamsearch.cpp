// Chunks scanned for every key on worker threads, the first key's text made there, written out in chunk order.
#include "streamsearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "datafile.h"
#include "filefailure.h"
#include "hitlineprinter.h"
#include "hitsink.h"
#include "linepieces.h"
#include "machinethreads.h"
#include "orderedpipeline.h"
#include "runsink.h"
#include "scratchfile.h"

namespace hexpeek {
namespace {

// The chunks of a file searched on one thread.
constexpr std::size_t kOneThreadChunkBytes = std::size_t{256} << 10;

// Hits of a later key whose text one helper makes at once: a few megabytes of text.
constexpr std::size_t kSliceHits = std::size_t{1} << 15;
// Slices listed at a time for the helpers.
constexpr std::size_t kSlicesAtOnce = 4096;

// The first key's hits under a limit whose text is made at once, at its chunk's turn.
constexpr std::size_t kCappedHitsAtOnce = 4096;

// Hits whose text is made at once into a piece of the pool.
constexpr std::size_t kHitsAtOnce = 64;

// The least a chunk is cut down to for a dense first key.
constexpr std::size_t kLeastChunkBytes = std::size_t{128} << 10;

// A later key's hits of one chunk, or part of them: a run in memory, or the run as stored in the
// scratch file.
struct Kept {
    std::size_t key = 0;
    std::optional<HitRun> run;
    ScratchFile::Piece stored;
};

// A run in the scratch file is a piece that begins with where the key's next piece lies (offset and
// length, 0 and 0 while there is none), so that a key's pieces, however many, cost no memory; then
// the run's base and its number of hits (8 bytes each), then the run as HitRun stores it: 4 bytes a
// hit and the bytes the key does not fix, far less than the hits' text.
constexpr std::size_t kLinkBytes = 16;
constexpr std::size_t kRunHeadBytes = kLinkBytes + 16;

ScratchFile::Piece AppendRun(ScratchFile& scratch, const HitRun& run)
{
    char head[kRunHeadBytes] = {};
    const std::uint64_t base = run.Base();
    const std::uint64_t count = run.Size();
    std::memcpy(head + kLinkBytes, &base, 8);
    std::memcpy(head + kLinkBytes + 8, &count, 8);
    return scratch.Append({{head, kRunHeadBytes}, run.StoredOffsets(), run.StoredKept()});
}

// A later key's hits waiting for its block, in order: runs in the scratch file, chained piece to
// piece, then runs in memory.
struct Waiting {
    ScratchFile::Piece head;  // length 0: none in the file
    ScratchFile::Piece tail;
    std::vector<HitRun> runs;

    // Puts `piece` (a run appended by AppendRun) after every piece before it; no run may wait.
    void Link(ScratchFile& scratch, ScratchFile::Piece piece)
    {
        if (head.length == 0) {
            head = piece;
        } else {
            char link[kLinkBytes];
            std::memcpy(link, &piece.offset, 8);
            std::memcpy(link + 8, &piece.length, 8);
            scratch.WriteAt(tail.offset, {link, kLinkBytes});
        }
        tail = piece;
    }
};

// What every chunk of a pass shares about the later keys' hits: the bytes their runs take, made or
// waiting, against the budget; and where those beyond it go.
struct Later {
    std::size_t budget = 0;
    std::atomic<std::size_t> held{0};
    // A file's keys from here on are left to a later pass: their hits are no longer kept.
    std::atomic<std::size_t> cutoff{0};
    // Where hits beyond the budget go; null once it failed for a file, whose keys from the one that
    // did not fit are then left to a later search of it instead.
    std::atomic<ScratchFile*> scratch{nullptr};
    bool seekable = false;       // the input can be read again
    std::uint64_t fileSize = 0;  // a file's size
    std::uint64_t chunkBytes = 1;
    std::uint64_t start = 0;  // where the input's first chunk begins
    // Per key: the bytes its runs took so far, all chunks together.
    std::unique_ptr<std::atomic<std::uint64_t>[]> stored;

    // Whether key `key`'s hits, the file searched up to about `reached` bytes, cost less kept in the
    // scratch file than found again by a later search of the file. Kept, they take about what they
    // took so far times the part of the file still to come, written and read back again; a later
    // search reads the file once more, for this key and every key after it. A key that hits at
    // most bytes (00 in a file of executables) is found again; a thousand that each hit now and
    // then are kept, where searching again once for each would cost the file a thousand times.
    [[nodiscard]] bool WorthKeeping(std::size_t key, std::uint64_t reached) const noexcept
    {
        if (!seekable) {
            return true;
        }
        const auto sofar = static_cast<double>(stored[key].load(std::memory_order_relaxed));
        const double expected =
            sofar * static_cast<double>(fileSize) / static_cast<double>(std::max<std::uint64_t>(reached, 1));
        return expected < static_cast<double>(fileSize);
    }

    void Lower(std::size_t key) noexcept
    {
        std::size_t now = cutoff.load();
        while (key < now && !cutoff.compare_exchange_weak(now, key)) {
        }
    }
    void Forget(const HitRun& run) noexcept { held.fetch_sub(run.MemoryUsage()); }

    // Puts `run`, hits of key `key` beyond the budget, into the scratch file and answers where it
    // lies, the file searched up to about `reached` bytes; none when there is no scratch file, or
    // when they are not worth keeping (see WorthKeeping), the key then left to a later search of
    // the file. Throws the scratch file's FileFailure for a stream, whose hits have nowhere else to go.
    std::optional<ScratchFile::Piece> Keep(std::size_t key, const HitRun& run, std::uint64_t reached)
    {
        ScratchFile* const file = WorthKeeping(key, reached) ? scratch.load() : nullptr;
        if (file != nullptr) {
            try {
                return AppendRun(*file, run);
            } catch (const FileFailure&) {
                if (!seekable) {
                    throw;
                }
                scratch.store(nullptr);  // a full /tmp: the file is searched again from this key
            }
        }
        Lower(key);
        return std::nullopt;
    }
};

// The buffer a thread reads the chunks it makes itself into (a file searched on one thread, a file
// of one chunk): kept from file to file, so that a sweep allocates it once per thread, not per file.
std::vector<std::uint8_t>& ThreadChunkBuffer()
{
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

// Takes the first key's hits in one chunk and has the printer make their text into pieces of the
// shared pool, as many hits at a time as the piece has room for.
class FirstSink final : public HitSink {
public:
    FirstSink(const HitPrinter& printer, std::size_t key, std::uint64_t base, std::uint64_t index, LinePieces& pieces,
              LinePieces::Held& held, const LinePieces::WriteOut& writeOut,
              std::span<const std::uint8_t> around) noexcept
        : printer_(printer),
          around_(around),
          key_(key),
          most_(printer.MostHitText(key)),
          pieceBytes_(pieces.PieceBytes()),
          base_(base),
          index_(index),
          pieces_(pieces),
          held_(held),
          writeOut_(writeOut)
    {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& found, std::size_t& taken) override
    {
        HitBatch batch = found;
        batch.around = around_;
        while (taken < batch.Size()) {
            if (piece_ == nullptr || piece_->size() + most_ > pieceBytes_) {
                piece_ = &pieces_.Room(index_, held_, most_, writeOut_);
            }
            // A piece once given has room for one hit at least (a discarded one is empty). A few
            // dozen hits at a time: the room is zeroed as it is made, and zeroing more than the first
            // cache level holds before writing over it would cost a pass over memory.
            const std::size_t at = piece_->size();
            const std::size_t room =
                std::clamp<std::size_t>((pieceBytes_ - std::min(at, pieceBytes_)) / most_, 1, kHitsAtOnce);
            const std::size_t to = taken + std::min(room, batch.Size() - taken);
            piece_->resize(at + (to - taken) * most_);
            const char* end = printer_.WriteHits(key_, base_, batch, taken, to, piece_->data() + at);
            piece_->resize(static_cast<std::size_t>(end - piece_->data()));
            taken = to;
        }
    }
    void End() override {}

private:
    const HitPrinter& printer_;
    std::span<const std::uint8_t> around_;
    std::size_t key_;
    std::size_t most_;
    std::size_t pieceBytes_;  // a copy: the pool's own lies beside its mutex, which other threads write
    std::uint64_t base_;
    std::uint64_t index_;
    LinePieces& pieces_;
    LinePieces::Held& held_;
    const LinePieces::WriteOut& writeOut_;
    std::string* piece_ = nullptr;
};

// Keeps a later key's hits in one chunk as a run counting from the chunk's start (made only once a
// hit comes, so that a key that matches nothing costs nothing per chunk), within the pass's budget.
class LaterSink final : public HitSink {
public:
    // `index`: the key's place in the pass's set.
    LaterSink(const FastKey& key, std::size_t index, std::uint64_t base, Later& later) noexcept
        : key_(key), index_(index), base_(base), later_(later)
    {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        if (index_ >= later_.cutoff.load(std::memory_order_relaxed)) {
            Drop();
            taken = batch.Size();  // counted, and left to a later pass
            return;
        }
        if (!sink_) {
            sink_.emplace(key_, base_);
        }
        const std::size_t before = sink_->Run().MemoryUsage();
        sink_->Matched(batch, taken);
        const std::size_t grown = sink_->Run().MemoryUsage() - before;
        later_.stored[index_].fetch_add(grown, std::memory_order_relaxed);
        if (later_.held.fetch_add(grown) + grown <= later_.budget) {
            return;
        }
        // Past the budget these hits go out of memory, as they are stored.
        if (const std::optional<ScratchFile::Piece> piece =
                later_.Keep(index_, sink_->Run(), base_ - later_.start + later_.chunkBytes)) {
            kept_.push_back({index_, std::nullopt, *piece});
        }
        Drop();
    }
    void End() override {}

    /// Hands over what was kept, in order.
    void Take(std::vector<Kept>& into)
    {
        for (Kept& kept : kept_) {
            into.push_back(std::move(kept));
        }
        if (sink_) {
            into.push_back({index_, std::move(sink_->Run()), {}});
            sink_.reset();
        }
    }

private:
    void Drop() noexcept
    {
        if (sink_) {
            later_.Forget(sink_->Run());
            sink_.reset();
        }
    }

    const FastKey& key_;
    std::size_t index_;
    std::uint64_t base_;
    Later& later_;
    std::optional<RunSink> sink_;
    std::vector<Kept> kept_;
};

// Keeps the first `most` hits of one key in one chunk, for a search with a limit on hits per key:
// the rest are counted by the scan and dropped here (taking them all keeps the other keys' scan going).
class CappedSink final : public HitSink {
public:
    CappedSink(const FastKey& key, std::size_t index, std::uint64_t base, std::int64_t most)
        : index_(index), sink_(key, base), most_(static_cast<std::size_t>(most))
    {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        const std::size_t room = most_ - std::min(most_, sink_.Run().Size());
        if (room != 0) {
            HitBatch first = batch;
            first.offsets = batch.offsets.first(std::min(batch.Size(), taken + room));
            std::size_t took = taken;
            sink_.Matched(first, took);
        }
        taken = batch.Size();
    }
    void End() override {}

    // Adds what it kept to `into`.
    void Take(std::vector<Kept>& into)
    {
        if (sink_.Run().Size() != 0) {
            into.push_back({index_, std::move(sink_.Run()), {}});
        }
    }

private:
    std::size_t index_;
    RunSink sink_;
    std::size_t most_;
};

// Takes every hit and keeps none: the hits of the keys a later pass makes text for.
class DroppingSink final : public HitSink {
public:
    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override { taken = batch.Size(); }
    void End() override {}
};

// The first key's first `most` hits in one chunk, for a search with a limit on hits per key: their
// offsets in the chunk, whose text is made at the chunk's turn for those still wanted, from the
// chunk's bytes (which stay until then), so that a chunk in flight holds 4 bytes a hit, not its text.
class CappedFirstSink final : public HitSink {
public:
    CappedFirstSink(std::int64_t most, std::vector<ByteOffset>& offsets)
        : most_(static_cast<std::size_t>(most)), offsets_(offsets)
    {
        offsets_.clear();
    }

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        const std::size_t room = most_ - std::min(most_, offsets_.size());
        const std::size_t to = std::min(batch.Size(), taken + room);
        offsets_.insert(offsets_.end(), batch.offsets.begin() + static_cast<std::ptrdiff_t>(taken),
                        batch.offsets.begin() + static_cast<std::ptrdiff_t>(to));
        taken = batch.Size();
    }
    void End() override {}

private:
    std::size_t most_;
    std::vector<ByteOffset>& offsets_;
};

// One search of the input for a set of keys (the run's keys from some key on): every chunk scanned
// for all of them, the first key's text streamed out in chunk order, the later keys' hits kept for
// their blocks, which follow once the input is done. Its state lies in members, shared by the
// workers' Scan and the caller's Write as their comments say.
class Pass {
public:
    // `firstKey`: the printer's number of the set's first key. `input`: the input's status now.
    Pass(const StreamSearch::Options& options, const KeySetScanner& keys, std::size_t firstKey, HitPrinter& printer,
         int fd, const struct stat& input);

    // Writes the blocks of the keys it completes and adds their hits to `counts`; answers how many
    // it completed (all of them, or at least the first, whose hits are never held back). `began`:
    // the file's state when the first search began, set by it.
    std::size_t Run(std::optional<struct stat>& began, std::span<std::int64_t> counts);
    /// The input's bytes whose starts were searched (fewer than the input's where the search stopped
    /// early).
    [[nodiscard]] std::uint64_t BytesRead() const noexcept { return done_; }

private:
    // A chunk as the workers leave it; its bytes' buffer stays with the slot from chunk to chunk,
    // and chunks made on this thread are read into one buffer it keeps from file to file.
    struct Chunk {
        std::vector<std::uint8_t> buffer;
        LinePieces::Held text;  // the first key's
        std::vector<Kept> later;
        // Under a limit on hits: the first key's first hits in the chunk, the chunk's bytes and
        // those about them, and where the chunk begins.
        std::vector<ByteOffset> firstHits;
        const std::uint8_t* data = nullptr;
        std::span<const std::uint8_t> around;
        std::uint64_t base = 0;
        std::vector<std::int64_t> counts;
        std::size_t bytes = 0;  // starts this chunk stands for, for the progress
    };

    // The chunk's size for this search: Options::chunkBytes, halved (down to 128 KiB) while the
    // first key's text expected in the chunks in flight would fill much of Options::lineBytes; for
    // a file searched on one thread, a cacheful.
    [[nodiscard]] std::size_t ChunkBytes(const struct stat& input, int fd) const;
    // On a worker: reads and scans chunk `index` into `chunk`.
    bool Scan(std::size_t index, Chunk& chunk);
    // On the caller's thread, in chunk order: writes the chunk's first-key text and takes its later
    // hits into the waiting lists.
    bool Write(std::size_t index, Chunk& chunk);
    // Write for a search with a limit on hits: each key's first hits up to it, the first key's text
    // made here; false once no more are wanted.
    bool WriteCapped(Chunk& chunk);
    // Takes `kept` into the waiting lists, the file written up to about `reached` bytes.
    void Wait(Kept& kept, std::uint64_t reached);
    // Key k's waiting runs go out of memory into the scratch file, after its runs already there.
    void Spill(std::size_t k, std::uint64_t reached);
    // Forgets the waiting hits of keys a later pass is for now.
    void ForgetCutOff();
    // A part of a later key's hits: hits [from, to) of a run in memory, or of one in the scratch
    // file (`count` hits from `base`, at `piece`).
    struct Slice {
        const HitRun* run = nullptr;
        ScratchFile::Piece piece;
        std::uint64_t base = 0;
        std::size_t count = 0;
        std::size_t from = 0;
        std::size_t to = 0;
    };
    // A slice's text as a helper makes it, and what it read back to make it.
    struct SliceText {
        std::string bytes;
        std::size_t end = 0;            // the text's length in `bytes`
        std::vector<std::size_t> ends;  // where each slice's text ends in it
        std::string offsets;
        std::string kept;
    };
    // Key k's hits in order, cut into slices of at most kSliceHits.
    std::vector<Slice> SlicesOf(std::size_t k);
    void MakeSlice(std::size_t k, const Slice& slice, SliceText& text) const;
    // Ends the block open and begins the next ones up to key k's (keys without a hit get theirs).
    void AdvanceTo(std::size_t k);
    // Has the helpers make the text of each group of `listed` (group g ending at groupEnds[g]) and
    // writes it in order.
    void WriteGroups(const std::vector<std::pair<std::size_t, Slice>>& listed,
                     const std::vector<std::size_t>& groupEnds);
    // The later keys' blocks, once the input is done.
    void WriteLaterBlocks(std::size_t completed);

    const StreamSearch::Options& options_;
    const KeySetScanner& keys_;
    const std::size_t firstKey_;
    HitPrinter& printer_;
    const std::size_t keyCount_;
    const unsigned threads_;
    const bool showsHits_;  // a search with text to make: no text for a counting printer
    const bool capped_;     // a limit on hits per key: every key's hits wait, none is streamed
    // The keys this pass makes text for: its first alone where each key's text needs the bytes about
    // its hits (a context), which a later key's kept hits do not hold; the file is searched again
    // for each.
    std::size_t keysHere_ = 0;
    ChunkSource source_;
    LinePieces pieces_;
    ScratchFile scratch_;
    Later later_;
    // The front chunk's worker writes its own text out; nothing of a chunk is used once the file is
    // seen to have changed.
    const LinePieces::WriteOut writeOut_;
    unsigned makers_ = 0;

    // The caller's thread's alone:
    std::vector<Waiting> waiting_;
    std::size_t dropped_;  // the waiting hits of keys from here on are forgotten
    std::vector<std::int64_t> found_;
    std::uint64_t done_ = 0;
    std::string piece_;
    std::string stored_;       // a run's head read back from the scratch file
    std::size_t inBlock_ = 0;  // the later key whose block is begun (0: none yet)
    bool checked_ = false;     // the file's state was looked at when the last chunk was written
};

Pass::Pass(const StreamSearch::Options& options, const KeySetScanner& keys, std::size_t firstKey, HitPrinter& printer,
           int fd, const struct stat& input)
    : options_(options),
      keys_(keys),
      firstKey_(firstKey),
      printer_(printer),
      keyCount_(keys.Size()),
      threads_(options.threads != 0 ? options.threads : MachineThreads()),
      showsHits_(printer.ShowsHits() && keyCount_ > 0),
      capped_(options.maxHits > 0),
      source_(fd, input, ChunkBytes(input, fd), keys.Longest() - 1 + options.contextAfter, options.mapFile,
              options.region, options.contextBefore),
      // A piece holds one hit's text at least; a counting search makes none.
      pieces_(showsHits_ ? options.lineBytes / std::max(options.pieceBytes, printer.MostHitText(firstKey)) : 0,
              std::max(options.pieceBytes, showsHits_ ? printer.MostHitText(firstKey) : 0)),
      writeOut_([this](std::string_view text) {
          source_.CheckUnchanged();
          printer_.HitText(text);
      }),
      waiting_(keyCount_),
      dropped_(keyCount_),
      found_(keyCount_, 0)
{
    later_.budget = options.laterBytes;
    later_.cutoff = keyCount_;
    keysHere_ = keyCount_;
    if (options.oneKeyAPass && showsHits_ && source_.Seekable()) {
        later_.cutoff = 1;
        keysHere_ = 1;
    }
    // Past the budget the later keys' hits go to the scratch file, stored as their runs, for a file
    // as for a stream: a file searched again for each key whose hits did not fit would cost its
    // reading times those keys.
    later_.scratch = &scratch_;
    later_.seekable = source_.Seekable();
    later_.fileSize = source_.Size();
    later_.chunkBytes = source_.ChunkBytes();
    later_.start = source_.Start();
    later_.stored = std::make_unique<std::atomic<std::uint64_t>[]>(keyCount_);
    // The workers scan chunks ahead, the caller's thread writes them in order. A file of one chunk
    // is scanned on this thread alone: in a sweep of many small files, starting threads for each
    // would cost more than the scans. So is any input searched on one thread.
    makers_ = threads_ <= 1 ? 0 : threads_;
    if (source_.Seekable() && makers_ != 0) {
        const std::uint64_t chunks = (source_.Size() + source_.ChunkBytes() - 1) / source_.ChunkBytes();
        makers_ = chunks <= 1 ? 0 : static_cast<unsigned>(std::min<std::uint64_t>(threads_, chunks));
    }
}

std::size_t Pass::ChunkBytes(const struct stat& input, int fd) const
{
    std::size_t bytes = options_.chunkBytes;
    if (showsHits_) {
        // The first key's text expected per byte of data, its positions taken as independent.
        const FastKey& first = keys_.Scanner(0).Key();
        double share = 1.0;
        for (std::size_t j = 0; j < first.Positions(); ++j) {
            share *= FastKey::EstimatedShare(first.Mask(j), first.Value(j));
        }
        const double perByte = share * static_cast<double>(printer_.MostHitText(firstKey_));
        // Every worker keeps making text while the chunks ahead wait for their turn as long as the
        // chunks in flight (two per thread) hold well under the pool between them: a dense key gets
        // small chunks, a stream's too (its pipe is widened, so that 128 KiB take a read or two),
        // each costing a few microseconds more.
        const double most = static_cast<double>(options_.lineBytes) / (8.0 * static_cast<double>(threads_));
        while (bytes / 2 >= kLeastChunkBytes && static_cast<double>(bytes) * perByte > most) {
            bytes /= 2;
        }
    }
    // A file searched on one thread (each of a sweep's) is read a cacheful at a time: its copy is
    // still in the processor's cache when it is scanned, where one of 2 MiB is not.
    if (threads_ <= 1 && ChunkSource::IsSizedFile(fd, input)) {
        bytes = std::min(bytes, kOneThreadChunkBytes);
    }
    return bytes;
}

bool Pass::Scan(std::size_t index, Chunk& chunk)
{
    try {
        std::span<const std::uint8_t> bytes;
        std::size_t before = 0;
        if (!source_.Read(index, makers_ == 0 ? ThreadChunkBuffer() : chunk.buffer, bytes, &before)) {
            return false;
        }
        const std::span<const std::uint8_t> around(bytes.data() - before, before + bytes.size());
        const std::uint64_t base = source_.Start() + index * source_.ChunkBytes();
        chunk.counts.assign(keyCount_, 0);
        chunk.later.clear();
        chunk.bytes = std::min(bytes.size(), source_.ChunkBytes());
        // A sink per key where hits become text; none at all when they are only counted.
        std::optional<FirstSink> first;
        std::vector<LaterSink> laterSinks;
        std::optional<CappedFirstSink> cappedFirst;
        DroppingSink dropped;
        std::vector<CappedSink> cappedSinks;
        std::vector<HitSink*> sinkOf;
        if (showsHits_ && capped_) {
            sinkOf.push_back(&cappedFirst.emplace(options_.maxHits, chunk.firstHits));
            chunk.data = bytes.data();
            chunk.around = around;
            chunk.base = base;
            cappedSinks.reserve(keyCount_);
            for (std::size_t k = 1; k < keysHere_; ++k) {
                sinkOf.push_back(&cappedSinks.emplace_back(keys_.Scanner(k).Key(), k, base, options_.maxHits));
            }
            sinkOf.resize(keyCount_, &dropped);  // the keys a later pass is for
        } else if (showsHits_) {
            sinkOf.push_back(&first.emplace(printer_, firstKey_, base, index, pieces_, chunk.text, writeOut_, around));
            laterSinks.reserve(keyCount_ - 1);
            for (std::size_t k = 1; k < keyCount_; ++k) {
                sinkOf.push_back(&laterSinks.emplace_back(keys_.Scanner(k).Key(), k, base, later_));
            }
        }
        // A chunk's starts end where the next chunk's begin; the bytes after are the overlap that
        // holds a match's tail.
        keys_.Scan(bytes.data(), static_cast<ByteCount>(bytes.size()), 0, static_cast<ByteOffset>(source_.ChunkBytes()),
                   sinkOf, chunk.counts);
        for (LaterSink& sink : laterSinks) {
            sink.Take(chunk.later);
        }
        for (CappedSink& sink : cappedSinks) {
            sink.Take(chunk.later);
        }
        source_.Done(index);
        return true;
    } catch (...) {
        pieces_.Stop();  // no chunk waits for a piece once the search is called off
        throw;
    }
}

void Pass::Spill(std::size_t k, std::uint64_t reached)
{
    for (HitRun& run : waiting_[k].runs) {
        const std::optional<ScratchFile::Piece> piece = later_.Keep(k, run, reached);
        if (!piece) {
            return;  // key k is left to a later search: its waiting runs are forgotten next
        }
        waiting_[k].Link(scratch_, *piece);
        later_.Forget(run);
    }
    std::vector<HitRun>().swap(waiting_[k].runs);
}

void Pass::Wait(Kept& kept, std::uint64_t reached)
{
    if (kept.key >= later_.cutoff.load()) {
        if (kept.run) {
            later_.Forget(*kept.run);
        }
    } else if (kept.run) {
        waiting_[kept.key].runs.push_back(std::move(*kept.run));
    } else {
        Spill(kept.key, reached);  // the runs before it go out first, to stay in order
        if (kept.key < later_.cutoff.load()) {
            waiting_[kept.key].Link(scratch_, kept.stored);
        }
    }
}

void Pass::ForgetCutOff()
{
    for (const std::size_t cutoff = later_.cutoff.load(); dropped_ > cutoff; --dropped_) {
        for (const HitRun& run : waiting_[dropped_ - 1].runs) {
            later_.Forget(run);
        }
        std::vector<HitRun>().swap(waiting_[dropped_ - 1].runs);
    }
}

bool Pass::WriteCapped(Chunk& chunk)
{
    checked_ = !chunk.later.empty() || !chunk.firstHits.empty();
    if (checked_) {
        source_.CheckUnchanged();
    }
    // What each key may still take, before this chunk's hits are added.
    std::vector<std::int64_t> room(keysHere_);
    bool wantMore = false;
    bool anyHit = false;
    for (std::size_t k = 0; k < keysHere_; ++k) {
        room[k] = options_.maxHits - found_[k];
        found_[k] += std::min(chunk.counts[k], room[k]);
        wantMore = wantMore || found_[k] < options_.maxHits;
        anyHit = anyHit || found_[k] > 0;
    }
    // The first key's block is open: the text of its hits still wanted is made and goes out now,
    // from the chunk's bytes, which a chunk keeps until its turn.
    const std::size_t wanted = keysHere_ == 0 ? 0 : std::min(chunk.firstHits.size(), static_cast<std::size_t>(room[0]));
    if (wanted != 0) {
        const HitBatch batch{chunk.data, std::span<const ByteOffset>(chunk.firstHits.data(), wanted),
                             keys_.Scanner(0).Key().Positions(), chunk.around};
        // A slice at a time: the room for a hit's text is its most (a context's bytes on either
        // side), and a limit of many hits a chunk would otherwise set aside that much for each.
        for (std::size_t from = 0; from < wanted; from += kCappedHitsAtOnce) {
            const std::size_t to = std::min(wanted, from + kCappedHitsAtOnce);
            piece_.resize((to - from) * printer_.MostHitText(firstKey_));
            const char* end = printer_.WriteHits(firstKey_, chunk.base, batch, from, to, piece_.data());
            printer_.HitText(std::string_view(piece_.data(), static_cast<std::size_t>(end - piece_.data())));
        }
    }
    for (Kept& kept : chunk.later) {
        HitRun& run = *kept.run;
        run.Truncate(static_cast<std::size_t>(room[kept.key]));
        if (run.Size() != 0) {
            waiting_[kept.key].runs.push_back(std::move(run));
        }
    }
    chunk.later.clear();
    done_ += chunk.bytes;
    if (options_.progress && source_.Seekable() && source_.Size() != 0) {
        options_.progress(static_cast<double>(done_) / static_cast<double>(source_.Size()));
    }
    if (wantMore && !(options_.stopAtFirstHit && anyHit)) {
        return true;
    }
    source_.Stop();  // a reader waiting for a stream's writer need wait no more
    return false;
}

bool Pass::Write(std::size_t index, Chunk& chunk)
{
    if (capped_) {
        return WriteCapped(chunk);
    }
    try {
        // Nothing of a chunk is used once the file is seen to have changed: its bytes may be zeros
        // in place of pages cut off under the reader, or a mixture of two states of the file. A
        // chunk without hits to write or keep (every chunk when counting) uses nothing yet: the
        // look after the last chunk covers it, and a look per chunk of a sweep's thousands of
        // small reads would cost a tenth of them.
        checked_ = !chunk.text.pieces.empty() || !chunk.later.empty();
        if (checked_) {
            source_.CheckUnchanged();
        }
        for (std::size_t k = 0; k < keyCount_; ++k) {
            found_[k] += chunk.counts[k];
        }
        for (const std::string* text : chunk.text.pieces) {
            printer_.HitText(*text);
        }
        pieces_.Release(chunk.text);
        const std::uint64_t reached = (index + 1) * source_.ChunkBytes();
        for (Kept& kept : chunk.later) {
            Wait(kept, reached);
        }
        chunk.later.clear();
        ForgetCutOff();
        if (later_.scratch.load() != nullptr && later_.held.load() > later_.budget) {
            for (std::size_t k = 1; k < keyCount_; ++k) {
                Spill(k, reached);
            }
        }
        done_ += chunk.bytes;
        if (options_.progress && source_.Seekable() && source_.Size() != 0) {
            options_.progress(static_cast<double>(done_) / static_cast<double>(source_.Size()));
        }
        // Last: from here on the next chunk's worker may write out (and clear the progress).
        pieces_.MoveFront(index + 1);
        return true;
    } catch (...) {
        pieces_.Stop();
        throw;
    }
}

std::vector<Pass::Slice> Pass::SlicesOf(std::size_t k)
{
    std::vector<Slice> slices;
    const auto cut = [&](Slice slice, std::size_t count) {
        for (std::size_t from = 0; from < count; from += kSliceHits) {
            slice.from = from;
            slice.to = std::min(count, from + kSliceHits);
            slices.push_back(slice);
        }
    };
    // The runs in the scratch file first, chained by the links at their heads.
    char head[kRunHeadBytes];
    for (ScratchFile::Piece at = waiting_[k].head; at.length != 0;) {
        scratch_.Read({at.offset, kRunHeadBytes}, stored_);
        std::memcpy(head, stored_.data(), kRunHeadBytes);
        Slice slice;
        slice.piece = at;
        std::memcpy(&slice.base, head + kLinkBytes, 8);
        std::uint64_t count = 0;
        std::memcpy(&count, head + kLinkBytes + 8, 8);
        slice.count = static_cast<std::size_t>(count);
        cut(slice, slice.count);
        std::memcpy(&at.offset, head, 8);
        std::memcpy(&at.length, head + 8, 8);
    }
    for (const HitRun& run : waiting_[k].runs) {
        Slice slice;
        slice.run = &run;
        cut(slice, run.Size());
    }
    return slices;
}

void Pass::MakeSlice(std::size_t k, const Slice& slice, SliceText& text) const
{
    const std::size_t key = firstKey_ + k;
    const std::size_t hits = slice.to - slice.from;
    text.bytes.resize(text.end + hits * printer_.MostHitText(key));
    char* const out = text.bytes.data() + text.end;
    if (slice.run != nullptr) {
        text.end =
            static_cast<std::size_t>(printer_.WriteRun(key, *slice.run, slice.from, slice.to, out) - text.bytes.data());
        return;
    }
    // Only this slice's hits are read back: their offsets, then the bytes kept for them.
    const FastKey& fast = keys_.Scanner(k).Key();
    HitRun run(fast.Masks(), fast.Values(), slice.base);
    const std::size_t kept = run.StoredBytes();
    const std::uint64_t offsets = slice.piece.offset + kRunHeadBytes;
    const std::uint64_t bytes = offsets + slice.count * sizeof(std::uint32_t);
    scratch_.Read({offsets + slice.from * sizeof(std::uint32_t), hits * sizeof(std::uint32_t)}, text.offsets);
    scratch_.Read({bytes + slice.from * kept, hits * kept}, text.kept);
    run.AppendStored(text.offsets, text.kept, hits);
    text.end = static_cast<std::size_t>(printer_.WriteRun(key, run, 0, hits, out) - text.bytes.data());
}

void Pass::AdvanceTo(std::size_t k)
{
    for (; inBlock_ < k; ++inBlock_) {
        if (inBlock_ != 0) {
            printer_.EndKey(firstKey_ + inBlock_, found_[inBlock_]);
        }
        printer_.BeginKey(firstKey_ + inBlock_ + 1);
    }
}

void Pass::WriteGroups(const std::vector<std::pair<std::size_t, Slice>>& listed,
                       const std::vector<std::size_t>& groupEnds)
{
    const unsigned makers = groupEnds.size() < 2 ? 0 : threads_;
    (void)OrderedPipeline<SliceText>(
        groupEnds.size(), makers, std::size_t{makers} + 1,
        [&](std::size_t g, SliceText& text) {
            text.end = 0;
            text.ends.clear();
            for (std::size_t i = g == 0 ? 0 : groupEnds[g - 1]; i < groupEnds[g]; ++i) {
                MakeSlice(listed[i].first, listed[i].second, text);
                text.ends.push_back(text.end);
            }
            return true;
        },
        [&](std::size_t g, SliceText& text) {
            std::size_t from = 0;
            for (std::size_t i = g == 0 ? 0 : groupEnds[g - 1], j = 0; i < groupEnds[g]; ++i, ++j) {
                AdvanceTo(listed[i].first);
                printer_.HitText(std::string_view(text.bytes).substr(from, text.ends[j] - from));
                from = text.ends[j];
            }
            return true;
        });
}

void Pass::WriteLaterBlocks(std::size_t completed)
{
    // The keys' text is made on the helpers and written in order: a thousand keys that hit often
    // would otherwise have their text made on this thread alone. A helper takes a group of slices,
    // whole keys or parts of one, of about kSliceHits hits, so that a hand-over between threads
    // comes once for many hits; the groups of a few thousand slices are listed at a time, so that a
    // file of millions of chunks lists a bounded number.
    std::vector<std::pair<std::size_t, Slice>> listed;  // (key, slice), in order
    std::vector<std::size_t> groupEnds;                 // each group's end in `listed`
    std::size_t groupHits = 0;
    std::size_t freedFrom = 1;  // keys before this have given their runs' memory back
    for (std::size_t k = 1; k < completed; ++k) {
        for (const Slice& slice : SlicesOf(k)) {
            listed.emplace_back(k, slice);
            groupHits += slice.to - slice.from;
            if (groupHits >= kSliceHits) {
                groupEnds.push_back(listed.size());
                groupHits = 0;
            }
        }
        if (listed.size() < kSlicesAtOnce && k + 1 < completed) {
            continue;
        }
        if (groupEnds.empty() || groupEnds.back() != listed.size()) {
            groupEnds.push_back(listed.size());
            groupHits = 0;
        }
        WriteGroups(listed, groupEnds);
        listed.clear();
        groupEnds.clear();
        for (; freedFrom <= k; ++freedFrom) {
            std::vector<HitRun>().swap(waiting_[freedFrom].runs);  // their memory back once their text is out
        }
    }
    if (completed > 1) {
        AdvanceTo(completed - 1);
        printer_.EndKey(firstKey_ + completed - 1, found_[completed - 1]);
    }
}

std::size_t Pass::Run(std::optional<struct stat>& began, std::span<std::int64_t> counts)
{
    if (began && !SameFileState(*began, source_.State())) {
        throw FileFailure(FileFailure::Step::Changed, {}, 0);
    }
    began = source_.State();
    if (showsHits_) {
        printer_.BeginKey(firstKey_);
    }
    // Enough chunks in flight to keep every worker busy while the output is written.
    (void)OrderedPipeline<Chunk>(
        SIZE_MAX, makers_, 2 * static_cast<std::size_t>(threads_),
        [this](std::size_t index, Chunk& chunk) { return Scan(index, chunk); },
        [this](std::size_t index, Chunk& chunk) { return Write(index, chunk); });
    // A look at the last chunk comes after every read (each chunk is read before it is written): one
    // is owed when the last chunk had none, or there was no chunk.
    if (!checked_) {
        source_.CheckUnchanged();
    }
    // The first key's block is done; each later key's that was kept follows, made from its hits.
    const std::size_t completed = !showsHits_ ? keyCount_ : capped_ ? keysHere_ : later_.cutoff.load();
    for (std::size_t k = 0; k < completed; ++k) {
        counts[k] += found_[k];
    }
    if (showsHits_) {
        printer_.EndKey(firstKey_, found_[0]);
        WriteLaterBlocks(completed);
    }
    return completed;
}

}  // namespace

StreamSearch::Result StreamSearch::Run(int fd, HitPrinter& printer, const struct stat* status)
{
    Result outcome;
    outcome.counts.assign(keys_.Size(), 0);
    std::optional<KeySetScanner> rest;  // the keys a later search is for
    std::optional<struct stat> began;
    std::size_t from = 0;
    bool oneByOne = false;  // each pass scans its one key alone (a file searched once per key)
    do {
        // A later search looks at the file again: it must be the file the first one found.
        const struct stat input = from == 0 && status != nullptr ? *status : ChunkSource::StatusOf(fd);
        if (from == 0 && options_.oneKeyAPass && keys_.Size() > 1 && ChunkSource::IsSizedFile(fd, input)) {
            oneByOne = true;
            rest.emplace(keys_.Tail(0, 1));
        }
        Pass pass(options_, from == 0 && !oneByOne ? keys_ : *rest, from, printer, fd, input);
        const std::size_t completed = pass.Run(began, std::span(outcome.counts).subspan(from));
        // A later pass reads the same bytes again, or more of them where the first stopped early.
        outcome.bytes = std::max(outcome.bytes, pass.BytesRead());
        from += completed;
        if (from < keys_.Size()) {
            rest.emplace(keys_.Tail(from, oneByOne ? 1 : SIZE_MAX));
        }
    } while (from < keys_.Size());
    printer.EndFile(outcome.counts, outcome.bytes);
    return outcome;
}

}  // namespace hexpeek
