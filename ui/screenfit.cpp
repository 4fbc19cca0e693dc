// The title-bar reach test and the move and reduction onto the nearest screen.
#include "screenfit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace hexpeek {
namespace {

using Wide = std::int64_t;

/// The overlap of two spans [a0, a1) and [b0, b1): its length, or 0.
Wide Overlap(Wide a0, Wide a1, Wide b0, Wide b1) { return std::max<Wide>(0, std::min(a1, b1) - std::max(a0, b0)); }

Wide OverlapArea(const ScreenRect& w, const ScreenRect& s)
{
    return Overlap(w.left, Wide{w.left} + w.width, s.left, Wide{s.left} + s.width) *
           Overlap(w.top, Wide{w.top} + w.height, s.top, Wide{s.top} + s.height);
}

bool TitleBarInReach(const ScreenRect& w, const std::vector<ScreenRect>& screens)
{
    const Wide barHeight = std::min<Wide>(kTitleBarHeight, w.height);
    for (const ScreenRect& s : screens) {
        const Wide across = Overlap(w.left, Wide{w.left} + w.width, s.left, Wide{s.left} + s.width);
        const Wide down = Overlap(w.top, Wide{w.top} + barHeight, s.top, Wide{s.top} + s.height);
        if (across >= std::min<Wide>(kGripWidth, w.width) && down >= std::min<Wide>(kGripHeight, barHeight)) {
            return true;
        }
    }
    return false;
}

/// The distance from the window's centre to the nearest point of `s`, squared.
Wide DistanceSquared(const ScreenRect& w, const ScreenRect& s)
{
    const Wide cx = Wide{w.left} + w.width / 2;
    const Wide cy = Wide{w.top} + w.height / 2;
    const Wide dx = std::max<Wide>({Wide{s.left} - cx, 0, cx - (Wide{s.left} + s.width)});
    const Wide dy = std::max<Wide>({Wide{s.top} - cy, 0, cy - (Wide{s.top} + s.height)});
    // Clamped so that far-off windows (coordinates near the int limits) cannot overflow.
    const Wide limit = Wide{1} << 30;
    return std::min(dx, limit) * std::min(dx, limit) + std::min(dy, limit) * std::min(dy, limit);
}

const ScreenRect& HomeScreen(const ScreenRect& w, const std::vector<ScreenRect>& screens)
{
    const ScreenRect* best = &screens.front();
    Wide bestOverlap = -1;
    Wide bestDistance = std::numeric_limits<Wide>::max();
    for (const ScreenRect& s : screens) {
        const Wide overlap = OverlapArea(w, s);
        const Wide distance = DistanceSquared(w, s);
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = &s;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return *best;
}

/// `from` moved as little as may be so that [from, from + size) lies in [start, start + room); a
/// size larger than the room starts where the room does.
int ClampInto(int from, int size, int start, int room)
{
    const Wide last = Wide{start} + room - size;
    return static_cast<int>(last < start ? start : std::clamp<Wide>(from, start, last));
}

}  // namespace

ScreenRect FitOntoScreens(const ScreenRect& window, const std::vector<ScreenRect>& screens, int minWidth, int minHeight)
{
    if (screens.empty()) {
        return window;
    }
    ScreenRect sized = window;
    sized.width = std::max({sized.width, minWidth, 1});
    sized.height = std::max({sized.height, minHeight, 1});
    const ScreenRect& home = HomeScreen(sized, screens);
    ScreenRect fitted = sized;
    bool reduced = false;
    if (fitted.width > home.width) {
        fitted.width = std::max(home.width, minWidth);
        reduced = true;
    }
    if (fitted.height > home.height) {
        fitted.height = std::max(home.height, minHeight);
        reduced = true;
    }
    if (reduced || !TitleBarInReach(fitted, screens)) {
        fitted.left = ClampInto(fitted.left, fitted.width, home.left, home.width);
        fitted.top = ClampInto(fitted.top, fitted.height, home.top, home.height);
    }
    return fitted;
}

}  // namespace hexpeek
