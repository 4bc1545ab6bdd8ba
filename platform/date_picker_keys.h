#pragma once

// How every date picker of the window programs takes the keys (installed with
// the desktop keys, see desktop_keys.h). What each key does in each state is
// one table, kKeyRules in date_picker_keys.cpp; in words:
// - The keys typed into a picker in a row (digits, separators such as '.',
//   '/', '-' or a space, and Tab, Shift+Tab and the arrows between the parts)
//   act on the parts as the picker shows them; when the typing ends (Enter,
//   the keyboard leaving the picker, a click, the calendar opened, any other
//   key) the date set is the one shown, or, where what is shown is no date,
//   a box says why. A key that only moves the keyboard changes no number
//   shown (a half-typed day or month is written out with its zero).
// - Digits go in at the caret of the part the keyboard stands in: a day or
//   a month takes two digits, or one that no second one can follow (a day of
//   4 to 9, a month of 2 to 9), and the keyboard goes on to the next part by
//   itself; the year takes up to four. A part the typing does not reach
//   keeps what the picker showed ("3.27" in the month is March 2027, "27."
//   in the year the year 2027).
// - Typed from a part other than the first, three runs of digits, or six or
//   eight digits in a row, are a whole date in the picker's order: the parts
//   are laid out so as the third run begins (or the sixth digit comes), and
//   the year takes what follows, unless Shift+Tab, an arrow or an edit came
//   in between. Digits past the year are shown after it: no date.
// - Between the parts: a separator ends a part half typed; after a part that
//   ended by itself it adds nothing, and so does a second one in a row; one
//   typed before the first digit goes on a part, as Tab does ("..28" typed in
//   the day is the year 28). Tab and Shift+Tab step from the part typed last:
//   the Tab right after a part that ended by itself (or by a separator) adds
//   no second step, and Shift+Tab goes to the part before the one typed last
//   ("2027" Shift+Tab "03" Shift+Tab "15" in the year is 15.03.2027); with
//   nothing typed in the part the keyboard stands in, Tab goes on to the next
//   part or out of the picker. Right and Left over a part selected whole go
//   to the next or previous part, selected; with the caret inside the date
//   shown, nothing typed, they move the caret; in a part half typed (or
//   after the year whole) they end the typing, the part written out, and go
//   to the next or previous part, as between the parts of a date. Ctrl+Right
//   and Ctrl+Left (with Shift too) go to the next or previous part and never
//   out of the picker; in a typing they step between its parts (from the
//   year whole Ctrl+Left ends it, as Left does).
// - A year of one or two digits is the year ending in them nearest to the
//   date shown (27 is 2027, 13 is 2013 and 99 is 1999 seen from 2026) that
//   the calendar has; one digit names a year of the shown decade or of one
//   next to it.
// - What cannot be read so is refused with a box that names what is shown
//   and why: digits past the year ("3.27" typed in the year; a run of them
//   begun before the year, "050320271", is so many digits in a row, else the
//   year has too many), more than three parts, a year of three digits, a day
//   or a month of more than two (the whole-date rules lay "1.002.4" out so),
//   a month or a day that is none ("месяца 13 нет", "дня 32 нет"), a day the
//   month does not have ("такого дня нет"). A date outside the range
//   set for the picker is refused naming that range; one beyond the
//   calendar's own ends (which no one set) naming what is wrong with it. The
//   picker keeps its date and the keyboard comes back to its first part.
//   Nothing is moved to another day, month or year.
// - A whole date typed to the last digit of its year is set at once; a digit
//   or a separator typed right after it goes on with the same typing (the
//   picker's date as before it meanwhile), so "050320271" is nine digits in a
//   row and refused; a lone Alt right after it leaves the typing to go on.
// - The picker's text is what the next key edits. Backspace and Delete edit
//   the part the caret stands in (or what is selected in it) and a digit
//   typed next goes in at the caret; a digit (or a paste) over a selection
//   inside a part takes its place; a digit typed into a part shown whole
//   starts it anew. The field's own cut and word erase inside a part are
//   such an edit too, read as the field makes it. Ctrl+U,
//   Ctrl+Shift+Backspace, Ctrl+Shift+Delete (and Ctrl+K under X), which erase
//   a line elsewhere, take back a typing and otherwise change nothing. During
//   a typing Backspace and Delete edit the part the caret stands in
//   (Backspace in a part not typed yet, the one before), and when nothing
//   typed is left the picker shows its date again: no key leaves a part of
//   the picker empty while it keeps a date. A letter is no part of a date and
//   is ignored, and so is a digit of another script ("٣", "１"): a date's
//   digits are 0-9 alone; a key that only changes others (Shift, Alt ...)
//   changes nothing, and a lone Alt gives no menu bar the keyboard while a
//   date is typed; any other key ends the typing first.
// - Paste (Ctrl+V, Shift+Insert) types the clipboard's text, blanks around it
//   dropped and letters ignored; a text with a digit of another script is
//   refused whole, as a number field refuses it.
// - Ctrl+Z takes back the typing (the picker's date as before it); after a
//   typed date was set, it gives back the date that one replaced (once),
//   until the picker's window hides (a dialog cancelled and shown again).
// - A picker that shows no date (its special value text, at its first date)
//   has no parts shown: a typing begins in its first part whatever way the
//   keyboard came in, and the parts not typed are today's ("15" is the 15th
//   of this month); a year of one or two digits is the nearest to today.
//   Taking back the typing (Backspace, Ctrl+Z, Esc) shows no date again. Up,
//   Down, PgUp, PgDn and the wheel show today's date; its calendar opens on
//   this month with today marked, the picker blank until a day is taken
//   there. Tab and Shift+Tab with nothing typed leave
//   it for the next control or the one before.
// - Enter that ended a typing goes on to the window (its default button)
//   only when the window's own check left the date set in the picker and
//   showed no box; otherwise, as after a refusal, it goes no further (no OK
//   is pressed with the date the picker kept).
// - A window cancelled while a date is half typed ends the typing unread, no
//   box: by Esc, by its close button, or by a click or the mnemonic of a
//   button that cancels it (a button box's rejecting one, or one captioned
//   "Отмена", "Отменить" or "Cancel", however the window wires it), as it
//   does when the window hides.
// - F4 and Alt+Down open the calendar (Alt+Up too); Esc in an open calendar
//   leaves the date the picker had when the calendar opened, whatever the
//   keys moved inside it. Calendars name the months and weekdays in Russian.

#include <QDate>
#include <QString>

class QDateTimeEdit;

namespace platform {

// Installs the pickers' typing rules on the running application (once).
void installDatePickerKeys();

// What the typing in a picker would set if it ended now: the date, or none
// and the refusal's text. `typing` is false when nothing is being typed into
// it. (The tests hold every key to the rule that a picker sets what it shows.)
struct TypedDateReading {
    bool typing = false;
    QDate date;
    QString refusal;
};
TypedDateReading readTypedDate(const QDateTimeEdit *picker);

} // namespace platform
