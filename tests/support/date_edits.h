#pragma once

// Edits a user makes in a date picker that shows a date, each with the date
// meant: a digit of the day deleted or replaced at the caret (or selected)
// and the keyboard then moved on by Tab, a separator or Right; a part typed
// again after Shift+Tab or Left; the parts typed with no separator, the
// picker moving on by itself. What the picker shows after the keys is that
// date, and it is the date the picker sets when the typing ends. Every date
// lies in `year`, on days 5 to 26 of March, April or June, so that a
// window's range of days is met by the year alone.

#include <QDate>
#include <QString>

#include <vector>

namespace testsupport {

struct DateEdit {
    const char *name;
    QDate before;  // typed whole from the day first; the keys then begin in the day
    QString typed; // typeKeys' marks
    QString paste; // the clipboard's text for Ctrl+V ("⌃v"); empty: none
    QDate meant;
};

inline std::vector<DateEdit> dateEdits(int year)
{
    const QString y = QString::number(year), yy = QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0'));
    const QDate fifteenth(year, 3, 15), sixteenth(year, 3, 16), june(year, 6, 11);
    return {
        {"a digit of the day deleted, Tab", fifteenth, QStringLiteral("⇱⌦⇥"), {}, QDate(year, 3, 5)},
        {"a digit of the day deleted, a dot", fifteenth, QStringLiteral("⇱⌦."), {}, QDate(year, 3, 5)},
        {"a digit of the day deleted, Right, the month", fifteenth, QStringLiteral("⇱⌦→04"), {}, QDate(year, 4, 5)},
        {"a digit of the day taken back by Backspace and typed again, Tab, the month", sixteenth, QStringLiteral("⇱→⌫2⇥04"), {}, QDate(year, 4, 26)},
        {"a digit of the day taken back by Backspace, a dot", sixteenth, QStringLiteral("⇱→⌫."), {}, QDate(year, 3, 6)},
        {"a digit pasted for one deleted, Tab, the month", sixteenth, QStringLiteral("⇱⌦⌃v⇥04"), QStringLiteral("2"),
         QDate(year, 4, 26)},
        {"a zero typed for a digit deleted, Tab", sixteenth, QStringLiteral("⇱⌦0⇥"), {}, QDate(year, 3, 6)},
        {"a digit of the day selected and deleted, Tab", fifteenth, QStringLiteral("⇱⇧→⌦⇥"), {}, QDate(year, 3, 5)},
        {"a digit of the day selected and typed over, Tab, the month", sixteenth, QStringLiteral("⇱⇧→2⇥04"), {}, QDate(year, 4, 26)},
        {"the day typed again after Shift+Tab", june, QStringLiteral("17⇥03⇤18⇥⇥") + y + QStringLiteral("⇥"), {}, QDate(year, 3, 18)},
        {"a whole date typed after Left", june, QStringLiteral("5⇥←11.4.") + y + QStringLiteral("⇥"), {}, QDate(year, 4, 11)},
        {"a day, a month and the year with no separator", june, QStringLiteral("153") + y, {}, QDate(year, 3, 15)},
        {"a day of one digit, a month and the year with no separator", june, QStringLiteral("53") + y, {}, QDate(year, 3, 5)},
        {"a day, a month and two digits of the year with no separator", june, QStringLiteral("153") + yy, {}, QDate(year, 3, 15)},
    };
}

} // namespace testsupport
