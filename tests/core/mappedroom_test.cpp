// A file written through a shared mapping: parts filled by several threads, and room refused without a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filedescriptor.h"
#include "mappedroom.h"
#include "tempdir.h"

using namespace hexpeek;
using hexpeek::test::MemoryFolder;
using hexpeek::test::ReadFile;
using hexpeek::test::TempDir;

namespace {

// The folders a mapped file is tried in: a disk's and tmpfs.
std::vector<std::filesystem::path> Folders()
{
    std::vector<std::filesystem::path> folders{std::filesystem::temp_directory_path()};
    // The list is shorter without a tmpfs, so the tests assert that there is one before they loop;
    // otherwise that half would be skipped silently.
    if (!MemoryFolder().empty()) {
        folders.push_back(MemoryFolder());
    }
    return folders;
}

// A new empty file "f.bin" in `dir`, open for reading and writing.
FileDescriptor EmptyFile(const TempDir& dir)
{
    // A shared mapping that is written to needs a descriptor open for reading as well, hence
    // O_RDWR.
    return FileDescriptor(open(dir.Write("f.bin", "").c_str(), O_RDWR | O_CLOEXEC));
}

}  // namespace

TEST(MappedRoom, ThreadsFillTheirOwnPartsFromAnyOffsetAndTheFileReadsBack)
{
    ASSERT_FALSE(MemoryFolder().empty()) << "no tmpfs to write into";
    for (const std::filesystem::path& parent : Folders()) {
        SCOPED_TRACE(parent);
        TempDir dir(parent);
        const FileDescriptor fd = EmptyFile(dir);
        constexpr std::uint64_t kLead = 100;  // not on a page boundary
        // The odd 13 bytes make neighbouring parts meet inside a page: part 1 starts at file
        // offset 100 + 1048589 = 1048689, which is 113 bytes into a 4096-byte page. Two threads
        // therefore prepare and fill the same page.
        constexpr std::uint64_t kPart = (std::uint64_t{1} << 20) + 13;
        constexpr unsigned kParts = 6;
        // The file gets its full length before it is mapped, because touching a mapped page past
        // the end raises SIGBUS.
        ASSERT_EQ(ftruncate(fd.get(), kLead + kParts * kPart), 0);
        std::optional<MappedRoom> room = MappedRoom::Map(fd.get(), kLead, kParts * kPart);
        ASSERT_TRUE(room.has_value());
        ASSERT_EQ(room->Size(), kParts * kPart);
        std::vector<std::thread> threads;
        // One int per part lets the threads store their results without a lock; the packed bits of
        // a vector<bool> would share bytes and race.
        std::vector<int> prepared(kParts, 0);
        for (unsigned part = 0; part < kParts; ++part) {
            // The part number is captured by value because the loop goes on changing it; the rest
            // may be references, as the threads are joined before those objects go away.
            threads.emplace_back([&, part] {
                prepared[part] = room->Prepare(part * kPart, (part + 1) * kPart) ? 1 : 0;
                if (prepared[part] != 0) {
                    std::memset(room->Data() + part * kPart, 'a' + static_cast<int>(part), kPart);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(prepared, std::vector<int>(kParts, 1));
        room.reset();
        // The lead lies before the mapped range and must still hold the zero bytes ftruncate put
        // there.
        std::string expected(kLead, '\0');
        for (unsigned part = 0; part < kParts; ++part) {
            expected += std::string(kPart, static_cast<char>('a' + part));
        }
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of about six
        // megabytes.
        EXPECT_TRUE(ReadFile(dir.Path() / "f.bin") == expected) << "the file differs from what was written";
    }
}

TEST(MappedRoom, RoomInAFileCutShortIsRefusedWithoutASignalAndNothingIsMappedForNoBytes)
{
    ASSERT_FALSE(MemoryFolder().empty()) << "no tmpfs to write into";
    for (const std::filesystem::path& parent : Folders()) {
        SCOPED_TRACE(parent);
        TempDir dir(parent);
        const FileDescriptor fd = EmptyFile(dir);
        constexpr std::uint64_t kBytes = std::uint64_t{1} << 20;
        ASSERT_EQ(ftruncate(fd.get(), kBytes), 0);
        EXPECT_FALSE(MappedRoom::Map(fd.get(), 0, 0).has_value());
        const std::optional<MappedRoom> room = MappedRoom::Map(fd.get(), 0, kBytes);
        ASSERT_TRUE(room.has_value());
        EXPECT_TRUE(room->Prepare(0, 4096));
        EXPECT_TRUE(room->Prepare(10, 10)) << "no bytes need no room";
        // Another program cuts the file short: a write past its end would raise SIGBUS.
        ASSERT_EQ(ftruncate(fd.get(), 4096), 0);
        EXPECT_TRUE(room->Prepare(0, 4096));
        // With 4096-byte pages the new end of the file is also the end of a page, so this range
        // starts on a page with no file behind it. The next check asks for just the last byte of
        // the former length.
        EXPECT_FALSE(room->Prepare(4096, 8192));
        EXPECT_FALSE(room->Prepare(kBytes - 1, kBytes));
    }
}
