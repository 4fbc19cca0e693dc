// The log's whole text for a save: in order, the next pieces made on helper threads, or into memory.
#include "logtext.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "machinethreads.h"
#include "orderedpipeline.h"
#include "parallelfor.h"

namespace hexpeek {

namespace {

// Threads making a huge run's pieces ahead of the writes.
constexpr unsigned kMaxPieceMakers = 5;

// Threads writing the text into memory at once; more wait on each other for the file's pages.
constexpr unsigned kMaxTextWriters = 8;

// Lines of a run per piece of WriteText: about LogStore::kWriteChunkBytes of text.
std::size_t LinesPerPiece(const HitRun& run)
{
    return std::max<std::size_t>(1, LogStore::kWriteChunkBytes / static_cast<std::size_t>(run.LineLength(0) + 3));
}

// Makes the lines of hits [from, to) with CR LF into `buffer` and answers their length.
std::size_t MakePiece(const HitRun& run, std::size_t from, std::size_t to, std::string& buffer)
{
    const auto needed = static_cast<std::size_t>(run.TextBefore(to) - run.TextBefore(from));
    if (buffer.size() < needed) {
        buffer.resize(needed);
    }
    run.WriteLines(from, to, buffer.data());
    return needed;
}

// Hands a run's text to `write` in order, the next pieces made on helper threads while one is
// written: saving a huge log then costs about the writes alone, as the disk allows.
void WriteRun(const HitRun& run, const std::function<void(std::string_view chunk)>& write)
{
    const std::size_t perPiece = LinesPerPiece(run);
    const std::size_t pieces = (run.Size() + perPiece - 1) / perPiece;
    const unsigned makers = std::max(MachineThreads(kMaxPieceMakers + 1), 2U) - 1;
    struct Piece {
        std::string buffer;
        std::size_t length = 0;
    };
    // A short run is made on the writer's own thread: helpers would cost more than they save.
    (void)OrderedPipeline<Piece>(
        pieces, pieces < 4 * makers ? 0 : makers, std::size_t{makers} + 1,
        [&](std::size_t p, Piece& piece) {
            piece.length = MakePiece(run, p * perPiece, std::min(run.Size(), (p + 1) * perPiece), piece.buffer);
            return true;
        },
        [&](std::size_t, Piece& piece) {
            write({piece.buffer.data(), piece.length});
            return true;
        });
}

}  // namespace

void WriteLogText(const LogStore& log, const std::function<void(std::string_view chunk)>& write)
{
    for (const LogStore::Segment& segment : log.Segments()) {
        if (segment.run) {
            WriteRun(*segment.run, write);
            continue;
        }
        const std::string_view text = segment.text.Text();
        for (std::size_t at = 0; at < text.size(); at += LogStore::kWriteChunkBytes) {
            write(text.substr(at, LogStore::kWriteChunkBytes));
        }
    }
}

bool WriteLogTextInto(const LogStore& log, char* out,
                      const std::function<bool(TextLength from, TextLength to)>& prepare)
{
    // Pieces of about LogStore::kWriteChunkBytes, each known by its segment and its hits or bytes in it: every
    // piece's place in the text is arithmetic, so the threads need no order among themselves.
    struct Piece {
        const LogStore::Segment* segment;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Piece> pieces;
    for (const LogStore::Segment& segment : log.Segments()) {
        const std::size_t size = segment.run ? segment.run->Size() : segment.text.Text().size();
        const std::size_t step = segment.run ? LinesPerPiece(*segment.run) : LogStore::kWriteChunkBytes;
        for (std::size_t from = 0; from < size; from += step) {
            pieces.push_back({&segment, from, std::min(size, from + step)});
        }
    }
    std::atomic<bool> refused{false};
    auto writePiece = [&](std::size_t p, std::stop_token) {
        if (refused.load(std::memory_order_relaxed)) {
            return;  // one refusal ends the work: the pieces left are not written
        }
        const Piece& piece = pieces[p];
        const LogStore::Segment& segment = *piece.segment;
        const TextLength from = segment.firstText + (segment.run ? segment.run->TextBefore(piece.from) : piece.from);
        const TextLength to = segment.firstText + (segment.run ? segment.run->TextBefore(piece.to) : piece.to);
        if (!prepare(from, to)) {
            refused = true;
            return;
        }
        char* at = out + from;
        if (segment.run) {
            segment.run->WriteLines(piece.from, piece.to, at);
        } else {
            std::memcpy(at, segment.text.Text().data() + piece.from, piece.to - piece.from);
        }
    };
    const unsigned threads = pieces.size() < 4 * kMaxTextWriters ? 1 : MachineThreads(kMaxTextWriters);
    // The pieces are taken by whoever is free: fewer threads than asked only take longer.
    ParallelFor(pieces.size(), threads, writePiece);
    return !refused;
}

}  // namespace hexpeek
