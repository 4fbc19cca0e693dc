// The help text and the usage line, in English and in Japanese.
#include "helptext.h"

namespace hexpeek::cli {

std::string UsageLine(Language language)
{
    return language == Language::Japanese
               ? "使い方: hexpeek-find [-h | --help] [-V | --version] [-c | --count] [--] ファイル キー [キー...]\n"
               : "Usage: hexpeek-find [-h | --help] [-V | --version] [-c | --count] [--] FILE KEY [KEY...]\n";
}

std::string HelpText(Language language)
{
    if (language == Language::Japanese) {
        return UsageLine(language) + R"(
ファイルをキーごとに検索し、Hexpeek のウィンドウで続けて検索したときと同じ検索ログを、ウィンドウの
Save Log と同じバイト列（コードページ 932、各行の後に CR LF）で標準出力に書き出します。キーが複数ある
ときは区切り行が入ります。ファイル名 - は標準入力です (その名前のファイルは ./- と書きます)。

ファイルは一度だけ、区切りごとに複数のスレッドで読み、すべてのキーをまとめて調べます。ファイル全体を
メモリに持たないので大きさに制限はなく、FFFFFFFF を超えるオフセットは桁が増えます。最初のキーの行は
見つかった端から書き出します。2 番目以降のキーの一致は、その順番が来るまで 1 件につき 4 バイトと
キーが決めていないバイトの分のメモリで待ちます。読んでいる間にファイルが変わると読み込みエラーに
なります (それまでに書いた分はそのまま残ります)。入力そのものへの出力は受け付けません。

キーは 16 進数字の組です。どの数字も ? (半バイトのワイルドカード) にできます (4?、?1、??)。
数字の個数が奇数のときは最後の数字の前に 0 が入ります (ABC は AB 0C を検索します)。
重なり合う一致も含めて、すべての一致を書き出します。
空のキー ("") はウィンドウと同じく無視され、ログに何も加えません。
ファイルを読む前にすべてのキーを調べます。誤りのあるキーがあれば何も出力せずに終わります。
ファイル名とキーはロケールの文字コードで受け取り、コードページ 932 で表せなければなりません。
メッセージは日本語のロケールでは日本語、それ以外では英語です。
標準エラー出力が端末で、処理が 1 秒を超えると、そこに進み具合を表示します。

オプション:
  -c, --count    ログの代わりにキーごとに 1 行、指定したキー、":"、一致の数を書きます
  -h, --help     このヘルプを表示して終わります
  -V, --version  名前とバージョンを表示して終わります
  --             オプションの終わり (- で始まるファイル名の前に)
短いオプションはまとめて (-ch)、長いオプションは紛れのない先頭部分だけで (--co) 指定できます。

終了ステータス:
  0  どれかのキーが一致した
  1  どのキーも一致しなかった
  2  エラー: コマンドラインの誤り、誤りのあるキー、読めないか読んでいる間に変わったファイル、
     メモリ不足、出力の書き込みエラー
出力の読み手がいなくなったとき (| head などでパイプが閉じたとき) は、メッセージを出さずに
SIGPIPE で終わります。シェルの終了ステータスは 141 になります。
)";
    }
    return UsageLine(language) + R"(
Searches FILE for each KEY and writes the log that successive searches in the Hexpeek window leave,
byte for byte as the window's Save Log writes it: code page 932, CR LF after every line. Several
keys are parted by the separator line. FILE - is standard input (a file of that name is ./-).

FILE is read once, in chunks, on a thread per processor, every KEY scanned over each chunk; it is
never held whole, so it may be of any size, and offsets past FFFFFFFF get more digits. The first
KEY's lines go out as they are found. The hits of the later keys wait in memory, 4 bytes plus the
bytes the key does not fix each, until their block is written after the first key's. A FILE that
changes while it is read is a read error, reported when it is found: what was written before stays
written. An output that is the input itself is refused.

A KEY is pairs of hex digits; any digit may be ?, a half-byte wildcard (4?, ?1, ??). An odd count of
digits gets a 0 before the last one (ABC searches AB 0C). Every match is listed, overlapping ones too.
An empty KEY ("") is skipped, as the window ignores it: it adds nothing to the log.
Every KEY is checked before FILE is read: an invalid KEY stops the run with no output.
FILE and the keys are taken in the locale's encoding and must have a code page 932 form.
Messages are in Japanese under a Japanese locale and in English otherwise.
When standard error is a terminal and the work takes more than a second, a progress line shows there.

Options:
  -c, --count    write a line per KEY instead of the log: the KEY as given, ":", its number of hits
  -h, --help     show this help and exit
  -V, --version  show the name and version and exit
  --             end of options, for a FILE that begins with -
Short options may be bundled (-ch) and long ones shortened to any unambiguous prefix (--co).

Exit status:
  0  some KEY matched
  1  no KEY matched
  2  an error: a wrong command line, an invalid KEY, a FILE that cannot be read or changed while
     it was read, memory ran out, or the output could not be written
When the reader of the output goes away (a closed pipe, as with | head), hexpeek-find stops quietly
and ends by SIGPIPE, as line tools do: a shell then shows status 141.
)";
}

std::string VersionText() { return "hexpeek-find (Hexpeek) " HEXPEEK_VERSION "\n"; }

}  // namespace hexpeek::cli
