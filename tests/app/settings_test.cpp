// The settings file beside the executable: what the window reads from it at start, and what a close
// writes back, including a close whose write fails.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cp932.h"
#include "filename.h"
#include "guitestsupport.h"

#include "freshsettings.h"
#include "tempdir.h"

using namespace hexpeek;
using namespace hexpeek::test;

namespace {

void WriteSettings(const std::string& bytes) { std::ofstream(OwnSettingsFile(), std::ios::binary) << bytes; }

std::string ReadSettings() { return ReadFile(OwnSettingsFile()); }

/// The folder of the running test program, found independently of the code under test.
std::string ExecutableFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

/// The lines of `text` that carry something: blank lines between sections mean nothing.
std::vector<std::string> NonBlankLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct Geometry {
    int left, top, width, height;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.left << "," << g.top << " " << g.width << "x" << g.height;
}

Geometry GeometryOf(const TForm1& form) { return {form.Left(), form.Top(), form.Width(), form.Height()}; }

/// Shows the window and closes it as the close box would; gives the geometry the close saw.
Geometry ShowAndClose(TForm1& form)
{
    form.Show();
    const Geometry atClose = GeometryOf(form);
    form.Close();
    return atClose;
}

/// A folder standing where the settings file belongs, removed again whatever the test's outcome,
/// since the per-test cleanup only unlinks files. A folder is used rather than permissions because
/// the tests may run as root, who may write any file.
class FolderInPlaceOfSettings {
public:
    FolderInPlaceOfSettings() { std::filesystem::create_directory(OwnSettingsFile()); }
    ~FolderInPlaceOfSettings() { Remove(); }
    FolderInPlaceOfSettings(const FolderInPlaceOfSettings&) = delete;
    FolderInPlaceOfSettings& operator=(const FolderInPlaceOfSettings&) = delete;
    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(OwnSettingsFile(), ignored);
    }
};

/// Entries of the executable's folder whose names start with the settings file's name or its
/// hidden form: where a temporary file of a settings write would be left.
std::vector<std::string> SettingsLeftovers()
{
    const std::string settingsName = std::filesystem::path(OwnSettingsFile()).filename().string();
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(ExecutableFolder())) {
        const std::string name = entry.path().filename().string();
        if (name != settingsName && name.find(settingsName) != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace

TEST(Settings, WithoutAFileTheDefaultsApplyAndTheFirstCloseWritesThreeSectionsOfFiveKeys)
{
    ASSERT_FALSE(std::filesystem::exists(OwnSettingsFile()));
    auto form = MakeMainWindow();
    EXPECT_EQ(GeometryOf(*form), (Geometry{0, 0, 450, 250}));
    EXPECT_EQ(form->EnterAction, "Search");
    EXPECT_EQ(form->LastDir, ExecutableFolder());
    EXPECT_EQ(form->IniFileName, cp932::FromUtf8(OwnSettingsFile()).value_or("<not cp932>"));
    // Reading alone must not create the file: only a close does.
    EXPECT_FALSE(std::filesystem::exists(OwnSettingsFile()));

    const Geometry atClose = ShowAndClose(*form);
    ASSERT_FALSE(form->Widget()->isVisible());
    EXPECT_EQ(NonBlankLines(ReadSettings()),
              (std::vector<std::string>{"[FileInfo]", "OpenPath=" + ExecutableFolder(), "[Position]",
                                        "Top=" + std::to_string(atClose.top), "Left=" + std::to_string(atClose.left),
                                        "[Size]", "Width=" + std::to_string(atClose.width),
                                        "Height=" + std::to_string(atClose.height)}));
}

namespace {

/// A settings file as a user might have it: comments, foreign sections and keys, blanks around
/// values, the keys of a section out of the program's writing order, and a last line without a
/// line end. Only the five values are parameters.
std::string HandWrittenSettings(const std::string& openPath, int top, int left, int width, int height)
{
    return "; kept by hand\r\n"
           "[Other]\r\n"
           "Name = value with blanks \r\n"
           "\r\n"
           "[FileInfo]\r\n"
           "Recent=/x/y\r\n"
           "OpenPath=" +
           openPath +
           "\r\n"
           "; a comment inside a section\r\n"
           "[Hidden]\r\n"
           "EnterAction=Clear+Search\r\n"
           "[Size]\r\n"
           "Height=" +
           std::to_string(height) +
           "\r\n"
           "Colour=blue\r\n"
           "Width=" +
           std::to_string(width) +
           "\r\n"
           "[Position]\r\n"
           "Left=" +
           std::to_string(left) +
           "\r\n"
           "Top=" +
           std::to_string(top) +
           "\r\n"
           "\r\n"
           "[Tail]\r\n"
           "k=v";
}

}  // namespace

TEST(Settings, AnExistingFileKeepsEveryOtherByteAndOnlyTheFiveValuesChange)
{
    WriteSettings(HandWrittenSettings("/old/place", 40, 30, 520, 330));
    auto form = MakeMainWindow();
    EXPECT_EQ(GeometryOf(*form), (Geometry{30, 40, 520, 330}));
    EXPECT_EQ(form->LastDir, "/old/place");
    EXPECT_EQ(form->EnterAction, "Clear+Search");

    // The run changes all five, so each written value is seen to be new.
    form->LastDir = "/new/place";
    form->SetWidth(610);
    form->SetHeight(370);
    const Geometry atClose = ShowAndClose(*form);
    ASSERT_FALSE(form->Widget()->isVisible());
    EXPECT_EQ(ReadSettings(),
              HandWrittenSettings("/new/place", atClose.top, atClose.left, atClose.width, atClose.height));
}

TEST(Settings, MissingKeysJoinTheEndOfTheirSectionAndAMissingSectionTheEndOfTheFile)
{
    // [Size] ends the file without a line end, so an added key must not be glued onto its last line.
    WriteSettings("[Position]\r\nLeft=3\r\n; note\r\n\r\n[Other]\r\na=b\r\n[Size]\r\nWidth=500");
    auto form = MakeMainWindow();
    form->LastDir = "/kept";
    const Geometry atClose = ShowAndClose(*form);
    EXPECT_EQ(NonBlankLines(ReadSettings()),
              (std::vector<std::string>{"[Position]", "Left=" + std::to_string(atClose.left), "; note",
                                        "Top=" + std::to_string(atClose.top), "[Other]", "a=b", "[Size]",
                                        "Width=" + std::to_string(atClose.width),
                                        "Height=" + std::to_string(atClose.height), "[FileInfo]", "OpenPath=/kept"}));
}

TEST(Settings, EnterActionIsClearAndSearchOnlyForTheExactText)
{
    struct Case {
        const char* line;  // the line under [Hidden], or "" for none
        const char* expected;
    };
    const Case cases[] = {
        {"EnterAction=Clear+Search", "Clear+Search"},
        {"EnterAction=clear+search", "Search"},
        {"EnterAction=Clear+search", "Search"},
        {"EnterAction=", "Search"},
        {"EnterAction=Search", "Search"},
        {"EnterAction=bogus", "Search"},
        {"EnterAction=Clear+Search+", "Search"},
        {"", "Search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteSettings(std::string("[Hidden]\r\n") + c.line + "\r\n");
        auto form = MakeMainWindow();
        EXPECT_EQ(form->EnterAction, c.expected);
    }
}

TEST(Settings, AnOpenPathPresentButEmptyGivesAnEmptyFolderNotTheDefault)
{
    WriteSettings("[FileInfo]\r\nOpenPath=\r\n");
    auto form = MakeMainWindow();
    EXPECT_EQ(form->LastDir, "");
}

TEST(Settings, PlaceAndSizeAreReadAsIntegersWithTheirDefaultsAndTheMinimumSize)
{
    struct Case {
        const char* position;  // the lines under [Position]
        const char* size;      // the lines under [Size]
        Geometry expected;
    };
    const Case cases[] = {
        {"", "Width=0x200\r\n", {0, 0, 512, 250}},
        {"", "Width=0X200\r\n", {0, 0, 512, 250}},
        {"", "Width=$200\r\n", {0, 0, 512, 250}},
        {"", "Width=abc\r\n", {0, 0, 450, 250}},
        {"", "Width=12px\r\n", {0, 0, 450, 250}},
        {"", "Width=2147483648\r\n", {0, 0, 450, 250}},
        {"", "Width=+480\r\n", {0, 0, 480, 250}},
        {"", "Height=\r\n", {0, 0, 450, 250}},
        {"", "Height=0x\r\n", {0, 0, 450, 250}},
        {"Top=-20\r\nLeft=-5\r\n", "", {-5, -20, 450, 250}},
        {"Top=$20\r\nLeft=17\r\n", "Width=640\r\nHeight=480\r\n", {17, 32, 640, 480}},
        {"Top=0xFFFFFFFF\r\nLeft=+-5\r\n", "Width=0x123456789\r\n", {0, -1, 450, 250}},
        // Read as -2147483648 and 0, then brought onto the screen: the title bar was out of reach.
        {"Top=-2147483648\r\nLeft=-2147483649\r\n", "", {0, 0, 450, 250}},
        // Applied as read; the layout pass then raises it to the minimum.
        {"", "Width=100\r\nHeight=100\r\n", {0, 0, 300, 210}},
        {"", "Width=-1\r\nHeight=209\r\n", {0, 0, 300, 210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + c.size);
        WriteSettings(std::string("[Position]\r\n") + c.position + "[Size]\r\n" + c.size);
        auto form = MakeMainWindow();
        EXPECT_EQ(GeometryOf(*form), c.expected);
    }
}

TEST(Settings, AJapaneseOpenPathRoundTripsByteForByte)
{
    // 表 ends in the byte of a backslash, which must neither be taken as a separator nor trimmed.
    const std::string folders[] = {cp932::Text("/データ/表"), cp932::Text("/ソース/表示/十")};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(cp932::ToUtf8(folder));
        const std::string file = "[FileInfo]\r\nOpenPath=" + folder + "\r\n";
        WriteSettings(file);
        auto form = MakeMainWindow();
        EXPECT_EQ(form->LastDir, folder);
        ShowAndClose(*form);
        const std::string written = ReadSettings();
        EXPECT_EQ(written.substr(0, file.size()), file);
    }
}

// A window that cannot write its settings must not lock the user in: the error is shown, and the
// window closes.
TEST(Settings, AFailedWriteIsShownAndTheWindowClosesAllTheSame)
{
    FolderInPlaceOfSettings folder;
    RecordedMessageBoxes boxes;
    auto form = MakeMainWindow();
    GiveData(*form, {0x10, 0x4D, 0x5A, 0x4D, 0x5A}, "/data/sample.bin");
    form->Show();
    form->Close();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, form->IniFileName + cp932::Text(" に書き込めません."));
    EXPECT_EQ(boxes.boxes[0].caption, "Nibblot");
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_EQ(form->FileData, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(OwnSettingsFile()));
    EXPECT_EQ(SettingsLeftovers(), std::vector<std::string>{});
}
