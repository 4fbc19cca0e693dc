// Chunks scanned for every key on worker threads, the first key's lines made there, the log written in chunk order.
#include "streamsearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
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

// Text of a later key's lines made at once, when its block is written or its hits go to the
// scratch file: whole lines, at least one.
constexpr std::size_t kLineTextBytes = std::size_t{256} << 10;

// The chunks of a file searched on one thread.
constexpr std::size_t kOneThreadChunkBytes = std::size_t{256} << 10;

// The least a chunk is cut down to for a dense first key.
constexpr std::size_t kLeastChunkBytes = std::size_t{128} << 10;

// Makes the lines of `run` in pieces of whole lines, handing each to `take`.
template <class Take>
void MakeLines(const HitRun& run, std::string& piece, Take&& take)
{
    const std::size_t most = MaxHitLineLength(run.KeyLength()) + 2;
    const std::size_t perPiece = std::max<std::size_t>(1, kLineTextBytes / most);
    for (std::size_t from = 0; from < run.Size(); from += perPiece) {
        const std::size_t to = std::min(run.Size(), from + perPiece);
        piece.resize((to - from) * most);
        const char* end = run.WriteLines(from, to, piece.data());
        take(std::string_view(piece.data(), static_cast<std::size_t>(end - piece.data())));
    }
}

// A later key's hits of one chunk, or part of them: a run in memory, or its lines in the scratch file.
struct Kept {
    std::size_t key = 0;
    std::optional<HitRun> run;
    ScratchFile::Piece lines;
};

// A piece of lines in the scratch file begins with where the key's next piece lies (offset and
// length, 0 and 0 while there is none), so that a key's pieces, however many, cost no memory.
constexpr std::size_t kLinkBytes = 16;

ScratchFile::Piece AppendLines(ScratchFile& scratch, std::string_view text)
{
    static constexpr char kNoLink[kLinkBytes] = {};
    return scratch.Append({kNoLink, kLinkBytes}, text);
}

// A later key's hits waiting for its block, in order: lines in the scratch file, chained piece to
// piece, then runs in memory.
struct Waiting {
    ScratchFile::Piece head;  // length 0: none in the file
    ScratchFile::Piece tail;
    std::vector<HitRun> runs;

    // Puts `piece` (lines appended by AppendLines) after every piece before it; no run may wait.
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
    ScratchFile* scratch = nullptr;  // a stream's: hits beyond the budget go there as lines

    void Lower(std::size_t key) noexcept
    {
        std::size_t now = cutoff.load();
        while (key < now && !cutoff.compare_exchange_weak(now, key)) {
        }
    }
    void Forget(const HitRun& run) noexcept { held.fetch_sub(run.MemoryUsage()); }
};

// The buffer a thread reads the chunks it makes itself into (a file searched on one thread, a file
// of one chunk): kept from file to file, so that a sweep allocates it once per thread, not per file.
std::vector<std::uint8_t>& ThreadChunkBuffer()
{
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

// Takes the first key's hits in one chunk and makes their lines into pieces of the shared pool.
class FirstSink final : public HitSink {
public:
    FirstSink(const FastKey& key, std::uint64_t base, std::uint64_t index, LinePieces& pieces, LinePieces::Held& held,
              const LinePieces::WriteOut& writeOut) noexcept
        : most_(MaxHitLineLength(key.Positions()) + 2),
          pieceBytes_(pieces.PieceBytes()),
          base_(base),
          index_(index),
          pieces_(pieces),
          held_(held),
          writeOut_(writeOut)
    {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        for (; taken < batch.Size(); ++taken) {
            if (piece_ == nullptr || piece_->size() + most_ > pieceBytes_) {
                piece_ = &pieces_.Room(index_, held_, most_, writeOut_);
            }
            AppendHitLine(*piece_, base_ + static_cast<std::uint64_t>(batch.offsets[taken]), batch.Bytes(taken),
                          batch.length);
        }
    }
    void End() override {}

private:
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
        if (later_.held.fetch_add(grown) + grown <= later_.budget) {
            return;
        }
        if (later_.scratch == nullptr) {
            later_.Lower(index_);
            Drop();
        } else {
            // A stream cannot be read again: these hits go out of memory as their lines.
            MakeLines(sink_->Run(), piece_, [&](std::string_view text) {
                kept_.push_back({index_, std::nullopt, AppendLines(*later_.scratch, text)});
            });
            Drop();
        }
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
    std::string piece_;
};

// Takes hits and keeps nothing: counting only.
class CountSink final : public HitSink {
public:
    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override { taken = batch.Size(); }
    void End() override {}
};

}  // namespace

StreamSearch::StreamSearch(const KeySetScanner& keys, std::string label, Options options)
    : keys_(keys), label_(std::move(label)), options_(std::move(options))
{}

StreamSearch::Result StreamSearch::Run(int fd, HitTextLog& log, const struct stat* status)
{
    Result outcome;
    outcome.counts.assign(keys_.Size(), 0);
    std::optional<KeySetScanner> rest;  // the keys a later search is for
    std::optional<struct stat> began;
    std::size_t from = 0;
    do {
        // A later search looks at the file again: it must be the file the first one found.
        from += Pass(fd, from == 0 ? keys_ : *rest, log, began, from == 0 ? status : nullptr,
                     std::span(outcome.counts).subspan(from));
        if (from < keys_.Size()) {
            rest.emplace(keys_.Tail(from));
        }
    } while (from < keys_.Size());
    return outcome;
}

std::size_t StreamSearch::ChunkBytesFor(const FastKey& first, unsigned threads) const
{
    // The first key's lines expected per byte of data, its positions taken as independent.
    double share = 1.0;
    for (std::size_t j = 0; j < first.Positions(); ++j) {
        share *= FastKey::EstimatedShare(first.Mask(j), first.Value(j));
    }
    const double perByte = share * static_cast<double>(HitLineLength(0xFFFFFFFF, first.Positions()) + 2);
    // Every worker keeps making lines while the ones ahead wait for their turn as long as the chunks
    // in flight (two per thread) hold well under the pool between them: a dense key gets small
    // chunks, each costing a few microseconds more.
    const double most = static_cast<double>(options_.lineBytes) / (8.0 * static_cast<double>(threads));
    std::size_t bytes = options_.chunkBytes;
    while (bytes / 2 >= kLeastChunkBytes && static_cast<double>(bytes) * perByte > most) {
        bytes /= 2;
    }
    return bytes;
}

std::size_t StreamSearch::Pass(int fd, const KeySetScanner& keys, HitTextLog& log, std::optional<struct stat>& began,
                               const struct stat* status, std::span<std::int64_t> counts)
{
    const std::size_t keyCount = keys.Size();
    const unsigned threads = options_.threads != 0 ? options_.threads : MachineThreads();
    const bool lines = !options_.countOnly && keyCount > 0;
    // A dense first key gets smaller chunks, a file's or a stream's (whose pipe is widened, so that
    // a chunk of 128 KiB takes a read or two). A file searched on one thread (each of a sweep's) is
    // read a cacheful at a time: its copy is still in the processor's cache when it is scanned, where
    // one of 2 MiB is not.
    const struct stat input = status != nullptr ? *status : ChunkSource::StatusOf(fd);
    const bool file = ChunkSource::IsSizedFile(fd, input);
    std::size_t chunkBytes = lines ? ChunkBytesFor(keys.Scanner(0).Key(), threads) : options_.chunkBytes;
    if (file && threads <= 1) {
        chunkBytes = std::min(chunkBytes, kOneThreadChunkBytes);
    }
    ChunkSource source(fd, input, chunkBytes, keys.Longest() - 1, options_.mapFile);
    if (began && !SameFileState(*began, source.State())) {
        throw FileFailure(FileFailure::Step::Changed, {}, 0);
    }
    began = source.State();
    if (lines) {
        HitLinePrinter::AddHeader(log, label_, keys.Accepted(0));
    }

    const std::size_t pieceBytes =
        std::max(options_.pieceBytes, MaxHitLineLength(keys.Longest()) + 2);     // a line fits a piece
    LinePieces pieces(lines ? options_.lineBytes / pieceBytes : 0, pieceBytes);  // counting makes no lines
    ScratchFile scratch;
    Later later;
    later.budget = options_.laterBytes;
    later.cutoff = keyCount;
    later.scratch = source.Seekable() ? nullptr : &scratch;
    // The front chunk's worker writes its own lines out; nothing of a chunk is used once the file is
    // seen to have changed.
    const LinePieces::WriteOut writeOut = [&](std::string_view text) {
        source.CheckUnchanged();
        log.AddText(text);
    };

    // The workers scan chunks ahead, the caller's thread writes them in order; enough chunks in flight
    // to keep every worker busy while the log is written.
    // A file of one chunk is scanned on this thread alone: in a sweep of many small files, starting
    // threads for each would cost more than the scans. So is any input searched on one thread.
    unsigned makers = threads <= 1 ? 0 : threads;
    if (source.Seekable() && makers != 0) {
        const std::uint64_t chunks = (source.Size() + source.ChunkBytes() - 1) / source.ChunkBytes();
        makers = chunks <= 1 ? 0 : static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
    }
    // A chunk as the workers leave it; its bytes' buffer stays with the slot from chunk to chunk, and
    // chunks made on this thread are read into one buffer it keeps from file to file.
    struct Chunk {
        std::vector<std::uint8_t> buffer;
        LinePieces::Held lines;  // the first key's
        std::vector<Kept> later;
        std::vector<std::int64_t> counts;
        std::size_t bytes = 0;  // starts this chunk stands for, for the progress
    };
    const auto scan = [&](std::size_t index, Chunk& chunk) {
        try {
            std::span<const std::uint8_t> bytes;
            if (!source.Read(index, makers == 0 ? ThreadChunkBuffer() : chunk.buffer, bytes)) {
                return false;
            }
            const std::uint64_t base = index * source.ChunkBytes();
            chunk.counts.assign(keyCount, 0);
            chunk.later.clear();
            chunk.bytes = std::min(bytes.size(), source.ChunkBytes());
            CountSink counter;
            std::optional<FirstSink> first;
            std::vector<LaterSink> laterSinks;
            std::vector<HitSink*> sinkOf(keyCount, &counter);
            if (lines) {
                sinkOf[0] = &first.emplace(keys.Scanner(0).Key(), base, index, pieces, chunk.lines, writeOut);
                laterSinks.reserve(keyCount - 1);
                for (std::size_t k = 1; k < keyCount; ++k) {
                    sinkOf[k] = &laterSinks.emplace_back(keys.Scanner(k).Key(), k, base, later);
                }
            }
            // A chunk's starts end where the next chunk's begin; the bytes after are the overlap that
            // holds a match's tail.
            keys.Scan(bytes.data(), static_cast<ByteCount>(bytes.size()), 0,
                      static_cast<ByteOffset>(source.ChunkBytes()), sinkOf, chunk.counts);
            for (LaterSink& sink : laterSinks) {
                sink.Take(chunk.later);
            }
            source.Done(index);
            return true;
        } catch (...) {
            pieces.Stop();  // no chunk waits for a piece once the search is called off
            throw;
        }
    };

    std::vector<Waiting> waiting(keyCount);
    std::size_t dropped = keyCount;  // the waiting hits of keys from here on are forgotten
    std::vector<std::int64_t> found(keyCount, 0);
    std::uint64_t done = 0;
    std::string piece;
    // A stream's waiting runs of key k go out of memory, as their lines, after its lines already out.
    const auto spill = [&](std::size_t k) {
        for (HitRun& run : waiting[k].runs) {
            MakeLines(run, piece, [&](std::string_view text) { waiting[k].Link(scratch, AppendLines(scratch, text)); });
            later.Forget(run);
        }
        std::vector<HitRun>().swap(waiting[k].runs);
    };
    bool checked = false;  // the file's state was looked at when the last chunk was written
    const auto write = [&](std::size_t index, Chunk& chunk) {
        try {
            // Nothing of a chunk is used once the file is seen to have changed: its bytes may be zeros
            // in place of pages cut off under the reader, or a mixture of two states of the file. A
            // chunk without hits to write or keep (every chunk when counting) uses nothing yet: the
            // look after the last chunk covers it, and a look per chunk of a sweep's thousands of
            // small reads would cost a tenth of them.
            checked = !chunk.lines.pieces.empty() || !chunk.later.empty();
            if (checked) {
                source.CheckUnchanged();
            }
            for (std::size_t k = 0; k < keyCount; ++k) {
                found[k] += chunk.counts[k];
            }
            for (const std::string* text : chunk.lines.pieces) {
                log.AddText(*text);
            }
            pieces.Release(chunk.lines);
            for (Kept& kept : chunk.later) {
                if (kept.key >= later.cutoff.load()) {
                    if (kept.run) {
                        later.Forget(*kept.run);
                    }
                } else if (kept.run) {
                    waiting[kept.key].runs.push_back(std::move(*kept.run));
                } else {
                    spill(kept.key);  // the runs before it go out first, to stay in order
                    waiting[kept.key].Link(scratch, kept.lines);
                }
            }
            chunk.later.clear();
            for (const std::size_t cutoff = later.cutoff.load(); dropped > cutoff; --dropped) {
                for (const HitRun& run : waiting[dropped - 1].runs) {
                    later.Forget(run);
                }
                std::vector<HitRun>().swap(waiting[dropped - 1].runs);
            }
            if (later.scratch != nullptr && later.held.load() > later.budget) {
                for (std::size_t k = 1; k < keyCount; ++k) {
                    spill(k);
                }
            }
            done += chunk.bytes;
            if (options_.progress && source.Seekable() && source.Size() != 0) {
                options_.progress(static_cast<double>(done) / static_cast<double>(source.Size()));
            }
            // Last: from here on the next chunk's worker may write to the log (and clear the progress).
            pieces.MoveFront(index + 1);
            return true;
        } catch (...) {
            pieces.Stop();
            throw;
        }
    };
    (void)OrderedPipeline<Chunk>(SIZE_MAX, makers, 2 * static_cast<std::size_t>(threads), scan, write);
    // A look at the last chunk comes after every read (each chunk is read before it is written): one
    // is owed when the last chunk had none, or there was no chunk.
    if (!checked) {
        source.CheckUnchanged();
    }

    // The first key's block is done; each later key's that was kept follows, made from its hits.
    const std::size_t completed = lines ? later.cutoff.load() : keyCount;
    for (std::size_t k = 0; k < completed; ++k) {
        counts[k] += found[k];
    }
    if (!lines) {
        return completed;
    }
    log.Add(HitLinePrinter::kEnd);
    for (std::size_t k = 1; k < completed; ++k) {
        HitLinePrinter::AddHeader(log, label_, keys.Accepted(k));
        for (ScratchFile::Piece at = waiting[k].head; at.length != 0;) {
            scratch.Read(at, piece);
            std::memcpy(&at.offset, piece.data(), 8);
            std::memcpy(&at.length, piece.data() + 8, 8);
            log.AddText(std::string_view(piece).substr(kLinkBytes));
        }
        for (HitRun& run : waiting[k].runs) {
            MakeLines(run, piece, [&](std::string_view text) { log.AddText(text); });
            HitRun written(std::move(run));  // its memory given back as soon as its lines are out
        }
        log.Add(HitLinePrinter::kEnd);
    }
    return completed;
}

}  // namespace hexpeek
