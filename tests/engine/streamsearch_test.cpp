// The streamed search against the window's whole-file search: any chunking, threads, files or pipes, any size.
#include "streamsearch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asuser.h"
#include "fdwriter.h"
#include "filefailure.h"
#include "filesizelimit.h"
#include "hitprinter.h"
#include "logprinter.h"
#include "logstore.h"
#include "referencelogsink.h"
#include "referencesearch.h"
#include "searchkey.h"
#include "smalltmpfs.h"
#include "streamlog.h"
#include "tempdir.h"

namespace hexpeek {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs `search` of `set` over `fd` into `log` in the log form, the input labelled `label`; or, under
// `countOnly`, counting only.
StreamSearch::Result Logged(StreamSearch& search, const KeySetScanner& set, const std::string& label, int fd,
                            StreamLog& log, bool countOnly = false)
{
    if (countOnly) {
        CountingPrinter counting;
        return search.Run(fd, counting);
    }
    LogPrinter printer(log, label, set);
    return search.Run(fd, printer);
}

// The log the window leaves after searching `data` for each key in turn.
std::string WholeFileLog(const Bytes& data, const std::vector<CompiledKey>& keys)
{
    LogStore log;
    test::ReferenceLogSink sink(log);
    for (const CompiledKey& key : keys) {
        ByteOffset last = -1;
        test::ReferenceSearch(data.data(), static_cast<ByteCount>(data.size()), "f.bin", key, sink, last);
    }
    return log.Text();
}

// The streamed log of the same searches, through a file read in chunks or through a pipe.
struct Streamed {
    std::string log;
    std::vector<std::int64_t> counts;
};

// `budgets`, when given, sets the memory the search may use for lines and hits made ahead;
// `scratchFolder`, when given, is where the search's scratch file is to be made (TMPDIR).
Streamed StreamedLog(const Bytes& data, const std::vector<CompiledKey>& keys, std::size_t chunk, unsigned threads,
                     bool pipe, bool countOnly = false, const StreamSearch::Options* budgets = nullptr,
                     const char* scratchFolder = nullptr)
{
    const test::TempDir dir;
    struct ScratchIn {
        std::optional<std::string> before;
        explicit ScratchIn(const char* folder)
        {
            if (folder != nullptr) {
                if (const char* now = std::getenv("TMPDIR")) {
                    before = now;
                }
                setenv("TMPDIR", folder, 1);
            }
        }
        ~ScratchIn()
        {
            if (before) {
                setenv("TMPDIR", before->c_str(), 1);
            } else {
                unsetenv("TMPDIR");
            }
        }
    } scratchIn(scratchFolder);
    const std::string output = (dir.Path() / "out.log").string();
    const int outFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FdWriter writer(outFd);
    StreamLog log(writer);
    StreamSearch::Options options = budgets != nullptr ? *budgets : StreamSearch::Options{};
    options.threads = threads;
    options.chunkBytes = chunk;
    const KeySetScanner set(keys);
    StreamSearch search(set, options);
    StreamSearch::Result result;
    if (pipe) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        std::thread feeder([&] {
            // Uneven writes, so chunks never line up with them.
            std::size_t done = 0;
            std::size_t step = 1;
            while (done < data.size()) {
                const std::size_t n = std::min(step, data.size() - done);
                if (write(ends[1], data.data() + done, n) <= 0) {
                    break;
                }
                done += n;
                step = step * 3 % 9973 + 1;
            }
            close(ends[1]);
        });
        result = Logged(search, set, "f.bin", ends[0], log, countOnly);
        feeder.join();
        close(ends[0]);
    } else {
        const std::string input = (dir.Path() / "in.bin").string();
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        const int inFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        result = Logged(search, set, "f.bin", inFd, log, countOnly);
        close(inFd);
    }
    log.Finish();
    close(outFd);
    return {test::ReadFile(output), result.counts};
}

CompiledKey Key(const std::string& text)
{
    CompiledKey key = CompileSearchKey(text);
    EXPECT_EQ(key.status, KeyStatus::Compiled) << text;
    return key;
}

// `size` bytes of 4D one time in `oneIn`, else 00 to 03: keys of those bytes hit often.
Bytes DenseData(std::size_t size, std::mt19937& random, unsigned oneIn)
{
    Bytes data(size);
    for (std::uint8_t& b : data) {
        b = static_cast<std::uint8_t>(random() % oneIn == 0 ? 0x4D : random() % 4);
    }
    return data;
}

// A key of 300 positions, "??" but for "4D" at every `fixedEvery`-th (none for 0): longer than the
// smallest chunks, so a match spans several.
std::string LongKey(int fixedEvery)
{
    std::string key;
    for (int i = 0; i < 300; ++i) {
        key += fixedEvery != 0 && i % fixedEvery == 0 ? "4D" : "??";
    }
    return key;
}

TEST(StreamSearch, EqualsTheWholeFileLogForAnyChunkingThreadsAndInput)
{
    std::mt19937 random(77);
    const Bytes data = DenseData(20000, random, 3);
    const std::string longKey = LongKey(0);
    std::vector<std::vector<std::string>> keySets = {
        {"4D"}, {"4D??4D", "00", "?1"}, {longKey}, {"03", longKey, "4D4D4D4D4D"}, {"FF"}};
    // Enough keys that one pass filters them all, each matching somewhere (see KeySetScanner).
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) {
        std::string text;
        for (int j = 0; j < 8; ++j) {
            static const char* const kBytes[] = {"4D", "4D", "00", "01", "02", "03"};
            text += kBytes[random() % 6];
        }
        many.push_back(i % 10 == 9 ? text + "??4D" : text);
    }
    keySets.push_back(many);
    for (const auto& texts : keySets) {
        std::vector<CompiledKey> keys;
        for (const std::string& text : texts) {
            keys.push_back(Key(text));
        }
        const std::string expected = WholeFileLog(data, keys);
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{4096}, std::size_t{1} << 20}) {
            for (const bool pipe : {false, true}) {
                for (const unsigned threads : {1U, 3U}) {
                    SCOPED_TRACE(texts.front().substr(0, 8) + " chunk " + std::to_string(chunk) +
                                 (pipe ? " pipe" : " file") + " threads " + std::to_string(threads));
                    if (chunk == 1 && (pipe || threads > 1 || texts.front() == longKey)) {
                        continue;  // 20,000 one-byte chunks: once per key set is enough, and 7 covers the rest
                    }
                    ASSERT_EQ(StreamedLog(data, keys, chunk, threads, pipe).log, expected);
                }
            }
        }
    }
}

// Dense keys under budgets far below their hits: the first key's lines wait for pieces of a pool of
// one or a few (the front writing its own out), the later keys' hits beyond the budget go to a
// scratch file, a file's and a stream's alike; where no scratch file can be had, a file is searched
// again from the key whose hits did not fit (one pass after another when each key is dense). The log
// and the counts stay those of the window's searches.
TEST(StreamSearch, HitsBeyondTheMemoryBudgetsGiveTheSameLog)
{
    std::mt19937 random(5);
    const Bytes data = DenseData(30000, random, 2);
    const std::string longKey = LongKey(50);
    const std::vector<std::vector<std::string>> keySets = {
        {"4D", "??", "00", "4D4D"}, {"??", "03", longKey, "4D"}, {"01", "4D", "??", "4D", "??"}};
    struct Budget {
        std::size_t lineBytes;
        std::size_t pieceBytes;
        std::size_t laterBytes;
    };
    const Budget budgets[] = {{1, 1, 0}, {4096, 256, 2048}, {64 << 10, 1024, 40000}};
    for (const auto& texts : keySets) {
        std::vector<CompiledKey> keys;
        for (const std::string& text : texts) {
            keys.push_back(Key(text));
        }
        const std::string expected = WholeFileLog(data, keys);
        const std::vector<std::int64_t> counts = StreamedLog(data, keys, 4096, 1, false, true).counts;
        for (const Budget& budget : budgets) {
            StreamSearch::Options options;
            options.lineBytes = budget.lineBytes;
            options.pieceBytes = budget.pieceBytes;
            options.laterBytes = budget.laterBytes;
            for (const std::size_t chunk : {std::size_t{256}, std::size_t{4096}}) {
                for (const int input : {0, 1, 2}) {  // a file, a pipe, a file with no room for a scratch file
                    const bool pipe = input == 1;
                    const char* scratch = input == 2 ? "/nonexistent/scratch" : nullptr;
                    for (const unsigned threads : {1U, 4U}) {
                        SCOPED_TRACE(texts.front() + " lines " + std::to_string(budget.lineBytes) + " later " +
                                     std::to_string(budget.laterBytes) + " chunk " + std::to_string(chunk) +
                                     (pipe                 ? " pipe"
                                      : scratch != nullptr ? " file, searched again"
                                                           : " file") +
                                     " threads " + std::to_string(threads));
                        const Streamed streamed =
                            StreamedLog(data, keys, chunk, threads, pipe, false, &options, scratch);
                        ASSERT_EQ(streamed.log, expected);
                        ASSERT_EQ(streamed.counts, counts);
                    }
                }
            }
        }
    }
}

// Searches `data` for `keys` from a pipe, or from the file `input` that holds it, writing the log to
// nowhere; makes no file or folder of its own (TMPDIR may name none).
void SearchToNowhere(const Bytes& data, const std::vector<CompiledKey>& keys, const std::string& input,
                     const StreamSearch::Options& options)
{
    const int outFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FdWriter writer(outFd);
    StreamLog log(writer);
    const KeySetScanner set(keys);
    StreamSearch search(set, options);
    int ends[2] = {-1, -1};
    if (input.empty()) {
        EXPECT_EQ(::pipe(ends), 0);
    }
    std::thread feeder([&] {
        if (ends[1] >= 0) {
            (void)!write(ends[1], data.data(), data.size());
            close(ends[1]);
        }
    });
    const int inFd = input.empty() ? ends[0] : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    try {
        (void)Logged(search, set, "f.bin", inFd, log);
        log.Finish();
    } catch (...) {
        close(inFd);  // the feeder's write ends
        feeder.join();
        close(outFd);
        throw;
    }
    close(inFd);
    feeder.join();
    close(outFd);
}

// A stream's hits beyond the budget go to a file with no name in TMPDIR; where none can be made, or
// the file system fills, the search fails with the folder and the system's reason. A file is searched
// again instead and needs none. Each case changes TMPDIR in a child of its own.
TEST(StreamSearch, AStreamsHitsBeyondTheBudgetNeedAScratchFile)
{
    const Bytes data(200000, 0x4D);  // 200,000 lines of "4D": 3.4 MB of text
    const std::vector<CompiledKey> keys = {Key("00"), Key("4D")};
    StreamSearch::Options options;
    options.threads = 3;
    options.chunkBytes = 4096;
    options.laterBytes = 0;
    const test::TempDir dir;
    const std::string input = (dir.Path() / "in.bin").string();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    chmod(dir.Path().c_str(), 0755);
    chmod(input.c_str(), 0644);
    // 0: the failure expected; 1: none; 2: another.
    const auto fails = [&](const std::string& tmpdir, const std::string& from, int error) {
        return [&, tmpdir, from, error] {
            signal(SIGPIPE, SIG_IGN);  // the feeder's write once the search has stopped reading
            setenv("TMPDIR", tmpdir.c_str(), 1);
            try {
                SearchToNowhere(data, keys, from, options);
            } catch (const FileFailure& failure) {
                return failure.GetStep() == FileFailure::Step::Create && failure.Name() == tmpdir &&
                               failure.SystemError() == error
                           ? 0
                           : 2;
            }
            return 1;
        };
    };
    const auto inChild = [](const std::function<int()>& work) { return test::RunLimited([] {}, work); };
    const std::string missing = (dir.Path() / "missing").string();
    EXPECT_EQ(inChild(fails(missing, "", ENOENT)), 0);
    EXPECT_EQ(inChild(fails(missing, input, ENOENT)), 1) << "a file can be searched again instead";

    const std::string small = (dir.Path() / "small").string();
    std::filesystem::create_directory(small);
    const int code = test::RunWithSmallTmpfs(small, 64 << 10, fails(small, "", ENOSPC));
    ASSERT_NE(code, test::kNoPrivateMount) << "no private tmpfs could be mounted";
    EXPECT_EQ(code, 0);
    // A file whose scratch file fills midway is searched again from the key that did not fit: the
    // log is whole all the same.
    const std::string expected = WholeFileLog(data, keys);
    EXPECT_EQ(test::RunWithSmallTmpfs(small, 64 << 10,
                                      [&] {
                                          const Streamed streamed =
                                              StreamedLog(data, keys, 4096, 3, false, false, &options, small.c_str());
                                          return streamed.log == expected ? 0 : 1;
                                      }),
              0);

    if (test::CanActAsAnotherUser()) {
        const std::string locked = (dir.Path() / "locked").string();
        std::filesystem::create_directory(locked);
        chmod(locked.c_str(), 0755);
        EXPECT_EQ(test::RunAsUser(test::kNobody, test::kNogroup, fails(locked, "", EACCES)), 0);
        EXPECT_EQ(test::RunAsUser(test::kNobody, test::kNogroup, fails(locked, input, EACCES)), 1);
    }
}

// A log that cannot be written stops every worker, those waiting for a piece of text included: the
// search ends with the write's failure instead of waiting for ever.
TEST(StreamSearch, AFailedWriteStopsWorkersThatWaitForText)
{
    const Bytes data(1 << 20, 0x4D);
    const std::vector<CompiledKey> keys = {Key("4D"), Key("??")};
    const test::TempDir dir;
    const std::string input = (dir.Path() / "in.bin").string();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    for (const unsigned threads : {1U, 4U}) {
        const int inFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(outFd, 0);
        FdWriter writer(outFd);
        StreamLog log(writer);
        StreamSearch::Options options;
        options.threads = threads;
        options.chunkBytes = 4096;
        options.lineBytes = 1;
        options.pieceBytes = 1;
        const KeySetScanner set(keys);
        StreamSearch search(set, options);
        EXPECT_THROW((void)Logged(search, set, "f.bin", inFd, log), FileFailure);
        close(outFd);
        close(inFd);
    }
}

TEST(StreamSearch, ShortAndEmptyInputsAndCounts)
{
    const std::vector<CompiledKey> keys = {Key("4D5A"), Key("5A")};
    for (const Bytes& data : {Bytes{}, Bytes{0x4D}, Bytes{0x4D, 0x5A}, Bytes{0x5A, 0x4D, 0x5A}}) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::to_string(data.size()) + (pipe ? " pipe" : " file"));
            const Streamed streamed = StreamedLog(data, keys, 2, 2, pipe);
            EXPECT_EQ(streamed.log, WholeFileLog(data, keys));
            const Streamed counted = StreamedLog(data, keys, 2, 2, pipe, true);
            EXPECT_EQ(counted.log, "");
            EXPECT_EQ(counted.counts, streamed.counts);
        }
    }
    EXPECT_EQ(StreamedLog({0x5A, 0x4D, 0x5A, 0x5A}, keys, 2, 2, false, true).counts, (std::vector<std::int64_t>{1, 3}));
}

// A pipe read from is made wide enough that its writer is not woken for every 64 KiB; its bytes are
// found all the same.
TEST(StreamSearch, APipeIsWidened)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_LT(fcntl(ends[0], F_GETPIPE_SZ), 1 << 20);
    ASSERT_EQ(write(ends[1], "\x4D\x5A", 2), 2);
    close(ends[1]);
    const std::vector<CompiledKey> keys{Key("4D5A")};
    const KeySetScanner set(keys);
    StreamSearch::Options options;
    FdWriter writer(open("/dev/null", O_WRONLY | O_CLOEXEC));
    StreamLog log(writer);
    StreamSearch search(set, options);
    EXPECT_EQ(Logged(search, set, "-", ends[0], log, true).counts, std::vector<std::int64_t>{1});
    EXPECT_GE(fcntl(ends[0], F_GETPIPE_SZ), 1 << 20);
    close(ends[0]);
}

TEST(StreamSearch, AFileThatChangesWhileItIsReadIsAReadError)
{
    const test::TempDir dir;
    const std::string input = dir.Write("changing.bin", std::string(std::size_t{8} << 20, 'A'));
    enum class Change {
        Shrink,
        Write,
        WriteKeepingTheTime  // as cp -p, rsync and touch -r leave a file
    };
    // A key with a hit in every chunk, the same only counted, and a key without any: the last two
    // leave no chunk anything to write, so only the look after the last chunk can see the change. The
    // file mapped, and read as a sweep's helper reads it.
    struct Search {
        const char* key;
        bool countOnly;
        bool mapped;
    };
    const Search searches[] = {{"41", false, true},  {"41", true, true},  {"42", false, true},
                               {"41", false, false}, {"41", true, false}, {"42", false, false}};
    for (const Change change : {Change::Shrink, Change::Write, Change::WriteKeepingTheTime}) {
        for (const Search& searched : searches) {
            SCOPED_TRACE(std::to_string(static_cast<int>(change)) + " " + searched.key +
                         (searched.countOnly ? " -c" : "") + (searched.mapped ? " mapped" : " read"));
            dir.Write("changing.bin", std::string(std::size_t{8} << 20, 'A'));
            const int inFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
            FdWriter writer(open("/dev/null", O_WRONLY | O_CLOEXEC));
            StreamLog log(writer);
            StreamSearch::Options options;
            options.threads = 1;
            options.chunkBytes = 64 << 10;
            options.mapFile = searched.mapped;
            bool changed = false;
            options.progress = [&](double) {
                if (!changed) {
                    changed = true;
                    struct stat before {};
                    ASSERT_EQ(stat(input.c_str(), &before), 0);
                    if (change == Change::Shrink) {
                        std::filesystem::resize_file(input, 100000);
                    } else {
                        std::fstream(input, std::ios::binary | std::ios::in | std::ios::out) << "B";
                    }
                    if (change == Change::WriteKeepingTheTime) {
                        const struct timespec times[2] = {before.st_atim, before.st_mtim};
                        ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
                    }
                }
            };
            const std::vector<CompiledKey> keys{Key(searched.key)};
            const KeySetScanner set(keys);
            StreamSearch search(set, options);
            try {
                (void)Logged(search, set, "changing.bin", inFd, log, searched.countOnly);
                ADD_FAILURE() << "the change went unnoticed";
            } catch (const FileFailure& failure) {
                EXPECT_EQ(failure.GetStep(), FileFailure::Step::Changed);
            }
            close(inFd);
        }
    }
}

// A mapped file cut short under the readers leaves zeros in place of its lost pages: no line may come
// from them, nor from any chunk used after the cut was seen.
TEST(StreamSearch, NoLineComesFromPagesAFileLostWhileItWasRead)
{
    const test::TempDir dir;
    const std::string input = dir.Write("shrinking.bin", std::string(std::size_t{8} << 20, 'A'));
    const std::string output = (dir.Path() / "out.log").string();
    const int inFd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int outFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FdWriter writer(outFd);
    StreamLog log(writer);
    StreamSearch::Options options;
    options.threads = 4;
    options.chunkBytes = 64 << 10;
    bool cut = false;
    options.progress = [&](double) {
        if (!cut) {
            cut = true;
            std::filesystem::resize_file(input, 100000);
        }
    };
    const std::vector<CompiledKey> keys{Key("??")};
    const KeySetScanner set(keys);
    StreamSearch search(set, options);
    EXPECT_THROW((void)Logged(search, set, "shrinking.bin", inFd, log), FileFailure);
    log.Finish();
    close(inFd);
    close(outFd);
    const std::string written = test::ReadFile(output);
    EXPECT_EQ(written.find(": 00 "), std::string::npos);
    EXPECT_NE(written.find(": 41 "), std::string::npos);  // the chunk read before the cut is written
}

TEST(StreamSearch, OffsetsPastFourGigabytesGetMoreDigitsFromAFileAndAPipe)
{
    // A sparse file of 5 GiB with matches just below and across 2^32 and past it.
    const test::TempDir dir;
    const std::string input = dir.Sparse("big.bin", std::uintmax_t{5} << 30);
    {
        std::fstream file(input, std::ios::binary | std::ios::in | std::ios::out);
        for (const std::uint64_t at :
             {std::uint64_t{0xFFFFFFFE}, std::uint64_t{0x100000010}, std::uint64_t{0x13FFFFFFE}}) {
            file.seekp(static_cast<std::streamoff>(at));
            file.write("\x4D\x5A", 2);
        }
    }
    const std::string expected =
        "[SrchStrt]\r\nFile:big.bin\r\nKey: 4D5A\r\n  FFFFFFFE: 4D 5A \r\n"
        "  100000010: 4D 5A \r\n  13FFFFFFE: 4D 5A \r\n[SrchEnd]\r\n"
        // A later key's hits wait as runs counting from their chunk, and come out with the same digits.
        "----------------------------------------------------------\r\n[SrchStrt]\r\nFile:big.bin\r\nKey: 5A\r\n"
        "  FFFFFFFF: 5A \r\n  100000011: 5A \r\n  13FFFFFFF: 5A \r\n[SrchEnd]\r\n";
    const std::string output = (dir.Path() / "out.log").string();
    auto run = [&](int inFd) {
        const int outFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FdWriter writer(outFd);
        StreamLog log(writer);
        const std::vector<CompiledKey> keys{Key("4D5A"), Key("5A")};
        const KeySetScanner set(keys);
        StreamSearch search(set, {});
        (void)Logged(search, set, "big.bin", inFd, log);
        log.Finish();
        close(outFd);
        return test::ReadFile(output);
    };
    const int file = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(run(file), expected);
    close(file);

    // Through a pipe, past 4 GiB too: the offsets count on from the stream's start.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread feeder([&] {
        const int source = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(std::size_t{1} << 20);
        std::uint64_t sent = 0;
        const std::uint64_t stop = std::uint64_t{0x100000020};  // just past the second match
        while (sent < stop) {
            const ssize_t n = read(source, buffer.data(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stop - sent)));
            if (n <= 0 || write(ends[1], buffer.data(), static_cast<std::size_t>(n)) != n) {
                break;
            }
            sent += static_cast<std::uint64_t>(n);
        }
        close(source);
        close(ends[1]);
    });
    const std::string piped = run(ends[0]);
    feeder.join();
    close(ends[0]);
    EXPECT_EQ(piped,
              "[SrchStrt]\r\nFile:big.bin\r\nKey: 4D5A\r\n  FFFFFFFE: 4D 5A \r\n  100000010: 4D 5A \r\n[SrchEnd]\r\n"
              "----------------------------------------------------------\r\n[SrchStrt]\r\nFile:big.bin\r\nKey: "
              "5A\r\n  FFFFFFFF: 5A \r\n  100000011: 5A \r\n[SrchEnd]\r\n");
}

}  // namespace
}  // namespace hexpeek
