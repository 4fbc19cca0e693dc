// The log as its writers see it: an append-only list of text lines, each followed by CR LF.
#pragma once

#include <string_view>

#include "units.h"

namespace hexpeek {

/// An append-only list of text lines, each stored followed by CR LF: the window's log store, or
/// hexpeek-find's output stream. Emptying it is its owner's business, not its writers'.
class LineLog {
public:
    virtual ~LineLog() = default;

    /// Length of the whole text in bytes, CR LF pairs included; 0 exactly when there is no line.
    [[nodiscard]] virtual TextLength GetTextLen() const = 0;

    /// Appends one line. `line` holds no CR, LF or NUL; the log adds the CR LF itself. Throws
    /// std::bad_alloc when a log held in memory cannot grow (it is then unchanged), and
    /// FileFailure{Write} when an output cannot be written (the line is then lost).
    virtual void Add(std::string_view line) = 0;
};

}  // namespace hexpeek
