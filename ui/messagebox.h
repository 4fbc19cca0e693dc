// Modal message boxes, reached through one replaceable seam so that tests can answer them.
#pragma once

#include <functional>
#include <string>

namespace hexpeek {

/// Flags of a message box: the buttons and the icon.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0000u,
    MB_ICONERROR = 0x0010u,
};

inline constexpr int IDOK = 1;

/// One message box as the program asked for it. Texts are code page 932.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned flags = MB_OK;
};

/// Shows a message box and answers the button pressed (IDOK).
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

/// Shows `request` modally through the current handler; blocks until the box is closed.
int ShowMessageBox(const MessageBoxRequest& request);

/// Replaces the handler that shows message boxes and gives back the previous one.
/// An empty handler restores the real modal box.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

/// The real modal box: the text, the caption, the icon the flags ask for, and one OK button.
int ShowNativeMessageBox(const MessageBoxRequest& request);

}  // namespace hexpeek
