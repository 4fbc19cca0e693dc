// Bringing a saved rectangle onto the screens: what is moved, what is reduced, what is left alone.
#include "screenfit.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

namespace hexpeek {

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the rectangle's
// own namespace. A failed comparison then shows {830, 774, 450, 250} as "830,774 450x250", and the
// second test's trace text goes through it too.
std::ostream& operator<<(std::ostream& out, const ScreenRect& r)
{
    return out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

}  // namespace hexpeek

using hexpeek::FitOntoScreens;
using hexpeek::ScreenRect;

TEST(ScreenFit, OnlyWhatIsOutOfReachOrTooLargeChanges)
{
    const std::vector<ScreenRect> one = {{0, 0, 1280, 1024}};
    // Two screens side by side, the right one lower and smaller, with a panel above the left one.
    const std::vector<ScreenRect> two = {{0, 30, 1920, 1050}, {1920, 200, 1024, 768}};
    // One row of the table: `saved` goes in, `placed` must come out, and `what` names the row when
    // it fails. Rectangles are given as left, top, width, height.
    struct Case {
        const char* what;
        std::vector<ScreenRect> screens;
        ScreenRect saved;
        ScreenRect placed;
    };
    // Moved rectangles end flush with the screen's edge: past the bottom right corner, 1280 - 450
    // gives left 830 and 1024 - 250 gives top 774. The minimum of 300 x 210 wins over a smaller
    // screen, yet an empty screen list leaves even a 10 x 10 rectangle as it was.
    const Case cases[] = {
        {"on the screen: kept to the pixel", one, {130, 77, 500, 300}, {130, 77, 500, 300}},
        {"the whole screen: kept", one, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
        {"a little above the top: the title bar can still be grabbed", one, {-5, -20, 450, 250}, {-5, -20, 450, 250}},
        {"mostly past the right edge, the title bar's end in reach", one, {1200, 100, 450, 250}, {1200, 100, 450, 250}},
        {"past the bottom right corner", one, {3000, 2000, 450, 250}, {830, 774, 450, 250}},
        {"past the right edge only: moved across, not down", one, {1250, 300, 450, 250}, {830, 300, 450, 250}},
        {"above the screen", one, {100, -240, 450, 250}, {100, 0, 450, 250}},
        {"at the int limits", one, {INT_MIN, INT_MIN, 450, 250}, {0, 0, 450, 250}},
        {"larger than the screen: reduced and placed on it", one, {0, 0, INT_MAX, INT_MAX}, {0, 0, 1280, 1024}},
        {"wider only: only the width", one, {100, 50, 1500, 300}, {0, 50, 1280, 300}},
        {"a screen below the minimum: the minimum holds", {{0, 0, 200, 100}}, {0, 0, 450, 250}, {0, 0, 300, 210}},
        {"a size below the minimum: raised before it is placed", one, {10, 10, 100, 100}, {10, 10, 300, 210}},
        {"under the panel: moved below it", two, {100, 0, 450, 250}, {100, 30, 450, 250}},
        {"on the second screen: kept", two, {2000, 300, 450, 250}, {2000, 300, 450, 250}},
        {"in the gap above the lower screen: onto the nearest", two, {2200, 0, 450, 150}, {2200, 200, 450, 210}},
        {"too large for the screen it overlaps most", two, {1950, 250, 1200, 900}, {1920, 200, 1024, 768}},
        {"no screen known: as it is", {}, {5000, 5000, 10, 10}, {5000, 5000, 10, 10}},
    };
    for (const Case& c : cases) {
        // The loop goes on after a failed row, so this trace is what tells the failures apart.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitOntoScreens(c.saved, c.screens, 300, 210), c.placed);
    }
}

// Every combination of the int limits and zero for the four values, on one screen and on two: the
// fitted window is at least the minimum, its edges are sums no int overflows, and its title bar's
// grip lies on a screen.
TEST(ScreenFit, EveryCombinationOfTheIntLimitsComesOutInReach)
{
    const std::vector<std::vector<ScreenRect>> layouts = {{{0, 0, 1280, 1024}},
                                                          {{0, 30, 1920, 1050}, {1920, 200, 1024, 768}}};
    // Three values in four places make 81 rectangles for a layout, 162 over both layouts.
    const int values[] = {INT_MIN, 0, INT_MAX};
    for (const auto& screens : layouts) {
        for (const int left : values) {
            for (const int top : values) {
                for (const int width : values) {
                    for (const int height : values) {
                        const ScreenRect saved{left, top, width, height};
                        SCOPED_TRACE(::testing::PrintToString(saved) + " on " + std::to_string(screens.size()));
                        const ScreenRect placed = FitOntoScreens(saved, screens, 300, 210);
                        EXPECT_GE(placed.width, 300);
                        EXPECT_GE(placed.height, 210);
                        // Widened before the addition: an int sum that overflows is undefined and
                        // could hide the very case tested, such as a left of INT_MAX with a width
                        // of 300.
                        EXPECT_LE(std::int64_t{placed.left} + placed.width, INT_MAX);
                        EXPECT_LE(std::int64_t{placed.top} + placed.height, INT_MAX);
                        bool grip = false;
                        for (const ScreenRect& s : screens) {
                            // The width shared with this screen: the smaller right edge less the
                            // larger left edge. Left 830 and width 450 on the 1280 wide screen
                            // give 1280 - 830 = 450; a window beside the screen gives zero or
                            // less.
                            const std::int64_t across = std::min<std::int64_t>(std::int64_t{placed.left} + placed.width,
                                                                               std::int64_t{s.left} + s.width) -
                                                        std::max(placed.left, s.left);
                            // Height is counted over the title bar's strip alone, from the
                            // window's top down, so a window whose body is on a screen while its
                            // title bar is above it does not pass.
                            const std::int64_t down =
                                std::min<std::int64_t>(std::int64_t{placed.top} + hexpeek::kTitleBarHeight,
                                                       std::int64_t{s.top} + s.height) -
                                std::max(placed.top, s.top);
                            // Both measures must hold on one and the same screen; parts on two
                            // screens are not added together.
                            grip = grip || (across >= hexpeek::kGripWidth && down >= hexpeek::kGripHeight);
                        }
                        EXPECT_TRUE(grip) << "placed at " << ::testing::PrintToString(placed);
                    }
                }
            }
        }
    }
}
