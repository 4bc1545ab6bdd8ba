#include "platform/date_picker_keys.h"

#include "platform/desktop_keys.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace platform {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// The widest range a picker takes while the trader types in it: every date
// of four-digit years, so that no part is pulled towards the picker's own
// earliest or latest date before the date is whole.
const QDate kTypingFirst(1000, 1, 1);
const QDate kTypingLast(9999, 12, 31);

// Where the pickers of a framework start when nobody set a range.
const QDate kOpenFirst(1752, 9, 14);

bool plainKey(const QKeyEvent *k, Qt::Key key)
{
    return k->key() == key && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A typed character a date is made of: a digit or a separator (a printable
// key that no date part takes, such as '.', '/', '-' or a space).
QChar typedChar(const QKeyEvent *k)
{
    if (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return {};
    const QString t = k->text();
    if (t.size() != 1)
        return {};
    const QChar c = t.at(0);
    if (c.isDigit() || (c.isPrint() && !c.isLetter()))
        return c;
    return {};
}

// A picker of dates only, with a day, a month and a four-digit year: the
// pickers whose typed dates this reads.
bool isDatePicker(const QDateTimeEdit *p)
{
    const auto date = QDateTimeEdit::DaySection | QDateTimeEdit::MonthSection | QDateTimeEdit::YearSection;
    return p->displayedSections() == date && p->displayFormat().contains(QLatin1String("yyyy"));
}

// The picker's parts as they stand in its text: 'd', 'M' or 'y' each.
QString sectionOrder(const QDateTimeEdit *p)
{
    QString order;
    for (int i = 0; i < p->sectionCount(); ++i) {
        switch (p->sectionAt(i)) {
        case QDateTimeEdit::DaySection: order += QLatin1Char('d'); break;
        case QDateTimeEdit::MonthSection: order += QLatin1Char('M'); break;
        case QDateTimeEdit::YearSection: order += QLatin1Char('y'); break;
        default: return {};
        }
    }
    return order;
}

// The date that the typed characters give, when they are a whole date in the
// picker's order: the parts split by separators (a day or month of one or two
// digits, a year of four), or eight digits alone. `whole` is false while the
// characters are no whole date; the date is invalid when they name no day.
QDate wholeDate(const QString &typed, const QString &order, bool &whole)
{
    whole = false;
    if (order.size() != 3)
        return {};
    QStringList parts;
    bool digitsOnly = true;
    QString cur;
    for (const QChar c : typed) {
        if (c.isDigit()) {
            cur += c;
        } else {
            digitsOnly = false;
            if (cur.isEmpty())
                return {}; // a separator where a part was to come
            parts << cur;
            cur.clear();
        }
    }
    parts << cur;
    if (digitsOnly) {
        if (typed.size() != 8)
            return {};
        parts.clear();
        int at = 0;
        for (const QChar s : order) {
            const int width = s == QLatin1Char('y') ? 4 : 2;
            parts << typed.mid(at, width);
            at += width;
        }
    }
    if (parts.size() != 3)
        return {};
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts[i];
        const bool isYear = order[i] == QLatin1Char('y');
        if (isYear ? part.size() != 4 : (part.isEmpty() || part.size() > 2))
            return {};
        (isYear ? year : order[i] == QLatin1Char('d') ? day
                                                      : month) = part.toInt();
    }
    whole = true;
    return QDate(year, month, day);
}

// Characters that no year alone is made of: a separator after digits, or
// more than four digits.
bool pastTheYear(const QString &typed)
{
    int digits = 0;
    for (const QChar c : typed) {
        if (!c.isDigit())
            return true;
        ++digits;
    }
    return digits > 4;
}

class DatePickerKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: return keyPress(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress: return mousePress(watched, static_cast<QMouseEvent *>(event));
        case QEvent::FocusOut: focusOut(watched, static_cast<QFocusEvent *>(event)); break;
        case QEvent::Show: calendarShown(watched); break;
        case QEvent::Hide:
            if (m_editing && (watched == m_editing || m_editing->window() == watched))
                endQuietly();
            break;
        default: break;
        }
        return false;
    }

private:
    // The picker a calendar pop-up belongs to (the pop-up's parent).
    static QDateTimeEdit *calendarOwner(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        QWidget *popup = w ? w->window() : nullptr;
        if (!popup || popup->windowType() != Qt::Popup)
            return nullptr;
        return qobject_cast<QDateTimeEdit *>(popup->parentWidget());
    }

    bool keyPress(QObject *o, QKeyEvent *k)
    {
        if (m_replaying)
            return false;
        if (QDateTimeEdit *owner = calendarOwner(o); owner && plainKey(k, Qt::Key_Escape))
            return calendarEscape(owner, o);
        auto *p = qobject_cast<QDateTimeEdit *>(o);
        if (!p)
            return false;
        const bool moved = m_digitIn == p && p->currentSectionIndex() != m_digitSection;
        m_digitIn = nullptr;
        if (isCalendarKey(k)) {
            m_typed.clear();
            if (m_editing == p && !finish(p))
                return true; // refused: the calendar stays shut
            openCalendarPopup(p);
            return true; // never a change of the date
        }
        if (isEnterKey(k)) {
            m_typed.clear();
            // a refused date keeps the dialog open (the key goes no further)
            return m_editing == p && !finish(p);
        }
        if (plainKey(k, Qt::Key_Escape)) {
            m_typed.clear();
            if (m_editing == p)
                endQuietly();
            return false;
        }
        const QChar c = typedChar(k);
        if (c.isNull() || !isDatePicker(p) || p->isReadOnly()) {
            m_typed.clear(); // any other key ends what was typed
            if (c.isNull())
                return false;
            if (!c.isDigit() && moved)
                return true; // the move to the next part has happened already
            if (c.isDigit()) {
                m_digitIn = p;
                m_digitSection = p->currentSectionIndex();
            }
            return false;
        }
        if (c.isDigit() && m_typed.isEmpty()) {
            m_typedIn = p;
            m_typedInLast = p->currentSectionIndex() == p->sectionCount() - 1;
        }
        if (m_typedIn == p && (c.isDigit() || !m_typed.isEmpty()))
            m_typed += c;
        begin(p);
        // Typed in the last part (the year, Shift+Tab's), a separator or a
        // fifth digit is a whole date on its way: the part takes no more of it.
        if (m_typedIn == p && m_typedInLast && pastTheYear(m_typed)) {
            takeWholeDate(p);
            return true;
        }
        if (!c.isDigit() && moved)
            return true; // the move to the next part has happened already
        if (c.isDigit()) {
            m_digitIn = p;
            m_digitSection = p->currentSectionIndex();
        }
        // the picker takes the key as it takes any, then the typed characters
        // are looked at as a whole
        QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        m_replaying = true;
        QCoreApplication::sendEvent(p, &copy);
        m_replaying = false;
        if (m_typedIn == p)
            takeWholeDate(p);
        return true;
    }

    // A whole date typed reads as typed, wherever the typing began.
    void takeWholeDate(QDateTimeEdit *p)
    {
        bool whole = false;
        const QDate date = wholeDate(m_typed, sectionOrder(p), whole);
        if (!whole)
            return;
        const QString typed = m_typed;
        m_typed.clear();
        m_digitIn = nullptr;
        if (!date.isValid()) {
            refuse(p, QStringLiteral("Дата \"%1\" введена неверно: такого дня нет.").arg(typed));
            return;
        }
        p->setDate(date);
        p->setSelectedSection(p->sectionAt(p->sectionCount() - 1));
        finish(p);
    }

    bool mousePress(QObject *o, QMouseEvent *m)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (m_refusalPending)
            return true; // the click that took the keyboard from a refused date presses nothing
        if (m_digitIn && w && (w == m_digitIn || m_digitIn->isAncestorOf(w)))
            m_digitIn = nullptr; // a click in the picker puts the cursor elsewhere
        if (!m_editing || !w || (w != m_editing && !m_editing->isAncestorOf(w)))
            return false;
        m_typed.clear();
        // a press on the arrow opens the calendar: the typed date first
        QDateTimeEdit *p = m_editing;
        const QPoint at = w->mapTo(p, m->position().toPoint());
        if (p->calendarPopup() && calendarArrowRect(p).contains(at))
            return !finish(p);
        return false;
    }

    void focusOut(QObject *o, QFocusEvent *f)
    {
        if (o == m_digitIn)
            m_digitIn = nullptr;
        if (!m_editing || o != m_editing)
            return;
        m_typed.clear();
        // a pop-up or another window takes the keyboard for a while: the
        // trader comes back to the picker
        if (f->reason() == Qt::PopupFocusReason || f->reason() == Qt::ActiveWindowFocusReason)
            return;
        // The keyboard is on its way elsewhere: the date within the range
        // comes back now (a click on OK that moved the keyboard presses
        // nothing), the box once the move is over.
        QDateTimeEdit *p = m_editing;
        const QString refusal = checked(p);
        if (refusal.isEmpty())
            return;
        m_refusalPending = true;
        QTimer::singleShot(0, this, [this, back = QPointer<QDateTimeEdit>(p), refusal] {
            m_refusalPending = false;
            tell(back, refusal);
        });
    }

    // The trader begins to type: the picker takes any date until the typing ends.
    void begin(QDateTimeEdit *p)
    {
        if (m_editing == p)
            return;
        if (m_editing)
            endQuietly();
        m_editing = p;
        m_lastValid = p->date();
        m_first = p->minimumDate();
        m_last = p->maximumDate();
        p->setDateRange(qMin(m_first, kTypingFirst), qMax(m_last, kTypingLast));
        m_typingFirst = p->minimumDate();
        m_typingLast = p->maximumDate();
    }

    // The picker's own range again, its date unchanged.
    void restoreRange(QDateTimeEdit *p)
    {
        // a range the window set meanwhile stays
        if (p->minimumDate() == m_typingFirst && p->maximumDate() == m_typingLast)
            p->setDateRange(m_first, m_last);
        m_editing = nullptr;
    }

    // The typing ends: the date stands when it is within the picker's range,
    // else the box names the range and the last date within it comes back.
    // False when refused.
    bool finish(QDateTimeEdit *p)
    {
        const QString refusal = checked(p);
        if (refusal.isEmpty())
            return true;
        tell(p, refusal);
        return false;
    }

    // The end of the typing in the picker: its own range again, and its last
    // date within it when the date typed is outside. The refusal's text, empty
    // when the date stands.
    QString checked(QDateTimeEdit *p)
    {
        if (m_editing != p)
            return {};
        p->interpretText(); // a part typed in part goes back as the picker has it
        const QDate date = p->date();
        if (date >= m_first && date <= m_last) {
            m_lastValid = date;
            restoreRange(p);
            return {};
        }
        const QString refusal = QStringLiteral("Дата %1 вне допустимого диапазона: %2.")
                                    .arg(date.toString(kDateFormat), rangeText(m_first, m_last));
        p->setDate(m_lastValid);
        restoreRange(p);
        return refusal;
    }

    void refuse(QDateTimeEdit *p, const QString &text)
    {
        if (m_editing == p) {
            p->setDate(m_lastValid);
            restoreRange(p);
        }
        tell(p, text);
    }

    // The box, and the keyboard back in the picker on its first part.
    static void tell(QPointer<QDateTimeEdit> p, const QString &text)
    {
        showWarning(text, p ? p->window() : nullptr);
        if (p && p->isVisible() && p->window()->isActiveWindow()) {
            p->setFocus(Qt::OtherFocusReason);
            p->setSelectedSection(p->sectionAt(0));
        }
    }

    // The picker is left without the typing ending (the window hides, Esc
    // closes the dialog): its last date within the range, no box.
    void endQuietly()
    {
        QDateTimeEdit *p = m_editing;
        if (!p)
            return;
        p->interpretText();
        if (p->date() < m_first || p->date() > m_last)
            p->setDate(m_lastValid);
        restoreRange(p);
    }

    static QString rangeText(const QDate &first, const QDate &last)
    {
        const bool open1 = first <= kOpenFirst, open2 = last >= kTypingLast;
        if (!open1 && !open2)
            return QStringLiteral("с %1 по %2").arg(first.toString(kDateFormat), last.toString(kDateFormat));
        if (!open1)
            return QStringLiteral("не ранее %1").arg(first.toString(kDateFormat));
        if (!open2)
            return QStringLiteral("не позднее %1").arg(last.toString(kDateFormat));
        return QStringLiteral("с %1 по %2").arg(first.toString(kDateFormat), last.toString(kDateFormat));
    }

    // A calendar opening: the date it opens on is the date Esc leaves.
    void calendarShown(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->windowType() != Qt::Popup)
            return;
        if (QDateTimeEdit *owner = calendarOwner(w)) {
            m_calendar = w;
            m_calendarFrom = owner->date();
        }
    }

    bool calendarEscape(QDateTimeEdit *owner, QObject *o)
    {
        QWidget *popup = static_cast<QWidget *>(o)->window();
        if (popup != m_calendar)
            return false;
        const QDate from = m_calendarFrom;
        popup->close();
        owner->setDate(from);
        return true;
    }

    bool m_replaying = false;
    bool m_refusalPending = false;     // a refusal's box is to come
    QPointer<QDateTimeEdit> m_digitIn; // the picker that took a digit as the last key
    int m_digitSection = -1;           // the part it stood in before that digit
    QPointer<QDateTimeEdit> m_typedIn; // the picker the characters below were typed in
    QString m_typed;                   // digits and separators typed in a row
    bool m_typedInLast = false;        // begun in the picker's last part
    QPointer<QDateTimeEdit> m_editing; // the picker being typed in, its range widened
    QDate m_lastValid;                 // its last date within its range
    QDate m_first, m_last;             // its own range
    QDate m_typingFirst, m_typingLast; // the range it has while typed in
    QPointer<QWidget> m_calendar;      // the calendar open
    QDate m_calendarFrom;              // the date its picker had when it opened
};

} // namespace

void installDatePickerKeys()
{
    static QPointer<DatePickerKeys> installed;
    if (installed || !qApp)
        return;
    installed = new DatePickerKeys(qApp);
    qApp->installEventFilter(installed);
}

} // namespace platform
