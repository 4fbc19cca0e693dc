// Chunks scanned for every key on worker threads, the first key's lines made there, the log written in chunk order.
#include "streamsearch.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>

#include "fastscanner.h"
#include "hitlineprinter.h"
#include "hitsink.h"
#include "orderedpipeline.h"
#include "scandriver.h"

namespace hexpeek::cli {
namespace {

constexpr unsigned kMaxThreads = 8;
// Text handed to the log at once when a later key's lines are made.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The hits of one later key in one chunk, waiting for their key's block: offsets from the chunk's
// start, and the matched bytes.
struct KeyHits {
    std::uint64_t base = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint8_t> bytes;
};

struct ChunkResult {
    std::string firstText;  // the first key's lines, CR LF after each
    std::vector<KeyHits> later;
    std::vector<std::int64_t> counts;
    std::size_t bytes = 0;  // starts this chunk stands for, for the progress
};

// Appends the hit line of a match at `offset` with its CR LF.
void AppendHitLine(std::string& text, std::uint64_t offset, const std::uint8_t* bytes, std::size_t length)
{
    const std::size_t at = text.size();
    text.resize(at + MaxHitLineLength(length) + 2);
    char* end = WriteWideHitLine(offset, bytes, length, text.data() + at);
    end[0] = '\r';
    end[1] = '\n';
    text.resize(static_cast<std::size_t>(end + 2 - text.data()));
}

// Takes one key's hits in one chunk: makes the first key's lines, or keeps a later key's hits, or,
// counting only, neither.
class ChunkSink final : public HitSink {
public:
    ChunkSink(std::uint64_t base, std::string* text, KeyHits* kept) noexcept : base_(base), text_(text), kept_(kept) {}

    void Begin(std::string_view, std::string_view) override {}
    void Matched(const HitBatch& batch, std::size_t& taken) override
    {
        for (; taken < batch.Size(); ++taken) {
            if (text_ != nullptr) {
                AppendHitLine(*text_, base_ + static_cast<std::uint64_t>(batch.offsets[taken]), batch.Bytes(taken),
                              batch.length);
            } else if (kept_ != nullptr) {
                kept_->offsets.push_back(static_cast<std::uint32_t>(batch.offsets[taken]));
                kept_->bytes.insert(kept_->bytes.end(), batch.Bytes(taken), batch.Bytes(taken) + batch.length);
            }
        }
    }
    void End() override {}

private:
    std::uint64_t base_;
    std::string* text_;
    KeyHits* kept_;
};

}  // namespace

StreamSearch::StreamSearch(std::vector<CompiledKey> keys, std::string label, Options options)
    : keys_(std::move(keys)), label_(std::move(label)), options_(std::move(options))
{}

StreamSearch::Result StreamSearch::Run(int fd, StreamLog& log)
{
    const std::size_t keyCount = keys_.size();
    std::vector<FastScanner> scanners;
    std::size_t longest = 1;
    for (const CompiledKey& key : keys_) {
        scanners.emplace_back(key);
        longest = std::max(longest, key.table.Positions());
    }
    ChunkSource source(fd, options_.chunkBytes, longest - 1);
    const unsigned threads =
        options_.threads != 0 ? options_.threads : std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);

    Result outcome;
    outcome.counts.assign(keyCount, 0);
    if (!options_.countOnly && keyCount > 0) {
        (void)HitLinePrinter::AddHeader(log, label_, keys_.front().accepted);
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
        const std::uint64_t base = index * source.ChunkBytes();
        const auto size = static_cast<ByteCount>(bytes.size());
        result.counts.assign(keyCount, 0);
        result.later.assign(keyCount > 0 ? keyCount - 1 : 0, KeyHits{});
        result.bytes = std::min(bytes.size(), source.ChunkBytes());
        for (std::size_t k = 0; k < keyCount; ++k) {
            const FastScanner& scanner = scanners[k];
            const ByteOffset limit =
                std::min<ByteOffset>(static_cast<ByteOffset>(source.ChunkBytes()), scanner.StartsEnd(size));
            std::string* text = k == 0 && !options_.countOnly ? &result.firstText : nullptr;
            KeyHits* kept = k > 0 && !options_.countOnly ? &result.later[k - 1] : nullptr;
            if (kept != nullptr) {
                kept->base = base;
            }
            ChunkSink sink(base, text, kept);
            result.counts[k] = ScanRange(scanner, bytes.data(), size, 0, limit, sink).hits;
        }
        source.Done(index);
        return true;
    };

    std::vector<std::vector<KeyHits>> waiting(keyCount > 0 ? keyCount - 1 : 0);
    std::uint64_t done = 0;
    const auto write = [&](std::size_t, Chunk& chunk) {
        ChunkResult& result = chunk.result;
        for (std::size_t k = 0; k < keyCount; ++k) {
            outcome.counts[k] += result.counts[k];
        }
        if (!options_.countOnly) {
            if (!log.AddText(result.firstText)) {
                outcome.written = false;
                return false;
            }
            for (std::size_t k = 0; k + 1 < keyCount; ++k) {
                waiting[k].push_back(std::move(result.later[k]));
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
    (void)OrderedPipeline<Chunk>(SIZE_MAX, threads, 2 * static_cast<std::size_t>(threads), scan, write);
    if (outcome.written && !source.Unchanged()) {
        throw InputChanged();
    }
    if (!outcome.written || options_.countOnly || keyCount == 0) {
        return outcome;
    }

    // The first key's block is done; each later key's follows, made from the hits that waited.
    outcome.written = log.Add(HitLinePrinter::kEnd);
    std::string piece;
    for (std::size_t k = 1; k < keyCount && outcome.written; ++k) {
        outcome.written = HitLinePrinter::AddHeader(log, label_, keys_[k].accepted);
        const std::size_t length = scanners[k].Key().Positions();
        for (KeyHits& hits : waiting[k - 1]) {
            for (std::size_t i = 0; i < hits.offsets.size() && outcome.written; ++i) {
                AppendHitLine(piece, hits.base + hits.offsets[i], hits.bytes.data() + i * length, length);
                if (piece.size() >= kPieceBytes) {
                    outcome.written = log.AddText(piece);
                    piece.clear();
                }
            }
            std::vector<std::uint32_t>().swap(hits.offsets);  // given back as soon as written
            std::vector<std::uint8_t>().swap(hits.bytes);
        }
        if (outcome.written && !piece.empty()) {
            outcome.written = log.AddText(piece);
            piece.clear();
        }
        outcome.written = outcome.written && log.Add(HitLinePrinter::kEnd);
    }
    return outcome;
}

}  // namespace hexpeek::cli
