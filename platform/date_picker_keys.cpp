#include "platform/date_picker_keys.h"

#include "platform/desktop_keys.h"
#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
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

// A key that only changes others (Shift, Ctrl, Alt ...): no key of its own.
bool modifierOnly(const QKeyEvent *k)
{
    switch (k->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
    case 0: return true;
    default: return false;
    }
}

// A letter typed (no Ctrl, Alt or Meta with it): no part of a date.
bool letterKey(const QKeyEvent *k)
{
    if (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    const QString t = k->text();
    return t.size() == 1 && t.at(0).isLetter();
}

// A button that cancels its window: a dialog button box's rejecting one, one
// captioned so ("Отмена", "Cancel"), or a dialog's button named so
// ("BBCancel", "CancelBtn"), however the window wires it.
bool isCancelButton(const QObject *o)
{
    const auto *b = qobject_cast<const QAbstractButton *>(o);
    if (!b)
        return false;
    if (const auto *box = qobject_cast<const QDialogButtonBox *>(b->parentWidget())) {
        const QDialogButtonBox::ButtonRole role = box->buttonRole(const_cast<QAbstractButton *>(b));
        if (role == QDialogButtonBox::RejectRole)
            return true;
        if (role != QDialogButtonBox::InvalidRole)
            return false;
    }
    QString caption = b->text();
    caption.remove(QLatin1Char('&'));
    caption = caption.trimmed();
    for (const char *cancel : {"Отмена", "Отменить", "Cancel"})
        if (caption.compare(QString::fromUtf8(cancel), Qt::CaseInsensitive) == 0)
            return true;
    return qobject_cast<const QDialog *>(b->window()) &&
           b->objectName().contains(QLatin1String("cancel"), Qt::CaseInsensitive);
}

// The cancel button of `window` that `key` presses by its mnemonic.
QAbstractButton *cancelByKey(const QWidget *window, const QKeyEvent *k)
{
    if (!window || !(k->modifiers() & Qt::AltModifier))
        return nullptr;
    const QKeySequence pressed(k->keyCombination());
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->window() == window && b->isVisible() && b->isEnabled() && !b->shortcut().isEmpty() &&
            b->shortcut() == pressed && isCancelButton(b))
            return b;
    return nullptr;
}

// A picker of dates only, with a day, a month and a four-digit year: the
// pickers whose typed dates this reads.
bool isDatePicker(const QDateTimeEdit *p)
{
    const auto date = QDateTimeEdit::DaySection | QDateTimeEdit::MonthSection | QDateTimeEdit::YearSection;
    return p->displayedSections() == date && p->displayFormat().contains(QLatin1String("yyyy"));
}

// A picker that shows its special value text (at its first date) in place
// of a date: one that stands for "no date".
bool showsNoDate(const QDateTimeEdit *p)
{
    return !p->specialValueText().isEmpty() && p->dateTime() == p->minimumDateTime();
}

// The step a Tab key takes in a widget: to the next control of the window's
// chain (or the one before), as the window's own widgets walk it.
struct TabStep : QWidget {
    static bool step(QWidget *w, bool forward) { return (w->*&TabStep::focusNextPrevChild)(forward); }
};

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
// `shown`: 27 is 2027 and 13 is 2013 seen from 2026, 99 is 1999; one digit
// names a year of the shown date's decade or of one next to it (7 is 2027).
// Where two are as near, the later one.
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

// A picker's text cut into its parts: the digits of each, where each starts,
// and the text around them (the separators of the picker's format).
struct PartsOfText {
    QString digits[3];
    int pos[3] = {0, 0, 0};
};

// `around`: the text before each part and after the last, as the picker's
// format writes it. Nothing when the text is not so made.
std::optional<PartsOfText> cutText(const QString &text, const QString (&around)[4])
{
    PartsOfText t;
    if (!text.startsWith(around[0]))
        return std::nullopt;
    qsizetype at = around[0].size();
    for (int i = 0; i < 3; ++i) {
        t.pos[i] = int(at);
        while (at < text.size() && text.at(at).isDigit())
            t.digits[i] += text.at(at++);
        if (text.mid(at, around[i + 1].size()) != around[i + 1])
            return std::nullopt;
        at += around[i + 1].size();
    }
    return at == text.size() ? std::optional<PartsOfText>(t) : std::nullopt;
}

// What the trader types into a date picker in a row: the keys typed, read as
// one text when the typing ends, and meanwhile shown in the picker's parts.
//
// The keys (digits and separators) are read so: a run of separators is one,
// and one before the first digit or after the last is none. Three runs of
// digits, or one run of six or eight digits, are a whole date in the picker's
// order from its first part, wherever the typing began. Otherwise the runs
// fill the picker's parts from the one the typing began in: each run from the
// part after the one the run before ended in; a day or a month takes two
// digits, or one that no second one can follow (a day of 4 to 9, a month of 2
// to 9), the year up to four. A part the keys do not reach keeps what the
// picker showed. Tab and Shift+Tab move on to another part: the keys after
// them are read from there, over what was read before.
class TypedDate {
public:
    // `order`: the parts in the picker's order ('d', 'M', 'y'); `own`: the
    // picker's text of `shown`; `text`: the text it shows (the picker's own
    // edit may have changed it); `start`: the part the keyboard stands in;
    // `cursor`, `selFrom`, `selLength`: the cursor and selection in the text.
    static std::optional<TypedDate> make(const QString &order, const QString &own, const QString &text,
                                         const QDate &shown, int start, int cursor, int selFrom, int selLength)
    {
        TypedDate t;
        int around = 0;
        bool inDigits = false;
        for (const QChar c : own) {
            if (c.isDigit()) {
                inDigits = true;
                continue;
            }
            if (inDigits && ++around > 3)
                return std::nullopt;
            inDigits = false;
            t.m_around[around] += c;
        }
        if (order.size() != 3 || start < 0 || start > 2)
            return std::nullopt;
        const std::optional<PartsOfText> ownParts = cutText(own, t.m_around);
        std::optional<PartsOfText> shownParts = cutText(text, t.m_around);
        if (!ownParts)
            return std::nullopt;
        if (!shownParts)
            shownParts = ownParts;
        t.m_order = order;
        t.m_date = shown;
        for (int i = 0; i < 3; ++i)
            t.m_base[i] = shownParts->digits[i];
        Segment first{start, {}, 0, false};
        if (shownParts->digits[start] != ownParts->digits[start]) {
            // the part was changed by the picker's own edit: the typing goes
            // on from its text, at the cursor, over what is selected in it
            const int from = shownParts->pos[start];
            QString digits = shownParts->digits[start];
            int at = qBound(0, cursor - from, int(digits.size()));
            if (selLength > 0) {
                const int a = qBound(0, selFrom - from, int(digits.size()));
                const int b = qBound(0, selFrom + selLength - from, int(digits.size()));
                digits.remove(a, b - a);
                at = a;
            }
            first = Segment{start, digits, at, true};
        }
        t.m_segments.push_back(first);
        return t;
    }

    // A digit or a separator typed at the cursor.
    void type(QChar c)
    {
        Segment &s = m_segments.back();
        s.keys.insert(s.cursor++, c);
    }
    // Tab or Shift+Tab: false when the keyboard would leave the picker.
    bool move(bool forward)
    {
        const int to = part() + (forward ? 1 : -1);
        if (to < 0 || to > 2)
            return false;
        m_segments.push_back(Segment{to, {}, 0, false});
        return true;
    }
    // Backspace (`back`) or Delete; false when nothing is left of the typing.
    bool erase(bool back)
    {
        Segment &s = m_segments.back();
        if (!back) {
            if (s.cursor < s.keys.size())
                s.keys.remove(s.cursor, 1);
            return true;
        }
        if (s.cursor > 0) {
            s.keys.remove(--s.cursor, 1);
            return !(m_segments.size() == 1 && !s.owns && s.keys.isEmpty());
        }
        if (!s.keys.isEmpty())
            return true;       // nothing before the cursor
        m_segments.pop_back(); // the move to this part taken back
        return !m_segments.empty();
    }

    // Every part typed, the last one to its full width: the typing is over.
    bool whole() const
    {
        const Composed c = compose();
        const Reading r = read(m_segments.back());
        return c.typed[0] && c.typed[1] && c.typed[2] && c.error.isEmpty() && r.part == 3 &&
               c.digits[2].size() == width(2);
    }
    // The part the keyboard stands in.
    int part() const { return qMin(read(m_segments.back()).part, 2); }
    int start() const { return m_segments.front().part; }

    // What the picker shows: the parts typed as typed (a day or a month the
    // keyboard has left in two digits), the others as they were; `from` and
    // `length` give the selection, or the cursor when `length` is 0.
    QString text(int &from, int &length) const
    {
        const Composed c = compose();
        const Segment &last = m_segments.back();
        const Reading r = read(last);
        const int at = qMin(r.part, 2);
        QString out = m_around[0];
        int pos[3];
        for (int i = 0; i < 3; ++i) {
            QString part = c.digits[i];
            if (c.typed[i] && (i != at || r.fresh) && m_order[i] != QLatin1Char('y') && !part.isEmpty())
                part = part.rightJustified(width(i), QLatin1Char('0'));
            if (i == 2)
                part += r.overflow;
            pos[i] = int(out.size());
            if (i == at) {
                from = r.fresh && r.part < 3 ? pos[i] : pos[i] + int(part.size());
                length = r.fresh && r.part < 3 ? int(part.size()) : 0;
            }
            out += part + m_around[i + 1];
        }
        if (last.cursor < last.keys.size()) {
            // the cursor stands inside what was typed
            const Reading before = read(Segment{last.part, last.keys.left(last.cursor), 0, last.owns}, r.from);
            const int q = qMin(before.part, 2);
            from = pos[q] + (before.fresh ? 0 : int(before.digits[q].size()));
            length = 0;
        }
        return out;
    }

    // The date typed; invalid when it cannot be, `refusal` then says why
    // (naming what was typed).
    QDate date(QString &refusal) const
    {
        const Composed c = compose();
        if (!c.error.isEmpty()) {
            refusal = QStringLiteral("Дата \"%1\" введена неверно: %2.").arg(c.errorKeys, c.error);
            return {};
        }
        QString digits[3];
        for (int i = 0; i < 3; ++i)
            digits[i] = c.digits[i];
        const int di = int(m_order.indexOf(QLatin1Char('d'))), mi = int(m_order.indexOf(QLatin1Char('M')));
        const int yi = int(m_order.indexOf(QLatin1Char('y')));
        const auto own = [&](int i) {
            return m_order[i] == QLatin1Char('d') ? m_date.day() : m_order[i] == QLatin1Char('M') ? m_date.month()
                                                                                                  : m_date.year();
        };
        int value[3];
        for (int i = 0; i < 3; ++i)
            value[i] = digits[i].isEmpty() ? own(i) : digits[i].toInt();
        const int d = value[di], m = value[mi];
        const qsizetype yearDigits = digits[yi].size();
        if (yearDigits == 1 || yearDigits == 2)
            value[yi] = nearestYear(digits[yi], d, m, m_date);
        QString named = m_around[0];
        for (int i = 0; i < 3; ++i) {
            const QString part = i == yi && yearDigits != 0 && yearDigits != 1 && yearDigits != 2 && yearDigits != 4
                                     ? digits[i]
                                     : QString::number(value[i]).rightJustified(width(i), QLatin1Char('0'));
            named += part + m_around[i + 1];
        }
        const auto refuse = [&](const QString &why) {
            refusal = QStringLiteral("Дата \"%1\" введена неверно: %2.").arg(named, why);
            return QDate();
        };
        if (yearDigits != 0 && yearDigits != 1 && yearDigits != 2 && yearDigits != 4)
            return refuse(QStringLiteral("год набирают двумя или четырьмя цифрами"));
        if (m < 1 || m > 12)
            return refuse(QStringLiteral("месяца %1 нет").arg(m));
        if (d < 1 || d > 31)
            return refuse(QStringLiteral("дня %1 нет").arg(d));
        if (value[yi] < 1)
            return refuse(QStringLiteral("года %1 нет").arg(value[yi]));
        const QDate date(value[yi], m, d);
        if (!date.isValid())
            return refuse(QStringLiteral("такого дня нет"));
        refusal = named;
        return date;
    }

private:
    // The keys typed from one part on: from where the typing began, or from
    // where Tab or Shift+Tab moved it.
    struct Segment {
        int part;     // the part it began in
        QString keys; // digits and separators, as typed
        int cursor;   // where the next key goes in `keys`
        bool owns;    // the part's text as the picker's own edit left it begins `keys`
    };
    // The keys of a segment read.
    struct Reading {
        QString digits[3];
        bool typed[3] = {false, false, false};
        QString overflow;  // digits beyond the last part
        int from = 0;      // the part the keys are read from
        int part = 0;      // where the keyboard stands after them: 3 past the last part
        bool fresh = true; // at that part's start, its digits selected
        QString error;     // why the keys cannot be read; empty when they can
    };
    // The segments read one over another.
    struct Composed {
        QString digits[3];
        bool typed[3] = {false, false, false};
        QString error, errorKeys;
    };

    int width(int i) const { return m_order[i] == QLatin1Char('y') ? 4 : 2; }
    QString partName(int i) const
    {
        return m_order[i] == QLatin1Char('d')   ? QStringLiteral("дня")
               : m_order[i] == QLatin1Char('M') ? QStringLiteral("месяца")
                                                : QStringLiteral("года");
    }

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

    // `from`: the part to read from, else where the keys say.
    Reading read(const Segment &s, int from = -1) const
    {
        Reading r;
        QStringList runs;
        bool sepAtEnd = false;
        for (const QChar c : s.keys) {
            if (c.isDigit()) {
                if (runs.isEmpty() || sepAtEnd)
                    runs << QString();
                runs.last() += c;
                sepAtEnd = false;
            } else if (!runs.isEmpty()) {
                sepAtEnd = true;
            }
        }
        for (const QString &run : runs)
            if (run.size() == 5 || run.size() == 7 || run.size() > 8) {
                r.error = QStringLiteral("%1 цифр подряд не делятся на день, месяц и год").arg(run.size());
                break;
            }
        if (r.error.isEmpty() && runs.size() > 3)
            r.error = QStringLiteral("частей больше трёх");
        const bool whole = runs.size() >= 3 || (runs.size() == 1 && runs[0].size() >= 6);
        r.from = from >= 0 ? from : whole ? 0
                                          : s.part;
        r.part = r.from;
        r.fresh = true;
        if (s.owns && r.from == s.part)
            r.typed[s.part] = true; // the part's text is the keys'
        if (whole && runs.size() >= 3 && r.from == 0) {
            for (int i = 0; i < 3; ++i) {
                r.digits[i] = runs[i];
                r.typed[i] = true;
            }
            for (int i = 3; i < runs.size(); ++i)
                r.overflow += QLatin1Char('.') + runs[i];
            r.part = runs[2].size() >= width(2) ? 3 : 2;
            r.fresh = r.part == 3;
        } else {
            for (int n = 0; n < runs.size(); ++n) {
                if (n > 0 && !r.fresh) { // a separator ends the part
                    ++r.part;
                    r.fresh = true;
                }
                if (n > 0 && r.part > 2)
                    r.overflow += QLatin1Char('.');
                for (const QChar c : runs[n]) {
                    if (r.part > 2) {
                        r.overflow += c;
                        if (r.error.isEmpty())
                            r.error = QStringLiteral("после %1 частей нет").arg(partName(2));
                        continue;
                    }
                    QString &digits = r.digits[r.part];
                    if (r.fresh) {
                        digits.clear();
                        r.typed[r.part] = true;
                        r.fresh = false;
                    }
                    digits += c;
                    if (digits.size() == width(r.part) || (digits.size() == 1 && endsAlone(r.part, c))) {
                        ++r.part;
                        r.fresh = true;
                    }
                }
            }
        }
        if (sepAtEnd && !r.fresh) {
            ++r.part; // the part ends, and nothing is read after it
            r.fresh = true;
        }
        if (r.part > 3)
            r.part = 3;
        return r;
    }

    Composed compose() const
    {
        Composed c;
        for (const Segment &s : m_segments) {
            const Reading r = read(s);
            for (int i = 0; i < 3; ++i)
                if (r.typed[i]) {
                    c.digits[i] = r.digits[i];
                    c.typed[i] = true;
                }
            if (c.error.isEmpty() && !r.error.isEmpty()) {
                c.error = r.error;
                c.errorKeys = s.keys;
            }
        }
        for (int i = 0; i < 3; ++i)
            if (!c.typed[i])
                c.digits[i] = m_base[i];
        return c;
    }

    QString m_order;
    QString m_around[4]; // the text before each part, and after the last
    QString m_base[3];   // the digits of each part the picker showed
    QDate m_date;        // the date the picker had
    std::vector<Segment> m_segments;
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
        if (m_replaying)
            return false;
        if (k->matches(QKeySequence::Undo) && (typingIn(o) || undoable(o))) {
            k->accept(); // the picker's own undo, before any shortcut
            return true;
        }
        if (!typingIn(o) || modifierOnly(k))
            return false;
        if (!typedChar(k).isNull() || letterKey(k) || tabKey(k) || plainKey(k, Qt::Key_Backspace) ||
            plainKey(k, Qt::Key_Delete) || plainKey(k, Qt::Key_Escape) || isEnterKey(k) || isCalendarKey(k))
            return false;
        if (cancelByKey(m_run->picker->window(), k)) {
            endQuietly(); // the window cancels: nothing typed counts
            return false;
        }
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
        if (const std::optional<bool> forward = tabKey(k); forward && !typingIn(p) && showsNoDate(p)) {
            // no parts shown to walk (the picker's own Tab would walk them
            // unseen, and Shift+Tab from a part that is not its first never
            // leaves): the keyboard goes on to the next control or the one before
            if (QWidget *parent = p->parentWidget())
                TabStep::step(parent, *forward);
            return true;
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
        if (k->matches(QKeySequence::Undo)) {
            if (typingIn(p)) {
                endQuietly(); // the typing taken back: the picker's date as before it
                return true;
            }
            if (!undoable(p))
                return false;
            const QDate back = m_undo.before;
            m_undo = {};
            p->setDate(back);
            p->setSelectedSection(p->sectionAt(0));
            return true;
        }
        if (!typingIn(p) || modifierOnly(k))
            return false;
        if (letterKey(k))
            return true; // no part of a date: the typing goes on
        if (plainKey(k, Qt::Key_Backspace) || plainKey(k, Qt::Key_Delete)) {
            if (m_run->typed.erase(k->key() == Qt::Key_Backspace))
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
        if (isCancelButton(o)) {
            endQuietly(); // the window cancels: nothing typed counts
            return false;
        }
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
        // A click on a button that cancels the window: nothing typed counts.
        if (f->reason() == Qt::MouseFocusReason && isCancelButton(QApplication::focusWidget())) {
            endQuietly();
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
        // A picker showing no date: the typing begins in its first part (no
        // part is shown to begin in), the parts not typed being today's.
        const bool none = showsNoDate(p);
        const QDate shown = none ? qBound(p->minimumDate(), QDate::currentDate(), p->maximumDate()) : p->date();
        const QString own = p->locale().toString(shown, p->displayFormat());
        std::optional<TypedDate> typed =
            TypedDate::make(sectionOrder(p), own, none ? own : field->text(), shown, none ? 0 : p->currentSectionIndex(),
                            field->cursorPosition(), field->selectionStart(), int(field->selectedText().size()));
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
            return named;
        const bool early = date<p->minimumDate(), late = date> p->maximumDate();
        if ((early && p->minimumDate() <= kOpenFirst) || (late && p->maximumDate() >= kOpenLast)) {
            // beyond the calendar's own ends, which no one set
            return QStringLiteral("Дата \"%1\" введена неверно: %2.")
                .arg(named, date.year() < kOpenFirst.year() ? QStringLiteral("года %1 в календаре нет").arg(date.year())
                                                            : QStringLiteral("такой даты в календаре нет"));
        }
        if (early || late)
            return QStringLiteral("Дата %1 вне допустимого диапазона: %2.")
                .arg(date.toString(kDateFormat), rangeText(p->minimumDate(), p->maximumDate()));
        if (date != p->date())
            m_undo = Undo{p, p->date(), date};
        p->setDate(date);
        return {};
    }

    // Ctrl+Z in `o` gives back the date a typed one replaced.
    bool undoable(const QObject *o) const { return m_undo.picker && m_undo.picker == o && m_undo.picker->date() == m_undo.set; }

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

    // The range someone set (a date beyond an end no one set is told otherwise).
    static QString rangeText(const QDate &first, const QDate &last)
    {
        const bool open1 = first <= kOpenFirst, open2 = last >= kOpenLast;
        if (!open1 && !open2)
            return QStringLiteral("с %1 по %2").arg(first.toString(kDateFormat), last.toString(kDateFormat));
        if (!open1)
            return QStringLiteral("не ранее %1").arg(first.toString(kDateFormat));
        return QStringLiteral("не позднее %1").arg(last.toString(kDateFormat));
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
    struct Undo {
        QPointer<QDateTimeEdit> picker;
        QDate before, set;        // the date a typed one replaced, and that one
    } m_undo;                     // what Ctrl+Z gives back
    QPointer<QWidget> m_calendar; // the calendar open
    QDate m_calendarFrom;         // the date its picker had when it opened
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
