// The locale conversions, for codesets this machine need not have a locale of.
#include <gtest/gtest.h>

#include <algorithm>

#include "cp932.h"
#include "localetext.h"

using hexpeek::cli::LocaleText;
namespace cp932 = hexpeek::cp932;

TEST(LocaleText, ArgumentsConvertStrictlyToCodePage932)
{
    struct Case {
        const char* codeset;
        std::string in;
        std::optional<std::string> cp932;  // nothing: refused
    };
    const std::vector<Case> cases = {
        {"UTF-8", "41?f", "41?f"},
        {"UTF-8", "データ.bin", cp932::Text("データ.bin")},
        {"UTF-8", "①", cp932::Text("①")},  // a character of the code page's own extensions
        {"UTF-8", "x😀", std::nullopt},     // no code page 932 form
        {"UTF-8", "\xff", std::nullopt},   // not UTF-8
        {"EUC-JP", "\xa5\xc7\xa1\xbc\xa5\xbf", cp932::Text("データ")},
        {"EUC-JP", "\xff\xff", std::nullopt},
        {"ISO-8859-1", "abc", "abc"},
        {"ISO-8859-1", "\xe9", std::nullopt},                 // é: valid there, but code page 932 lacks it
        {"ANSI_X3.4-1968", "データ", cp932::Text("データ")},  // the C locale takes arguments as UTF-8
        {"ANSI_X3.4-1968", "\xe9", std::nullopt},
        {"NO-SUCH-CODESET", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + " " + c.in);
        EXPECT_EQ(LocaleText(c.codeset).ToCp932(c.in), c.cp932);
    }
}

TEST(LocaleText, DisplayTextsAlwaysComeOut)
{
    EXPECT_EQ(LocaleText("UTF-8").FromCp932(cp932::Text("ファイル a")), "ファイル a");
    EXPECT_EQ(LocaleText("UTF-8").FromCp932("\x80"
                                            "a"),
              "\xEF\xBF\xBD"
              "a");  // not code page 932: U+FFFD
    EXPECT_EQ(LocaleText("EUC-JP").FromCp932(cp932::Text("データ")), "\xa5\xc7\xa1\xbc\xa5\xbf");
    // The C locale's ASCII shows nothing but "?" for Japanese: its texts go out as UTF-8.
    EXPECT_EQ(LocaleText("ANSI_X3.4-1968").FromCp932(cp932::Text("ファイル a")), "ファイル a");
    for (const char* codeset : {"NO-SUCH-CODESET"}) {
        SCOPED_TRACE(codeset);
        const std::string shown = LocaleText(codeset).FromUtf8("データ x");
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << shown;
        EXPECT_TRUE(shown.ends_with(" x")) << shown;
        EXPECT_NE(shown, " x");  // every character leaves a trace
    }
}
