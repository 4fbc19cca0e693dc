// Hostile input through the window: a key of 100,000 characters, searched and shown.
#include "guitestsupport.h"
#include "logview.h"

using namespace hexpeek;
using namespace hexpeek::test;

TEST(Faults, AKeyOfOneHundredThousandCharactersIsSearchedInFullAndShown)
{
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    form->Show();
    // 50,000 positions of "?A": the data below matches once, at offset 1.
    std::vector<std::uint8_t> data(50002, 0x1A);
    data.front() = 0x00;
    data.back() = 0x00;
    GiveData(*form, data, "f");
    std::string key;
    for (int i = 0; i < 50000; ++i) {
        key += "?A";
    }
    form->Edit1.SetText(key);
    form->Button1.Click();
    ASSERT_TRUE(boxes.boxes.empty());
    const auto lines = LogLines(*form);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Key: " + key);
    EXPECT_EQ(lines[3].size(), 2u + 7u + 2u + 3u * 50000u);
    EXPECT_EQ(lines[3].substr(0, 15), "  0000001: 1A 1");

    // The view wraps the long lines without trouble and shows the end of the log.
    form->Memo1.View()->Refresh();
    EXPECT_GT(form->Memo1.View()->Layout().RowCount(), 1000u);
    EXPECT_FALSE(form->Memo1.Widget()->grab().isNull());
}
