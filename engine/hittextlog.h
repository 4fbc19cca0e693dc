// The log as hexpeek-find's search writes it: frame lines one by one, hit lines in pieces of text.
#pragma once

#include <string_view>

#include "linelog.h"

namespace hexpeek {

/// A LineLog that also takes text made of whole hit lines, each followed by CR LF (the first key's
/// lines of a chunk, a later key's lines at once): the streamed log writes it as it is, the JSON
/// printer turns each line into an object.
class HitTextLog : public LineLog {
public:
    /// Appends `text`, whole lines each followed by CR LF. Throws as Add.
    virtual void AddText(std::string_view text) = 0;
};

}  // namespace hexpeek
