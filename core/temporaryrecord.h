// The program's own note of a named temporary file it made, so that a later start removes it after a kill.
#pragma once

#include <string>
#include <string_view>

namespace hexpeek {

/// A record, in the user's state folder, that a save made the temporary file `path` (where the file
/// system gives no nameless files, or in the moment before the rename): its device, inode and name.
/// The record is locked while the save runs and removed with this object; one left by a killed save
/// lets the next start remove that file, and only that file, when it is still there, still the same
/// file, this user's, and no save holds it.
class TemporaryRecord {
public:
    static constexpr std::string_view kSuffix = ".temporary";

    /// Records `path` (absolute, the system's encoding), open as `fd`, in `folder` (ending in "/").
    /// Where no record can be made (no state folder, a full disk), none is: the file is then left to
    /// the next save of the same name, which removes it.
    TemporaryRecord(const std::string& folder, const std::string& path, int fd) noexcept;
    ~TemporaryRecord();
    TemporaryRecord(const TemporaryRecord&) = delete;
    TemporaryRecord& operator=(const TemporaryRecord&) = delete;

    /// Removes the file a record (`fd`, at `recordPath`, locked by the caller) names where it is still
    /// the one recorded and unlocked, then the record.
    static void RemoveRecorded(int fd, const std::string& recordPath) noexcept;

private:
    std::string path_;  ///< the record's name; empty when none was made
    int fd_ = -1;
};

}  // namespace hexpeek
