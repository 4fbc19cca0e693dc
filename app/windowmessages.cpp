// The window's file messages, one per step that can fail.
#include "windowmessages.h"

#include <cerrno>

#include "cp932.h"

namespace hexpeek {

std::string WindowMessage(const FileFailure& failure, const std::string& shownName)
{
    const std::string file = cp932::Text("ファイル ") + shownName;
    // The one reason the window gives: the program's own refusal, which no permission the user
    // could change would lift.
    const std::string why = failure.Reason() == FileFailure::Why::PlantedLink
                                ? cp932::Text(" (共有フォルダーにある他のユーザーのリンクはたどりません)")
                                : std::string();
    switch (failure.GetStep()) {
    case FileFailure::Step::Find:
        return file + cp932::Text("がよめません(T_T)");
    case FileFailure::Step::Open:
        return file + cp932::Text(" を開けません") + why;
    case FileFailure::Step::Read:
    case FileFailure::Step::Changed:
        return file + cp932::Text(" を読み込めません");
    case FileFailure::Step::Create:
        return file + cp932::Text(" を作成できません") + why;
    case FileFailure::Step::Unprotected:
        // Said as it is: nothing was written, and why.
        return file + cp932::Text(" の古い内容を控えられないため、上書きしませんでした");
    case FileFailure::Step::Write:
        break;
    }
    return cp932::Text("ストリームへの書き込みエラー");
}

namespace {

/// The few reasons a journal cannot go back, in the window's words; the number for any other.
std::string Reason(int error)
{
    switch (error) {
    case ENODEV:
        return cp932::Text("そのファイルシステムがマウントされていません");
    case EROFS:
        return cp932::Text("読み取り専用のファイルシステムにあります");
    case EACCES:
    case EPERM:
        return cp932::Text("書き込みが許されていません");
    case ENOSPC:
        return cp932::Text("ディスクがいっぱいです");
    case EIO:
        return cp932::Text("入出力エラーです");
    default:
        return cp932::Text("エラー番号 ") + std::to_string(error);
    }
}

}  // namespace

std::string SettingsWriteMessage(const FileFailure& failure)
{
    return failure.Name() + cp932::Text(" に書き込めません");
}

std::string RecoveryMessage(const std::vector<RecoveredWrite>& report)
{
    std::string text;
    for (const RecoveredWrite& write : report) {
        const std::string target = write.target.empty() ? cp932::Text("(不明)") : cp932::FromUtf8Marked(write.target);
        const std::string kept = cp932::FromUtf8Marked(write.kept);
        std::string paragraph;
        switch (write.outcome) {
        case RecoveredWrite::Outcome::PutBack:
            continue;
        case RecoveredWrite::Outcome::KeptAside:
            paragraph =
                cp932::Text("ファイル ") + target +
                cp932::Text(" は中断された上書きの後に変更されていたため、そのままにしました。上書き前の内容は ") +
                kept + cp932::Text(" に残してあります。");
            break;
        case RecoveredWrite::Outcome::Damaged:
            paragraph = cp932::Text("ファイル ") + target + cp932::Text(" の中断された上書きの控え ") + kept +
                        cp932::Text(" が壊れているため、使わずに残してあります。ファイルはそのままです。");
            break;
        case RecoveredWrite::Outcome::Waiting:
            paragraph = cp932::Text("ファイル ") + target + cp932::Text(" を中断された上書きの前に戻せません(") +
                        Reason(write.error) + cp932::Text(")。上書き前の内容は ") + kept +
                        cp932::Text(" にあり、次の起動でもう一度戻します。");
            break;
        }
        text += (text.empty() ? "" : "\n\n") + paragraph;
    }
    return text;
}

}  // namespace hexpeek
