// The window's outer rectangle under a real X server and window manager: start, round trip, maximise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "freshsettings.h"
#include "messagebox.h"
#include "tapplication.h"
#include "tempdir.h"
#include "tfiledialog.h"
#include "tform1.h"

using namespace hexpeek;

namespace {

struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

/// The outer rectangle as the X server and the window manager see it: the client window's place and
/// size from xwininfo, grown by the frame the window manager announces.
Rect XOuterRect(const QWidget* window)
{
    const std::string id = std::to_string(window->winId());
    const std::string info = Shell("xwininfo -id " + id);
    auto field = [&](const char* name) {
        const auto at = info.find(name);
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + std::strlen(name)));
    };
    int l = 0, r = 0, t = 0, b = 0;
    std::sscanf(Shell("xprop -id " + id + " _NET_FRAME_EXTENTS").c_str(),
                "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &l, &r, &t, &b);
    return Rect{field("Absolute upper-left X:") - l, field("Absolute upper-left Y:") - t, field("Width:") + l + r,
                field("Height:") + t + b};
}

/// Serves events until `done` holds or `milliseconds` have passed; answers whether it holds.
template <class Condition>
bool WaitUntil(Condition done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

Rect FormRect(const TForm& form) { return Rect{form.Left(), form.Top(), form.Width(), form.Height()}; }

/// Every test here needs the window manager that withx.sh started; says so plainly when it is gone.
void ExpectWindowManager()
{
    EXPECT_NE(Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos)
        << "no window manager is running on this display";
}

/// Shows a main window at `applied`, as start-up applies the saved rectangle, and waits for the
/// window manager to frame and place it.
std::unique_ptr<TForm1> ShowAt(const Rect& applied)
{
    ExpectWindowManager();
    auto form = std::make_unique<TForm1>(Application);
    form->DoCreate();
    form->SetTop(applied.top);
    form->SetLeft(applied.left);
    form->SetWidth(applied.width);
    form->SetHeight(applied.height);
    form->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // The frame extents and the corrected placement arrive after the first expose; the form keeps its
    // rectangle until the window manager agrees, and only then follows what the user does.
    WaitUntil([&] { return XOuterRect(form->Widget()) == applied; });
    QTest::qWait(200);
    return form;
}

}  // namespace

TEST(X11Geometry, TheOuterRectangleIsTheOneApplied)
{
    auto form = ShowAt(Rect{0, 0, 450, 250});
    WaitUntil([&] { return XOuterRect(form->Widget()) == (Rect{0, 0, 450, 250}); });
    EXPECT_EQ(XOuterRect(form->Widget()), (Rect{0, 0, 450, 250}));
    EXPECT_EQ(FormRect(*form), (Rect{0, 0, 450, 250}));
    EXPECT_EQ(form->Memo1.Width(), 426);  // laid out for the outer size, not the client size
}

TEST(X11Geometry, ARectangleReadAtCloseComesBackUnchanged)
{
    Rect rect{120, 90, 520, 330};
    for (int run = 0; run < 3; ++run) {
        auto form = ShowAt(rect);
        WaitUntil([&] { return XOuterRect(form->Widget()) == rect; });
        EXPECT_EQ(XOuterRect(form->Widget()), rect);
        const Rect read = FormRect(*form);
        form->Close();
        EXPECT_EQ(read, rect) << "run " << run;
        rect = read;
    }
}

TEST(X11Geometry, MaximiseAndRestore)
{
    auto form = ShowAt(Rect{50, 40, 460, 260});
    WaitUntil([&] { return XOuterRect(form->Widget()) == (Rect{50, 40, 460, 260}); });
    EXPECT_EQ(XOuterRect(form->Widget()), (Rect{50, 40, 460, 260}));
    form->SetWindowState(TWindowState::wsMaximized);
    WaitUntil([&] { return form->Width() > 1000 && FormRect(*form) == XOuterRect(form->Widget()); });
    EXPECT_GT(form->Width(), 1000);
    EXPECT_EQ(FormRect(*form), XOuterRect(form->Widget()));
    EXPECT_EQ(form->Memo1.Width(), form->Width() - 24);
    EXPECT_EQ(form->Memo1.Height(), form->Height() - 108);

    form->SetWindowState(TWindowState::wsNormal);
    WaitUntil([&] { return FormRect(*form) == (Rect{50, 40, 460, 260}); });
    EXPECT_EQ(FormRect(*form), (Rect{50, 40, 460, 260}));
    EXPECT_EQ(form->Memo1.Width(), 436);
}

TEST(X11Geometry, DraggingBelowTheMinimumSnapsBack)
{
    auto form = ShowAt(Rect{10, 10, 450, 250});
    form->Widget()->resize(200, 150);  // as the frame would be dragged
    WaitUntil([&] { return std::make_pair(form->Width(), form->Height()) == std::make_pair(300, 210); });
    EXPECT_EQ(std::make_pair(form->Width(), form->Height()), std::make_pair(300, 210));
    WaitUntil([&] { return XOuterRect(form->Widget()).width == 300; });
    EXPECT_EQ(XOuterRect(form->Widget()).width, 300);
    EXPECT_EQ(form->LabelWidth, 116);
}

/// Starts a main window as the program does: its creation handler reads the settings and places it.
std::unique_ptr<TForm1> StartFromSettings()
{
    ExpectWindowManager();
    auto form = std::make_unique<TForm1>(Application);
    form->DoCreate();
    form->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // X counts device pixels; the program counts them scaled by QT_SCALE_FACTOR, when it is set, and
    // a frame of an odd number of device pixels is then a rounded number of the program's.
    const int scale = static_cast<int>(form->Widget()->devicePixelRatio());
    WaitUntil([&] {
        const Rect r = FormRect(*form);
        const Rect x = XOuterRect(form->Widget());
        const auto near = [&](int program, int device) {
            return std::abs(program * scale - device) <= 2 * (scale - 1);
        };
        return near(r.left, x.left) && near(r.top, x.top) && near(r.width, x.width) && near(r.height, x.height);
    });
    QTest::qWait(200);
    return form;
}

TEST(X11Geometry, MovedByTheWindowManagerClosedAndStartedAgainComesBackInPlace)
{
    Rect closed{};
    {
        auto form = StartFromSettings();
        WaitUntil([&] { return XOuterRect(form->Widget()) == (Rect{0, 0, 450, 250}); });
        // The user drags the window: the window manager moves it, the program only hears of it.
        Shell("xdotool windowmove " + std::to_string(form->Widget()->winId()) + " 200 150");
        WaitUntil([&] { return form->Left() > 100 && FormRect(*form) == XOuterRect(form->Widget()); });
        closed = FormRect(*form);
        EXPECT_EQ(closed, XOuterRect(form->Widget()));
        form->Close();
        ASSERT_FALSE(form->Widget()->isVisible()) << "the settings could not be written";
    }
    auto again = StartFromSettings();
    WaitUntil([&] { return XOuterRect(again->Widget()) == closed; });
    EXPECT_EQ(XOuterRect(again->Widget()), closed);
    EXPECT_EQ(FormRect(*again), closed);
}

TEST(X11Geometry, AWindowClosedMaximisedStartsNormalWithTheMaximisedRectangle)
{
    Rect closed{};
    {
        auto form = StartFromSettings();
        form->SetWindowState(TWindowState::wsMaximized);
        WaitUntil([&] { return form->Width() > 1000 && FormRect(*form) == XOuterRect(form->Widget()); });
        closed = FormRect(*form);
        form->Close();
    }
    auto again = StartFromSettings();
    WaitUntil([&] { return XOuterRect(again->Widget()) == closed; });
    EXPECT_EQ(again->WindowState(), TWindowState::wsNormal);
    EXPECT_EQ(XOuterRect(again->Widget()), closed);
    EXPECT_EQ(again->Memo1.Width(), closed.width - 24);
}

namespace {

/// The settings file the next main window reads, with this place and size.
void SaveRectangle(const std::string& left, const std::string& top, const std::string& width, const std::string& height)
{
    std::ofstream(hexpeek::test::OwnSettingsFile(), std::ios::binary)
        << "[Position]\r\nTop=" << top << "\r\nLeft=" << left << "\r\n[Size]\r\nWidth=" << width
        << "\r\nHeight=" << height << "\r\n";
}

/// The screen's available area, in the pixels the program's rectangles are in (scaled ones when
/// QT_SCALE_FACTOR is set).
Rect Available()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return Rect{area.left(), area.top(), area.width(), area.height()};
}

bool Inside(const Rect& inner, const Rect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

/// Whether X shows every pixel of the window, frame and title bar included, on its screen.
bool WhollyOnTheXScreen(const QWidget* window)
{
    const QRect root = QGuiApplication::primaryScreen()->geometry();
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    return Inside(XOuterRect(window),
                  Rect{0, 0, static_cast<int>(root.width() * scale), static_cast<int>(root.height() * scale)});
}

}  // namespace

// These run twice: as they are, and under QT_SCALE_FACTOR=2, where the screen has half the pixels
// of the program's units and a size saved unscaled no longer fits.
TEST(X11Placement, AnOffScreenRectangleIsBroughtWhollyIntoReach)
{
    SaveRectangle("3000", "2000", "450", "250");
    auto form = StartFromSettings();
    WaitUntil([&] { return WhollyOnTheXScreen(form->Widget()); });
    EXPECT_TRUE(WhollyOnTheXScreen(form->Widget())) << XOuterRect(form->Widget());
    EXPECT_TRUE(Inside(FormRect(*form), Available())) << FormRect(*form);
    EXPECT_EQ(std::make_pair(form->Width(), form->Height()), std::make_pair(450, 250));
}

TEST(X11Placement, AnOversizedRectangleIsReducedToTheScreenAndSavedAsItIs)
{
    SaveRectangle("0", "0", "2147483647", "2147483647");
    auto form = StartFromSettings();
    WaitUntil([&] { return WhollyOnTheXScreen(form->Widget()); });
    EXPECT_TRUE(WhollyOnTheXScreen(form->Widget())) << XOuterRect(form->Widget());
    EXPECT_EQ(FormRect(*form), Available());
    // Save Log, Clear and the log's scroll bar lie within the client area, so within the screen.
    const QWidget* client = form->ClientWidget();
    for (const TControl* control :
         {static_cast<const TControl*>(&form->Button3), static_cast<const TControl*>(&form->Button2),
          static_cast<const TControl*>(&form->Memo1)}) {
        EXPECT_LE(control->Left() + control->Width(), client->width());
        EXPECT_LE(control->Top() + control->Height(), client->height());
    }
    const Rect atClose = FormRect(*form);
    form->Close();
    ASSERT_FALSE(form->Widget()->isVisible()) << "the settings could not be written";
    const std::string written = hexpeek::test::ReadFile(hexpeek::test::OwnSettingsFile());
    EXPECT_NE(written.find("Width=" + std::to_string(atClose.width) + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Height=" + std::to_string(atClose.height) + "\r\n"), std::string::npos) << written;
    EXPECT_LE(atClose.width, Available().width);
}

TEST(X11Placement, ARectangleOnTheScreenIsKeptToThePixel)
{
    SaveRectangle("130", "77", "500", "300");
    auto form = StartFromSettings();
    WaitUntil([&] { return FormRect(*form) == (Rect{130, 77, 500, 300}); });
    EXPECT_EQ(FormRect(*form), (Rect{130, 77, 500, 300}));
    if (QGuiApplication::primaryScreen()->devicePixelRatio() == 1.0) {
        EXPECT_EQ(XOuterRect(form->Widget()), (Rect{130, 77, 500, 300}));
    }
}

namespace {

/// The settings file as the close left it: its four rectangle values.
Rect WrittenRectangle()
{
    const std::string text = hexpeek::test::ReadFile(hexpeek::test::OwnSettingsFile());
    auto value = [&](const char* key) {
        const auto at = text.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + std::strlen(key) + 1));
    };
    return Rect{value("Left"), value("Top"), value("Width"), value("Height")};
}

/// Whether a piece of the title bar (device pixels) at least the grip's size lies in one screen's
/// available area.
bool GripInReach(const Rect& outer)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        const qreal scale = screen->devicePixelRatio();
        const QRect a = screen->availableGeometry();
        const long long left = std::llround(a.left() * scale);
        const long long top = std::llround(a.top() * scale);
        const long long right = left + std::llround(a.width() * scale);
        const long long bottom = top + std::llround(a.height() * scale);
        const long long across =
            std::min<long long>(0LL + outer.left + outer.width, right) - std::max<long long>(outer.left, left);
        const long long down = std::min<long long>(outer.top + std::llround(hexpeek::kTitleBarHeight * scale), bottom) -
                               std::max<long long>(outer.top, top);
        if (static_cast<double>(across) >= hexpeek::kGripWidth * scale &&
            static_cast<double>(down) >= hexpeek::kGripHeight * scale) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Settings at the limits of an int, every pair of them and zero: the window starts with its title
// bar's grip on a screen and at least its smallest size, and the close writes the rectangle it had.
TEST(X11Placement, EveryCombinationOfTheIntLimitsStartsInReachAndIsSavedAsItStood)
{
    const char* const values[] = {"-2147483648", "0", "2147483647"};
    for (const char* left : values) {
        for (const char* top : values) {
            for (const char* width : values) {
                for (const char* height : values) {
                    SCOPED_TRACE(std::string("Left=") + left + " Top=" + top + " Width=" + width + " Height=" + height);
                    SaveRectangle(left, top, width, height);
                    auto form = StartFromSettings();
                    const int scale = static_cast<int>(form->Widget()->devicePixelRatio());
                    WaitUntil([&] { return GripInReach(XOuterRect(form->Widget())); }, 2000);
                    const Rect x = XOuterRect(form->Widget());
                    const Rect program = FormRect(*form);
                    EXPECT_TRUE(GripInReach(x)) << "on X at " << x;
                    // In the program's pixels; on X a scaled frame may round a device pixel or two off.
                    EXPECT_GE(program.width, 300);
                    EXPECT_GE(program.height, 210);
                    EXPECT_GE(x.width, 300 * scale - 2 * (scale - 1));
                    EXPECT_GE(x.height, 210 * scale - 2 * (scale - 1));
                    form->Close();
                    ASSERT_FALSE(form->Widget()->isVisible()) << "the settings could not be written";
                    const Rect written = WrittenRectangle();
                    EXPECT_EQ(written, program);
                    const auto near = [&](int saved, int device) {
                        return std::abs(saved * scale - device) <= 2 * (scale - 1);
                    };
                    EXPECT_TRUE(near(written.left, x.left) && near(written.top, x.top) &&
                                near(written.width, x.width) && near(written.height, x.height))
                        << "written " << written << ", on X " << x;
                }
            }
        }
    }
}

// Every dialog fits the screen's available area (a file dialog of 960 x 560 is 1920 x 1120 device
// pixels at scale 2), and a box of a text too large for the screen (many lines; a path of thousands
// of characters without a space) fits it all the same, holding the whole text; a short one is the
// usual message box.
TEST(X11Placement, EveryDialogAndBoxFitsTheScreen)
{
    auto form = StartFromSettings();
    std::string lines;
    for (int i = 0; i < 120; ++i) {
        lines += "line " + std::to_string(i) + " of a message that goes on for a while\n";
    }
    const std::string path = "/" + std::string(3000, 'p') + "/log.txt";
    struct Case {
        const char* what;
        std::function<void()> show;
        std::string text;  // for a box: the text it must hold whole; empty for a file dialog
    };
    const auto box = [](const std::string& text) {
        return [text] { ShowNativeMessageBox(MessageBoxRequest{text, "Hexpeek", MB_OK | MB_ICONERROR}); };
    };
    const Case cases[] = {
        {"the open dialog",
         [] {
             FileDialogRequest request;
             request.kind = FileDialogRequest::Kind::Open;
             (void)ShowNativeFileDialog(request);
         },
         ""},
        {"the save dialog",
         [] {
             FileDialogRequest request;
             request.kind = FileDialogRequest::Kind::Save;
             (void)ShowNativeFileDialog(request);
         },
         ""},
        {"a box of many lines", box(lines), lines},
        {"a box of a long path", box(path), path},
        {"a short box", box("short"), "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* shown = nullptr;
            WaitUntil([&] { return (shown = QApplication::activeModalWidget()) != nullptr; }, 5000);
            if (shown == nullptr) {
                ADD_FAILURE() << "nothing came up";
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QDialog*>(window)) {
                        dialog->reject();  // whatever was shown, so that the test goes on
                    }
                }
                return;
            }
            WaitUntil([&] { return XOuterRect(shown).width > 0 && shown->isVisible(); }, 5000);
            QTest::qWait(200);  // the window manager's frame
            const Rect outer = XOuterRect(shown);
            const qreal scale = shown->devicePixelRatio();
            const QRect area = shown->screen()->availableGeometry();
            EXPECT_GE(outer.left, std::lround(area.left() * scale) - 1) << outer;
            EXPECT_GE(outer.top, std::lround(area.top() * scale) - 1) << outer;
            EXPECT_LE(outer.left + outer.width, std::lround((area.left() + area.width()) * scale) + 1) << outer;
            EXPECT_LE(outer.top + outer.height, std::lround((area.top() + area.height()) * scale) + 1) << outer;
            const auto* view = shown->findChild<QPlainTextEdit*>();
            if (c.text == "short") {
                EXPECT_NE(qobject_cast<QMessageBox*>(shown), nullptr);
            } else if (!c.text.empty()) {
                EXPECT_NE(view, nullptr) << "a text too large for a message box is not in a view that scrolls";
                EXPECT_EQ(view != nullptr ? view->toPlainText().toStdString() : std::string(), c.text);
            }
            seen = true;
            if (auto* dialog = qobject_cast<QDialog*>(shown)) {
                dialog->reject();
            }
        });
        c.show();
        EXPECT_TRUE(seen);
    }
    form->Close();
}
