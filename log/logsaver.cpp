// Streams the log store into an atomically replaced file.
#include "logsaver.h"

#include <optional>

#include "atomicfile.h"
#include "cp932.h"
#include "exception.h"

namespace hexpeek {

void SaveLogToFile(const LogStore& log, const std::string& fileName)
{
    const std::string writeError = cp932::Text("ストリームへの書き込みエラー");
    std::optional<AtomicFile> file;
    try {
        file.emplace(fileName);
    } catch (const AtomicFile::Error&) {
        throw Exception(cp932::Text("ファイル ") + fileName + cp932::Text(" を作成できません"));
    }
    try {
        log.WriteText([&](std::string_view chunk) {
            file->Write(chunk);
            return true;
        });
        file->Commit();
    } catch (const AtomicFile::Error&) {
        throw Exception(writeError);
    }
}

}  // namespace hexpeek
