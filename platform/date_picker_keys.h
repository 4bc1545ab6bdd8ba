#pragma once

// How every date picker of the window programs takes a typed date (installed
// with the desktop keys, see desktop_keys.h):
// - A date typed whole, "15.01.2027" or "15012027", reads as typed from
//   whichever part the keyboard stands in (Tab enters a picker on the day,
//   Shift+Tab on the year). Fewer digits change the part they are typed in;
//   a separator typed right after a part filled up is that part's end.
// - What is typed is read part by part when the typing ends (a whole date
//   typed, Enter, the keyboard leaving the picker, a click, the calendar
//   opened): each part typed is the number typed, a part not typed keeps the
//   picker's date, and a year of one or two digits is the year ending in them
//   nearest to the date shown (27 is 2027, 13 is 2013, seen from 2026). No
//   part is judged against another before then, and the picker shows what was
//   typed meanwhile.
// - A day that the month does not have is refused with a box that names the
//   date, a date outside the picker's range with a box that names the range:
//   the picker keeps its date and the keyboard comes back to its first part.
//   Nothing is moved to another day, month or year.
// - F4 and Alt+Down open the calendar (Alt+Up too); Esc in an open calendar
//   leaves the date the picker had when the calendar opened, whatever the
//   keys moved inside it. Calendars name the months and weekdays in Russian.

namespace platform {

// Installs the pickers' typing rules on the running application (once).
void installDatePickerKeys();

} // namespace platform
