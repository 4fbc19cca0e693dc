// hexpeek-find's -A, -B and -C: each key's hits with the bytes around them, as a hex dump a person reads.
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

/// Writes, for each key with a hit, a line "LABEL: KEY" and then its hits in rows of 16 bytes:
///
///     00000FF0  00 00 00 4D 5A 90 00 03  00 00 00 04 00 00 FF FF  |...MZ...........|
///
/// (the row's offset in hex, at least 8 digits; the bytes; the printable ones as characters, the
/// rest as "."). A row shows the hit's bytes and up to `before` bytes before and `after` bytes after
/// it, never past the data searched; other places of the row stay blank. Hits whose shown bytes
/// overlap or lie in the same or the next row are merged into one group, as grep merges lines of
/// context; groups are parted by "--". With `colour` the hit's own bytes are marked (bold red).
///
/// The search makes records of the hits on its workers (the bytes shown about a run of hits whose
/// contexts meet, and where the hits lie in them: each byte once however dense the hits); the groups
/// are made from the records in order on the writing thread, which keeps the rows not yet complete, a
/// few dozen bytes beyond the context.
class ContextPrinter final : public HitPrinter {
public:
    /// `label`: the FILE as shown; `shownKeys`: each key as the log shows it. Both, and `keys`,
    /// outlive the printer.
    ContextPrinter(StreamLog& out, std::string label, const KeySetScanner& keys,
                   const std::vector<std::string>& shownKeys, std::size_t before, std::size_t after, bool colour);

    [[nodiscard]] bool ShowsHits() const noexcept override { return true; }
    [[nodiscard]] std::size_t MostHitText(std::size_t key) const noexcept override;
    char* WriteHits(std::size_t key, std::uint64_t base, const HitBatch& batch, std::size_t from, std::size_t to,
                    char* out) const noexcept override;
    /// Kept hits hold no bytes about them: their rows show the hit alone.
    char* WriteRun(std::size_t key, const HitRun& run, std::size_t from, std::size_t to,
                   char* out) const noexcept override;
    void BeginKey(std::size_t key) override;
    void HitText(std::string_view text) override;
    void EndKey(std::size_t key, std::int64_t hits) override;
    void EndFile(std::span<const std::int64_t>, std::uint64_t) override {}

private:
    // A record: the first byte shown and the bytes shown from there, with the hits among them (their
    // places from the first byte), all of one key's hits whose shown bytes meet in one batch.
    struct Record {
        std::uint64_t first = 0;
        std::size_t hitLength = 0;
        std::vector<std::uint32_t> hits;
        std::string_view bytes;
    };
    static constexpr std::size_t kRecordHead = 8 + 3 * 4;

    void Add(const Record& record);
    // Writes the group's rows before row `row` and forgets their bytes.
    void WriteRowsBefore(std::uint64_t row);
    void WriteRow(std::uint64_t row);
    void PutText(std::string_view text);
    void FlushText();

    StreamLog& out_;
    std::string label_;
    const KeySetScanner& keys_;
    const std::vector<std::string>& shownKeys_;
    std::size_t before_;
    std::size_t after_;
    bool colour_;

    std::size_t key_ = 0;
    bool headed_ = false;        // the key's line is written
    bool inGroup_ = false;       // a group is open
    std::uint64_t groupAt_ = 0;  // the offset of bytes_[front_]
    std::string bytes_;          // the open group's bytes, from front_ on those not yet written
    std::string marks_;          // per byte of bytes_: 0 not shown, 1 shown, 2 a hit's
    std::size_t front_ = 0;      // the byte of bytes_ at groupAt_
    // Rows are made in place in text_, its first used_ bytes, and written when it fills and at the
    // end of each hand-over: a row costs no allocation and no call to append it.
    static constexpr std::size_t kTextBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMostRow = 512;  // a row with every byte marked takes less
    std::string text_;
    std::size_t used_ = 0;
    Record record_;  // the one being read, kept for its memory
};

}  // namespace hexpeek::cli
