// The window under a real X server: a long search shows the busy pointer and keeps the picture; a selection is the
// primary selection.
#include <gtest/gtest.h>

#include <sched.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bytebuffer.h"
#include "freshsettings.h"
#include "logview.h"
#include "tapplication.h"
#include "tform1.h"

using namespace hexpeek;

namespace {

constexpr QRgb kCover = qRgb(255, 0, 255);

// Pixels of the cover's colour in the window's client area as the X server holds it now.
int CoverPixelsOn(const QWidget* window)
{
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, origin.x(), origin.y(), window->width(), window->height())
                            .toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            count += shot.pixel(x, y) == kCover ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST(Busy, ALongSearchShowsTheBusyPointerKeepsThePictureAndTakesTypingAfterwards)
{
    TForm1 form(Application);
    form.DoCreate();
    form.SetTop(0);
    form.SetLeft(0);
    form.SetWidth(450);
    form.SetHeight(250);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QTest::qWait(300);

    // 384 MiB of zeros: "00" matches at every start, a search of a second or more on one core.
    constexpr ByteCount kSize = 384 << 20;
    form.FileData = std::make_unique<ByteBuffer>(kSize);
    form.FileSize = kSize;
    form.Edit1.SetEnabled(true);
    form.Button1.SetEnabled(true);
    form.Edit1.SetText("00");
    form.Edit1.SetFocus();

    // Another window over the log, taken away while the search runs.
    QWidget cover;
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, QColor(kCover));
    cover.setPalette(palette);
    cover.setWindowFlag(Qt::FramelessWindowHint);
    const QPoint origin = form.Widget()->mapToGlobal(QPoint(0, 0));
    cover.setGeometry(origin.x(), origin.y(), form.Widget()->width(), form.Widget()->height());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    QTest::qWait(300);
    ASSERT_GT(CoverPixelsOn(form.Widget()), 1000) << "the cover does not cover the window";

    bool sawBusyPointer = false;
    bool grabbedWhileBusy = false;
    int staleAfterUncover = -1;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        sawBusyPointer =
            sawBusyPointer || (Application->Busy() && cursor != nullptr && cursor->shape() == Qt::WaitCursor);
    });
    sampler.start(20);
    QTimer::singleShot(100, [&] { cover.hide(); });
    QTimer::singleShot(350, [&] {
        // Typed while the search runs: it must reach the key box once the search has ended.
        (void)std::system("xdotool type --delay 0 4D");
    });
    QTimer::singleShot(600, [&] {
        if (Application->Busy()) {
            grabbedWhileBusy = true;
            staleAfterUncover = CoverPixelsOn(form.Widget());
        }
    });

    form.Button1Click(&form.Button1);
    sampler.stop();

    EXPECT_EQ(form.Memo1.Lines().LineCount(), static_cast<LineIndex>(kSize) + 4);
    EXPECT_TRUE(sawBusyPointer) << "no busy pointer during the search";
    ASSERT_TRUE(grabbedWhileBusy) << "the search ended before the picture could be looked at";
    EXPECT_EQ(staleAfterUncover, 0) << "the window kept another window's picture while it searched";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer did not come back";

    QTest::qWait(500);
    EXPECT_EQ(form.Edit1.Text(), "004D") << "what was typed during the search was lost";
    form.Memo1.Lines().Clear();
    form.FileData.reset();
}

TEST(Selection, SelectingInTheLogOffersThePrimarySelectionForAMiddleClick)
{
    TForm1 form(Application);
    form.DoCreate();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    form.Memo1.Lines().Add("[SrchStrt]");
    form.Memo1.Lines().Add("  0000001: 4D 5A ");
    form.Memo1.View()->Refresh();
    form.Memo1.View()->SelectAll();
    QTest::qWait(100);
    // Another program asks for it, as a middle click would: the text is made then. It waits for this
    // process to answer, which it does while its events are served here.
    std::string pasted;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        if (FILE* pipe = popen("timeout 10 xclip -o -selection primary", "r")) {
            char buffer[256];
            std::size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                pasted.append(buffer, n);
            }
            pclose(pipe);
        }
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) {
        QTest::qWait(20);
    }
    reader.join();
    EXPECT_EQ(pasted, "[SrchStrt]\n  0000001: 4D 5A \n");
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    hexpeek::test::UseFreshSettings();
    // One core for every thread: the search then takes its time on any machine, as on a small one.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
    TApplication application(argc, argv);
    application.SetTitle("Nibblot");
    return RUN_ALL_TESTS();
}
