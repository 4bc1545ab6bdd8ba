#pragma once

// How every date picker of the window programs takes a typed date (installed
// with the desktop keys, see desktop_keys.h):
// - A date typed whole, "15.01.2027" or "15012027", reads as typed from
//   whichever part the keyboard stands in (Tab enters a picker on the day,
//   Shift+Tab on the year). Fewer digits change the part they are typed in;
//   a separator typed right after the picker moved on by itself is that move.
// - While the trader types, the parts take any date: none is pulled towards
//   the picker's earliest or latest date. When the typing ends (a whole date
//   typed, Enter, the keyboard leaving the picker, the calendar opened) a date
//   outside the picker's range is refused with a box that names the range,
//   and the picker keeps the last date it held within it.
// - F4 and Alt+Down open the calendar (Alt+Up too); Esc in an open calendar
//   leaves the date the picker had when the calendar opened, whatever the
//   keys moved inside it.

namespace platform {

// Installs the pickers' typing rules on the running application (once).
void installDatePickerKeys();

} // namespace platform
