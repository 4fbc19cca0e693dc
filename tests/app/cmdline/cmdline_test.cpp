// The command-line argument: empty arguments are passed over, and the file loads before the window shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "freshsettings.h"
#include "messagebox.h"
#include "tapplication.h"
#include "tfiledialog.h"
#include "tform1.h"

using namespace hexpeek;

namespace {

std::string g_file;  // the file named on the crafted command line

}  // namespace

TEST(CommandLine, TheFirstNonEmptyArgumentLoadsBeforeTheWindowIsShown)
{
    EXPECT_EQ(Application->ParamStr(1), g_file);
    EXPECT_EQ(Application->ParamStr(2), "-style");
    EXPECT_EQ(Application->ParamStr(3), "-widgetcount");
    EXPECT_TRUE(QApplication::isLeftToRight());
    ASSERT_NE(Form1, nullptr);
    EXPECT_FALSE(Form1->Widget()->isVisible());
    EXPECT_EQ(Form1->Label2.Caption(), g_file);
    EXPECT_EQ(Form1->FileSize, 3);
    EXPECT_TRUE(Form1->Button1.Enabled());
    EXPECT_TRUE(Form1->Edit1.Enabled());
    EXPECT_EQ(Form1->Edit2.Text(), "");
    EXPECT_EQ(Form1->Label2.Width(), Form1->LabelWidth);
}

// A message box and a file dialog stand over the main window, where the user is looking, not in the
// middle of the screen.
TEST(CommandLine, BoxesAndDialogsAreCentredOverTheMainWindow)
{
    ASSERT_NE(Form1, nullptr);
    Form1->SetLeft(20);
    Form1->SetTop(30);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
    struct Shown {
        QRect frame;
        const QWidget* parent = nullptr;
    };
    const auto shownBy = [](const std::function<void()>& show) {
        Shown shown;
        QTimer::singleShot(50, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                shown = {dialog->frameGeometry(), dialog->parentWidget()};
                dialog->close();
            }
        });
        show();
        return shown;
    };
    const QPoint formCentre = Form1->Widget()->frameGeometry().center();
    const Shown box = shownBy([] { ShowNativeMessageBox(MessageBoxRequest{"text", "caption", MB_OK}); });
    ASSERT_FALSE(box.frame.isNull()) << "no message box was shown";
    EXPECT_EQ(box.parent, Form1->Widget());
    EXPECT_LE((box.frame.center() - formCentre).manhattanLength(), 4)
        << "box at " << box.frame.x() << "," << box.frame.y() << ", window centre " << formCentre.x() << ","
        << formCentre.y();
    // The file dialog is larger than this screen (Qt's offscreen one, 800 x 600), which keeps it from
    // being centred; that it belongs to the main window is what puts it over it on a real screen.
    const Shown dialog = shownBy([] {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Open;
        (void)ShowNativeFileDialog(request);
    });
    ASSERT_FALSE(dialog.frame.isNull()) << "no file dialog was shown";
    EXPECT_EQ(dialog.parent, Form1->Widget());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    testing::InitGoogleTest(&argc, argv);
    // The file is named as one of Qt's own options, and given as a name in the current folder: it is
    // still the program's first argument, never taken by Qt.
    const auto folder = std::filesystem::temp_directory_path() / ("hexpeek-cmdline-" + std::to_string(getpid()));
    std::filesystem::create_directory(folder);
    const auto file = folder / "-reverse";
    std::ofstream(file, std::ios::binary) << "abc";
    std::filesystem::current_path(folder);
    unlink(hexpeek::test::OwnSettingsFile().c_str());
    g_file = "-reverse";

    // The program's name, an empty argument (passed over), the file, and further arguments.
    std::vector<std::string> arguments = {argv[0], "", g_file, "-style", "-widgetcount"};
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    int count = static_cast<int>(arguments.size());
    TApplication application(count, pointers.data());
    application.SetTitle("Nibblot");
    application.CreateForm(Form1);
    const int result = RUN_ALL_TESTS();
    unlink(hexpeek::test::OwnSettingsFile().c_str());
    std::filesystem::remove_all(folder);
    return result;
}
