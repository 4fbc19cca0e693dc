// The FILEs of a sweep in the walk's order, listed on one thread while others search those listed.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace hexpeek::cli {

/// Each operand in turn; a folder (in the sweep form) stands for its regular files, walked depth
/// first with each folder's names in byte order, so that two runs list the same files in the same
/// order. Links inside a walk are followed only with -L (a dangling one not even then); a folder met
/// again below itself is a loop, listed as such and not entered; FIFOs, sockets and devices are
/// passed over. What cannot be looked at is listed in its place, so that its message comes in the
/// walk's order too.
///
/// One thread lists (List), others take the entries listed so far (Get): the searches of the first
/// files begin while the rest of a large tree is still being walked.
class SweepList {
public:
    struct Entry {
        enum class Kind {
            File,        ///< a FILE to search
            Unreadable,  ///< a folder or entry that could not be looked at: `error`
            Loop         ///< a folder met again below itself
        };
        Kind kind = Kind::File;
        std::string path;  ///< as given, or as the walk made it from the operand
        /// For a walked FILE: its size, or kSizeUnknown where its folder's listing said it is a
        /// regular file without a look at it; kSizeUnknown for one given.
        std::int64_t size = kSizeUnknown;
        bool walked = false;  ///< found by a walk: known to be a regular file when listed
        /// Nobody the protected-symlinks rule does not trust can put a link in its way (see
        /// PassesOnlyTrustedParts): it may be opened as it is.
        bool plain = false;
        int error = 0;  ///< for Unreadable, the errno
    };
    static constexpr std::int64_t kSizeUnknown = -1;

    /// `sweepForm`: operands that are folders are walked; otherwise each operand is a FILE.
    SweepList(std::vector<std::string> operands, bool sweepForm, bool followLinks);

    /// Lists every entry, in order, until the end or until Stop().
    void List();
    /// Sets `entry` to entry `index`, waiting until it is listed; false when there is none (the list
    /// ended, or was stopped, before it). Safe from several threads at once, and with List.
    bool Get(std::size_t index, Entry& entry);
    /// Lists no more: what was listed stays to be taken.
    void Stop();

private:
    void Walk(const std::string& path, bool plainAbove);
    void Add(Entry entry);
    void HandOver(bool end);  // what is pending goes to the takers; `end`: the listing has ended
    bool Stopped();

    std::vector<std::string> operands_;
    bool sweepForm_;
    bool followLinks_;
    // The walk's own, on the listing thread: the folders on the way down, for loops.
    std::vector<struct stat> above_;
    // Entries listed and not yet handed over to the takers, gathered so as to wake them seldom.
    std::vector<Entry> pending_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable listed_;
    std::deque<Entry> entries_;
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace hexpeek::cli
