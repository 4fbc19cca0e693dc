// How the search of one FILE came out, and where its output goes.
#pragma once

#include <string>

namespace hexpeek {

/// The outcome of one FILE's search, as a sweep adds them up.
enum class FileOutcome {
    Matched,      ///< a key hit
    NoMatch,      ///< searched to its end, no hit
    Error,        ///< it could not be searched, and that was said
    WriteFailed,  ///< the output could not be written, and that was said: nothing more can go out
    ReaderGone,   ///< the reader of the output went away (a closed pipe): the run ends quietly
};

/// Where one FILE's output goes: its log, list or counts to `out`, its messages to `err`; null for
/// either: standard output (streamed) or standard error, at once.
struct FileOutput {
    std::string* out = nullptr;
    std::string* err = nullptr;
};

}  // namespace hexpeek
