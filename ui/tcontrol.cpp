// Common behaviour of the window's controls over their QWidget.
#include "tcontrol.h"

#include <QWidget>

#include "qtfont.h"
#include "qttext.h"
#include "tform.h"

namespace hexpeek {

// Wraps one Qt widget as a control: the constructor reparents the widget into the form's client
// area and registers the control with the form. Place, size, enabled, visible and focus states
// live in the widget alone, while tab order and hint text are kept here. Calls that reach the
// widget must not follow DestroyWidget.
TControl::TControl(TForm* owner, QWidget* widget) : owner_(owner), widget_(widget)
{
    widget_->setParent(owner_->ClientWidget());
    owner_->AddControl(this);
}

TControl::~TControl() { DestroyWidget(); }

void TControl::DestroyWidget()
{
    // Deleting the widget also takes it out of its Qt parent, so the parent will not delete it
    // again.
    delete widget_;
    // Null makes the destructor's later call harmless when a derived class has already destroyed
    // the widget.
    widget_ = nullptr;
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetLeft(int value) { widget_->move(value, widget_->y()); }
void TControl::SetTop(int value) { widget_->move(widget_->x(), value); }
// A negative width becomes 0: -5 gives 0.
void TControl::SetWidth(int value) { widget_->resize(std::max(0, value), widget_->height()); }
void TControl::SetHeight(int value) { widget_->resize(widget_->width(), std::max(0, value)); }

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool value) { widget_->setEnabled(value); }

// Asks for the control's own state, so one in a form not yet on screen can still count as visible.
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool value) { widget_->setVisible(value); }

void TControl::SetTabOrder(int value) { tabOrder_ = value; }

void TControl::SetHint(const std::string& value)
{
    hint_ = value;
    // A tooltip that looks like markup is drawn as markup: a file named "<b>x" must show as it is,
    // on one line however long it is.
    widget_->setToolTip(value.empty() ? QString()
                                      : QStringLiteral("<p style='white-space:pre'>") +
                                            ToQString(value).toHtmlEscaped() + QStringLiteral("</p>"));
}

void TControl::SetFont(const TFont& font) { widget_->setFont(ToQFont(font)); }

bool TControl::Focused() const { return widget_->hasFocus(); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

}  // namespace hexpeek
