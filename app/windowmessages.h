// The window's words for a file that could not be found, read or written.
#pragma once

#include <string>

#include <vector>

#include "filefailure.h"
#include "journalrecovery.h"

namespace hexpeek {

/// The code page 932 message the window shows for `failure` of the file the user named `shownName`
/// (code page 932, as typed, chosen or dropped):
/// - Find: "ファイル <name>がよめません(T_T)";
/// - Open: "ファイル <name> を開けません"; Read and Changed: "ファイル <name> を読み込めません";
/// - Create: "ファイル <name> を作成できません"; Write: "ストリームへの書き込みエラー";
/// - Unprotected: "ファイル <name> の古い内容を控えられないため、上書きしませんでした" (a write in place
///   with no journal to undo it after a kill is refused, and the file is untouched).
/// The system's reason is not shown: the window's messages never held one. The program's own is, for
/// a link another user put in a shared folder (Why::PlantedLink): " (共有フォルダーにある他のユーザーの
/// リンクはたどりません)" after the Open or Create message, as no permission explains that refusal.
[[nodiscard]] std::string WindowMessage(const FileFailure& failure, const std::string& shownName);

/// The message of a settings file that could not be written, as the platform's INI object words it:
/// "<the file's full path> に書き込めません", code page 932. The default error display adds the ".".
[[nodiscard]] std::string SettingsWriteMessage(const FileFailure& failure);

/// What the window says at its start of the writes in place that a kill interrupted, in code page 932:
/// a paragraph for each journal kept aside, found damaged or still waiting (which file, where its old
/// bytes are, why), none for one put back. Empty when there is nothing to say.
[[nodiscard]] std::string RecoveryMessage(const std::vector<RecoveredWrite>& report);

}  // namespace hexpeek
