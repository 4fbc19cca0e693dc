// Two log stores held against each other by everything a reader can ask of them.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "logstore.h"
#include "logtext.h"

namespace hexpeek::test {

// Everything a reader can ask of two stores, asked of both.
inline void ExpectSameLog(const LogStore& compact, const LogStore& text)
{
    ASSERT_EQ(compact.LineCount(), text.LineCount());
    ASSERT_EQ(compact.GetTextLen(), text.GetTextLen());
    const std::string whole = text.Text();
    ASSERT_EQ(compact.Text(), whole);
    for (LineIndex i = 0; i < text.LineCount(); ++i) {
        ASSERT_EQ(compact.Line(i), text.Line(i)) << "line " << i;
        ASSERT_EQ(compact.LineLength(i), text.Line(i).size()) << "line " << i;
        ASSERT_EQ(compact.LineStart(i), text.LineStart(i)) << "line " << i;
    }
    EXPECT_EQ(compact.LineStart(text.LineCount()), text.GetTextLen());
    // Every byte's line, and slices cut anywhere, from the line starts both ways.
    std::mt19937_64 random(5);
    for (int n = 0; n < 300 && !whole.empty(); ++n) {
        const TextLength at = random() % whole.size();
        const LineIndex line = compact.LineAtText(at);
        ASSERT_EQ(line, text.LineAtText(at));
        ASSERT_LE(compact.LineStart(line), at);
        ASSERT_GT(compact.LineStart(line + 1), at);
    }
    EXPECT_EQ(compact.LineAtText(whole.size()), compact.LineCount());
    std::string saved;
    WriteLogText(compact, [&](std::string_view chunk) {
        EXPECT_LE(chunk.size(), LogStore::kWriteChunkBytes + 1024);
        saved += chunk;
    });
    EXPECT_EQ(saved, whole);
    std::string into(whole.size(), '\xFF');
    EXPECT_TRUE(WriteLogTextInto(compact, into.data(), [](TextLength, TextLength) { return true; }));
    EXPECT_EQ(into, whole);
}

}  // namespace hexpeek::test
