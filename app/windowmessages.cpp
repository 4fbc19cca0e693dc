// The window's file messages, one per step that can fail.
#include "windowmessages.h"

#include "cp932.h"

namespace hexpeek {

// Picks the sentence by the step that failed and builds it in code page 932, the encoding
// shownName already has, so the parts join as plain bytes.
std::string WindowMessage(const FileFailure& failure, const std::string& shownName)
{
    const std::string file = cp932::Text("ファイル ") + shownName;
    switch (failure.GetStep()) {
    case FileFailure::Step::Find:
        return file + cp932::Text("がよめません(T_T)");
    case FileFailure::Step::Open:
        return file + cp932::Text(" を開けません");
    case FileFailure::Step::Read:
    case FileFailure::Step::Changed:
        return file + cp932::Text(" を読み込めません");
    case FileFailure::Step::Create:
        return file + cp932::Text(" を作成できません");
    // Write leaves the switch for the last return, whose text carries no file name.
    case FileFailure::Step::Write:
        break;
    }
    return cp932::Text("ストリームへの書き込みエラー");
}

}  // namespace hexpeek
