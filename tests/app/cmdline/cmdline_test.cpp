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
#include <string>
#include <vector>

#include "freshsettings.h"
#include "messagebox.h"
#include "tapplication.h"
#include "tform1.h"

using namespace hexpeek;

namespace {

std::string g_file;  // the file named on the crafted command line

}  // namespace

TEST(CommandLine, TheFirstNonEmptyArgumentLoadsBeforeTheWindowIsShown)
{
    EXPECT_EQ(Application->ParamStr(1), g_file);
    EXPECT_EQ(Application->ParamStr(2), "second");
    ASSERT_NE(Form1, nullptr);
    EXPECT_FALSE(Form1->Widget()->isVisible());
    EXPECT_EQ(Form1->Label2.Caption(), g_file);
    EXPECT_EQ(Form1->FileSize, 3);
    EXPECT_TRUE(Form1->Button1.Enabled());
    EXPECT_TRUE(Form1->Edit1.Enabled());
    EXPECT_EQ(Form1->Edit2.Text(), "");
    EXPECT_EQ(Form1->Label2.Width(), Form1->LabelWidth);
}

// A message box stands over the main window, where the user is looking, not in the middle of the screen.
TEST(CommandLine, AMessageBoxIsCentredOverTheMainWindow)
{
    ASSERT_NE(Form1, nullptr);
    Form1->SetLeft(20);
    Form1->SetTop(30);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
    QRect shown;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box != nullptr) {
            shown = box->frameGeometry();
            box->close();
        }
    });
    ShowNativeMessageBox(MessageBoxRequest{"text", "caption", MB_OK});
    ASSERT_FALSE(shown.isNull()) << "no modal box was shown";
    const QPoint formCentre = Form1->Widget()->frameGeometry().center();
    EXPECT_LE((shown.center() - formCentre).manhattanLength(), 4)
        << "box at " << shown.x() << "," << shown.y() << ", window centre " << formCentre.x() << "," << formCentre.y();
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    testing::InitGoogleTest(&argc, argv);
    const auto file = std::filesystem::temp_directory_path() / ("hexpeek-cmdline-" + std::to_string(getpid()) + ".bin");
    std::ofstream(file, std::ios::binary) << "abc";
    unlink(hexpeek::test::OwnSettingsFile().c_str());
    g_file = file.string();

    // The program's name, an empty argument (passed over), the file, and a further argument.
    std::vector<std::string> arguments = {argv[0], "", g_file, "second"};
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
    std::filesystem::remove(file);
    return result;
}
