// The message table in English and Japanese, and the system's reasons from the C library.
#include "messages.h"

#include <cstring>
#include <iterator>

namespace hexpeek::cli {
namespace {

struct Texts {
    const char* english;
    const char* japanese;
};

// In the order of Message. The Japanese texts of the file and memory errors are the window's own,
// so that a user of both sees one wording; the English ones follow the line tools' "FILE: what".
constexpr Texts kTexts[] = {
    {"invalid key (KEY %s: %s)", "検索データに誤りがあります。 (KEY %s: %s)"},
    {"%s: %s", "ファイル %sがよめません(T_T): %s"},
    {"%s: cannot open: %s", "ファイル %s を開けません: %s"},
    {"%s: read error: %s", "ファイル %s を読み込めません: %s"},
    {"write error: %s", "ストリームへの書き込みエラー: %s"},
    {"out of memory", "メモリが足りません"},
    {"missing FILE and KEY", "ファイルとキーがありません"},
    {"missing KEY", "キーがありません"},
    {"unknown option '%s' (use -- before a FILE that begins with -)",
     "不明なオプション '%s' (- で始まるファイル名の前には -- を置きます)"},
    {"ambiguous option '%s'", "あいまいなオプション '%s'"},
    {"option '%s' takes no value", "オプション '%s' は値を取りません"},
    {"Try 'hexpeek-find --help' for more.", "詳しくは 'hexpeek-find --help' を見てください。"},
    {"searching %s%", "検索中 %s%"},
    {"the file changed while it was read", "読んでいる間にファイルが変わりました"},
    {"not a regular file", "通常のファイルではありません"},
    {"a character without a code page 932 form", "コードページ 932 で表せない文字があります"},
    {"a control character in the name", "名前に制御文字があります"},
    {"a wildcard (* or ?) in the name", "名前にワイルドカード (* か ?) があります"},
    {"%s: input file is also the output", "ファイル %s は出力先でもあります"},
    {"option '%s' requires a value", "オプション '%s' には値が要ります"},
    {"%s: %s", "ファイル %s を読み込めません: %s"},
    {"%s: a name without a code page 932 form cannot be shown in the log (skipped)",
     "%s: コードページ 932 で表せない名前はログに書けません (飛ばしました)"},
    {"%s: a folder loop (skipped)", "%s: フォルダーのループ (飛ばしました)"},
    {"%s: cannot keep the hits in a temporary file in %s: %s",
     "ファイル %s のヒットを %s の一時ファイルに置けません: %s"},
    {"-: standard input is the list of FILEs (--files-from=-), not a FILE",
     "-: 標準入力はファイルの一覧 (--files-from=-) で、検索するファイルにはなりません"},
    {"a link another user put in a shared folder (not followed)",
     "共有フォルダーにある他のユーザーのリンクです (たどりません)"},
    {"invalid key (KEY %s: %s): column %s: '%s' is not a hex digit, ? or separator",
     "検索データに誤りがあります。 (KEY %s: %s): %s 文字目の '%s' は 16 進数字でも ? でも区切りでもありません"},
    {"invalid key (KEY %s: %s): column %s: a byte takes two digits",
     "検索データに誤りがあります。 (KEY %s: %s): %s 文字目: 1 バイトは 2 桁の数字です"},
    {"invalid text (KEY %s: %s): not a valid text of the locale's encoding",
     "テキストに誤りがあります (KEY %s: %s): ロケールの文字コードのテキストではありません"},
    {"option '%s' takes a number (decimal, or hex after 0x), not '%s'",
     "オプション '%s' には数 (10 進数か、0x に続く 16 進数) を指定します: '%s' は数ではありません"},
    {"--json cannot be combined with -c or -l", "--json は -c や -l と一緒に使えません"},
};
static_assert(std::size(kTexts) == static_cast<std::size_t>(Message::JsonWithCounts) + 1);

}  // namespace

Language LanguageOfLocale(const char* name)
{
    // "ja" alone or followed by a territory, a codeset or a modifier; "jam" would be another language.
    if (name == nullptr || std::strncmp(name, "ja", 2) != 0) {
        return Language::English;
    }
    const char next = name[2];
    return next == '\0' || next == '_' || next == '.' || next == '@' ? Language::Japanese : Language::English;
}

std::string Messages::Say(Message message, std::initializer_list<std::string_view> args) const
{
    const Texts& texts = kTexts[static_cast<std::size_t>(message)];
    const std::string_view text = language_ == Language::Japanese ? texts.japanese : texts.english;
    std::string said;
    const std::string_view* arg = args.begin();
    std::size_t from = 0;
    for (std::size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", from)) {
        // The fixed words are converted; the arguments are already in the locale's encoding.
        said += locale_.FromUtf8(text.substr(from, at - from));
        if (arg != args.end()) {
            said += *arg++;
        }
        from = at + 2;
    }
    return said + locale_.FromUtf8(text.substr(from));
}

std::string Messages::Reason(int errnum)
{
    char buffer[256];
    // The GNU strerror_r: answers the text, which may or may not be in `buffer`.
    return strerror_r(errnum, buffer, sizeof buffer);
}

}  // namespace hexpeek::cli
