// What hexpeek-find must write, made by the window's own search and Save Log, and filtered as options ask.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cp932.h"
#include "logsaver.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"
#include "tempdir.h"

namespace hexpeek::test {

/// The log of the searches of `keys` (UTF-8) over `data` loaded from `file` (UTF-8, as given), done as
/// the window does them one after another, and saved with the window's Save Log: the bytes the program
/// must write.
inline std::string SavedLog(const std::string& data, const std::string& file, const std::vector<std::string>& keys)
{
    const std::string fileLabel = cp932::Text(file);
    LogStore log;
    for (const std::string& keyText : keys) {
        const CompiledKey key = CompileSearchKey(cp932::Text(keyText));
        if (key.status != KeyStatus::Compiled) {
            continue;
        }
        ByteOffset lastHit = -1;
        test::ReferenceLogSink sink(log);
        (void)test::ReferenceSearch(reinterpret_cast<const std::uint8_t*>(data.data()),
                                    static_cast<ByteCount>(data.size()), fileLabel, key, sink, lastHit);
    }
    const TempDir dir;
    const auto saved = dir.Path() / "saved.log";
    SaveLogToFile(log, saved.string());
    const std::string bytes = ReadFile(saved);
    EXPECT_EQ(bytes, log.Text());  // the saved log is the store's text, so stdout can be held against either
    return bytes;
}

/// `log` with only the hit lines `keep` keeps: it is asked with each hit's offset, its length in
/// bytes and its place in its key's block (0 for the first), and the block's frame stays.
inline std::string KeptHits(
    const std::string& log,
    const std::function<bool(std::uint64_t offset, std::size_t length, std::size_t index)>& keep)
{
    std::string out;
    std::size_t index = 0;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        at = end;
        if (line.rfind("Key:", 0) == 0) {
            index = 0;
        }
        if (line.rfind("  ", 0) != 0) {
            out += line;
            continue;
        }
        // "  0000002: 48 89 \r\n": the offset in hex, then a byte and a blank each.
        const std::size_t colon = line.find(':');
        const std::uint64_t offset = std::stoull(line.substr(2, colon - 2), nullptr, 16);
        const std::size_t length = (line.size() - colon - 3) / 3;
        if (keep(offset, length, index++)) {
            out += line;
        }
    }
    return out;
}
}  // namespace hexpeek::test
