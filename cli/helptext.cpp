// The help text and the usage line, in English and in Japanese.
#include "helptext.h"

namespace hexpeek::cli {

std::string UsageLine(Language language)
{
    return language == Language::Japanese
               ? "使い方: hexpeek-find [オプション] [--] ファイル キー [キー...]\n"
                 "   または: hexpeek-find [オプション] (-e キー | -t テキスト | -f キーファイル)... [ファイル...]\n"
               : "Usage: hexpeek-find [OPTION...] [--] FILE KEY [KEY...]\n"
                 "   or: hexpeek-find [OPTION...] (-e KEY | -t TEXT | -f KEYFILE)... [FILE...]\n";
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
キーが決めていないバイトの分のメモリで待ちます。待つ一致が決まった量を超えると、ファイルはそのキーから
もう一度読み、標準入力やパイプでは一致の行を TMPDIR (ないときは /tmp) の名前のない一時ファイルに
置きます。キーの一致がどれほど多くても、使うメモリは決まった量です。読んでいる間にファイルが変わると読み込みエラーに
なります (それまでに書いた分はそのまま残ります)。入力そのものへの出力は受け付けません。

キーは 16 進数字の組です。どの数字も ? (半バイトのワイルドカード) にできます (4?、?1、??)。
数字の個数が奇数のときは最後の数字の前に 0 が入ります (ABC は AB 0C を検索します)。
重なり合う一致も含めて、すべての一致を書き出します。
空のキー ("") はウィンドウと同じく無視され、ログに何も加えません。
キーは逆アセンブラー、16 進ダンプ、ルールファイルの書き方のまま貼り付けることもできます:
48 89 ?? 24、48-89-??-24、0x48,0x89、\x48\x89、{48 89 ?? 24}。この形では 1 バイトは 2 桁です。
ログにはウィンドウに入力したときの形 (4889??24) で書きます。誤りのあるキーは何文字目かを示します。
ファイルを読む前にすべてのキーを調べます。誤りのあるキーがあれば何も出力せずに終わります。
ファイル名とキーはロケールの文字コードで受け取り、コードページ 932 で表せなければなりません。
ただしログに名前を書かない --json、-c、-l、-q、-A/-B/-C ではどんな名前のファイルも検索します。
メッセージは日本語のロケールでは日本語、それ以外では英語です。
標準エラー出力が端末で、処理が 1 秒を超えると、そこに進み具合を表示します。

-e か -t か -f か --files-from を使うと、オペランドはすべてファイルかフォルダーです (ないときは標準入力)。
フォルダーは名前の順に再帰的にたどり、通常のファイルだけを検索します。複数のファイルを検索するとき
は、一致のあったファイルのログだけを書きます (一致のないファイルは何も書きません)。読めないファイル
はメッセージを出して先へ進み、終了ステータスは 2 になります。リストは検索しながら読みます。リストで
ある標準入力を FILE - として検索することはできません。

オプション:
  -e, --key=キー        検索するキー (何度でも)
  -t, --text=テキスト   テキストのバイト列をそのままキーにします (ログには 16 進で書きます)
      --wide            -t のテキストを UTF-16LE にします
  -f, --key-file=ファイル  1 行に 1 つのキーを読みます (- は標準入力)
      --files-from=リスト  検索するファイルの一覧を 1 行に 1 つ読みます (- は標準入力)
  -0, --null-list       一覧の名前は改行ではなく NUL で区切られています
  -L, --follow          フォルダーをたどるときシンボリックリンクもたどります
      --include=パターン  名前 (最後の部分) がパターンに合うファイルだけを検索します
      --exclude=パターン  名前がパターンに合うファイルを飛ばします
      --exclude-dir=パターン  名前がパターンに合うフォルダーをたどりません
      --skip=オフセット  オフセットから検索します (10 進数か 0x に続く 16 進数)。オフセットはファイルのまま
      --length=バイト数  最大でバイト数だけ検索します (10 進数か 0x に続く 16 進数)
  -m, --max-count=数    キーとファイルごとに最初の数件まで。そのキーの検索はそこで止めます (-m 0 は 0 件)
  -A, --after-context=数   一致の後の数バイトを、ログの代わりに 16 進ダンプ (オフセット、16 バイト、
                          その文字) で示します。端末では一致に印を付けます。同じ行か次の行に及ぶ前後は
                          まとめ、まとまりの間に "--" を置きます
  -B, --before-context=数  一致の前の数バイトを示します
  -C, --context=数         一致の前後の数バイトを示します (-A と -B はそれぞれの側を決めます)
  -l, --files-with-matches  ログの代わりに、一致のあったファイルの名前を書きます
  -c, --count    ログの代わりにキーごとに 1 行、キー、":"、一致の数を書きます
                 (複数のファイルではその前にファイル名と ":")
  -H, --with-filename  -c で、ファイルが 1 つでもファイル名と ":" を前に書きます
      --no-filename    -c で、ファイルが複数でもファイル名を書きません
  -Z, --null            -l と -c が書く名前の後に NUL を置きます (xargs -0 のために)
  -q, --quiet, --silent  何も書かず、最初の一致で止めます。結果は終了ステータスだけです
                         (grep -q と同じく、読めないファイルがあっても一致があれば 0)
  -s, --no-messages     読めないファイルについて何も言いません (終了ステータスは変わりません)
      --json            ログの代わりに JSON Lines を書きます: 一致のあったファイルごとに begin、
                        一致ごとのオブジェクト (-A、-B、-C では前後のバイトも)、end、
                        最後に実行全体の summary
  -h, --help     このヘルプを表示して終わります
  -V, --version  名前とバージョンを表示して終わります
  --             オプションの終わり (- で始まるファイル名の前に)
短いオプションはまとめて (-ch)、長いオプションは紛れのない先頭部分だけで (--cou) 指定できます。

終了ステータス:
  0  どれかのキーが一致した
  1  どのキーも一致しなかった (並列実行では一致のない部分: ガイドの手順を見てください)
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
bytes the key does not fix each, until their block is written after the first key's. Past a fixed
amount of them, a FILE is read again from the key whose hits did not fit, and standard input or a
pipe keeps their lines in a temporary file with no name in TMPDIR (/tmp when unset): memory stays
fixed however many hits the keys have. A FILE that changes while it is read is a read error,
reported when it is found: what was written before stays written. An output that is the input
itself is refused.

A KEY is pairs of hex digits; any digit may be ?, a half-byte wildcard (4?, ?1, ??). An odd count of
digits gets a 0 before the last one (ABC searches AB 0C). Every match is listed, overlapping ones too.
An empty KEY ("") is skipped, as the window ignores it: it adds nothing to the log.
A KEY may also be pasted as disassemblers, hex dumps and rule files write bytes: 48 89 ?? 24,
48-89-??-24, 0x48,0x89, \x48\x89 or {48 89 ?? 24}; there every byte has two digits. The log shows
it as the window would have it typed (4889??24). A wrong KEY is said with the column at fault.
Every KEY is checked before FILE is read: an invalid KEY stops the run with no output.
FILE and the keys are taken in the locale's encoding and must have a code page 932 form;
under --json, -c, -l, -q and -A/-B/-C, which never show a name in the log, any FILE name will do.
Messages are in Japanese under a Japanese locale and in English otherwise.
When standard error is a terminal and the work takes more than a second, a progress line shows there.

With -e, -t, -f or --files-from every operand is a FILE or a folder (none: standard input).
Folders are walked in name order, depth first; only regular files are searched. When several files
are searched, only those with a hit write their log. A FILE that cannot be read is said, the rest
are searched, and the exit status is 2. LIST is read as the FILEs are searched; standard input that
is the LIST cannot be a FILE - too.

Options:
  -e, --key=KEY          a KEY to search (any number of times)
  -t, --text=TEXT        a KEY made of TEXT's bytes as given (the log shows it in hex)
      --wide             -t texts as UTF-16LE, as programs for that platform keep strings
  -f, --key-file=FILE    read KEYs from FILE, one per line (- is standard input)
      --files-from=LIST  search the FILEs LIST names, one per line (- is standard input)
  -0, --null-list        the names in LIST end in NUL, not in a line end (as find -print0 writes)
  -L, --follow           follow symbolic links inside a folder's walk
      --include=GLOB     search only the files whose name (its last part) matches GLOB
      --exclude=GLOB     pass over the files whose name matches GLOB
      --exclude-dir=GLOB do not walk the folders whose name matches GLOB
      --skip=OFFSET      search from OFFSET on (decimal, or hex after 0x); offsets stay the FILE's
      --length=BYTES     search at most BYTES bytes (decimal, or hex after 0x)
  -m, --max-count=NUM    at most NUM hits per KEY and FILE, the first ones; the search of that KEY
                         stops there (-m 0: none)
  -A, --after-context=NUM   show NUM bytes after each hit: a hex dump (offset, 16 bytes, their
                            characters) in place of the log, the hits marked on a terminal;
                            contexts in the same or following rows are merged, groups
                            parted by "--"; -C 0: the hits alone
  -B, --before-context=NUM  show NUM bytes before each hit
  -C, --context=NUM         show NUM bytes before and after each hit (-A and -B say each side)
  -l, --files-with-matches  write the name of each FILE with a hit instead of the log
  -c, --count    write a line per KEY instead of the log: the KEY, ":", its number of hits
                 (with several FILEs, the FILE and ":" first)
  -H, --with-filename    with -c, the FILE and ":" first even for one FILE
      --no-filename      with -c, no FILE first even for several
  -Z, --null             a NUL after each name that -l and -c write, for xargs -0
  -q, --quiet, --silent  write nothing; stop at the first hit; the status tells (0 even when a FILE
                         could not be read, as grep -q)
  -s, --no-messages      say nothing of FILEs that cannot be read (the status still tells)
      --json             write JSON Lines instead of the log: a begin object, an object per hit
                         (file, key, offset, bytes in hex; with -A, -B, -C also before and after)
                         and an end object for each FILE with a hit, then a summary of the run; a
                         name that is not UTF-8 as base64
  -h, --help     show this help and exit
  -V, --version  show the name and version and exit
  --             end of options, for a FILE that begins with -
Short options may be bundled (-ch) and long ones shortened to any unambiguous prefix (--cou).

Exit status:
  0  some KEY matched
  1  no KEY matched (in a parallel run, a piece without a hit: see the guide's recipe)
  2  an error: a wrong command line, an invalid KEY, a FILE that cannot be read or changed while
     it was read, memory ran out, or the output could not be written
When the reader of the output goes away (a closed pipe, as with | head), hexpeek-find stops quietly
and ends by SIGPIPE, as line tools do: a shell then shows status 141.
)";
}

std::string VersionText() { return "hexpeek-find (Hexpeek) " HEXPEEK_VERSION "\n"; }

}  // namespace hexpeek::cli
