#include "platform/date_picker_keys.h"

#include "platform/desktop_keys.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QValidator>

#include <optional>
#include <utility>

namespace platform {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Where the pickers of a framework start and end when nobody set a range.
const QDate kOpenFirst(1752, 9, 14);
const QDate kOpenLast(9999, 12, 31);

bool plainKey(const QKeyEvent *k, Qt::Key key)
{
    return k->key() == key && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Tab (true) or Shift+Tab (false); nothing for another key.
std::optional<bool> tabKey(const QKeyEvent *k)
{
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_Tab && mods == Qt::NoModifier)
        return true;
    if ((k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Tab) && mods == Qt::ShiftModifier)
        return false;
    return std::nullopt;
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

// The field inside a picker that shows its text.
QLineEdit *textField(const QDateTimeEdit *p)
{
    return p->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

// The year whose last digits are those typed (one or two of them) nearest to
// `shown`: 27 is 2027 and 13 is 2013 seen from 2026. Where two are as near,
// the later one.
int nearestYear(const QString &digits, int day, int month, const QDate &shown)
{
    const int span = digits.size() == 1 ? 10 : 100;
    const int year = shown.year() - shown.year() % span + digits.toInt();
    const auto distance = [&](int y) {
        const int m = qBound(1, month, 12);
        const QDate d(y, m, qBound(1, day, QDate(y, m, 1).daysInMonth()));
        return qAbs(shown.daysTo(d));
    };
    int best = year - span;
    for (const int y : {year, year + span})
        if (distance(y) <= distance(best))
            best = y;
    return best;
}

// What the trader types into a date picker in a row, read part by part: the
// picker's text while it is typed, the date it gives when the typing ends.
// A part not typed keeps the picker's date; a part typed is the number typed,
// judged only when the typing ends, so that a day is never measured against a
// month that may still follow.
class TypedDate {
public:
    // `order`: the parts in the picker's order ('d', 'M', 'y'); `text`: the
    // picker's text of `shown`; `start`: the part the keyboard stands in.
    static std::optional<TypedDate> make(const QString &order, const QString &text, const QDate &shown, int start)
    {
        TypedDate t;
        t.m_around << QString();
        for (const QChar c : text) {
            if (c.isDigit()) {
                if (t.m_shown.size() < t.m_around.size())
                    t.m_shown << QString();
                t.m_shown.last() += c;
            } else {
                if (t.m_shown.size() == t.m_around.size())
                    t.m_around << QString();
                t.m_around.last() += c;
            }
        }
        if (t.m_shown.size() == t.m_around.size())
            t.m_around << QString();
        if (order.size() != 3 || t.m_shown.size() != 3 || start < 0 || start > 2)
            return std::nullopt;
        t.m_order = order;
        t.m_date = shown;
        t.m_start = start;
        return t;
    }

    // A digit or a separator typed.
    void type(QChar c) { m_keys.push_back({Key::Char, c}); }
    // Tab or Shift+Tab: false when the keyboard would leave the picker.
    bool move(bool forward)
    {
        const int to = state().part + (forward ? 1 : -1);
        if (to < 0 || to > 2)
            return false;
        m_keys.push_back({forward ? Key::Next : Key::Prev, {}});
        return true;
    }
    // Backspace: the last key undone; false when nothing is left of the typing.
    bool undo()
    {
        if (!m_keys.empty())
            m_keys.pop_back();
        return !m_keys.empty();
    }

    // Every part typed, the last one to its full width: the typing is over.
    bool whole() const
    {
        const State s = state();
        return s.typed[0] && s.typed[1] && s.typed[2] && s.part == 2 && s.digits[2].size() == width(2);
    }
    int part() const { return state().part; }
    int start() const { return m_start; }

    // What the picker shows: the parts typed as typed (a part the keyboard has
    // left in its full width), the others as they were; `from` and `length`
    // give the selection, or the cursor when `length` is 0.
    QString text(int &from, int &length) const
    {
        const State s = state();
        QString out = m_around[0];
        for (int i = 0; i < 3; ++i) {
            QString part = m_shown[i];
            if (s.typed[i]) {
                const bool typing = i == s.part && !s.fresh;
                part = typing || m_order[i] == QLatin1Char('y') ? s.digits[i]
                                                                : s.digits[i].rightJustified(m_shown[i].size(), QLatin1Char('0'));
            }
            if (i == s.part) {
                from = s.fresh ? int(out.size()) : int(out.size() + part.size());
                length = s.fresh ? int(part.size()) : 0;
            }
            out += part + m_around[i + 1];
        }
        return out;
    }

    // The date typed; invalid when there is no such day, `named` then says
    // which (its parts in full, in the picker's order and separators).
    QDate date(QString &named) const
    {
        const State s = state();
        int value[3];
        for (int i = 0; i < 3; ++i) {
            const QChar what = m_order[i];
            const int shown = what == QLatin1Char('d') ? m_date.day() : what == QLatin1Char('M') ? m_date.month()
                                                                                                 : m_date.year();
            value[i] = s.typed[i] ? s.digits[i].toInt() : shown;
        }
        const int d = value[m_order.indexOf(QLatin1Char('d'))], m = value[m_order.indexOf(QLatin1Char('M'))];
        const int yi = int(m_order.indexOf(QLatin1Char('y')));
        if (s.typed[yi] && s.digits[yi].size() <= 2)
            value[yi] = nearestYear(s.digits[yi], d, m, m_date);
        named = m_around[0];
        for (int i = 0; i < 3; ++i)
            named += QString::number(value[i]).rightJustified(width(i), QLatin1Char('0')) + m_around[i + 1];
        return QDate(value[yi], m, d);
    }

private:
    struct Key {
        enum Kind { Char,
                    Next,
                    Prev } kind;
        QChar c;
    };
    struct State {
        QString digits[3]; // typed per part
        bool typed[3] = {false, false, false};
        int part = 0;        // where the keyboard stands
        bool fresh = true;   // the part was just entered: the next digit starts it anew
        bool filled = false; // it was entered as the one before filled up: a separator is that move
    };

    int width(int i) const { return m_order[i] == QLatin1Char('y') ? 4 : 2; }

    // A first digit that no second one can follow: a day of 4 to 9 (no day
    // has 40), a month of 2 to 9.
    bool endsAlone(int i, QChar first) const
    {
        if (m_order[i] == QLatin1Char('d'))
            return first > QLatin1Char('3');
        if (m_order[i] == QLatin1Char('M'))
            return first > QLatin1Char('1');
        return false;
    }

    // Typed in the last part (Shift+Tab's), a separator after a digit or a
    // fifth digit is a whole date on its way: it is read from the first part.
    int effectiveStart() const
    {
        if (m_start != 2)
            return m_start;
        int digits = 0;
        for (const Key &k : m_keys) {
            if (k.kind != Key::Char)
                break;
            if (k.c.isDigit() ? ++digits > width(2) : digits > 0)
                return 0;
        }
        return m_start;
    }

    State state() const
    {
        State s;
        s.part = effectiveStart();
        auto k = m_keys.begin();
        if (s.part != m_start) // read from the first part: a separator typed before any digit is none
            while (k != m_keys.end() && k->kind == Key::Char && !k->c.isDigit())
                ++k;
        for (; k != m_keys.end(); ++k) {
            if (k->kind != Key::Char) {
                s.part = qBound(0, s.part + (k->kind == Key::Next ? 1 : -1), 2);
                s.fresh = true;
                s.filled = false;
            } else if (!k->c.isDigit()) {
                // a separator ends the part: the next one, unless the part
                // filled up and moved on by itself
                if (!s.filled && s.part < 2) {
                    ++s.part;
                    s.fresh = true;
                }
                s.filled = false;
            } else {
                QString &digits = s.digits[s.part];
                if (s.fresh) {
                    digits.clear();
                    s.typed[s.part] = true;
                    s.fresh = false;
                } else if (digits.size() >= width(s.part)) {
                    continue; // the last part takes no more
                }
                digits += k->c;
                s.filled = false;
                if (s.part < 2 && (digits.size() == width(s.part) || (digits.size() == 1 && endsAlone(s.part, k->c)))) {
                    ++s.part;
                    s.fresh = true;
                    s.filled = true;
                }
            }
        }
        return s;
    }

    QString m_order;
    QStringList m_shown;  // the digits of each part of the picker's text
    QStringList m_around; // the text before each part, and after the last
    QDate m_date;         // the date the picker showed
    int m_start = 0;
    std::vector<Key> m_keys;
};

class DatePickerKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_run && !m_run->picker)
            m_run.reset(); // the picker has gone
        switch (event->type()) {
        case QEvent::Polish: polish(watched); break;
        case QEvent::ShortcutOverride: return shortcutOverride(watched, static_cast<QKeyEvent *>(event));
        case QEvent::KeyPress: return keyPress(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return mousePress(watched);
        case QEvent::Wheel: return typingIn(watched) && !finish(m_run->picker);
        case QEvent::FocusOut: focusOut(watched, static_cast<QFocusEvent *>(event)); break;
        case QEvent::Show: calendarShown(watched); break;
        case QEvent::Hide:
            if (m_run && (typingIn(watched) || m_run->picker->window() == watched))
                endQuietly();
            break;
        default: break;
        }
        return false;
    }

private:
    // The date typed into a picker in a row, shown in its field while the
    // picker itself keeps its date (its field's check is off meanwhile).
    struct Run {
        QPointer<QDateTimeEdit> picker;
        QPointer<QLineEdit> field;
        const QValidator *check = nullptr;
        TypedDate typed;
    };

    // The calendar of every picker speaks Russian, as the rest of the
    // program does; numbers and the dates in the fields keep their formats.
    static void polish(QObject *o)
    {
        if (auto *calendar = qobject_cast<QCalendarWidget *>(o))
            calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }

    // The picker a calendar pop-up belongs to (the pop-up's parent).
    static QDateTimeEdit *calendarOwner(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        QWidget *popup = w ? w->window() : nullptr;
        if (!popup || popup->windowType() != Qt::Popup)
            return nullptr;
        return qobject_cast<QDateTimeEdit *>(popup->parentWidget());
    }

    bool typingIn(const QObject *o) const { return m_run && m_run->picker.data() == o; }

    // The keys a date is typed with, and those that the picker's own handling
    // below takes: they go to the picker. Any other key that a shortcut takes
    // ends the typing first, and goes nowhere when the date is refused.
    bool shortcutOverride(QObject *o, QKeyEvent *k)
    {
        if (!typingIn(o) || m_replaying)
            return false;
        if (!typedChar(k).isNull() || tabKey(k) || plainKey(k, Qt::Key_Backspace) || plainKey(k, Qt::Key_Escape) ||
            isEnterKey(k) || isCalendarKey(k))
            return false;
        if (finish(m_run->picker))
            return false;
        m_refusedKey = k->key(); // comes to the picker, and goes no further
        k->accept();
        return true;
    }

    bool keyPress(QObject *o, QKeyEvent *k)
    {
        if (m_replaying)
            return false;
        if (const int refused = std::exchange(m_refusedKey, 0); refused && refused == k->key())
            return true;
        if (QDateTimeEdit *owner = calendarOwner(o); owner && plainKey(k, Qt::Key_Escape))
            return calendarEscape(owner, o);
        auto *p = qobject_cast<QDateTimeEdit *>(o);
        if (!p)
            return false;
        const bool moved = m_digitIn == p && p->currentSectionIndex() != m_digitSection;
        m_digitIn = nullptr;
        if (isCalendarKey(k)) {
            if (typingIn(p) && !finish(p))
                return true; // refused: the calendar stays shut
            openCalendarPopup(p);
            return true; // never a change of the date
        }
        if (isEnterKey(k))
            return typingIn(p) && !finish(p); // a refused date keeps the dialog open
        if (plainKey(k, Qt::Key_Escape)) {
            if (typingIn(p))
                endQuietly();
            return false;
        }
        if (isDatePicker(p) && !p->isReadOnly())
            return dateKey(p, k);
        // Another picker (a time) takes its digits itself; a separator typed
        // right after it moved on to its next part by itself is that move.
        const QChar c = typedChar(k);
        if (c.isDigit()) {
            m_digitIn = p;
            m_digitSection = p->currentSectionIndex();
        }
        return !c.isNull() && !c.isDigit() && moved;
    }

    bool dateKey(QDateTimeEdit *p, QKeyEvent *k)
    {
        if (const QChar c = typedChar(k); !c.isNull()) {
            if (!typingIn(p) && !begin(p))
                return false;
            m_run->typed.type(c);
            if (m_run->typed.whole())
                finish(p);
            else
                show();
            return true;
        }
        if (!typingIn(p))
            return false;
        if (plainKey(k, Qt::Key_Backspace)) {
            if (m_run->typed.undo())
                show();
            else
                endQuietly();
            return true;
        }
        if (const std::optional<bool> forward = tabKey(k)) {
            if (m_run->typed.move(*forward)) {
                show();
                return true;
            }
            leave(p, k, *forward);
            return true;
        }
        // any other key ends the typing first, and goes nowhere when the date is refused
        return !finish(p);
    }

    // Tab out of the picker's last part (Shift+Tab out of its first): a date
    // that stands is the picker's before the keyboard moves on (whatever
    // takes the key sees it); a refused one is told once it has moved. When
    // nothing takes the keyboard, the typing ends here.
    void leave(QDateTimeEdit *p, QKeyEvent *k, bool forward)
    {
        QString named;
        if (const QDate date = m_run->typed.date(named);
            date.isValid() && date >= p->minimumDate() && date <= p->maximumDate())
            checked(p);
        else
            putBack();
        p->setSelectedSection(p->sectionAt(forward ? p->sectionCount() - 1 : 0));
        QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        m_replaying = true;
        QCoreApplication::sendEvent(p, &copy);
        m_replaying = false;
        if (typingIn(p))
            finish(p);
    }

    // A press anywhere ends the typing before it acts: on the picker's arrow
    // the calendar opens on the date typed, on a button the button acts on it.
    // A press that a refused date meets presses nothing.
    bool mousePress(QObject *o)
    {
        if (m_refusalPending)
            return true; // the click that took the keyboard from a refused date presses nothing
        if (auto *w = qobject_cast<QWidget *>(o); m_digitIn && w && (w == m_digitIn || m_digitIn->isAncestorOf(w)))
            m_digitIn = nullptr; // a click in the picker puts the cursor elsewhere
        if (!m_run || !o->isWidgetType())
            return false;
        return !finish(m_run->picker);
    }

    void focusOut(QObject *o, QFocusEvent *f)
    {
        if (o == m_digitIn)
            m_digitIn = nullptr;
        if (!typingIn(o))
            return;
        // A pop-up or another window takes the keyboard for a while: the
        // trader comes back to the picker and its typing, which the picker's
        // own handling has just covered with its date.
        if (f->reason() == Qt::PopupFocusReason || f->reason() == Qt::ActiveWindowFocusReason) {
            QTimer::singleShot(0, this, [this, p = QPointer<QDateTimeEdit>(m_run->picker)] {
                if (p && typingIn(p))
                    show();
            });
            return;
        }
        // The keyboard is on its way elsewhere: the date read stands, or the
        // last one comes back now (a click on OK that moved the keyboard
        // presses nothing), the box once the move is over.
        QDateTimeEdit *p = m_run->picker;
        const QString refusal = checked(p);
        if (refusal.isEmpty())
            return;
        m_refusalPending = true;
        QTimer::singleShot(0, this, [this, back = QPointer<QDateTimeEdit>(p), refusal] {
            m_refusalPending = false;
            tell(back, refusal);
        });
    }

    // The trader begins to type a date into the picker. False when its text
    // is no date of three parts (the picker then takes the keys itself).
    bool begin(QDateTimeEdit *p)
    {
        if (m_run)
            endQuietly();
        QLineEdit *field = textField(p);
        if (!field)
            return false;
        std::optional<TypedDate> typed = TypedDate::make(
            sectionOrder(p), p->locale().toString(p->date(), p->displayFormat()), p->date(), p->currentSectionIndex());
        if (!typed)
            return false;
        m_run.emplace(Run{p, field, field->validator(), std::move(*typed)});
        field->setValidator(nullptr); // the picker's own check would judge each part as it is typed
        return true;
    }

    // The typing as the picker's field shows it.
    void show()
    {
        if (!m_run->field)
            return;
        int from = 0, length = 0;
        const QString text = m_run->typed.text(from, length);
        const QSignalBlocker quiet(m_run->field.data());
        m_run->field->setText(text);
        if (length > 0) {
            m_run->field->setSelection(from, length);
        } else {
            m_run->field->deselect();
            m_run->field->setCursorPosition(from);
        }
    }

    // The picker's field as the picker keeps it again, showing its date.
    void putBack()
    {
        if (m_run->field)
            m_run->field->setValidator(m_run->check);
        if (m_run->picker)
            m_run->picker->setDate(m_run->picker->date());
    }

    // The typing ends: the date read stands when it names a day within the
    // picker's range, else the box says why and the picker keeps its date.
    // False when refused.
    bool finish(QDateTimeEdit *p)
    {
        const int part = typingIn(p) ? m_run->typed.part() : 0;
        const QString refusal = checked(p);
        if (!refusal.isEmpty()) {
            tell(p, refusal);
            return false;
        }
        if (p->hasFocus())
            p->setSelectedSection(p->sectionAt(part));
        return true;
    }

    // The end of the typing in the picker: the date read set when it stands.
    // The refusal's text, empty when the date stands.
    QString checked(QDateTimeEdit *p)
    {
        if (!typingIn(p))
            return {};
        QString named;
        const QDate date = m_run->typed.date(named);
        putBack();
        m_run.reset();
        if (!date.isValid())
            return QStringLiteral("Дата \"%1\" введена неверно: такого дня нет.").arg(named);
        if (date < p->minimumDate() || date > p->maximumDate())
            return QStringLiteral("Дата %1 вне допустимого диапазона: %2.")
                .arg(date.toString(kDateFormat), rangeText(p->minimumDate(), p->maximumDate()));
        p->setDate(date);
        return {};
    }

    // The box, and the keyboard back in the picker on its first part: also
    // when its window has not got the keyboard back yet as the box closes (a
    // window manager gives it a moment later, to the control it names).
    static void tell(QPointer<QDateTimeEdit> p, const QString &text)
    {
        showWarning(text, p ? p->window() : nullptr);
        if (p && p->isVisible()) {
            p->setFocus(Qt::OtherFocusReason);
            p->setSelectedSection(p->sectionAt(0));
        }
    }

    // The picker is left without the typing ending (the window hides, Esc
    // closes the dialog, Backspace took back every key): its date as it was.
    void endQuietly()
    {
        if (!m_run)
            return;
        QPointer<QDateTimeEdit> p = m_run->picker;
        const int start = m_run->typed.start();
        putBack();
        m_run.reset();
        if (p && p->hasFocus())
            p->setSelectedSection(p->sectionAt(start));
    }

    static QString rangeText(const QDate &first, const QDate &last)
    {
        const bool open1 = first <= kOpenFirst, open2 = last >= kOpenLast;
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
    int m_refusedKey = 0;              // the key whose shortcut a refused date stopped
    QPointer<QDateTimeEdit> m_digitIn; // the time picker that took a digit as the last key
    int m_digitSection = -1;           // the part it stood in before that digit
    std::optional<Run> m_run;          // the date being typed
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
