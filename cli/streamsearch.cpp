// Chunks scanned for every key on worker threads, the first key's lines made there, the log written in chunk order.
#include "streamsearch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "fastscanner.h"
#include "hitlineprinter.h"
#include "hitsink.h"
#include "scandriver.h"
#include "search.h"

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
    text.resize(at + 20 + 3 * length);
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
{
}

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
    const unsigned threads = options_.threads != 0 ? options_.threads
                                                   : std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
    // Chunks taken and not yet written: enough to keep every worker busy while the log is written.
    const std::size_t window = 2 * static_cast<std::size_t>(threads);

    std::mutex mutex;
    // Two kinds of waiting, woken apart: a worker's for room in the window, the writer's for the
    // chunk it writes next. Waking everyone at each chunk cost more than the scan of a rare key.
    std::condition_variable workerWakes;
    std::condition_variable writerWakes;
    std::uint64_t next = 0;  // the chunk the writer waits for
    std::map<std::uint64_t, ChunkResult> ready;
    std::size_t inFlight = 0;
    unsigned active = threads;
    // Text buffers the writer has finished with, for the workers to fill again: a dense key's lines
    // are many megabytes a chunk, and fresh memory for each would cost a page fault per 4 KiB.
    std::vector<std::string> spareTexts;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&] {
        std::vector<std::uint8_t> buffer;
        std::span<const std::uint8_t> bytes;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                workerWakes.wait(lock, [&] { return stop || inFlight < window; });
                if (stop) {
                    break;
                }
                ++inFlight;
            }
            ChunkResult result;
            {
                const std::lock_guard lock(mutex);
                if (!spareTexts.empty()) {
                    result.firstText = std::move(spareTexts.back());
                    spareTexts.pop_back();
                }
            }
            result.firstText.clear();
            std::uint64_t index = 0;
            try {
                if (!source.Next(index, buffer, bytes)) {
                    const std::lock_guard lock(mutex);
                    --inFlight;
                    break;
                }
                const std::uint64_t base = index * source.ChunkBytes();
                const auto size = static_cast<ByteCount>(bytes.size());
                result.counts.assign(keyCount, 0);
                result.later.resize(keyCount > 0 ? keyCount - 1 : 0);
                result.bytes = std::min(bytes.size(), source.ChunkBytes());
                for (std::size_t k = 0; k < keyCount; ++k) {
                    const FastScanner& scanner = scanners[k];
                    const ByteOffset limit = std::min<ByteOffset>(static_cast<ByteOffset>(source.ChunkBytes()),
                                                                 scanner.StartsEnd(size));
                    std::string* text = k == 0 && !options_.countOnly ? &result.firstText : nullptr;
                    KeyHits* kept = k > 0 && !options_.countOnly ? &result.later[k - 1] : nullptr;
                    if (kept != nullptr) {
                        kept->base = base;
                    }
                    ChunkSink sink(base, text, kept);
                    const ScanStep step = [&](ByteOffset first, ByteOffset end, std::span<ByteOffset> found) {
                        return scanner.Scan(bytes.data(), size, first, end, found);
                    };
                    ByteOffset last = -1;
                    result.counts[k] = DriveScan(0, limit, kProgressStep, step, bytes.data(),
                                                 scanner.Key().Positions(), sink, last, {})
                                           .hits;
                }
                source.Done(index);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                stop = true;
                workerWakes.notify_all();
                writerWakes.notify_one();
                break;
            }
            bool awaited = false;
            {
                const std::lock_guard lock(mutex);
                ready.emplace(index, std::move(result));
                awaited = index == next;
            }
            if (awaited) {
                writerWakes.notify_one();
            }
        }
        {
            const std::lock_guard lock(mutex);
            --active;
        }
        // Others may wait for room that this one's leaving made; the writer may wait for the last.
        workerWakes.notify_all();
        writerWakes.notify_one();
    };

    Result outcome;
    outcome.counts.assign(keyCount, 0);
    if (!options_.countOnly && keyCount > 0) {
        log.Add(HitLinePrinter::kStart);
        log.Add(HitLinePrinter::FileLine(label_));
        log.Add(HitLinePrinter::KeyLine(keys_.front().accepted));
    }

    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            const std::lock_guard lock(mutex);
            --active;  // fewer threads than asked for: the others do the work
        }
    }
    if (workers.empty()) {
        active = 1;
        workers.emplace_back(work);  // throws when not even one thread can be had
    }

    std::vector<std::vector<KeyHits>> waiting(keyCount > 0 ? keyCount - 1 : 0);
    std::uint64_t done = 0;
    for (;;) {
        ChunkResult result;
        {
            std::unique_lock lock(mutex);
            writerWakes.wait(lock, [&] { return stop || ready.count(next) != 0 || active == 0; });
            const auto found = ready.find(next);
            if (stop || found == ready.end()) {
                break;
            }
            result = std::move(found->second);
            ready.erase(found);
            --inFlight;
            ++next;
        }
        workerWakes.notify_one();
        for (std::size_t k = 0; k < keyCount; ++k) {
            outcome.counts[k] += result.counts[k];
        }
        if (!options_.countOnly) {
            if (!log.AddText(result.firstText)) {
                outcome.written = false;
                const std::lock_guard lock(mutex);
                stop = true;
                workerWakes.notify_all();
                break;
            }
            for (std::size_t k = 0; k + 1 < keyCount; ++k) {
                waiting[k].push_back(std::move(result.later[k]));
            }
            const std::lock_guard lock(mutex);
            spareTexts.push_back(std::move(result.firstText));
        }
        done += result.bytes;
        if (options_.progress && source.Seekable() && source.Size() != 0) {
            options_.progress(static_cast<double>(done) / static_cast<double>(source.Size()));
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (outcome.written && !source.Unchanged()) {
        throw ChunkSource::ReadFailed{0};
    }
    if (!outcome.written || options_.countOnly || keyCount == 0) {
        return outcome;
    }

    // The first key's block is done; each later key's follows, made from the hits that waited.
    outcome.written = log.Add(HitLinePrinter::kEnd);
    std::string piece;
    for (std::size_t k = 1; k < keyCount && outcome.written; ++k) {
        log.Add(HitLinePrinter::kSeparator);
        log.Add(HitLinePrinter::kStart);
        log.Add(HitLinePrinter::FileLine(label_));
        log.Add(HitLinePrinter::KeyLine(keys_[k].accepted));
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
