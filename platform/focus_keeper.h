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
// user has put it elsewhere or used the holder (a key pressed or a click in
// it) meanwhile.
void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder);

// True while the keeper's claim on the holder stands (the user has not used
// it since): the holder has the keyboard as a place to wait, not as the
// user's choice, and a grid selects no row for it.
bool focusKeeperHolds(const QWidget *widget);

} // namespace platform
