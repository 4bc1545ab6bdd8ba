#pragma once

// The keys a desktop user expects, the same in every window of every window
// program. Installed once where a program starts (and where the tests start
// theirs), they hold for every window built later:
// - Tab and Shift+Tab leave a table grid or a multi-line field for the next
//   or previous control; the arrows move inside.
// - Enter on a focused push or tool button presses it, as Space does (a
//   check box, a radio button, a list or a field takes no Enter for a button).
// - Shift+F10 opens the focused control's pop-up menu, as the Menu key does.
// - F4 and Alt+Down open a date picker's calendar and change no date (a
//   picker without a calendar takes Alt+Up/Down as nothing); a date typed
//   reads as typed (date_picker_keys.h).
// - A list or grid of one row at a time that takes the keyboard with rows in
//   it selects its current row, the first one when it has none: the row the
//   user sees marked is the row keys and buttons act on (back from a pop-up
//   menu it stays as it was; a list of several rows at a time is left alone).
// - When a modal dialog or box closes and no window of the program has the
//   keyboard, the window it stood over gets it back.
// - The control that has the keyboard is marked in every window, whatever
//   gave it the keyboard (a Tab, a click, the window opening on it).

class QAbstractItemView;
class QDateTimeEdit;
class QKeyEvent;
class QObject;
class QRect;

namespace platform {

// Installs the keys on the running application (once; later calls do nothing).
void installDesktopKeys();

// Opens a date picker's calendar, as a click on its arrow does. False when the
// widget is no date picker with a calendar.
bool openCalendarPopup(QObject *picker);

// Return or Enter, with no modifier but the keypad's.
bool isEnterKey(const QKeyEvent *k);
// The keys that open a date picker's calendar: F4, Alt+Down and Alt+Up.
bool isCalendarKey(const QKeyEvent *k);
// Where a date picker's calendar arrow stands, in the picker's coordinates.
QRect calendarArrowRect(const QDateTimeEdit *picker);

// The first column a tree or table view shows (its header's first section
// not hidden); 0 for any other view.
int firstShownColumn(const QAbstractItemView &view);

} // namespace platform
