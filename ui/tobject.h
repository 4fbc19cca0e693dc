// The root of the form library's objects, and the event types its handlers take.
#pragma once

#include <cstdint>
#include <functional>

namespace hexpeek {

/// Base of every object that can be the sender of an event.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

/// A plain event: the sender only (null when the program calls a handler directly).
using TNotifyEvent = std::function<void(TObject* Sender)>;

/// What the window does after its close event: close, or stay (caNone).
enum class TCloseAction {
    caNone,
    caHide,
    caFree,
    caMinimize
};
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

/// Modifier keys held during a key event.
enum TShiftFlags : unsigned {
    ssShift = 1u,
    ssAlt = 2u,
    ssCtrl = 4u
};
using TShiftState = unsigned;

/// Virtual key code of a key event: 13 is Enter (both the main and the keypad key).
using WORD = std::uint16_t;
inline constexpr WORD VK_RETURN = 13;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

}  // namespace hexpeek
