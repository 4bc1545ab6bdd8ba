#pragma once

// A button or a panel that an operation disables while it runs keeps the
// keyboard in its window: Qt would pass the focus of a disabled control on to
// the next one in the chain (a "Закрыть" that a second Space then presses) or
// out of the window altogether. The focus goes to a holder that stays enabled
// and ends nothing, and comes back when the control is enabled again.

class QWidget;

namespace platform {

// Enables or disables control. Disabling it while the focus is in it first
// gives the focus to holder (a control of the same window that stays enabled)
// and remembers where it was; enabling it gives that focus back, unless the
// user has put it elsewhere meanwhile.
void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder);

} // namespace platform
