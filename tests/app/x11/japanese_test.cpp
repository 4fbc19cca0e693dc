// The texts Qt itself draws (file dialogs, message box buttons, the key box's menu) are Japanese, under a real X
// server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "cp932.h"
#include "messagebox.h"
#include "tapplication.h"
#include "tempdir.h"
#include "tfiledialog.h"
#include "tform1.h"

using namespace hexpeek;

namespace {

/// What a dialog shows: its title, every label's text and every button's text.
struct Shown {
    std::string title;
    std::set<std::string> labels;
    std::set<std::string> buttons;
};

// Copies the texts into strings, so the result outlives the dialog. The dialog must still be up
// when this runs: isVisible() is false for children of a hidden window, and the sets would come
// back empty. Buttons showing just an icon have no text and are skipped. Sets drop order and
// duplicates, so two labels with the same text count once.
Shown Read(const QWidget* dialog)
{
    Shown shown;
    shown.title = dialog->windowTitle().toStdString();
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            shown.labels.insert(label->text().toStdString());
        }
    }
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) {
            shown.buttons.insert(button->text().toStdString());
        }
    }
    return shown;
}

// Puts what was read into the test's output, so a failed comparison can be judged against the full
// texts.
void Print(const char* what, const Shown& shown)
{
    std::printf("%s: title \"%s\"; labels", what, shown.title.c_str());
    for (const std::string& text : shown.labels) {
        std::printf(" \"%s\"", text.c_str());
    }
    std::printf("; buttons");
    for (const std::string& text : shown.buttons) {
        std::printf(" \"%s\"", text.c_str());
    }
    std::printf("\n");
}

/// Runs the real dialog of `kind` in `folder` and reads it once it is up, then cancels it.
Shown ReadFileDialog(FileDialogRequest::Kind kind, const std::string& folder,
                     const std::function<void(QFileDialog*)>& check = {})
{
    Shown shown;
    // Queued before the dialog opens, because ShowNativeFileDialog does not return until the
    // dialog is closed; the dialog's own event loop then runs this. Capturing the locals by
    // reference works for the same reason.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        // At most 500 waits of 10 ms, about 5 seconds. qWait serves events, which lets the dialog
        // come up in the meantime.
        for (int tries = 0; tries < 500 && dialog == nullptr; ++tries) {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTest::qWait(10);
            }
        }
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog came up";
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(300);  // the folder's entries arrive from a thread of the dialog's own
        shown = Read(dialog);
        if (check) {
            check(dialog);
        }
        // Comes last, since rejecting hides the dialog that Read and `check` look at. It also ends
        // the call below, which answers false for a cancelled dialog.
        dialog->reject();
    });
    FileDialogRequest request{kind, cp932::Text("すべてのファイル(*.*)|*.*"), 1, folder, ""};
    EXPECT_FALSE(ShowNativeFileDialog(request));
    return shown;
}

}  // namespace

TEST(Japanese, TheSaveAndOpenDialogsSpeakJapanese)
{
    const hexpeek::test::TempDir dir;
    // A long name and a six-digit size give the columns checked below something wide to show.
    dir.Write("a-rather-long-file-name-for-the-column.bin", std::string(430000, 'x'));
    const Shown save = ReadFileDialog(FileDialogRequest::Kind::Save, dir.Path().string());
    Print("save dialog", save);
    EXPECT_EQ(save.title, "名前を付けて保存");
    // The whole set is compared, so an extra visible button with a text fails too. The & marks the
    // shortcut letter and is part of the text.
    EXPECT_EQ(save.buttons, (std::set<std::string>{"保存(&S)", "キャンセル"}));
    const Shown open = ReadFileDialog(FileDialogRequest::Kind::Open, dir.Path().string(), [](QFileDialog* dialog) {
        // Every column of the details view is wide enough for what it shows.
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // A failed ASSERT leaves just this lambda; ReadFileDialog still goes on to reject the
        // dialog.
        ASSERT_NE(details, nullptr);
        EXPECT_TRUE(details->isVisible()) << "the dialog opens in its details view";
        const QAbstractItemModel* model = details->model();
        const QModelIndex root = details->rootIndex();
        // With no rows the loops below would pass without having measured anything.
        ASSERT_GT(model->rowCount(root), 0);
        for (int column = 0; column < model->columnCount(root); ++column) {
            if (details->isColumnHidden(column)) {
                continue;
            }
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, column, root);
                const QString text = model->data(index).toString();
                // The width of the bare text, without icon or margins: the least the cell must
                // offer.
                const int needed = details->fontMetrics().horizontalAdvance(text);
                EXPECT_LE(needed, details->visualRect(index).width())
                    << "column " << column << " cuts \"" << text.toStdString() << "\"";
            }
        }
    });
    Print("open dialog", open);
    EXPECT_EQ(open.title, "開く");
    EXPECT_EQ(open.buttons, (std::set<std::string>{"開く(&O)", "キャンセル"}));
    for (const Shown& dialog : {save, open}) {
        EXPECT_EQ(dialog.labels, (std::set<std::string>{"アドレス:", "ファイル名(&N):", "ファイルの種類:"}));
    }
}

TEST(Japanese, TheMessageBoxAndTheKeyBoxMenuSpeakJapanese)
{
    Shown box;
    // Queued first for the same reason as in ReadFileDialog: MessageBox blocks until accept()
    // closes the box.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        for (int tries = 0; tries < 500 && dialog == nullptr; ++tries) {
            dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) {
                QTest::qWait(10);
            }
        }
        ASSERT_NE(dialog, nullptr);
        box = Read(dialog);
        static_cast<QDialog*>(dialog)->accept();
    });
    Application->MessageBox(cp932::Text("セーブしました(^-^)v"), "Hexpeek", MB_OK);
    Print("message box", box);
    EXPECT_EQ(box.buttons, (std::set<std::string>{"OK"}));  // the Japanese translation keeps "OK"

    TForm1 form(Application);
    auto* edit = qobject_cast<QLineEdit*>(form.Edit1.Widget());
    ASSERT_NE(edit, nullptr);
    // The caller owns this menu. Declared after the form, it is destroyed before the line edit it
    // belongs to. Its actions can be read without showing it.
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    std::string items;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            items += " \"" + action->text().toStdString() + "\"";
        }
    }
    std::printf("key box menu:%s\n", items.c_str());
    // Searched for as substrings, since an action's text may also carry its key shortcut after a
    // tab.
    for (const char* item :
         {"元に戻す(&U)", "やり直す(&R)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "削除", "すべてを選択"}) {
        EXPECT_NE(items.find(item), std::string::npos) << item;
    }
    // An untranslated entry would read "&Undo", which this search finds as well.
    EXPECT_EQ(items.find("Undo"), std::string::npos);
}
