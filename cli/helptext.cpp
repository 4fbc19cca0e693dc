// The help text in both languages of the program.
#include "helptext.h"

namespace hexpeek::cli {

std::string UsageLine() { return "Usage: hexpeek-find [-h | --help] [--] FILE KEY [KEY...]\n"; }

std::string HelpText()
{
    return UsageLine() + R"(
Loads FILE whole into memory and searches it for each KEY in turn, as successive searches in the
Hexpeek window do, writing the search log to standard output as it grows, byte for byte as the
window's Save Log writes it: code page 932, CR LF after every line. Several keys are parted by the
separator line. The log is never held whole, so millions of hits need no more memory than a few.

A KEY is pairs of hex digits; any digit may be ?, a half-byte wildcard (4?, ?1, ??). An odd count of
digits gets a 0 before the last one (ABC searches AB 0C). Every match is listed, overlapping ones too.
An empty KEY ("") is skipped, as the window ignores it: it adds nothing to the log.
Every KEY is checked before FILE is read: an invalid KEY stops the run with no output.
FILE and the keys are taken in the locale's encoding and must have a code page 932 form.
When standard error is a terminal and the work takes more than a second, a progress line shows there.

Options:
  -h, --help   show this help and exit
  --           end of options, for a FILE that begins with -

Exit status:
  0  some KEY matched
  1  no KEY matched
  2  an error: a wrong command line, an invalid KEY, a FILE that cannot be read or is too big,
     memory ran out, or the output could not be written
When the reader of the output goes away (a closed pipe, as with | head), hexpeek-find stops quietly
and ends by SIGPIPE, as line tools do: a shell then shows status 141.

使い方: hexpeek-find [-h | --help] [--] ファイル キー [キー...]

ファイルを丸ごとメモリに読み込み、キーごとに順に検索します。Hexpeek のウィンドウで続けて検索したときと
同じ検索ログを、ウィンドウの Save Log と同じバイト列（コードページ 932、各行の後に CR LF）で、できた端から
標準出力に書き出します。キーが複数あるときは区切り行が入ります。ログ全体をメモリに持たないので、
一致が何百万あっても必要なメモリは増えません。

キーは 16 進数字の組です。どの数字も ? (半バイトのワイルドカード) にできます (4?、?1、??)。
数字の個数が奇数のときは最後の数字の前に 0 が入ります (ABC は AB 0C を検索します)。
重なり合う一致も含めて、すべての一致を書き出します。
空のキー ("") はウィンドウと同じく無視され、ログに何も加えません。
ファイルを読む前にすべてのキーを調べます。誤りのあるキーがあれば何も出力せずに終わります。
ファイル名とキーはロケールの文字コードで受け取り、コードページ 932 で表せなければなりません。
標準エラー出力が端末で、処理が 1 秒を超えると、そこに進み具合を表示します。

オプション:
  -h, --help   このヘルプを表示して終わります
  --           オプションの終わり (- で始まるファイル名の前に)

終了ステータス:
  0  どれかのキーが一致した
  1  どのキーも一致しなかった
  2  エラー: コマンドラインの誤り、誤りのあるキー、読めないか大きすぎるファイル、メモリ不足、
     出力の書き込みエラー
出力の読み手がいなくなったとき (| head などでパイプが閉じたとき) は、メッセージを出さずに
SIGPIPE で終わります。シェルの終了ステータスは 141 になります。
)";
}

}  // namespace hexpeek::cli
