#pragma once

// How every date picker of the window programs takes a typed date (installed
// with the desktop keys, see desktop_keys.h):
// - The keys typed into a picker in a row (digits, and separators such as
//   '.', '/', '-' or a space) are read as one text when the typing ends (a
//   whole date typed, Enter, the keyboard leaving the picker, a click, the
//   calendar opened); meanwhile the picker shows them in its parts. A run of
//   separators is one, and one before the first digit or after the last adds
//   nothing. Three runs of digits, or one run of eight digits (or six: day,
//   month, two-digit year), are a whole date in the picker's order, whatever
//   part the typing began in (the day by Tab, the year by Shift+Tab, any part
//   by an arrow or a click). Otherwise the runs fill the picker's parts from
//   the one the typing began in, each run from the part after the one the run
//   before ended in: a day or a month takes two digits, or one that no second
//   one can follow (a day of 4 to 9, a month of 2 to 9), the year up to four.
//   A part the typing does not reach keeps what the picker showed ("3.27" in
//   the month is March 2027, "27." in the year the year 2027). Tab and
//   Shift+Tab inside the picker go on to its next or previous part, and the
//   keys after them are read from there.
// - A year of one or two digits is the year ending in them nearest to the
//   date shown (27 is 2027, 13 is 2013 and 99 is 1999 seen from 2026); one
//   digit names a year of the shown decade or of one next to it.
// - What cannot be read so is refused with a box that names what was typed
//   and why: five, seven or more than eight digits in a row, more than three
//   parts, digits past the last part ("3.27" typed in the year), a year of
//   three digits, a month or a day that is none ("месяца 13 нет"), a day the
//   month does not have ("такого дня нет"). A date outside the range set for
//   the picker is refused naming that range; one beyond the calendar's own
//   ends (which no one set) naming what is wrong with it. The picker keeps
//   its date and the keyboard comes back to its first part. Nothing is moved
//   to another day, month or year.
// - The picker's text is what the next key edits. A part that shows the
//   picker's date (entered by Tab, an arrow or a click) is started anew by
//   the first digit typed; a part the picker's own keys changed before the
//   typing began (Backspace, Delete) goes on from its text, the digit going
//   in at the cursor or over what is selected. While a date is typed,
//   Backspace and Delete edit what was typed (Backspace with nothing left
//   ends the typing, the picker's date as it was), a letter is no part of a
//   date and is ignored, a key that only changes others (Shift, Alt ...)
//   changes nothing, and any other key ends the typing first.
// - Ctrl+Z takes back the typing (the picker's date as before it); after a
//   typed date was set, it gives back the date that one replaced (once).
// - A picker that shows no date (its special value text, at its first date)
//   has no parts shown: a typing begins in its first part whatever way the
//   keyboard came in, and the parts not typed are today's, as a picker shows
//   a date when one first appears in it ("15" is the 15th of this month);
//   a year of one or two digits is the nearest to today. Taking back the
//   typing (Backspace, Ctrl+Z, Esc) shows no date again. Tab and Shift+Tab
//   leave such a picker for the next control or the one before.
// - A window cancelled while a date is half typed ends the typing unread, no
//   box: by Esc, by its close button, or by a click or the mnemonic of a
//   button that cancels it (a button box's rejecting one, or one captioned
//   "Отмена" or "Cancel" or named so, however the window wires it), as it
//   does when the window hides.
// - F4 and Alt+Down open the calendar (Alt+Up too); Esc in an open calendar
//   leaves the date the picker had when the calendar opened, whatever the
//   keys moved inside it. Calendars name the months and weekdays in Russian.

namespace platform {

// Installs the pickers' typing rules on the running application (once).
void installDatePickerKeys();

} // namespace platform
