// The parallel read: every byte in its place on many threads, a file shorter than asked, failures and a throwing
// progress call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "parallelread.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::TempDir;

namespace {

/// Closes the descriptor on every path.
struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd() { close(fd); }
    int fd;
};

}  // namespace

TEST(ParallelRead, EveryByteInPlaceWithRisingTotals)
{
    // Large enough for every reader and a last chunk of a few bytes; sizes asked beyond the file's
    // end, as when it shrank since its size was taken, give what it holds.
    const std::size_t fileSize = kParallelFrom + 5 * kReadChunk + 13;
    std::string content(fileSize, '\0');
    for (std::size_t i = 0; i < fileSize; ++i) {
        content[i] = static_cast<char>(i * 131 + i / 4093);
    }
    const TempDir dir;
    const std::string name = dir.Write("big.bin", content);
    for (const std::size_t asked : {fileSize, fileSize + 1, fileSize + 3 * kReadChunk, std::size_t{1000}}) {
        SCOPED_TRACE(asked);
        const Fd file(open(name.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(file.fd, 0);
        std::vector<std::uint8_t> buffer(asked);
        std::vector<std::size_t> totals;
        const std::size_t read =
            ReadInParallel(file.fd, buffer.data(), asked, [&](std::size_t total) { totals.push_back(total); });
        const std::size_t expected = std::min(asked, fileSize);
        ASSERT_EQ(read, expected);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data()), expected),
                  std::string_view(content).substr(0, expected));
        ASSERT_FALSE(totals.empty());
        for (std::size_t i = 1; i < totals.size(); ++i) {
            EXPECT_GT(totals[i], totals[i - 1]);
        }
        EXPECT_EQ(totals.back(), expected);
    }
}

TEST(ParallelRead, AFailingReadIsReportedWithItsErrno)
{
    const TempDir dir;
    const std::string name = dir.Sparse("f.bin", kParallelFrom + kReadChunk);
    for (const std::size_t size : {std::size_t{10}, kParallelFrom + kReadChunk}) {
        SCOPED_TRACE(size);
        const Fd writeOnly(open(name.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(writeOnly.fd, 0);
        std::vector<std::uint8_t> buffer(size);
        try {
            (void)ReadInParallel(writeOnly.fd, buffer.data(), size, {});
            ADD_FAILURE() << "a read of a write-only descriptor went through";
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code().value(), EBADF);
        }
    }
}

TEST(ParallelRead, AThrowingProgressCallStopsEveryReader)
{
    const TempDir dir;
    const std::size_t size = kParallelFrom + 8 * kReadChunk;
    const std::string name = dir.Sparse("f.bin", size);
    const Fd file(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.fd, 0);
    std::vector<std::uint8_t> buffer(size);
    EXPECT_THROW(
        (void)ReadInParallel(file.fd, buffer.data(), size, [](std::size_t) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    // Every reader has stopped once the call is over: the buffer can go, as it does right here.
}
