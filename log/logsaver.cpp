// Streams the log store into a file that ends up whole or as it was.
#include "logsaver.h"

#include <optional>

#include "cp932.h"
#include "exception.h"
#include "logtext.h"
#include "safefile.h"

namespace hexpeek {

void SaveLogToFile(const LogStore& log, const std::string& fileName)
{
    const std::string writeError = cp932::Text("ストリームへの書き込みエラー");
    std::optional<SafeFile> file;
    try {
        file.emplace(fileName);
    } catch (const SafeFile::Error&) {
        throw Exception(cp932::Text("ファイル ") + fileName + cp932::Text(" を作成できません"));
    }
    try {
        if (std::optional<MappedRoom> room = file->MapNext(log.GetTextLen())) {
            const bool written = WriteLogTextInto(
                log, room->Data(), [&](TextLength from, TextLength to) { return room->Prepare(from, to); });
            room.reset();
            if (!written) {
                throw Exception(writeError);
            }
        } else {
            WriteLogText(log, [&](std::string_view chunk) {
                file->Write(chunk);
                return true;
            });
        }
        file->Commit();
    } catch (const SafeFile::Error&) {
        throw Exception(writeError);
    }
}

}  // namespace hexpeek
