// Chunks scanned for every key on worker threads, the first key's lines made there, the log written in chunk order.
#include "streamsearch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "hitlineprinter.h"
#include "hitsink.h"
#include "machinethreads.h"
#include "orderedpipeline.h"
#include "runsink.h"

namespace hexpeek::cli {
namespace {

// Lines of a later key made at once when its block is written.
constexpr std::size_t kLinesPerPiece = 16384;

// Takes one key's hits in one chunk: makes the first key's lines, or keeps a later key's hits as a
// run counting from the chunk's start (made only once a hit comes, so that a key that matches
// nothing costs nothing per chunk), or, counting only, neither.
class ChunkSink final : public HitSink {
public:
    enum class Keep {
        Lines,
        Run,
        Nothing
    };
    ChunkSink(Keep keep, const FastKey& key, std::uint64_t base, std::string& text) noexcept
        : keep_(keep), key_(key), base_(base), text_(text)
    {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        if (keep_ == Keep::Run) {
            if (!runSink_) {
                runSink_.emplace(key_, base_);
            }
            runSink_->Matched(batch, taken);
            return;
        }
        for (; taken < batch.Size(); ++taken) {
            if (keep_ == Keep::Lines) {
                AppendHitLine(text_, base_ + static_cast<std::uint64_t>(batch.offsets[taken]), batch.Bytes(taken),
                              batch.length);
            }
        }
    }
    void End() override {}

    /// The hits kept, or nothing when none came.
    [[nodiscard]] std::optional<HitRun> TakeRun()
    {
        if (!runSink_) {
            return std::nullopt;
        }
        return std::move(runSink_->Run());
    }

private:
    Keep keep_;
    const FastKey& key_;
    std::uint64_t base_;
    std::string& text_;
    std::optional<RunSink> runSink_;
};

// What the workers leave of one chunk.
struct ChunkResult {
    std::string firstText;                              // the first key's lines, CR LF after each
    std::vector<std::pair<std::size_t, HitRun>> later;  // a later key's index and its hits, where it has any
    std::vector<std::int64_t> counts;
    std::size_t bytes = 0;  // starts this chunk stands for, for the progress
};

}  // namespace

StreamSearch::StreamSearch(const KeySetScanner& keys, std::string label, Options options)
    : keys_(keys), label_(std::move(label)), options_(std::move(options))
{}

StreamSearch::Result StreamSearch::Run(int fd, HitTextLog& log)
{
    const std::size_t keyCount = keys_.Size();
    ChunkSource source(fd, options_.chunkBytes, keys_.Longest() - 1);
    const unsigned threads = options_.threads != 0 ? options_.threads : MachineThreads();

    Result outcome;
    outcome.counts.assign(keyCount, 0);
    if (!options_.countOnly && keyCount > 0) {
        HitLinePrinter::AddHeader(log, label_, keys_.Accepted(0));
    }

    // A chunk as the workers leave it: its bytes' buffer and the first key's text stay with the slot
    // from chunk to chunk, since a dense key's lines are many megabytes a chunk and fresh memory for
    // each would cost a page fault per 4 KiB.
    struct Chunk {
        std::vector<std::uint8_t> buffer;
        ChunkResult result;
    };
    const auto scan = [&](std::size_t index, Chunk& chunk) {
        std::span<const std::uint8_t> bytes;
        if (!source.Read(index, chunk.buffer, bytes)) {
            return false;
        }
        ChunkResult& result = chunk.result;
        result.firstText.clear();
        result.later.clear();
        const std::uint64_t base = index * source.ChunkBytes();
        const auto size = static_cast<ByteCount>(bytes.size());
        result.counts.assign(keyCount, 0);
        result.bytes = std::min(bytes.size(), source.ChunkBytes());
        std::vector<ChunkSink> sinks;
        std::vector<HitSink*> sinkOf(keyCount);
        sinks.reserve(keyCount);
        for (std::size_t k = 0; k < keyCount; ++k) {
            const ChunkSink::Keep keep = options_.countOnly ? ChunkSink::Keep::Nothing
                                         : k == 0           ? ChunkSink::Keep::Lines
                                                            : ChunkSink::Keep::Run;
            sinkOf[k] = &sinks.emplace_back(keep, keys_.Scanner(k).Key(), base, result.firstText);
        }
        // A chunk's starts end where the next chunk's begin; the bytes after are the overlap that
        // holds a match's tail.
        keys_.Scan(bytes.data(), size, 0, static_cast<ByteOffset>(source.ChunkBytes()), sinkOf, result.counts);
        for (std::size_t k = 1; k < keyCount; ++k) {
            if (std::optional<HitRun> run = sinks[k].TakeRun()) {
                result.later.emplace_back(k, std::move(*run));
            }
        }
        source.Done(index);
        return true;
    };

    std::vector<std::vector<HitRun>> waiting(keyCount);
    std::uint64_t done = 0;
    const auto write = [&](std::size_t, Chunk& chunk) {
        // Nothing of a chunk is used once the file is seen to have changed: its bytes may be zeros
        // in place of pages cut off under the reader, or a mixture of two states of the file.
        source.CheckUnchanged();
        ChunkResult& result = chunk.result;
        for (std::size_t k = 0; k < keyCount; ++k) {
            outcome.counts[k] += result.counts[k];
        }
        if (!options_.countOnly) {
            log.AddText(result.firstText);
            for (auto& [k, run] : result.later) {
                waiting[k].push_back(std::move(run));
            }
        }
        done += result.bytes;
        if (options_.progress && source.Seekable() && source.Size() != 0) {
            options_.progress(static_cast<double>(done) / static_cast<double>(source.Size()));
        }
        return true;
    };
    // The workers scan chunks ahead, the caller's thread writes them in order; enough chunks in flight
    // to keep every worker busy while the log is written.
    // A file of one chunk is scanned on this thread alone: in a sweep of many small files, starting
    // threads for each would cost more than the scans.
    unsigned makers = threads;
    if (source.Seekable()) {
        const std::uint64_t chunks = (source.Size() + source.ChunkBytes() - 1) / source.ChunkBytes();
        makers = chunks <= 1 ? 0 : static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
    }
    (void)OrderedPipeline<Chunk>(SIZE_MAX, makers, 2 * static_cast<std::size_t>(threads), scan, write);
    source.CheckUnchanged();
    if (options_.countOnly || keyCount == 0) {
        return outcome;
    }

    // The first key's block is done; each later key's follows, made from the hits that waited.
    log.Add(HitLinePrinter::kEnd);
    std::string piece;
    for (std::size_t k = 1; k < keyCount; ++k) {
        HitLinePrinter::AddHeader(log, label_, keys_.Accepted(k));
        const std::size_t most = MaxHitLineLength(keys_.Scanner(k).Key().Positions()) + 2;
        for (HitRun& run : waiting[k]) {
            for (std::size_t from = 0; from < run.Size(); from += kLinesPerPiece) {
                const std::size_t to = std::min(run.Size(), from + kLinesPerPiece);
                piece.resize((to - from) * most);
                const char* end = run.WriteLines(from, to, piece.data());
                log.AddText({piece.data(), static_cast<std::size_t>(end - piece.data())});
            }
            HitRun written(std::move(run));  // its memory given back as soon as its lines are out
        }
        log.Add(HitLinePrinter::kEnd);
    }
    return outcome;
}

}  // namespace hexpeek::cli
