// hexpeek-find's engine: every key over each chunk of the input at once, on several threads, the log written in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chunksource.h"
#include "hittextlog.h"
#include "keysetscanner.h"

namespace hexpeek::cli {

/// Searches an input of any size for several keys in one pass and writes the log the window's
/// successive searches would leave: for each key its separator (from the second on), "[SrchStrt]",
/// "File:" + label, "Key: " + the accepted key, a hit line per match in rising offset order, and
/// "[SrchEnd]", byte for byte as Save Log writes them. Offsets past FFFFFFFF get more digits.
///
/// Worker threads take chunks from the source, scan every key over each chunk while it is in the
/// cache (many keys in one pass, see KeySetScanner), and make the first key's lines; the caller's thread writes them in
/// chunk order. A file of one chunk is scanned on the caller's thread alone. Hits of the later keys wait as runs of
/// hits (HitRun: 4 bytes plus the bytes the key does not fix, each) until their key's block is written after the first
/// key's; a key without a hit in a chunk keeps nothing of it. Memory beyond that stays fixed: a few chunks per thread.
///
/// The file is looked at again before each chunk's results are used: once it has changed, nothing
/// more is written, so no line comes from bytes the file did not hold as it was.
class StreamSearch {
public:
    struct Options {
        unsigned threads = 0;  ///< workers; 0: every processor this process may run on
        std::size_t chunkBytes = std::size_t{2} << 20;
        bool countOnly = false;  ///< count the hits, write no log
        /// Called on the caller's thread with the share of the input done so far (0 to 1), when known.
        std::function<void(double done)> progress;
    };

    /// What a run found: each key's number of hits.
    struct Result {
        std::vector<std::int64_t> counts;
    };

    /// `keys`: the keys, searched in their order, which must outlive the search (one set serves every
    /// file of a sweep); `label`: the input's name as the log shows it (code page 932).
    StreamSearch(const KeySetScanner& keys, std::string label, Options options);

    /// Searches the input `fd` (not owned), writing to `log` unless counting only. Throws
    /// FileFailure{Read} when the input cannot be read, FileFailure{Changed} when a file changes while
    /// it is read (neither names the file), the log's FileFailure{Write} when the output cannot be
    /// written, and std::bad_alloc; the log written so far stays written.
    Result Run(int fd, HitTextLog& log);

private:
    const KeySetScanner& keys_;
    std::string label_;
    Options options_;
};

}  // namespace hexpeek::cli
