// The read-only multi-line log box: a line store and a view that paints only the visible lines.
#pragma once

#include <string>

#include "logstore.h"
#include "tcontrol.h"

namespace hexpeek {

class LogView;

/// Holds the store in a base class so that it exists before the view that TControl's constructor
/// receives, and outlives it.
struct TMemoStore {
    LogStore store_;
};

/// A read-only log box with both scroll bars and word wrap. Its lines live in a LogStore, so it can
/// hold millions of lines; the view follows the end of the log after lines are appended.
class TMemo : private TMemoStore, public TControl {
public:
    explicit TMemo(TForm* owner);

    /// The lines: remove all, append one (followed by CR LF in the text), text length.
    [[nodiscard]] LogStore& Lines() { return store_; }
    [[nodiscard]] const LogStore& Lines() const { return store_; }

    /// Length of the whole text in bytes, CR LF pairs included.
    [[nodiscard]] TextLength GetTextLen() const { return store_.GetTextLen(); }

    /// The whole text; setting it to "" leaves no line and a length of 0.
    [[nodiscard]] std::string Text() const { return store_.Text(); }
    void SetText(const std::string& value);

    [[nodiscard]] LogView* View() const { return view_; }

private:
    LogView* view_;
};

}  // namespace hexpeek
