// The log form of a streamed search: each key's block as the window's search leaves it, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hitprinter.h"
#include "keysetscanner.h"
#include "streamlog.h"

namespace hexpeek {

/// Writes to `out` for each key its separator (from the second block of the log on), "[SrchStrt]",
/// "File:" + the label, "Key: " + the accepted key, a hit line per match in rising offset order, and
/// "[SrchEnd]": what the window's successive searches leave, as Save Log writes it. The hit lines
/// are the hit-line module's; offsets past FFFFFFFF get more digits.
class LogPrinter final : public HitPrinter {
public:
    /// `label`: the input's name as the log shows it (code page 932); `keys` outlive the printer.
    LogPrinter(StreamLog& out, std::string label, const KeySetScanner& keys)
        : out_(out), label_(std::move(label)), keys_(keys)
    {}

    [[nodiscard]] bool ShowsHits() const noexcept override { return true; }
    [[nodiscard]] std::size_t MostHitText(std::size_t key) const noexcept override;
    char* WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from, std::size_t to,
                    char* out) const noexcept override;
    char* WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                   char* out) const noexcept override;
    void BeginKey(std::size_t key) override;
    void HitText(std::string_view text) override { out_.AddText(text); }
    void EndKey(std::size_t key, std::int64_t hits) override;
    void EndFile(std::span<const std::int64_t>, std::uint64_t) override {}

private:
    StreamLog& out_;
    std::string label_;
    const KeySetScanner& keys_;
};

}  // namespace hexpeek
