// Base of the window's controls: place, size, enabled and visible states, font and tab order.
#pragma once

#include <string>

#include <memory>

#include "tfont.h"
#include "tobject.h"

class QWidget;

namespace hexpeek {

class TForm;

/// A control placed in a form's client area. Positions and sizes are pixels in the client area.
class TControl : public TObject {
public:
    ~TControl() override;

    [[nodiscard]] int Left() const;
    [[nodiscard]] int Top() const;
    [[nodiscard]] int Width() const;
    [[nodiscard]] int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetBounds(int left, int top, int width, int height);

    /// A disabled control takes no input (no clicks, no keys, no access key, no focus) and is drawn greyed.
    [[nodiscard]] bool Enabled() const;
    void SetEnabled(bool value);

    /// A control that is not visible is never shown and never takes the focus.
    [[nodiscard]] bool Visible() const;
    void SetVisible(bool value);

    /// Place in the form's tab order, from 0; the form applies the order when it is shown.
    [[nodiscard]] int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int value);

    void SetFont(const TFont& font);

    /// The text shown when the pointer rests on the control (code page 932, shown as plain text);
    /// empty for none.
    [[nodiscard]] const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);

    [[nodiscard]] bool Focused() const;
    void SetFocus();

    /// The widget behind the control, for the layer itself and for tests.
    [[nodiscard]] QWidget* Widget() const { return widget_; }

protected:
    /// Takes ownership of `widget` and places it in `owner`'s client area.
    TControl(TForm* owner, QWidget* widget);

    /// Deletes the widget now, for a control whose widget refers to the control's own members.
    void DestroyWidget();

private:
    TForm* owner_;
    QWidget* widget_;
    int tabOrder_ = -1;
    std::string hint_;
};

}  // namespace hexpeek
