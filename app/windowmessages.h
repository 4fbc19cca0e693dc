// The window's words for a file that could not be found, read or written.
#pragma once

#include <string>

#include "filefailure.h"

namespace hexpeek {

/// The code page 932 message the window shows for `failure` of the file the user named `shownName`
/// (code page 932, as typed, chosen or dropped):
/// - Find: "ファイル <name>がよめません(T_T)";
/// - Open: "ファイル <name> を開けません"; Read and Changed: "ファイル <name> を読み込めません";
/// - Create: "ファイル <name> を作成できません"; Write: "ストリームへの書き込みエラー".
/// The system's reason is not shown: the window's messages never held one.
[[nodiscard]] std::string WindowMessage(const FileFailure& failure, const std::string& shownName);

}  // namespace hexpeek
