// The first key's lines of the chunks in flight, held in pieces of one fixed pool, so that a dense key takes fixed
// memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hexpeek {

/// Workers make the first key's lines of their chunks ahead of the log, each chunk's into pieces of
/// text taken from one pool of `pieces` pieces of `pieceBytes` each (plus one held back for the
/// front): however many threads, and however dense the key, the lines waiting for their turn take
/// at most that much memory. A chunk whose piece is full takes another, waiting while the pool is
/// empty; the chunk the log has been written up to (the front) never waits: it writes its own lines
/// out as its pieces fill. The front always moves on (its chunk is being made, and the log's
/// writer takes every chunk in turn), so a waiting chunk always gets a piece or its turn.
class LinePieces {
public:
    /// One chunk's lines: pieces in order, the last one being filled.
    struct Held {
        std::vector<std::string*> pieces;
        std::string discarded;  // where lines go once the search has been called off
    };
    using WriteOut = std::function<void(std::string_view text)>;

    LinePieces(std::size_t pieces, std::size_t pieceBytes);

    [[nodiscard]] std::size_t PieceBytes() const noexcept { return pieceBytes_; }

    /// A piece with room for `bytes` (at most PieceBytes()) more of chunk `index`'s lines: the last
    /// of `held` when it has the room, else a fresh one appended to `held`. When chunk `index` is the
    /// front, its full pieces are first written out through `writeOut` (which may throw: the pieces
    /// stay held) and one is kept for more. Once Stop() has been called, answers a piece whose lines
    /// go nowhere.
    std::string& Room(std::uint64_t index, Held& held, std::size_t bytes, const WriteOut& writeOut);

    /// Gives `held`'s pieces back to the pool (after they are written, or to forget them).
    void Release(Held& held);

    /// Chunk `index` is the front from now on: every chunk before it has been written.
    void MoveFront(std::uint64_t index);

    /// Calls the search off: no chunk waits for a piece any more.
    void Stop();

private:
    std::string* Take();  // under the mutex
    void Give(std::string* piece);

    // Each piece's string on a cache line of its own: workers on different processors grow theirs at
    // every line, and two sharing a line would stall each other at each.
    struct alignas(64) Piece {
        std::string text;
    };

    std::size_t pieceBytes_;
    std::vector<Piece> all_;  // the pool's pieces, and last the front's own
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string*> free_;  // under the mutex
    std::uint64_t front_ = 0;         // under the mutex
    bool stopped_ = false;            // under the mutex
};

}  // namespace hexpeek
