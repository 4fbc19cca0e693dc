// The FILEs of a sweep in the walk's order, listed on one thread while others search those listed.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hexpeek {

/// A list of names that a SweepList reads as it lists, after its operands: each name, parted by
/// `separator` (a last one without it counts, empty ones are none), is one more operand. `fd` (not
/// owned; -1: no list) is read to its end; `name` is the list as given, for the entry of a failed
/// read ("-": standard input, so that a name "-" in it stands for no FILE).
struct SweepNames {
    int fd = -1;
    char separator = '\n';
    std::string name;
};

/// Which names a sweep takes, by the name's last part (shell globs, as fnmatch reads them): a FILE
/// must match one of `includes` (when there are any) and none of `excludes`; a folder below one
/// given is not walked when it matches one of `excludeDirs`.
struct NameRules {
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::vector<std::string> excludeDirs;

    /// Whether the FILE `path` (a name alone, or a path: its last part counts) is searched; standard
    /// input ("-") always is.
    [[nodiscard]] bool TakesFile(const std::string& path) const;
    /// Whether the folder `path` is walked.
    [[nodiscard]] bool TakesFolder(const std::string& path) const;
};

/// Each operand in turn; a folder (in the sweep form) stands for its regular files, walked depth
/// first with each folder's names in byte order, so that two runs list the same files in the same
/// order. Links inside a walk are followed only with -L (a dangling one not even then); a folder met
/// again below itself is a loop, listed as such and not entered; FIFOs, sockets and devices are
/// passed over. What cannot be looked at is listed in its place, so that its message comes in the
/// walk's order too.
///
/// Without -L the folder given is reached as a save reaches its folder (a link another user planted
/// on the way refused, the links resolved), and every folder and FILE below it is opened by that
/// resolved path following no link at all: one put in the way after the listing (a listed folder
/// swapped for a link to another user's) makes the open fail, never leads elsewhere.
///
/// One thread lists (List), others take the entries listed so far (Get): the searches of the first
/// files begin while the rest of a large tree is still being walked. An entry taken is let go, and
/// while a taker runs the listing waits while many entries wait to be taken, so that a sweep of
/// millions of files holds at most some tens of thousands of their names at a time.
class SweepList {
public:
    struct Entry {
        enum class Kind {
            File,            ///< a FILE to search
            Unreadable,      ///< a folder or entry that could not be looked at: `error`
            Loop,            ///< a folder met again below itself
            ListUnreadable,  ///< the list of names could not be read on: `error`, `path` its name
            StdinIsTheList,  ///< "-" in a list read from standard input, which cannot be a FILE too
            LinkRefused,     ///< a folder given through a link another user put in a shared folder
        };
        Kind kind = Kind::File;
        std::string path;  ///< as given, or as the walk made it from the operand
        /// For a walked FILE: its size, or kSizeUnknown where its folder's listing said it is a
        /// regular file without a look at it; kSizeUnknown for one given.
        std::int64_t size = kSizeUnknown;
        bool walked = false;  ///< found by a walk: known to be a regular file when listed
        int error = 0;        ///< for Unreadable, the errno
        /// A FILE walked without -L: to be opened following no link (OpenFollowingNoLink), by
        /// `linkFree` where the folder given was reached through links, else by `path`.
        bool noLinks = false;
        /// Its path with the links of the folder given resolved as a save resolves them, and none
        /// below; empty where that is `path` itself (an entry of a sweep of millions of files holds
        /// one name, not two).
        std::string linkFree;
    };
    static constexpr std::int64_t kSizeUnknown = -1;

    /// Entries listed ahead of the takers at most, by default: several times what a sweep's searches
    /// have in flight (64 batches of four files per helper under -c), so that they never wait for
    /// the walk.
    static constexpr std::size_t kMostAhead = std::size_t{1} << 16;

    /// `sweepForm`: operands that are folders are walked; otherwise each operand is a FILE.
    /// `mostAhead`: the entries that may wait to be taken while a taker runs (a few more, up to a
    /// hand-over's 64, come at once).
    SweepList(std::vector<std::string> operands, bool sweepForm, bool followLinks, std::size_t mostAhead = kMostAhead,
              SweepNames names = {}, NameRules rules = {});

    /// Lists every entry, in order, until the end or until Stop().
    void List();
    /// Sets `entry` to entry `index`, waiting until it is listed; false when there is none (the list
    /// ended, or was stopped, before it). Each index is to be asked for once. Safe from several
    /// threads at once, and with List.
    bool Get(std::size_t index, Entry& entry);
    /// Says that a taker runs beside List from now on: the listing then waits while `mostAhead`
    /// entries wait to be taken. Called on the taker's thread before its first Get; where the taker
    /// runs only once List has ended (no thread could be had for it), it changes nothing.
    void Taking();
    /// Lists no more: what was listed stays to be taken.
    void Stop();
    /// Entries listed and not yet let go (those from the first not yet taken on).
    [[nodiscard]] std::size_t Held();

private:
    void Take(const std::string& operand);  // an operand, walked or listed as it is
    void ReadNames();
    void Walk(const std::string& path, const std::string& linkFree);
    // The folder's names in byte order, each with the kind its listing gives; none for a folder met
    // again below itself (a loop). `self`: its status. Throws std::system_error when it cannot be
    // opened or listed.
    std::optional<std::vector<std::pair<std::string, unsigned char>>> Names(const std::string& path,
                                                                            const std::string& linkFree,
                                                                            struct stat& self);
    // Lists, walks or passes over one name of a walked folder.
    void Child(const std::string& name, std::string child, std::string childLinkFree, unsigned char type);
    int OpenFolder(const std::string& path, const std::string& linkFree, struct stat& self);
    void Add(Entry entry);
    void HandOver(bool end);  // what is pending goes to the takers; `end`: the listing has ended
    bool Stopped();

    std::vector<std::string> operands_;
    bool sweepForm_;
    bool followLinks_;
    std::size_t mostAhead_;
    SweepNames names_;
    NameRules rules_;
    // The walk's own, on the listing thread: the folders on the way down, for loops, and the folder
    // the walk follows no link in (without -L).
    std::vector<struct stat> above_;
    bool noLinks_ = false;
    bool resolvedDiffers_ = false;  // the folder given was reached through links
    // Entries listed and not yet handed over to the takers, gathered so as to wake them seldom.
    std::vector<Entry> pending_;

    struct Listed {
        Entry entry;
        bool taken = false;
    };
    std::mutex mutex_;  // guards what follows
    std::condition_variable listed_;
    std::condition_variable room_;  // entries were taken and let go: the listing may go on
    std::deque<Listed> entries_;    // entry first_ on, the taken ones at the front let go
    std::size_t first_ = 0;
    bool taking_ = false;     // a taker runs beside the listing: without one, the listing never waits
    bool walkWaits_ = false;  // the listing waits for room
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace hexpeek
