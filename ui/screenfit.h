// Bringing a saved window rectangle onto the screens: plain arithmetic, no widgets.
#pragma once

#include <vector>

namespace hexpeek {

/// A rectangle in screen pixels: its top left corner and its size.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

/// The part of a window's outer rectangle the user drags it by: its top `kTitleBarHeight` rows. The
/// title bar is in reach while a piece of it at least kGripWidth wide and kGripHeight high lies in
/// one screen's available area (so a window a little above the top edge, or mostly past a side,
/// can still be dragged back).
inline constexpr int kTitleBarHeight = 30;
inline constexpr int kGripWidth = 64;
inline constexpr int kGripHeight = 8;

/// `window` (an outer rectangle, title bar included) made usable on the screens whose available
/// areas (the screen less panels and docks) are `screens`:
/// - a window wider or higher than the available area of its screen (the one it overlaps most, else
///   the nearest) is reduced to that width or height, though never below `minWidth` x `minHeight`;
/// - a window whose title bar is out of reach, or that was reduced, is moved into that screen's
///   available area, as near to where it was as it fits;
/// - any other window is left exactly as it is.
/// With no screens the window is left as it is. Arithmetic is done in 64 bits: any int is safe.
[[nodiscard]] ScreenRect FitOntoScreens(const ScreenRect& window, const std::vector<ScreenRect>& screens, int minWidth,
                                        int minHeight);

}  // namespace hexpeek
