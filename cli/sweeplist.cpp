// Walking a sweep's folders on one thread, the entries handed over in groups to the threads that search.
#include "sweeplist.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "fdreader.h"
#include "pathwalk.h"

namespace hexpeek::cli {
namespace {

// Entries handed over at once: enough that the takers are woken seldom, few enough that they start
// soon.
constexpr std::size_t kHandOver = 64;

}  // namespace

SweepList::SweepList(std::vector<std::string> operands, bool sweepForm, bool followLinks, std::size_t mostAhead,
                     SweepNames names)
    : operands_(std::move(operands)),
      sweepForm_(sweepForm),
      followLinks_(followLinks),
      mostAhead_(mostAhead),
      names_(std::move(names))
{}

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
    if (sweepForm_ && operand != "-" && stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // Without -L a walk follows no link below its folder. Where nobody untrusted can put a
        // link in the way to that folder, only a shared folder on the way down, with an entry of
        // someone else's in it, can make a file's path one to look at part by part.
        Walk(operand, !followLinks_ && PassesOnlyTrustedParts(operand));
    } else {
        Add({Entry::Kind::File, operand, kSizeUnknown, false, false, 0});
    }
}

void SweepList::ReadNames()
{
    const auto take = [&](const std::string& name) {
        // Standard input is being read as the list: it cannot be searched as well.
        if (name == "-" && names_.name == "-") {
            Add({Entry::Kind::StdinIsTheList, name, kSizeUnknown, false, false, 0});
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
            Add({Entry::Kind::ListUnreadable, names_.name, kSizeUnknown, false, false, error});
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

void SweepList::Walk(const std::string& path, bool plainAbove)
{
    struct stat self {};
    if (stat(path.c_str(), &self) != 0) {
        Add({Entry::Kind::Unreadable, path, kSizeUnknown, false, false, errno});
        return;
    }
    for (const struct stat& above : above_) {
        if (above.st_dev == self.st_dev && above.st_ino == self.st_ino) {
            Add({Entry::Kind::Loop, path, kSizeUnknown, false, false, 0});
            return;
        }
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        Add({Entry::Kind::Unreadable, path, kSizeUnknown, false, false, errno});
        return;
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
    above_.push_back(self);
    // In a shared folder each entry's owner decides whether its path stays plain: a look at each.
    const bool shared = IsSharedFolder(self);
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const auto& [name, type] : names) {
        if (pending_.empty() && Stopped()) {
            break;
        }
        std::string child = prefix + name;
        if (!(plainAbove && shared) && type == DT_REG) {
            Add({Entry::Kind::File, std::move(child), kSizeUnknown, true, plainAbove, 0});
            continue;
        }
        if (!(plainAbove && shared) && type == DT_DIR) {
            Walk(child, plainAbove);
            continue;
        }
        if (type != DT_UNKNOWN && type != DT_LNK && type != DT_REG && type != DT_DIR) {
            continue;  // FIFOs, sockets and devices are no files to search: a walk passes over them
        }
        struct stat info {};
        if (lstat(child.c_str(), &info) != 0) {
            Add({Entry::Kind::Unreadable, std::move(child), kSizeUnknown, false, false, errno});
            continue;
        }
        const bool plain = plainAbove && (!shared || IsTrustedIn(info, self));
        if (S_ISLNK(info.st_mode) && (!followLinks_ || stat(child.c_str(), &info) != 0)) {
            continue;  // links are not followed inside a walk (a dangling one, not even with -L)
        }
        if (S_ISDIR(info.st_mode)) {
            Walk(child, plain);
        } else if (S_ISREG(info.st_mode)) {
            Add({Entry::Kind::File, std::move(child), static_cast<std::int64_t>(info.st_size), true, plain, 0});
        }
    }
    above_.pop_back();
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

}  // namespace hexpeek::cli
