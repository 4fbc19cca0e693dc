// The sink a search writes its lines into; the log store implements it.
#pragma once

#include <string_view>

#include "units.h"

namespace hexpeek {

/// An append-only list of text lines, each stored followed by CR LF.
/// The search needs exactly these three operations of the log and nothing more.
class SearchLog {
public:
    virtual ~SearchLog() = default;

    /// Length of the whole text in bytes, CR LF pairs included; 0 exactly when there is no line.
    [[nodiscard]] virtual TextLength GetTextLen() const = 0;

    /// Removes every line at once.
    virtual void Clear() = 0;

    /// Appends one line. `line` holds no CR, LF or NUL; the log adds the CR LF itself.
    virtual void Add(std::string_view line) = 0;
};

}  // namespace hexpeek
