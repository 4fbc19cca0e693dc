// hexpeek-find's --json: the search's log turned into JSON Lines, one object per hit and a summary per file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hittextlog.h"
#include "streamlog.h"

namespace hexpeek::cli {

/// Takes the lines a search writes (frame lines and hit lines, exactly as the log has them) and
/// writes JSON Lines to `out` instead, for tools and pipelines:
///   {"type":"match","file":F,"key":"4D5A??00","offset":1234,"bytes":"4D5A9000"}
/// per hit (the offset in decimal, the matched bytes in uppercase hex), in the log's order (key by
/// key, offsets rising), and at Finish
///   {"type":"summary","file":F,"keys":[{"key":"4D5A??00","hits":1}],"hits":1}
/// where F is {"text":"name"} for a name that is valid UTF-8 and {"bytes":"<base64>"} for one that
/// is not, so that any name survives the round trip exactly. Keys are as accepted (case as given).
class JsonLog final : public HitTextLog {
public:
    /// `file`: the FILE's name as given (the system's bytes). `summaryWithoutHits`: whether a FILE
    /// without a hit still gets its summary (a FILE searched alone does; a sweep's writes nothing).
    JsonLog(StreamLog& out, std::string_view file, bool summaryWithoutHits);

    [[nodiscard]] TextLength GetTextLen() const override { return length_; }
    void Add(std::string_view line) override;
    void AddText(std::string_view text) override;

    /// Writes the summary (see above). Throws as the output's writes.
    void Finish();

    /// The JSON value of `name`: {"text":...} when it is valid UTF-8, else {"bytes":<base64>}.
    [[nodiscard]] static std::string NameValue(std::string_view name);

private:
    void HitLine(std::string_view line);

    StreamLog& out_;
    std::string file_;  ///< NameValue of the FILE
    bool summaryWithoutHits_;
    TextLength length_ = 0;
    struct KeyCount {
        std::string key;
        std::uint64_t hits = 0;
    };
    std::vector<KeyCount> keys_;
    std::string piece_;  ///< JSON text made from one AddText, handed on at once
};

}  // namespace hexpeek::cli
