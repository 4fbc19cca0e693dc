// Helpers for the GUI tests: recorded message boxes and a main window holding given data.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messagebox.h"
#include "tapplication.h"
#include "tfiledialog.h"
#include "tform1.h"

namespace hexpeek::test {

/// Answers every message box with OK and remembers it, for as long as it lives.
class RecordedMessageBoxes {
public:
    RecordedMessageBoxes()
    {
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return IDOK;
        });
    }
    ~RecordedMessageBoxes() { SetMessageBoxHandler(std::move(previous_)); }
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;

    std::vector<MessageBoxRequest> boxes;

private:
    MessageBoxHandler previous_;
};

/// Answers file dialogs from a script and remembers what each showing was given. A showing the test
/// did not script is a failure, as several tests depend on a dialog never being shown.
class ScriptedFileDialog {
public:
    /// One answer: no name cancels; a name confirms it, with the filter given or the one offered.
    struct Answer {
        std::optional<std::string> name;
        std::optional<int> filterIndex;
    };

    ScriptedFileDialog()
    {
        previous_ = SetFileDialogHandler([this](FileDialogRequest& request) {
            requests.push_back(request);
            if (answers.empty()) {
                ADD_FAILURE() << "a file dialog was shown that the test did not expect";
                return false;
            }
            const Answer answer = answers.front();
            answers.pop_front();
            if (!answer.name) {
                return false;
            }
            request.fileName = *answer.name;
            request.filterIndex = answer.filterIndex.value_or(request.filterIndex);
            return true;
        });
    }
    ~ScriptedFileDialog() { SetFileDialogHandler(std::move(previous_)); }
    ScriptedFileDialog(const ScriptedFileDialog&) = delete;
    ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

    void Cancel() { answers.push_back({std::nullopt, std::nullopt}); }
    void Choose(const std::string& name, std::optional<int> filterIndex = std::nullopt)
    {
        answers.push_back({name, filterIndex});
    }

    std::deque<Answer> answers;
    std::vector<FileDialogRequest> requests;

private:
    FileDialogHandler previous_;
};

/// Types `text` into `widget` as a user would: ASCII as key presses, anything else as an input
/// method commits it, which is how Japanese text arrives.
inline void TypeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() < 0x80) {
            QTest::keyClicks(widget, QString(text[i]));
            continue;
        }
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(i, length));
        QApplication::sendEvent(widget, &commit);
        i += length - 1;
    }
}

/// A main window after its creation handler, as the application would make it.
inline std::unique_ptr<TForm1> MakeMainWindow()
{
    auto form = std::make_unique<TForm1>(Application);
    form->DoCreate();
    return form;
}

/// Gives the window `bytes` as its loaded data, with the search controls enabled as a load leaves them.
inline void GiveData(TForm1& form, const std::vector<std::uint8_t>& bytes, const std::string& label)
{
    form.FileData = std::make_unique<ByteBuffer>(static_cast<std::int64_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(form.FileData->Data(), bytes.data(), bytes.size());
    }
    form.FileSize = static_cast<ByteCount>(bytes.size());
    form.Label2.SetCaption(label);
    form.Button1.SetEnabled(true);
    form.Button2.SetEnabled(true);
    form.Button3.SetEnabled(true);
    form.Edit1.SetEnabled(true);
}

/// The log's lines, in order.
inline std::vector<std::string> LogLines(const TForm1& form)
{
    std::vector<std::string> lines;
    const LogStore& store = form.Memo1.Lines();
    for (LineIndex i = 0; i < store.LineCount(); ++i) {
        lines.emplace_back(store.Line(i));
    }
    return lines;
}

}  // namespace hexpeek::test
