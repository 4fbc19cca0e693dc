// Where the program's modal boxes and dialogs appear: over the main window, where the user is looking.
#pragma once

class QDialog;

namespace hexpeek {

/// Places `dialog`, made and filled but not yet shown, over the main window: as its child window
/// while the main window is shown (so the window manager keeps it above it, centred on it), or centred
/// on the main window's rectangle while that is not shown yet (a refusal at start). Where there is no
/// main window it is left to the platform (the middle of the screen).
void PlaceOverMainWindow(QDialog& dialog);

}  // namespace hexpeek
