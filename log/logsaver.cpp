// Streams the log store into a file that ends up whole or as it was.
#include "logsaver.h"

#include <cerrno>
#include <optional>

#include "filefailure.h"
#include "logtext.h"
#include "memoryfileroom.h"
#include "safefile.h"

namespace hexpeek {

void SaveLogToFile(const LogStore& log, const std::string& fileName)
{
    SafeFile file(fileName);
    if (std::optional<MappedRoom> room = MapInMemoryFile(file, log.GetTextLen())) {
        const bool written = WriteLogTextInto(log, room->Data(),
                                              [&](TextLength from, TextLength to) { return room->Prepare(from, to); });
        room.reset();
        if (!written) {
            // The file system had no room for a page of the mapping: what a full disk is to write().
            throw FileFailure(FileFailure::Step::Write, fileName, ENOSPC);
        }
    } else {
        WriteLogText(log, [&](std::string_view chunk) { file.Write(chunk); });
    }
    file.Commit();
}

}  // namespace hexpeek
