// Undoing, at the next start, the writes in place that a kill left unfinished: only over a file they could have left.
#pragma once

#include <string>
#include <vector>

namespace hexpeek {

/// What the next start did with one journal that a killed write in place left, or with one it found
/// unfit to apply. A journal whose target is gone, or is another file now, is removed without a
/// write and not reported: there is nothing the user could do with it.
struct RecoveredWrite {
    enum class Outcome {
        PutBack,    ///< every block was old or new: the old bytes are back, the journal is gone
        KeptAside,  ///< the file changed after the kill: left as it is, its old bytes kept in `kept`
        Damaged,    ///< the journal failed its checks: nothing written, the journal kept as `kept`
        Waiting     ///< the old bytes could not be put back (`error`): the journal stays for the next start
    };
    Outcome outcome = Outcome::PutBack;
    std::string target;  ///< the target's name as the journal holds it (system encoding); empty when unreadable
    std::string kept;    ///< the file that now holds the old bytes (Waiting: the journal itself); empty for PutBack
    int error = 0;       ///< Waiting: the errno of the step that failed (ENODEV: its file system is not mounted)
};

/// Goes through the journals of killed writes in place in `folder` (the user's state folder,
/// StateFolder(), by default), the user's own and unlocked only (a write still running in another
/// process holds its journal locked). A journal is first checked whole (its header, the length of
/// its body, the checksum of every old block); then its target is opened and known by device, inode
/// and birth time; then every block of the target is held against the old bytes and the notes of the
/// new ones. The old bytes are put back only when the file is in a state the write could have left;
/// otherwise the file is left exactly as it is. Also removes what a killed write left half made: a
/// journal never finished, and the named temporary files that the program's own record says it made
/// (see TemporaryRecord). Answers what was done, journal by journal, in no set order.
std::vector<RecoveredWrite> RecoverInterruptedWrites(const std::string& folder);

}  // namespace hexpeek
