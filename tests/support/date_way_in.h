#pragma once

// The ways a trader brings the keyboard into a part of a date picker
// ("dd.MM.yyyy"): by Tab or Shift+Tab from the controls around it, then Tab,
// Shift+Tab or an arrow inside it, or by a click on a digit of the part.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <utility>

namespace testsupport {

enum class DateWayIn {
    DayByTab,           // Tab from the control before the picker
    MonthByTab,         // Tab from the control before, then Tab from the day
    MonthByShiftTabs,   // Shift+Tab from the control after, then Shift+Tab from the year
    MonthByRight,       // Tab from the control before, then Right from the day
    MonthByClickFirst,  // a click on the month's first digit
    MonthByClickSecond, // a click on the month's second digit
    YearByShiftTab,     // Shift+Tab from the control after the picker
    YearByClick,        // a click on the year's third digit
};

inline const char *wayName(DateWayIn way)
{
    switch (way) {
    case DateWayIn::DayByTab: return "the day by Tab";
    case DateWayIn::MonthByTab: return "the month by Tab from the day";
    case DateWayIn::MonthByShiftTabs: return "the month by Shift+Tab twice";
    case DateWayIn::MonthByRight: return "the month by Right";
    case DateWayIn::MonthByClickFirst: return "the month by a click on its first digit";
    case DateWayIn::MonthByClickSecond: return "the month by a click on its second digit";
    case DateWayIn::YearByShiftTab: return "the year by Shift+Tab";
    case DateWayIn::YearByClick: return "the year by a click";
    }
    return "?";
}

namespace dateway {

inline void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (QWidget *f = QApplication::focusWidget())
        QTest::keyClick(f, key, mods);
}

// The keyboard leaves the picker for the control before it (backwards) or
// after it, and comes back into it with the opposite key.
inline bool leaveAndComeBack(QDateTimeEdit *picker, bool backwards)
{
    for (int i = 0; i < 3 && QApplication::focusWidget() == picker; ++i)
        key(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    if (QApplication::focusWidget() == picker)
        return false;
    key(Qt::Key_Tab, backwards ? Qt::NoModifier : Qt::ShiftModifier);
    return QApplication::focusWidget() == picker;
}

// A click on the left half of the character at `index` of the picker's text,
// where the cursor goes before it (found through the field's own metrics).
inline bool clickCharacter(QDateTimeEdit *picker, int index)
{
    auto *field = picker->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    if (!field)
        return false;
    const int y = field->height() / 2;
    for (int x = 1; x < field->width(); ++x)
        if (field->cursorPositionAt(QPoint(x, y)) > index) {
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x - 1, y));
            return true;
        }
    return false;
}

} // namespace dateway

// Brings the keyboard into the picker's part by `way`; true when the picker
// has the keyboard in that part. For the keys, the picker should have the
// keyboard first (the way starts from it); for a click, its window.
inline bool enterDatePicker(QDateTimeEdit *picker, DateWayIn way)
{
    using dateway::key;
    if (!picker->hasFocus())
        picker->setFocus(Qt::OtherFocusReason);
    QDateTimeEdit::Section part = QDateTimeEdit::DaySection;
    switch (way) {
    case DateWayIn::DayByTab:
        if (!dateway::leaveAndComeBack(picker, true))
            return false;
        break;
    case DateWayIn::MonthByTab:
        if (!dateway::leaveAndComeBack(picker, true))
            return false;
        key(Qt::Key_Tab);
        part = QDateTimeEdit::MonthSection;
        break;
    case DateWayIn::MonthByShiftTabs:
        if (!dateway::leaveAndComeBack(picker, false))
            return false;
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        part = QDateTimeEdit::MonthSection;
        break;
    case DateWayIn::MonthByRight:
        if (!dateway::leaveAndComeBack(picker, true))
            return false;
        for (int i = 0; i < 3 && picker->currentSection() != QDateTimeEdit::MonthSection; ++i)
            key(Qt::Key_Right);
        part = QDateTimeEdit::MonthSection;
        break;
    case DateWayIn::MonthByClickFirst:
    case DateWayIn::MonthByClickSecond:
        if (!dateway::clickCharacter(picker, way == DateWayIn::MonthByClickFirst ? 3 : 4))
            return false;
        part = QDateTimeEdit::MonthSection;
        break;
    case DateWayIn::YearByShiftTab:
        if (!dateway::leaveAndComeBack(picker, false))
            return false;
        part = QDateTimeEdit::YearSection;
        break;
    case DateWayIn::YearByClick:
        if (!dateway::clickCharacter(picker, 8))
            return false;
        part = QDateTimeEdit::YearSection;
        break;
    }
    return QApplication::focusWidget() == picker && picker->currentSection() == part;
}

// Types `keys` where the keyboard is, one key at a time: digits, separators
// and letters (Russian ones too) as the keyboard gives them, and these marks
// for the keys between a date's parts: '⇥' Tab, '⇤' Shift+Tab, '→' Right,
// '←' Left, '⌫' Backspace, '⌦' Delete, '↑' Up, '↓' Down, '⇞' PgUp, '⇟' PgDn,
// '⇱' Home, '⇲' End, '⏎' Enter, '▾' F4, '⎋' Esc; '⌃' and '⇧' hold Ctrl and
// Shift for the key after them ("⌃a" is Ctrl+A, "⇧→" Shift+Right, "⌃⇧⌫"
// Ctrl+Shift+Backspace).
inline void typeKeys(const QString &keys)
{
    Qt::KeyboardModifiers held = Qt::NoModifier;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar ch = keys.at(i);
        QWidget *f = QApplication::focusWidget();
        if (!f) {
            ADD_FAILURE() << "no control has the keyboard";
            return;
        }
        Qt::Key special = Qt::Key_unknown;
        Qt::KeyboardModifiers mods = std::exchange(held, Qt::NoModifier);
        switch (ch.unicode()) {
        case u'⇥': special = Qt::Key_Tab; break;
        case u'⇤':
            special = Qt::Key_Backtab;
            mods |= Qt::ShiftModifier;
            break;
        case u'→': special = Qt::Key_Right; break;
        case u'←': special = Qt::Key_Left; break;
        case u'⌫': special = Qt::Key_Backspace; break;
        case u'⌦': special = Qt::Key_Delete; break;
        case u'↑': special = Qt::Key_Up; break;
        case u'↓': special = Qt::Key_Down; break;
        case u'⇞': special = Qt::Key_PageUp; break;
        case u'⇟': special = Qt::Key_PageDown; break;
        case u'⇱': special = Qt::Key_Home; break;
        case u'⇲': special = Qt::Key_End; break;
        case u'⏎': special = Qt::Key_Return; break;
        case u'▾': special = Qt::Key_F4; break;
        case u'⎋': special = Qt::Key_Escape; break;
        case u'⌃': held = mods | Qt::ControlModifier; continue;
        case u'⇧': held = mods | Qt::ShiftModifier; continue;
        default:
            if (mods & Qt::ControlModifier)
                special = Qt::Key(ch.toUpper().unicode()); // Ctrl and a letter
            break;
        }
        if (special != Qt::Key_unknown) {
            QTest::keyClick(f, special, mods);
            continue;
        }
        const Qt::Key code = ch.isDigit() ? Qt::Key(Qt::Key_0 + ch.digitValue()) : Qt::Key(ch.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, f, code, QString(ch), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

// A row's text with today's date for "{today}" (dd.MM.yyyy) and its day,
// month and year for "{dd}", "{MM}" and "{yyyy}".
inline std::string withToday(const char *text)
{
    const QDate today = QDate::currentDate();
    return QString::fromUtf8(text)
        .replace(QStringLiteral("{today}"), today.toString(QStringLiteral("dd.MM.yyyy")))
        .replace(QStringLiteral("{dd}"), today.toString(QStringLiteral("dd")))
        .replace(QStringLiteral("{MM}"), today.toString(QStringLiteral("MM")))
        .replace(QStringLiteral("{yyyy}"), today.toString(QStringLiteral("yyyy")))
        .toStdString();
}

} // namespace testsupport
