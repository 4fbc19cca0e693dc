// hexpeek-find's --json: JSON Lines made from the hits themselves, one object per hit and a summary per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hitprinter.h"
#include "keysetscanner.h"
#include "streamlog.h"

namespace hexpeek::cli {

/// Writes a FILE's part of the JSON Lines stream for tools and pipelines (see docs/json.schema):
///   {"type":"begin","file":F}
///   {"type":"match","file":F,"key":"4D5A??00","offset":1234,"bytes":"4D5A9000"}   (per hit)
///   {"type":"end","file":F,"keys":[{"key":"4D5A??00","hits":1}],"hits":1,"bytes_searched":N}
/// for a FILE with a hit, nothing for one without (so that a sweep of a million files stays small;
/// the run's last line, the summary, counts them all). Matches come key by key, offsets rising (the
/// offset in decimal, the matched bytes in uppercase hex); F is {"text":"name"} for a name that is
/// valid UTF-8 and {"bytes":"<base64>"} for one that is not, so that any name survives the round
/// trip exactly. Keys are as accepted (case as given). With a context (-A, -B, -C), each match also
/// has "before" and "after": up to that many bytes before and after the hit, in hex, fewer at the
/// data's ends.
class JsonPrinter final : public HitPrinter {
public:
    /// `file`: the FILE's name as given (the system's bytes); `keys` outlive the printer.
    /// `withContext`: matches have "before" and "after", of up to `before` and `after` bytes.
    JsonPrinter(StreamLog& out, std::string_view file, const KeySetScanner& keys, bool withContext = false,
                std::size_t before = 0, std::size_t after = 0);

    [[nodiscard]] bool ShowsHits() const noexcept override { return true; }
    [[nodiscard]] std::size_t MostHitText(std::size_t key) const noexcept override;
    char* WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from, std::size_t to,
                    char* out) const noexcept override;
    char* WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                   char* out) const noexcept override;
    void BeginKey(std::size_t) override {}
    void HitText(std::string_view text) override;
    void EndKey(std::size_t, std::int64_t) override {}
    /// Writes the end object (see above). Throws as the output's writes.
    void EndFile(std::span<const std::int64_t> counts, std::uint64_t bytes) override;

    /// `text` as a JSON string, quotes included; `text` is valid UTF-8.
    static void AppendString(std::string& out, std::string_view text);

    /// The JSON value of `name`: {"text":...} when it is valid UTF-8, else {"bytes":<base64>}.
    [[nodiscard]] static std::string NameValue(std::string_view name);

private:
    // One match object: the text before the offset, the offset, the bytes, the context, the end.
    char* WriteMatch(std::size_t key, std::uint64_t offset, const std::uint8_t* bytes,
                     std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                     char* out) const noexcept;

    StreamLog& out_;
    const KeySetScanner& keys_;
    std::string file_;  ///< NameValue of the FILE
    bool withContext_;
    std::size_t contextBefore_;
    std::size_t contextAfter_;
    bool begun_ = false;               ///< the begin object is written
    std::vector<std::string> before_;  ///< per key: {"type":"match","file":F,"key":K,"offset":
};

}  // namespace hexpeek::cli
