// hexpeek-find's engine: every key over each chunk of the input at once, on several threads, the output in order.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chunksource.h"
#include "hitprinter.h"
#include "keysetscanner.h"

namespace hexpeek {

/// Searches an input of any size for several keys in one pass and hands the hits to a printer (see
/// HitPrinter): the log form writes what the window's successive searches would leave, byte for byte
/// as Save Log writes it; the other forms write JSON, counts or names from the same hits.
///
/// Worker threads take chunks from the source, scan every key over each chunk while it is in the
/// cache (many keys in one pass, see KeySetScanner), and have the printer make the first key's text;
/// the caller's thread hands it on in chunk order. A file of one chunk is scanned on the caller's
/// thread alone.
///
/// Memory stays fixed whatever the keys' density: a few chunks per thread, the first key's text
/// waiting for its turn (at most Options::lineBytes, see LinePieces), and the later keys' hits,
/// which wait as runs (HitRun: 4 bytes plus the bytes the key does not fix, each) until their key's
/// block is written after the first key's. Once those pass Options::laterBytes, they go to an
/// unnamed scratch file, stored as their runs, and their blocks' text is made from there on the
/// helpers when the input is done. A file is searched again instead, from the key whose hits did not
/// fit (that key's block streams as the first key's did, the keys after it wait again), where its
/// stored hits would outweigh the file, or where no scratch file can be had.
///
/// The file is looked at again before each chunk's results are used: once it has changed, nothing
/// more is written, so no line comes from bytes the file did not hold as it was; a later search of
/// it must find it as the first found it.
class StreamSearch {
public:
    struct Options {
        unsigned threads = 0;  ///< workers; 0: every processor this process may run on
        /// Whether a file may be mapped (see ChunkSource): not for one of a sweep's many files
        /// searched side by side.
        bool mapFile = true;
        std::size_t chunkBytes = std::size_t{2} << 20;
        /// Memory for the first key's text made ahead of the output, in pieces of `pieceBytes` (a
        /// piece holds at least one hit's whatever the key's length).
        std::size_t lineBytes = std::size_t{32} << 20;
        std::size_t pieceBytes = std::size_t{1} << 20;
        /// Memory for the later keys' hits waiting for their blocks.
        std::size_t laterBytes = std::size_t{8} << 20;
        /// Called on the caller's thread with the share of the input done so far (0 to 1), when known.
        std::function<void(double done)> progress;
        /// The part of the input searched; offsets stay the input's own.
        InputRegion region;
        /// At most this many hits per key (0: no limit), the first ones: each key's block and count
        /// stop there, and the input is read no further once every key has them. The hits wait in
        /// memory until the input is done, at most this many per key, plus as many per key for each
        /// chunk in flight.
        std::int64_t maxHits = 0;
        /// The input is read no further once any key has a hit (a yes-or-no question).
        bool stopAtFirstHit = false;
        /// Bytes before and after each hit that the printer is handed too (HitBatch::around), for
        /// its context; at most a chunk's worth each.
        std::size_t contextBefore = 0;
        std::size_t contextAfter = 0;
        /// A file is searched once for each key, each key's text made as the first key's: the later
        /// keys' kept hits hold no bytes about them (a context needs them). A stream, which cannot
        /// be read again, keeps every key in one pass.
        bool oneKeyAPass = false;
    };

    /// What a run found: each key's number of hits, and the bytes searched.
    struct Result {
        std::vector<std::int64_t> counts;
        std::uint64_t bytes = 0;
    };

    /// `keys`: the keys, searched in their order, which must outlive the search (one set serves every
    /// file of a sweep).
    StreamSearch(const KeySetScanner& keys, Options options) : keys_(keys), options_(std::move(options)) {}

    /// Searches the input `fd` (not owned), handing what it finds to `printer`, whose key k is key k
    /// of the set. Throws FileFailure{Read} when the input cannot be read, FileFailure{Changed} when
    /// a file changes while it is read or between two searches of it (neither names the file), the
    /// printer's FileFailure{Write} when the output cannot be written, the scratch file's
    /// FileFailure{Create} (naming its folder) when a stream's hits cannot be kept there, and
    /// std::bad_alloc; what was written so far stays written. `status`: the input's status (fstat) as the caller has
    /// just taken it, if it has, so that the search need not look again; null: the search looks.
    Result Run(int fd, HitPrinter& printer, const struct stat* status = nullptr);

private:
    const KeySetScanner& keys_;
    Options options_;
};

}  // namespace hexpeek
