// Walking a sweep's folders on one thread, the entries handed over in groups to the threads that search.
#include "sweeplist.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "fdreader.h"
#include "linkrefused.h"
#include "pathwalk.h"
#include "samefile.h"

namespace hexpeek {
namespace {

// Entries handed over at once: enough that the takers are woken seldom, few enough that they start
// soon.
constexpr std::size_t kHandOver = 64;

}  // namespace

SweepList::SweepList(std::vector<std::string> operands, bool sweepForm, bool followLinks, std::size_t mostAhead,
                     SweepNames names, NameRules rules)
    : operands_(std::move(operands)),
      sweepForm_(sweepForm),
      followLinks_(followLinks),
      mostAhead_(mostAhead),
      names_(std::move(names)),
      rules_(std::move(rules))
{}

namespace {

bool MatchesAny(const std::vector<std::string>& globs, const std::string& last)
{
    for (const std::string& glob : globs) {
        if (fnmatch(glob.c_str(), last.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// The name's last part: "b.so" of "a/b.so" and of "a/b.so/" alike.
std::string LastPart(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool NameRules::TakesFile(const std::string& path) const
{
    if (path == "-") {
        return true;  // standard input has no name to hold to the rules
    }
    const std::string last = LastPart(path);
    return (includes.empty() || MatchesAny(includes, last)) && !MatchesAny(excludes, last);
}

bool NameRules::TakesFolder(const std::string& path) const { return !MatchesAny(excludeDirs, LastPart(path)); }

void SweepList::Add(Entry entry)
{
    pending_.push_back(std::move(entry));
    if (pending_.size() >= kHandOver) {
        HandOver(false);
    }
}

void SweepList::HandOver(bool end)
{
    {
        std::unique_lock lock(mutex_);
        // Only while a taker runs: where none could be started, this thread lists all before it
        // searches. Once held back, the walk waits until half the entries are taken, so that it
        // and the takers wake each other seldom.
        if (!end && taking_ && entries_.size() >= mostAhead_) {
            walkWaits_ = true;
            room_.wait(lock, [&] { return !taking_ || stopped_ || entries_.size() <= mostAhead_ / 2; });
            walkWaits_ = false;
        }
        for (Entry& listed : pending_) {
            entries_.push_back({std::move(listed), false});
        }
        ended_ = ended_ || end;
    }
    pending_.clear();
    listed_.notify_all();
}

bool SweepList::Stopped()
{
    const std::lock_guard lock(mutex_);
    return stopped_;
}

void SweepList::List()
{
    // However the listing ends, the takers learn that it has: none waits for an entry never listed.
    struct End {
        SweepList& list;
        ~End() { list.HandOver(true); }
    } end{*this};
    for (const std::string& operand : operands_) {
        if (Stopped()) {
            return;
        }
        Take(operand);
    }
    if (names_.fd >= 0) {
        ReadNames();
    }
}

void SweepList::Take(const std::string& operand)
{
    struct stat info {};
    if (!(sweepForm_ && operand != "-" && stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        // A FILE named is held to the name rules as a walked one is (grep does so too).
        if (rules_.TakesFile(operand)) {
            Add({Entry::Kind::File, operand, kSizeUnknown, false, 0, false, {}});
        }
        return;
    }
    std::string linkFree;
    if (!followLinks_) {
        // The folder given, reached as a save reaches its folder (a link another user planted on
        // the way refused): below it the walk and the searches follow no link. Opened by the path,
        // not from a descriptor: every search thread opening from one shared descriptor would fight
        // over its count of users.
        try {
            linkFree = FollowProtectedLinks(operand);
        } catch (const LinkRefused&) {
            Add({Entry::Kind::LinkRefused, operand, kSizeUnknown, false, EACCES, false, {}});
            return;
        } catch (const std::system_error& refused) {
            Add({Entry::Kind::Unreadable, operand, kSizeUnknown, false, refused.code().value(), false, {}});
            return;
        }
    }
    noLinks_ = !followLinks_;
    resolvedDiffers_ = noLinks_ && linkFree != operand;
    Walk(operand, noLinks_ ? linkFree : operand);
}

void SweepList::ReadNames()
{
    const auto take = [&](const std::string& name) {
        // Standard input is being read as the list: it cannot be searched as well.
        if (name == "-" && names_.name == "-") {
            Add({Entry::Kind::StdinIsTheList, name, kSizeUnknown, false, 0, false, {}});
        } else {
            Take(name);
        }
    };
    // Read as it is listed, not whole first: a list of millions of names (find's, or another
    // machine's) then costs no more memory than a folder of as many files.
    std::string name;  // a name not yet ended by a separator
    std::vector<char> buffer(std::size_t{64} << 10);
    for (;;) {
        if (Stopped()) {
            return;
        }
        int error = 0;
        const std::size_t got = ReadSome(names_.fd, buffer.data(), buffer.size(), error);
        if (error != 0) {
            Add({Entry::Kind::ListUnreadable, names_.name, kSizeUnknown, false, error, false, {}});
            return;
        }
        if (got == 0) {
            break;
        }
        const std::string_view piece(buffer.data(), got);
        for (std::size_t from = 0; from < piece.size();) {
            const std::size_t end = piece.find(names_.separator, from);
            name.append(piece.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
            if (end == std::string_view::npos) {
                break;
            }
            if (!name.empty()) {
                take(name);
                name.clear();
            }
            from = end + 1;
        }
    }
    if (!name.empty()) {
        take(name);
    }
}

int SweepList::OpenFolder(const std::string& path, const std::string& linkFree, struct stat& self)
{
    int fd = -1;
    if (noLinks_) {
        try {
            fd = OpenFollowingNoLink(AT_FDCWD, linkFree, O_RDONLY | O_DIRECTORY);
        } catch (const std::system_error& refused) {
            errno = refused.code().value();
            return -1;
        }
    } else {
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd >= 0 && fstat(fd, &self) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::optional<std::vector<std::pair<std::string, unsigned char>>> SweepList::Names(const std::string& path,
                                                                                   const std::string& linkFree,
                                                                                   struct stat& self)
{
    const int fd = OpenFolder(path, linkFree, self);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category());
    }
    for (const struct stat& above : above_) {
        if (SameFile(above, self)) {
            close(fd);
            return std::nullopt;
        }
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        throw std::system_error(error, std::generic_category());
    }
    // Each name with the kind of file the folder says it is, where it says: a look at each file of
    // a folder of thousands would cost more than its listing. Sizes are looked at later, by the
    // threads that search the files, where they are needed at all.
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* found = readdir(dir)) {
        const std::string_view name = found->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name, found->d_type);
        }
    }
    closedir(dir);  // before going down: a deep tree must not hold a descriptor per level
    std::sort(names.begin(), names.end());
    return names;
}

void SweepList::Walk(const std::string& path, const std::string& linkFree)
{
    struct stat self {};
    std::optional<std::vector<std::pair<std::string, unsigned char>>> names;
    try {
        names = Names(path, linkFree, self);
    } catch (const std::system_error& failure) {
        Add({Entry::Kind::Unreadable, path, kSizeUnknown, false, failure.code().value(), false, {}});
        return;
    }
    if (!names) {
        Add({Entry::Kind::Loop, path, kSizeUnknown, false, 0, false, {}});
        return;
    }
    above_.push_back(self);
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    const std::string below = linkFree.empty() || linkFree.back() == '/' ? linkFree : linkFree + "/";
    for (const auto& [name, type] : *names) {
        if (pending_.empty() && Stopped()) {
            break;
        }
        Child(name, prefix + name, resolvedDiffers_ ? below + name : std::string(), type);
    }
    above_.pop_back();
}

void SweepList::Child(const std::string& name, std::string child, std::string childLinkFree, unsigned char type)
{
    if (type == DT_REG) {
        if (!rules_.TakesFile(name)) {
            return;
        }
        Add({Entry::Kind::File, std::move(child), kSizeUnknown, true, 0, noLinks_, std::move(childLinkFree)});
        return;
    }
    if (type == DT_DIR) {
        if (rules_.TakesFolder(name)) {
            Walk(child, resolvedDiffers_ ? childLinkFree : child);
        }
        return;
    }
    if (type != DT_UNKNOWN && type != DT_LNK) {
        return;  // FIFOs, sockets and devices are no files to search: a walk passes over them
    }
    // A look by the path, which may pass a link put in the way since: what it tells decides only
    // whether to go down or to list, and every open that follows takes no link.
    struct stat info {};
    if (lstat(child.c_str(), &info) != 0) {
        Add({Entry::Kind::Unreadable, std::move(child), kSizeUnknown, false, errno, false, {}});
        return;
    }
    if (S_ISLNK(info.st_mode) && (!followLinks_ || stat(child.c_str(), &info) != 0)) {
        return;  // links are not followed inside a walk (a dangling one, not even with -L)
    }
    if (S_ISDIR(info.st_mode)) {
        if (rules_.TakesFolder(name)) {
            Walk(child, resolvedDiffers_ ? childLinkFree : child);
        }
    } else if (S_ISREG(info.st_mode) && rules_.TakesFile(name)) {
        Add({Entry::Kind::File, std::move(child), static_cast<std::int64_t>(info.st_size), true, 0, noLinks_,
             std::move(childLinkFree)});
    }
}

bool SweepList::Get(std::size_t index, Entry& entry)
{
    std::unique_lock lock(mutex_);
    listed_.wait(lock, [&] { return first_ + entries_.size() > index || ended_; });
    if (index < first_ || first_ + entries_.size() <= index) {
        return false;
    }
    Listed& listed = entries_[index - first_];
    entry = std::move(listed.entry);
    listed.taken = true;
    while (!entries_.empty() && entries_.front().taken) {
        entries_.pop_front();
        ++first_;
    }
    if (walkWaits_ && entries_.size() <= mostAhead_ / 2) {
        room_.notify_one();
    }
    return true;
}

void SweepList::Taking()
{
    const std::lock_guard lock(mutex_);
    taking_ = true;
}

std::size_t SweepList::Held()
{
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void SweepList::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    listed_.notify_all();
    room_.notify_all();
}

}  // namespace hexpeek
