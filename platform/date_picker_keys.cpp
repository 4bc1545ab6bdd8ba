#include "platform/date_picker_keys.h"

#include "platform/desktop_keys.h"
#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Where the pickers of a framework start and end when nobody set a range.
const QDate kOpenFirst(1752, 9, 14);
const QDate kOpenLast(9999, 12, 31);

// ---------------------------------------------------------------------------
// The keys, the states a picker is in when one comes, and what it does then.

enum class Key {
    Digit,
    Separator, // a printable key that no date part takes: '.', '/', '-', a space ...
    Tab,
    BackTab, // Shift+Tab
    Right,
    Left,
    PartRight, // Ctrl+Right, Ctrl+Shift+Right: a part at a time
    PartLeft,  // Ctrl+Left, Ctrl+Shift+Left
    Backspace,
    Delete,
    Step,    // Up, Down, PgUp, PgDn (and the wheel)
    HomeEnd, // Home, End
    Letter,  // a letter or a digit of another script ("٣", "１"), with Shift or nothing
    Alone,   // a key that only changes others: Shift, Ctrl, Alt ...
    Enter,
    Escape,
    Calendar,  // F4, Alt+Down, Alt+Up
    Undo,      // Ctrl+Z
    Paste,     // Ctrl+V, Shift+Insert
    EraseLine, // Ctrl+U, Ctrl+Shift+Backspace, Ctrl+Shift+Delete (and Ctrl+K under X): a line erased elsewhere
    Other,
    Any, // (in the table) any key a row above does not name
};

enum class State {
    Blank,        // nothing typed; the picker shows no date (its blank)
    Shown,        // nothing typed; a part of the picker's date selected whole
    Caret,        // nothing typed; the caret inside the picker's text
    NothingTyped, // a typing of separators only so far, no digit yet
    HalfTyped,    // digits in the part the keyboard stands in, more may follow
    Ended,        // the part before ended by itself or by a separator; nothing typed in this one yet
    MovedOn,      // after digits, a Tab, Shift+Tab or arrow took the keyboard to this part; nothing typed in it
    YearWhole,    // the year ended (all its digits, or a separator after it); digits after it are shown after it, no date
    WholeSet,     // a whole date typed and set; the typing may go on
    // in the table only
    AnyTyping, // any state of a typing (NothingTyped to YearWhole)
    AnyShown,  // Shown or Caret
    NoTyping,  // Blank, Shown or Caret
};

enum class Act {
    Own,        // the picker's own handling (a dialog's Enter and Esc, Tab between its parts ...)
    Ignore,     // nothing happens
    Begin,      // a typing begins where the keyboard stands (a blank picker's in its first
                // part, today's date in the parts not typed); the key goes into it
    BeginErase, // Backspace or Delete edit the part at the caret: a typing begins
                // with its digits but the one erased; nothing left shows the date again
    // the keys of a typing, acting on the parts as the picker shows them
    Digit,         // into the part the keyboard stands in; a part ended or moved to starts anew
    EndPart,       // the part half typed ends; the keyboard goes on to the next one
    NextOrStay,    // on to the next part; at the last one the keyboard stays
    NextOrLeave,   // on to the next part; from the last one out of the picker
    PrevOrStay,    // back to the part before; at the first one the keyboard stays
    PrevOrLeave,   // back to the part before; from the first one out of the picker
    BackFromTyped, // to the part before the one typed last; from the first one out of the picker
    Absorb,        // nothing more: the keyboard is on the next part already (and a Tab after goes on)
    Stay,          // nothing
    // the other acts
    Erase,      // Backspace or Delete in the part at the caret; nothing typed left ends the typing unread
    SelectNext, // the next part selected (at the last one it stays)
    SelectPrev, // the part before selected (at the first one it stays)
    Leave,      // out of the picker, forward; a date typed is set first
    LeaveBack,  // out of the picker, backwards; a date typed is set first
    EndThenOwn, // the typing ends (refused: the key goes nowhere), then the picker's own handling
    Cancel,     // the typing ends unread; the key goes on (Esc to the dialog)
    TakeBack,   // the typing ends unread; nothing else (Ctrl+Z)
    Today,      // a blank picker shows today's date
    Calendar,   // the typing ends (refused: the calendar stays shut), then the calendar opens
    Undo,       // the date a typed one replaced comes back; nothing when there is none
    Paste,      // the clipboard's text typed
    Resume,     // the whole date set goes back to the one before it, and its typing goes on with the key
    AsShown,    // the whole date typed stays; the key acts as on the date shown
};

struct KeyRule {
    State state;
    Key key;
    Act act;
};

// What each key does in each state. The first row that names the state (or
// a group it is in) and the key holds.
constexpr KeyRule kKeyRules[] = {
    // A blank picker: no parts shown to walk or to step.
    {State::Blank, Key::Digit, Act::Begin},
    {State::Blank, Key::Separator, Act::Begin},
    {State::Blank, Key::Tab, Act::Leave},
    {State::Blank, Key::BackTab, Act::LeaveBack},
    {State::Blank, Key::Right, Act::Ignore},
    {State::Blank, Key::Left, Act::Ignore},
    {State::Blank, Key::Backspace, Act::Ignore},
    {State::Blank, Key::Delete, Act::Ignore},
    {State::Blank, Key::Step, Act::Today},
    {State::Blank, Key::HomeEnd, Act::Ignore},
    {State::Blank, Key::PartRight, Act::Ignore},
    {State::Blank, Key::PartLeft, Act::Ignore},

    // The picker's date shown, nothing typed.
    {State::AnyShown, Key::Digit, Act::Begin},
    {State::AnyShown, Key::Separator, Act::Begin},
    {State::AnyShown, Key::Tab, Act::Own},
    {State::AnyShown, Key::BackTab, Act::Own},
    {State::Shown, Key::Right, Act::SelectNext},
    {State::Shown, Key::Left, Act::SelectPrev},
    {State::Caret, Key::Right, Act::Own},
    {State::Caret, Key::Left, Act::Own},
    {State::AnyShown, Key::PartRight, Act::SelectNext},
    {State::AnyShown, Key::PartLeft, Act::SelectPrev},
    {State::AnyShown, Key::Backspace, Act::BeginErase},
    {State::AnyShown, Key::Delete, Act::BeginErase},
    {State::AnyShown, Key::Step, Act::Own},
    {State::AnyShown, Key::HomeEnd, Act::Own},

    // Separators typed, no digit yet.
    {State::NothingTyped, Key::Digit, Act::Digit},
    {State::NothingTyped, Key::Separator, Act::NextOrStay},
    {State::NothingTyped, Key::Tab, Act::NextOrLeave},
    {State::NothingTyped, Key::BackTab, Act::PrevOrLeave},
    {State::NothingTyped, Key::Right, Act::NextOrStay},
    {State::NothingTyped, Key::Left, Act::PrevOrStay},

    // Digits in the part the keyboard stands in.
    {State::HalfTyped, Key::Digit, Act::Digit},
    {State::HalfTyped, Key::Separator, Act::EndPart},
    {State::HalfTyped, Key::Tab, Act::NextOrLeave},
    {State::HalfTyped, Key::BackTab, Act::PrevOrLeave},
    {State::HalfTyped, Key::Right, Act::EndThenOwn},
    {State::HalfTyped, Key::Left, Act::EndThenOwn},

    // A part ended (by itself, or by a separator): the keyboard on the next.
    {State::Ended, Key::Digit, Act::Digit},
    {State::Ended, Key::Separator, Act::Stay},
    {State::Ended, Key::Tab, Act::Absorb},
    {State::Ended, Key::BackTab, Act::BackFromTyped},
    {State::Ended, Key::Right, Act::NextOrStay},
    {State::Ended, Key::Left, Act::PrevOrStay},

    // The keyboard moved on after digits, nothing typed here.
    {State::MovedOn, Key::Digit, Act::Digit},
    {State::MovedOn, Key::Separator, Act::Stay},
    {State::MovedOn, Key::Tab, Act::NextOrLeave},
    {State::MovedOn, Key::BackTab, Act::PrevOrLeave},
    {State::MovedOn, Key::Right, Act::NextOrStay},
    {State::MovedOn, Key::Left, Act::PrevOrStay},

    // The year ended: nothing is read after it.
    {State::YearWhole, Key::Digit, Act::Digit},
    {State::YearWhole, Key::Separator, Act::Stay},
    {State::YearWhole, Key::Tab, Act::Leave},
    {State::YearWhole, Key::BackTab, Act::BackFromTyped},
    {State::YearWhole, Key::Right, Act::EndThenOwn},
    {State::YearWhole, Key::Left, Act::EndThenOwn},
    {State::YearWhole, Key::PartLeft, Act::EndThenOwn},

    // Every state of a typing.
    {State::AnyTyping, Key::PartRight, Act::NextOrStay},
    {State::AnyTyping, Key::PartLeft, Act::PrevOrStay},
    {State::AnyTyping, Key::Backspace, Act::Erase},
    {State::AnyTyping, Key::Delete, Act::Erase},
    {State::AnyTyping, Key::Step, Act::EndThenOwn},
    {State::AnyTyping, Key::HomeEnd, Act::EndThenOwn},
    {State::AnyTyping, Key::Letter, Act::Ignore},
    {State::AnyTyping, Key::Alone, Act::Ignore},
    {State::AnyTyping, Key::Enter, Act::EndThenOwn},
    {State::AnyTyping, Key::Escape, Act::Cancel},
    {State::AnyTyping, Key::Calendar, Act::Calendar},
    {State::AnyTyping, Key::Undo, Act::TakeBack},
    {State::AnyTyping, Key::EraseLine, Act::TakeBack},
    {State::AnyTyping, Key::Paste, Act::Paste},
    {State::AnyTyping, Key::Other, Act::EndThenOwn},

    // Nothing typed, the other keys.
    {State::NoTyping, Key::Letter, Act::Ignore},
    {State::NoTyping, Key::Alone, Act::Own},
    {State::NoTyping, Key::Enter, Act::Own},
    {State::NoTyping, Key::Escape, Act::Own},
    {State::NoTyping, Key::Calendar, Act::Calendar},
    {State::NoTyping, Key::Undo, Act::Undo},
    {State::NoTyping, Key::EraseLine, Act::Ignore},
    {State::NoTyping, Key::Paste, Act::Paste},
    {State::NoTyping, Key::Other, Act::Own},

    // A whole date typed and set: what goes on with its text takes the
    // typing up again; any other key acts on the date set.
    {State::WholeSet, Key::Digit, Act::Resume},
    {State::WholeSet, Key::Separator, Act::Resume},
    {State::WholeSet, Key::Backspace, Act::Resume},
    {State::WholeSet, Key::Paste, Act::Resume},
    {State::WholeSet, Key::Alone, Act::Ignore},
    {State::WholeSet, Key::Any, Act::AsShown},
};

bool isTyping(State s)
{
    return s == State::NothingTyped || s == State::HalfTyped || s == State::Ended || s == State::MovedOn ||
           s == State::YearWhole;
}

bool rowNames(State row, State s)
{
    return row == s || (row == State::AnyTyping && isTyping(s)) ||
           (row == State::AnyShown && (s == State::Shown || s == State::Caret)) ||
           (row == State::NoTyping && (s == State::Blank || s == State::Shown || s == State::Caret));
}

Act actFor(State s, Key key)
{
    for (const KeyRule &r : kKeyRules)
        if ((r.key == key || r.key == Key::Any) && rowNames(r.state, s))
            return r.act;
    return Act::Own;
}

bool plainKey(const QKeyEvent *k, Qt::Key key)
{
    return k->key() == key && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The letters the period and comma keys give under a Russian layout: they
// separate a date's parts, as '.' and ',' do.
bool separatorLetter(QChar c)
{
    return QStringLiteral("бюБЮ").contains(c);
}

// A digit of a date: 0 to 9, as in the number fields.
bool dateDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A digit of another script ("٣", "１"): no digit of a date, never read as one.
bool otherScriptDigit(char32_t u)
{
    return QChar::isNumber(u) && !(u >= U'0' && u <= U'9');
}

// Letters, or digits of other scripts: a text no part of a date takes.
bool lettersOnly(const QString &t)
{
    const auto chars = t.toUcs4();
    return !chars.isEmpty() && std::all_of(chars.begin(), chars.end(), [](char32_t u) {
        return QChar::isLetter(u) || otherScriptDigit(u);
    });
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
    if (dateDigit(c) || (c.isPrint() && !c.isLetterOrNumber()) || separatorLetter(c))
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

Key keyOf(const QKeyEvent *k)
{
    if (const QChar c = typedChar(k); !c.isNull())
        return dateDigit(c) ? Key::Digit : Key::Separator;
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_Tab && mods == Qt::NoModifier)
        return Key::Tab;
    if ((k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Tab) && mods == Qt::ShiftModifier)
        return Key::BackTab;
    if (modifierOnly(k))
        return Key::Alone;
    if (isEnterKey(k))
        return Key::Enter;
    if (isCalendarKey(k))
        return Key::Calendar;
    if (k->matches(QKeySequence::Undo))
        return Key::Undo;
    if (k->matches(QKeySequence::Paste))
        return Key::Paste;
    if (mods & Qt::ControlModifier) {
        // The picker's own would leave the keyboard at its first or last
        // part, or a part empty (Ctrl+U under X clears the part at the caret).
        const bool shift = mods & Qt::ShiftModifier;
        const bool ctrlShift = (mods & ~Qt::ShiftModifier) == Qt::ControlModifier;
        if (ctrlShift && k->key() == Qt::Key_Right)
            return Key::PartRight;
        if (ctrlShift && k->key() == Qt::Key_Left)
            return Key::PartLeft;
        if (k->key() == Qt::Key_U || k->matches(QKeySequence::DeleteCompleteLine) ||
            k->matches(QKeySequence::DeleteEndOfLine) ||
            (ctrlShift && shift && (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete)))
            return Key::EraseLine;
    }
    if (mods == Qt::NoModifier) {
        switch (k->key()) {
        case Qt::Key_Escape: return Key::Escape;
        case Qt::Key_Right: return Key::Right;
        case Qt::Key_Left: return Key::Left;
        case Qt::Key_Backspace: return Key::Backspace;
        case Qt::Key_Delete: return Key::Delete;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return Key::Step;
        case Qt::Key_Home:
        case Qt::Key_End: return Key::HomeEnd;
        default: break;
        }
    }
    if (!(mods & ~Qt::ShiftModifier) && lettersOnly(k->text()))
        return Key::Letter;
    return Key::Other;
}

// A button that cancels its window: a dialog button box's rejecting one, or
// one captioned so ("Отмена", "Cancel"), however the window wires it.
bool isCancelButton(const QObject *o)
{
    const auto *b = qobject_cast<const QAbstractButton *>(o);
    if (!b)
        return false;
    if (const auto *box = qobject_cast<const QDialogButtonBox *>(b->parentWidget())) {
        const QDialogButtonBox::ButtonRole role = box->buttonRole(const_cast<QAbstractButton *>(b));
        if (role != QDialogButtonBox::InvalidRole)
            return role == QDialogButtonBox::RejectRole;
    }
    QString caption = b->text();
    caption.remove(QLatin1Char('&'));
    caption = caption.trimmed();
    for (const char *cancel : {"Отмена", "Отменить", "Cancel"})
        if (caption.compare(QString::fromUtf8(cancel), Qt::CaseInsensitive) == 0)
            return true;
    return false;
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

// What a picker shows when it shows no date: today's date, within its range.
QDate todayFor(const QDateTimeEdit *p)
{
    return qBound(p->minimumDate(), QDate::currentDate(), p->maximumDate());
}

// The step a Tab key takes in a widget: to the next control of the window's
// chain (or the one before), as the window's own widgets walk it.
struct TabStep : QWidget {
    static bool step(QWidget *w, bool forward) { return (w->*&TabStep::focusNextPrevChild)(forward); }
};

// A picker's own handling of a key, without the window's (where the key
// would go on when the picker leaves it).
struct OwnKey : QDateTimeEdit {
    static void press(QDateTimeEdit *p, QKeyEvent *k) { (p->*&OwnKey::keyPressEvent)(k); }
};

// The field inside a picker that shows its text.
QLineEdit *textField(const QDateTimeEdit *p)
{
    return p->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

// The year whose last digits are those typed (one or two of them) nearest to
// `shown`, among the years the calendar has: 27 is 2027 and 13 is 2013 seen
// from 2026, 99 is 1999; one digit names a year of the shown date's decade or
// of one next to it (7 is 2027). Where two are as near, the later one.
// Years before the calendar's first month are not among them (49 seen from
// September 1752 is 1849).
int nearestYear(const QString &digits, int day, int month, const QDate &shown)
{
    const int span = digits.size() == 1 ? 10 : 100;
    const int year = shown.year() - shown.year() % span + digits.toInt();
    const auto distance = [&](int y) {
        const int m = qBound(1, month, 12);
        const QDate d(y, m, qBound(1, day, QDate(y, m, 1).daysInMonth()));
        return qAbs(shown.daysTo(d));
    };
    const auto inCalendar = [&](int y) {
        const int m = qBound(1, month, 12);
        const QDate first(y, m, 1), last(y, m, first.daysInMonth());
        return last >= kOpenFirst && first <= kOpenLast;
    };
    int best = 0;
    for (const int y : {year - span, year, year + span})
        if (y >= 1 && inCalendar(y) && (best == 0 || distance(y) <= distance(best)))
            best = y;
    return best != 0 ? best : year;
}

// ---------------------------------------------------------------------------
// A picker's text: its parts and the text around them.

struct PartsOfText {
    QString digits[3];
    int pos[3] = {0, 0, 0};
    // Every part shows digits: the text is a date of three parts.
    bool noPartEmpty() const { return !digits[0].isEmpty() && !digits[1].isEmpty() && !digits[2].isEmpty(); }
};

struct Layout {
    QString order;     // the parts in the picker's order: 'd', 'M' or 'y' each
    QString around[4]; // the text before each part, and after the last
    int width(int i) const { return order[i] == QLatin1Char('y') ? 4 : 2; }

    // The layout of a picker's text, read off `own`, its text of a date.
    static std::optional<Layout> of(const QDateTimeEdit *p, const QString &own)
    {
        Layout l;
        for (int i = 0; i < p->sectionCount(); ++i) {
            switch (p->sectionAt(i)) {
            case QDateTimeEdit::DaySection: l.order += QLatin1Char('d'); break;
            case QDateTimeEdit::MonthSection: l.order += QLatin1Char('M'); break;
            case QDateTimeEdit::YearSection: l.order += QLatin1Char('y'); break;
            default: return std::nullopt;
            }
        }
        if (l.order.size() != 3)
            return std::nullopt;
        int around = 0;
        bool inDigits = false;
        for (const QChar c : own) {
            if (dateDigit(c)) {
                inDigits = true;
                continue;
            }
            if (inDigits && ++around > 3)
                return std::nullopt;
            inDigits = false;
            l.around[around] += c;
        }
        if (!l.cut(own))
            return std::nullopt;
        return l;
    }

    // The text cut into its parts; nothing when it is not so made.
    std::optional<PartsOfText> cut(const QString &text) const
    {
        PartsOfText t;
        if (!text.startsWith(around[0]))
            return std::nullopt;
        qsizetype at = around[0].size();
        for (int i = 0; i < 3; ++i) {
            t.pos[i] = int(at);
            while (at < text.size() && dateDigit(text.at(at)))
                t.digits[i] += text.at(at++);
            if (text.mid(at, around[i + 1].size()) != around[i + 1])
                return std::nullopt;
            at += around[i + 1].size();
        }
        return at == text.size() ? std::optional<PartsOfText>(t) : std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// What the trader types into a date picker in a row: the parts as the picker
// shows them (each part's digits, which of them were typed), the part the
// keyboard stands in and the caret in it. Each key of the table acts on
// them; what is set or refused is read from them alone, so the picker sets
// what it shows.
class TypedDate {
public:
    // `shown`: the date the picker had (today for a blank one); `own`: its
    // text of it; `start`: the part the keyboard stands in; `held`: the
    // digits of that part the typing begins with (what Backspace or Delete
    // left of it), `cursor` the caret among them.
    TypedDate(Layout layout, const PartsOfText &own, const QDate &shown, int start, const QString &held = {},
              int cursor = 0)
        : m_layout(std::move(layout)), m_date(shown), m_start(start), m_part(start)
    {
        for (int i = 0; i < 3; ++i)
            m_base[i] = m_digits[i] = own.digits[i];
        if (!held.isEmpty()) {
            m_digits[start] = held;
            m_typed[start] = true;
            m_lastTyped = start;
            m_caret = qBound(0, cursor, int(held.size()));
            m_state = State::HalfTyped;
            m_runs.valid = false; // an edit of the picker's text, not a date typed anew
        }
    }

    State state() const { return m_state; }
    int part() const { return m_part; } // 3: past the year
    int lastTyped() const { return m_lastTyped; }
    int start() const { return m_start; }

    // A key of the typing (a digit, a separator, Tab or an arrow) acting on it.
    void apply(Act act, Key key, QChar c)
    {
        if (act == Act::Digit) {
            digit(c);
            return;
        }
        if (key == Key::Separator || key == Key::Tab)
            m_runs.inRun = false; // a run of digits ends; the whole-date rules go on
        else
            m_runs.valid = false; // the keyboard went its own way between the parts
        switch (act) {
        case Act::EndPart:
            endPart();
            if (m_part > 2 && key == Key::Separator)
                m_pendingSeparator = c;
            break;
        case Act::NextOrStay:
        case Act::NextOrLeave:
            if (m_part < 2)
                movedTo(m_part + 1);
            break;
        case Act::PrevOrStay:
        case Act::PrevOrLeave: movedTo(qMax(0, m_part - 1)); break;
        case Act::BackFromTyped: movedTo(qMax(0, m_lastTyped - 1)); break;
        case Act::Absorb: m_state = State::MovedOn; break;
        case Act::Stay:
            if (m_part > 2 && key == Key::Separator && m_pendingSeparator.isNull())
                m_pendingSeparator = c;
            break;
        default: break;
        }
    }

    // Backspace (`back`) or Delete: the digit before or after the caret in
    // the part it stands in; in a part where nothing is typed yet, Backspace
    // takes the last digit of the part before. A part left with no digit
    // shows the picker's again. False when nothing typed is left.
    bool erase(bool back)
    {
        m_runs.valid = false;
        if (m_part > 2) {
            if (!back)
                return true;
            if (!m_overflow.isEmpty()) {
                m_overflow.chop(1);
                if (!m_overflow.isEmpty() && !dateDigit(m_overflow.back())) {
                    m_pendingSeparator = m_overflow.back();
                    m_overflow.chop(1);
                }
                return true;
            }
            m_pendingSeparator = {};
            m_part = 2;
            m_caret = int(m_digits[2].size());
            m_state = State::HalfTyped;
        } else if (m_state != State::HalfTyped) {
            if (!back)
                return true; // nothing after the caret in a part not typed yet
            if (m_part == 0 || !m_typed[m_part - 1])
                return anyTyped();
            --m_part;
            m_caret = int(m_digits[m_part].size());
            m_state = State::HalfTyped;
        }
        QString &d = m_digits[m_part];
        if (back && m_caret > 0)
            d.remove(--m_caret, 1);
        else if (!back && m_caret < d.size())
            d.remove(m_caret, 1);
        if (d.isEmpty()) {
            d = m_base[m_part];
            m_typed[m_part] = false;
            m_caret = 0;
            m_lastTyped = -1;
            for (int i = 0; i < 3; ++i)
                if (m_typed[i])
                    m_lastTyped = i;
            m_state = m_part > 0 && m_typed[m_part - 1] ? State::Ended
                      : anyTyped()                      ? State::MovedOn
                                                        : State::NothingTyped;
        }
        return anyTyped();
    }

    // Every part typed, the year to its last digit: a whole date.
    bool whole() const
    {
        return m_typed[0] && m_typed[1] && m_typed[2] && m_part > 2 && m_overflow.isEmpty() &&
               m_digits[2].size() == m_layout.width(2);
    }

    // What the picker shows: the parts typed as typed (a day or a month the
    // keyboard has left in two digits), the others as they were; `from` and
    // `length` give the selection, or the caret when `length` is 0.
    QString text(int &from, int &length) const
    {
        QString out = m_layout.around[0];
        int pos[3];
        QString parts[3];
        for (int i = 0; i < 3; ++i) {
            parts[i] = shownPart(i);
            if (i == 2)
                parts[i] += m_overflow;
            pos[i] = int(out.size());
            out += parts[i] + m_layout.around[i + 1];
        }
        if (m_part > 2) {
            from = pos[2] + int(parts[2].size());
            length = 0;
        } else if (m_state == State::HalfTyped) {
            from = pos[m_part] + m_caret;
            length = 0;
        } else {
            from = pos[m_part];
            length = int(parts[m_part].size());
        }
        return out;
    }

    // The date the parts show; invalid when they show none, `refusal` then
    // says why (naming what is shown).
    QDate date(QString &refusal) const
    {
        const QString &order = m_layout.order;
        const auto refuseShown = [&](const QString &why) {
            int from = 0, length = 0;
            refusal = QStringLiteral("Дата \"%1\" введена неверно: %2.").arg(text(from, length), why);
            return QDate();
        };
        if (!m_overflow.isEmpty()) {
            if (!dateDigit(m_overflow.front()))
                return refuseShown(m_typed[0] && m_typed[1] && m_typed[2] ? QStringLiteral("частей больше трёх")
                                                                          : QStringLiteral("после года частей нет"));
            // Digits typed on past the last part: one run of them that began
            // in a part before it cannot be cut into the parts; else the last
            // part is too long (a year of five digits).
            const qsizetype lastPart = m_digits[2].size() + leadingDigits(m_overflow);
            const qsizetype inRow = m_runs.valid && m_overflowRun >= 0 && m_overflowRun < m_runs.runs.size()
                                        ? m_runs.runs[m_overflowRun].size()
                                        : 0;
            if (inRow > lastPart)
                return refuseShown(QStringLiteral("%1 цифр подряд не делятся на день, месяц и год").arg(inRow));
            return refuseShown(lengthRule(order[2]));
        }
        // A day or a month of more than two digits (laid out so by the
        // whole-date rules), or a year of three, is read no further.
        for (int i = 0; i < 3; ++i)
            if (!readableLength(order[i], m_digits[i].size()))
                return refuseShown(lengthRule(order[i]));
        const int di = int(order.indexOf(QLatin1Char('d'))), mi = int(order.indexOf(QLatin1Char('M')));
        const int yi = int(order.indexOf(QLatin1Char('y')));
        int value[3];
        for (int i = 0; i < 3; ++i)
            value[i] = m_digits[i].toInt();
        const int d = value[di], m = value[mi];
        if (m_digits[yi].size() < 3)
            value[yi] = nearestYear(m_digits[yi], d, m, m_date);
        QString named = m_layout.around[0];
        for (int i = 0; i < 3; ++i)
            named += QString::number(value[i]).rightJustified(m_layout.width(i), QLatin1Char('0')) + m_layout.around[i + 1];
        const auto refuse = [&](const QString &why) {
            refusal = QStringLiteral("Дата \"%1\" введена неверно: %2.").arg(named, why);
            return QDate();
        };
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
    // A part of so many digits is read: a day or a month of one or two, a
    // year of one, two or four.
    static bool readableLength(QChar part, qsizetype digits)
    {
        if (part == QLatin1Char('y'))
            return digits == 1 || digits == 2 || digits == 4;
        return digits == 1 || digits == 2;
    }

    // What a refusal of a part too long or too short says.
    static QString lengthRule(QChar part)
    {
        if (part == QLatin1Char('y'))
            return QStringLiteral("год набирают двумя или четырьмя цифрами");
        if (part == QLatin1Char('M'))
            return QStringLiteral("месяц набирают одной или двумя цифрами");
        return QStringLiteral("день набирают одной или двумя цифрами");
    }

    // How many digits `text` begins with.
    static qsizetype leadingDigits(const QString &text)
    {
        qsizetype i = 0;
        while (i < text.size() && dateDigit(text.at(i)))
            ++i;
        return i;
    }

    // A first digit that no second one can follow: a day of 4 to 9 (no day
    // has 40), a month of 2 to 9.
    bool endsAlone(int i, QChar first) const
    {
        if (m_layout.order[i] == QLatin1Char('d'))
            return first > QLatin1Char('3');
        if (m_layout.order[i] == QLatin1Char('M'))
            return first > QLatin1Char('1');
        return false;
    }

    bool anyTyped() const { return m_typed[0] || m_typed[1] || m_typed[2] || !m_overflow.isEmpty(); }

    QString shownPart(int i) const
    {
        const bool caretIn = i == m_part && m_state == State::HalfTyped;
        if (m_typed[i] && !caretIn && m_layout.order[i] != QLatin1Char('y'))
            return m_digits[i].rightJustified(m_layout.width(i), QLatin1Char('0'));
        return m_digits[i];
    }

    void movedTo(int part)
    {
        m_part = part;
        m_caret = 0;
        m_state = anyTyped() ? State::MovedOn : State::NothingTyped;
    }

    // The part the keyboard stands in ends; the keyboard goes on to the next.
    void endPart()
    {
        ++m_part;
        m_caret = 0;
        m_state = m_part > 2 ? State::YearWhole : State::Ended;
    }

    // A digit at the caret of the part the keyboard stands in (a part not
    // half typed starts anew); past the year it is shown after it.
    void digit(QChar c)
    {
        if (m_runs.valid) {
            if (!m_runs.inRun) {
                if (m_runs.runs.isEmpty())
                    m_runs.firstPart = m_part > 2 ? 3 : m_part;
                m_runs.runs << QString();
            }
            m_runs.runs.last() += c;
            m_runs.inRun = true;
        }
        if (m_part > 2) {
            if (m_overflow.isEmpty()) // the run the digits past the last part began in
                m_overflowRun = m_runs.valid ? int(m_runs.runs.size()) - 1 : -1;
            if (!m_pendingSeparator.isNull())
                m_overflow += std::exchange(m_pendingSeparator, QChar());
            m_overflow += c;
        } else {
            QString &d = m_digits[m_part];
            if (m_state != State::HalfTyped) {
                d.clear();
                m_caret = 0;
                if (m_part == 2) { // the year anew, and what was shown after it
                    m_overflow.clear();
                    m_pendingSeparator = {};
                }
            }
            d.insert(m_caret++, c);
            m_typed[m_part] = true;
            m_lastTyped = m_part;
            if (d.size() >= m_layout.width(m_part) || (d.size() == 1 && endsAlone(m_part, c)))
                endPart();
            else
                m_state = State::HalfTyped;
        }
        wholeDateRules();
    }

    // Typed from a part other than the first, three runs of digits, or one
    // of six (day, month, two digits of a year) are a whole date in the
    // picker's order: the parts are laid out so as soon as the third run
    // begins or the sixth digit is typed, and the year takes what follows
    // (eight digits in a row are day, month and a four-digit year). From
    // the first part the parts fill so by themselves.
    void wholeDateRules()
    {
        if (!m_runs.valid || m_runs.firstPart == 0)
            return;
        const QStringList &runs = m_runs.runs;
        if (runs.size() == 3 && runs[2].size() == 1)
            layOut({runs[0], runs[1], runs[2]});
        else if (runs.size() == 1 && runs[0].size() == 6)
            layOut({runs[0].left(2), runs[0].mid(2, 2), runs[0].mid(4, 2)});
    }

    void layOut(const std::array<QString, 3> &parts)
    {
        for (int i = 0; i < 3; ++i) {
            m_digits[i] = parts[size_t(i)];
            m_typed[i] = true;
        }
        m_overflow.clear();
        m_pendingSeparator = {};
        m_lastTyped = 2;
        m_part = 2;
        m_caret = int(m_digits[2].size());
        m_state = State::HalfTyped;
        if (m_digits[2].size() >= m_layout.width(2))
            endPart();
    }

    Layout m_layout;
    QString m_base[3]; // the digits of each part the picker showed
    QDate m_date;      // the date the picker had
    int m_start = 0;   // the part the typing began in

    QString m_digits[3]; // what each part shows
    bool m_typed[3] = {false, false, false};
    QString m_overflow;       // what is typed past the year, shown after it
    int m_overflowRun = -1;   // the run of digits (m_runs) it began in
    QChar m_pendingSeparator; // a separator after the year, shown once a digit follows it
    int m_part = 0;           // the part the keyboard stands in; 3 past the year
    int m_caret = 0;          // the caret among the digits of a part half typed
    int m_lastTyped = -1;     // the part the last digit went into
    State m_state = State::NothingTyped;
    // The runs of digits typed one after another (separators or Tab between
    // them), read by the whole-date rules while nothing else came between.
    struct {
        bool valid = true;
        bool inRun = false;
        int firstPart = -1; // the part the first run began in
        QStringList runs;
    } m_runs;
};

// ---------------------------------------------------------------------------
// The filter that plays the table on every date picker of the program.
class DatePickerKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_run && !m_run->picker)
            m_run.reset(); // the picker has gone
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::FocusOut:
        case QEvent::Hide:
            if (m_run && m_run->held)
                m_run.reset(); // the whole date typed stays as it was set
            break;
        default: break;
        }
        switch (event->type()) {
        case QEvent::Polish: polish(watched); break;
        case QEvent::ShortcutOverride: return shortcutOverride(watched, static_cast<QKeyEvent *>(event));
        case QEvent::KeyPress: return keyPress(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return mousePress(watched);
        case QEvent::Wheel: return wheel(watched);
        case QEvent::FocusOut: focusOut(watched, static_cast<QFocusEvent *>(event)); break;
        case QEvent::Show:
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() && w->isModal())
                ++m_modalsShown;
            calendarShown(watched);
            break;
        case QEvent::Hide:
            if (m_run && (typingIn(watched) || m_run->picker->window() == watched))
                endQuietly();
            // the date a typing set is no longer one just set once its
            // window has gone (a dialog cancelled, kept to be shown again)
            if (m_undo.picker && m_undo.picker->window() == watched)
                m_undo = {};
            break;
        default: break;
        }
        return false;
    }

public:
    // What the typing in `p` would set if it ended now.
    TypedDateReading reading(const QDateTimeEdit *p) const
    {
        TypedDateReading r;
        if (!typingIn(p))
            return r;
        r.typing = true;
        const QDate date = m_run->typed.date(r.refusal);
        if (!date.isValid())
            return r;
        r.refusal = rangeRefusal(p, date, r.refusal);
        if (r.refusal.isEmpty())
            r.date = date;
        return r;
    }

private:
    // Enter that ended a typing, its date set: the picker's own handling is to come.
    struct EnterSet {
        QPointer<QDateTimeEdit> picker;
        QDate date;     // the date the typing set
        int modals = 0; // the modal windows shown until then
        int key = 0;
    };

    // The date typed into a picker in a row, shown in its field while the
    // picker itself keeps its date (its field's check is off meanwhile).
    struct Run {
        QPointer<QDateTimeEdit> picker;
        QPointer<QLineEdit> field;
        const QValidator *check = nullptr;
        TypedDate typed;
        QDate before;      // the picker's date when the typing began
        bool held = false; // a whole date typed and set: the typing may go on
    };

    // The calendar of every picker speaks Russian, as the rest of the
    // program does; numbers and the dates in the fields keep their formats.
    // What the field's own commands (cut, a word erased) leave of a date
    // picker's text is read as an edit of it as the command makes it (see
    // ownEdit): the next key, however soon it comes, edits what was left.
    void polish(QObject *o)
    {
        if (auto *calendar = qobject_cast<QCalendarWidget *>(o)) {
            calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
            return;
        }
        auto *p = qobject_cast<QDateTimeEdit *>(o);
        QLineEdit *field = p ? textField(p) : nullptr;
        if (!field || field->property("tarvoWatched").toBool())
            return;
        field->setProperty("tarvoWatched", true);
        connect(field, &QLineEdit::textEdited, this, [this, picker = QPointer<QDateTimeEdit>(p)] {
            if (picker && !typingIn(picker) && isDatePicker(picker))
                ownEdit(picker);
        });
    }

    // The picker's field as its own command (cut, a word erased) left it:
    // one part edited is a typing holding what is left of it, the caret
    // where it was, as after Backspace or Delete; a part left empty, or more
    // than one part changed, shows the picker's date again.
    void ownEdit(QDateTimeEdit *p)
    {
        const QLineEdit *field = textField(p);
        const QString ownDate = ownText(p, p->date());
        const std::optional<Layout> layout = Layout::of(p, ownDate);
        const std::optional<PartsOfText> now = layout && field ? layout->cut(field->text()) : std::nullopt;
        if (!now || !now->noPartEmpty()) {
            showDate(p, p->currentSectionIndex());
            return;
        }
        const PartsOfText own = *layout->cut(ownDate);
        int edited = -1;
        for (int i = 0; i < 3; ++i) {
            if (now->digits[i] == own.digits[i])
                continue;
            if (edited >= 0) {
                showDate(p, p->currentSectionIndex());
                return;
            }
            edited = i;
        }
        if (edited < 0)
            return;
        const int at = field->cursorPosition() - now->pos[edited];
        if (!begin(p, edited, now->digits[edited], at)) {
            showDate(p, edited);
            return;
        }
        show();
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

    bool typingIn(const QObject *o) const { return m_run && !m_run->held && m_run->picker.data() == o; }

    // The state the picker is in for the key that comes.
    State stateOf(const QDateTimeEdit *p) const
    {
        if (m_run && m_run->picker == p)
            return m_run->held ? State::WholeSet : m_run->typed.state();
        if (showsNoDate(p))
            return State::Blank;
        return partSelected(p) ? State::Shown : State::Caret;
    }

    // The part the keyboard stands in is selected whole.
    static bool partSelected(const QDateTimeEdit *p)
    {
        const QLineEdit *field = textField(p);
        if (!field || !field->hasSelectedText())
            return false;
        const std::optional<PartsOfText> parts = fieldParts(p);
        const int i = p->currentSectionIndex();
        return parts && i >= 0 && i < 3 && field->selectionStart() == parts->pos[i] &&
               field->selectedText() == parts->digits[i];
    }

    // The part a selection in the picker's field lies in, and its digits with
    // the selection taken out (`at`: where it was). False when nothing is
    // selected, or the selection is a part whole or reaches out of one.
    static bool selectionInPart(const QDateTimeEdit *p, int &part, QString &rest, int &at)
    {
        const QLineEdit *field = textField(p);
        const std::optional<PartsOfText> parts = fieldParts(p);
        if (!field || !parts || !field->hasSelectedText())
            return false;
        const int a = field->selectionStart(), b = a + int(field->selectedText().size());
        for (int i = 0; i < 3; ++i) {
            const int from = parts->pos[i], to = from + int(parts->digits[i].size());
            if (a < from || b > to)
                continue;
            if (b - a == to - from)
                return false;
            part = i;
            rest = parts->digits[i];
            rest.remove(a - from, b - a);
            at = a - from;
            return true;
        }
        return false;
    }

    static QString ownText(const QDateTimeEdit *p, const QDate &date)
    {
        return p->locale().toString(date, p->displayFormat());
    }

    // The picker's field cut into its parts, as the picker's format lays them
    // out; nothing when its text is not so made.
    static std::optional<PartsOfText> fieldParts(const QDateTimeEdit *p)
    {
        const QLineEdit *field = textField(p);
        const std::optional<Layout> l = Layout::of(p, ownText(p, p->date()));
        return l && field ? l->cut(field->text()) : std::nullopt;
    }

    // The picker's field shows a date of three parts, none of them empty.
    static bool showsDate(const QDateTimeEdit *p)
    {
        const std::optional<PartsOfText> parts = fieldParts(p);
        return parts && parts->noPartEmpty();
    }

    // The picker's date shown again, the keyboard on its `part`.
    static void showDate(QDateTimeEdit *p, int part)
    {
        p->setDate(p->date());
        if (p->hasFocus())
            p->setSelectedSection(p->sectionAt(qBound(0, part, p->sectionCount() - 1)));
    }

    // The keys a date is typed with go to the picker; a lone Alt gives no
    // menu bar the keyboard while a date is typed. Any other key that a
    // shortcut takes ends the typing first, and goes nowhere when the date
    // is refused.
    bool shortcutOverride(QObject *o, QKeyEvent *k)
    {
        if (m_replaying || !m_run || m_run->picker.data() != o)
            return false;
        const Key key = keyOf(k);
        if (m_run->held) {
            if (key == Key::Alone) {
                k->accept(); // no menu bar arms on a lone Alt: the typing may go on
                return true;
            }
            if (actFor(State::WholeSet, key) == Act::AsShown) {
                if (key == Key::Enter)
                    m_enterSet = enterSet(m_run->picker, k);
                m_run.reset(); // the whole date typed stays; the key is some shortcut's
            }
            return false;
        }
        if (key == Key::Alone) {
            k->accept(); // no menu bar arms on a lone Alt in the middle of a date
            return true;
        }
        if (actFor(stateOf(m_run->picker), key) != Act::EndThenOwn)
            return false; // the picker's own, below
        if (cancelByKey(m_run->picker->window(), k)) {
            endQuietly(); // the window cancels: nothing typed counts
            return false;
        }
        QDateTimeEdit *p = m_run->picker;
        if (finish(p)) {
            if (key == Key::Enter)
                m_enterSet = enterSet(p, k);
            return false;
        }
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
        if (const EnterSet set = std::exchange(m_enterSet, {}); set.picker && set.picker == o && set.key == k->key())
            return enterAfterTyping(set, k);
        if (QDateTimeEdit *owner = calendarOwner(o); owner && plainKey(k, Qt::Key_Escape))
            return calendarEscape(owner, o);
        if (QDateTimeEdit *owner = calendarOwner(o); owner && m_calendarBlank)
            return blankCalendarKey(owner, o, k);
        auto *p = qobject_cast<QDateTimeEdit *>(o);
        if (!p)
            return false;
        if (!isDatePicker(p) || p->isReadOnly())
            return otherPickerKey(p, k);
        const Key key = keyOf(k);
        return play(p, k, key, typedChar(k));
    }

    // The key's row played on the picker; true when the key is taken.
    bool play(QDateTimeEdit *p, QKeyEvent *k, Key key, QChar c)
    {
        const Act act = actFor(stateOf(p), key);
        switch (act) {
        case Act::Own: return false;
        case Act::Ignore: return true;
        case Act::Begin: {
            // A digit over a selection inside a part takes its place, as in
            // any text; a part selected whole starts anew.
            QString held;
            int part = showsNoDate(p) ? 0 : p->currentSectionIndex(), at = 0;
            if (key == Key::Digit && !showsNoDate(p))
                selectionInPart(p, part, held, at);
            if (!begin(p, part, held, at))
                return false;
            return play(p, k, key, c);
        }
        case Act::BeginErase: beginErase(p, key == Key::Backspace); return true;
        case Act::Digit:
        case Act::EndPart:
        case Act::NextOrStay:
        case Act::NextOrLeave:
        case Act::PrevOrStay:
        case Act::PrevOrLeave:
        case Act::BackFromTyped:
        case Act::Absorb:
        case Act::Stay: return typingKey(p, k, key, c, act);
        case Act::Erase:
            if (m_run->typed.erase(key == Key::Backspace))
                show();
            else
                endQuietly();
            return true;
        case Act::SelectNext:
        case Act::SelectPrev: {
            const int to = p->currentSectionIndex() + (act == Act::SelectNext ? 1 : -1);
            p->setSelectedSection(p->sectionAt(qBound(0, to, p->sectionCount() - 1)));
            return true;
        }
        case Act::Leave:
        case Act::LeaveBack: leave(p, k, act == Act::Leave); return true;
        case Act::EndThenOwn:
            if (!finish(p))
                return true; // a refused date: the key goes nowhere
            if (key == Key::Enter && k)
                return enterAfterTyping(enterSet(p, k), k);
            return false;
        case Act::Cancel: endQuietly(); return false;
        case Act::TakeBack: endQuietly(); return true;
        case Act::Today:
            p->setDate(todayFor(p));
            p->setSelectedSection(p->sectionAt(0));
            return true;
        case Act::Calendar:
            if (typingIn(p) && !finish(p))
                return true; // refused: the calendar stays shut
            openCalendarPopup(p);
            return true;
        case Act::Undo:
            if (undoable(p)) {
                const QDate back = m_undo.before;
                m_undo = {};
                p->setDate(back);
                p->setSelectedSection(p->sectionAt(0));
            }
            return true;
        case Act::Paste: paste(p); return true;
        case Act::Resume:
            resume();
            return play(p, k, key, c);
        case Act::AsShown:
            m_run.reset();
            if (key == Key::Enter && k)
                return enterAfterTyping(enterSet(p, k), k);
            return play(p, k, key, c);
        }
        return false;
    }

    // A key of the typing: into it, or, at the picker's first or last part,
    // out of the picker.
    bool typingKey(QDateTimeEdit *p, QKeyEvent *k, Key key, QChar c, Act act)
    {
        const TypedDate &t = m_run->typed;
        if (k && ((act == Act::NextOrLeave && t.part() >= 2) || (act == Act::PrevOrLeave && t.part() <= 0) ||
                  (act == Act::BackFromTyped && t.lastTyped() <= 0))) {
            leave(p, k, act == Act::NextOrLeave);
            return true;
        }
        m_run->typed.apply(act, key, c);
        if (m_run->typed.whole())
            settle(p);
        else
            show();
        return true;
    }

    // The Enter `k` that ended the typing in `p`, the date it set.
    EnterSet enterSet(QDateTimeEdit *p, const QKeyEvent *k) const { return EnterSet{p, p->date(), m_modalsShown, k->key()}; }

    // Enter after it ended a typing whose date was set: the picker's own
    // handling first (its window checks the date there), then the window's
    // (its default button), unless the window's check put another date in
    // the picker or showed a box: then, as after a refusal, the Enter goes
    // no further and the keyboard is in the picker.
    bool enterAfterTyping(const EnterSet &set, QKeyEvent *k)
    {
        QPointer<QDateTimeEdit> p = set.picker;
        QKeyEvent own(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        m_replaying = true;
        OwnKey::press(p, &own);
        m_replaying = false;
        if (!p)
            return true;
        if (p->date() != set.date || m_modalsShown != set.modals) {
            if (p->isVisible()) {
                p->setFocus(Qt::OtherFocusReason);
                p->setSelectedSection(p->sectionAt(0));
            }
            return true;
        }
        if (own.isAccepted())
            return true;
        if (QWidget *parent = p->parentWidget()) {
            QKeyEvent on(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
            QCoreApplication::sendEvent(parent, &on);
        }
        return true;
    }

    // Any other picker (a time) takes its digits itself; a separator typed
    // right after it moved on to its next part by itself is that move.
    bool otherPickerKey(QDateTimeEdit *p, QKeyEvent *k)
    {
        const bool moved = m_digitIn == p && p->currentSectionIndex() != m_digitSection;
        m_digitIn = nullptr;
        if (isCalendarKey(k)) {
            openCalendarPopup(p);
            return true; // never a change of the date
        }
        const QChar c = typedChar(k);
        if (c.isDigit()) {
            m_digitIn = p;
            m_digitSection = p->currentSectionIndex();
        }
        return !c.isNull() && !c.isDigit() && moved;
    }

    // Tab out of the picker (Shift+Tab backwards): a date that stands is the
    // picker's before the keyboard moves on (whatever takes the key sees it);
    // a refused one is told once it has moved. When nothing takes the
    // keyboard, the typing ends here. A blank picker's keyboard goes on to
    // the next control or the one before (the picker's own Tab would walk
    // parts it does not show).
    void leave(QDateTimeEdit *p, QKeyEvent *k, bool forward)
    {
        if (!typingIn(p)) {
            if (QWidget *parent = p->parentWidget())
                TabStep::step(parent, forward);
            return;
        }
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

    // The clipboard's text typed into the picker; a text with digits of
    // another script in it is refused whole, silently, as a number field
    // refuses it (typed without them it would be another date).
    void paste(QDateTimeEdit *p)
    {
        const QString text = QGuiApplication::clipboard()->text().trimmed();
        const auto chars = text.toUcs4();
        if (std::any_of(chars.begin(), chars.end(), otherScriptDigit))
            return;
        for (const QChar c : text) {
            if ((c.isLetter() && !separatorLetter(c)) || (!c.isPrint() && !c.isSpace()))
                continue;
            const int refusals = m_refusals;
            play(p, nullptr, dateDigit(c) ? Key::Digit : Key::Separator, c);
            if (m_refusals != refusals)
                break; // a whole date refused: the rest is not typed over the box
        }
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

    // The wheel ends a typing first; over a blank picker it shows today.
    bool wheel(QObject *o)
    {
        if (typingIn(o))
            return !finish(m_run->picker);
        auto *p = qobject_cast<QDateTimeEdit *>(o);
        if (!p || !isDatePicker(p) || p->isReadOnly() || !p->isEnabled() || !showsNoDate(p))
            return false;
        return play(p, nullptr, Key::Step, {});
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

    // The trader begins to type a date into the picker's `part`, the typing
    // holding `held` of it with the caret at `cursor`. False when its text is
    // no date of three parts (the picker then takes the keys itself).
    bool begin(QDateTimeEdit *p, int part, const QString &held = {}, int cursor = 0)
    {
        if (m_run)
            endQuietly();
        QLineEdit *field = textField(p);
        if (!field)
            return false;
        // A picker showing no date: the parts not typed are today's.
        const QDate shown = showsNoDate(p) ? todayFor(p) : p->date();
        const QString own = ownText(p, shown);
        std::optional<Layout> layout = Layout::of(p, own);
        if (!layout || part < 0 || part > 2)
            return false;
        const PartsOfText parts = *layout->cut(own);
        m_run.emplace(Run{p, field, field->validator(), TypedDate(std::move(*layout), parts, shown, part, held, cursor),
                          p->date()});
        field->setValidator(nullptr); // the picker's own check would judge each part as it is typed
        return true;
    }

    // Backspace (`back`) or Delete with nothing typed: the part at the caret
    // loses the digit before it or after it (or what is selected in it), and
    // a typing begins with the rest; with nothing left, or a selection over
    // more than the part, the picker shows its date.
    void beginErase(QDateTimeEdit *p, bool back)
    {
        QLineEdit *field = textField(p);
        int part = p->currentSectionIndex();
        const std::optional<PartsOfText> parts = fieldParts(p);
        if (!parts || part < 0 || part > 2) {
            showDate(p, part);
            return;
        }
        QString digits = parts->digits[part];
        const int from = parts->pos[part];
        int at = qBound(0, field->cursorPosition() - from, int(digits.size()));
        if (field->hasSelectedText()) {
            if (!selectionInPart(p, part, digits, at)) {
                showDate(p, part); // a part whole, or more: no part is left empty
                return;
            }
        } else if (back && at > 0) {
            digits.remove(--at, 1);
        } else if (!back && at < digits.size()) {
            digits.remove(at, 1);
        } else {
            return; // nothing to erase on that side of the caret
        }
        if (digits.isEmpty() || !begin(p, part, digits, at)) {
            showDate(p, part);
            return;
        }
        show();
    }

    // A digit, a separator or Backspace after a whole date typed and set:
    // the date before it comes back and the typing goes on.
    void resume()
    {
        m_run->held = false;
        m_undo = {};
        if (m_run->field)
            m_run->field->setValidator(nullptr);
        if (m_run->picker)
            m_run->picker->setDate(m_run->before);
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

    // A whole date typed: set at once when it stands (the typing kept, for
    // a key that goes on with it), told when refused.
    void settle(QDateTimeEdit *p)
    {
        const QString refusal = checked(p, true);
        if (!refusal.isEmpty()) {
            tell(p, refusal);
            return;
        }
        if (p->hasFocus())
            p->setSelectedSection(p->sectionAt(p->sectionCount() - 1));
    }

    // The typing ends: the date read stands when it names a day within the
    // picker's range, else the box says why and the picker keeps its date.
    // False when refused.
    bool finish(QDateTimeEdit *p)
    {
        const int part = typingIn(p) ? qMin(m_run->typed.part(), 2) : 0;
        const QString refusal = checked(p);
        if (!refusal.isEmpty()) {
            tell(p, refusal);
            return false;
        }
        if (p->hasFocus())
            p->setSelectedSection(p->sectionAt(part));
        return true;
    }

    // The end of the typing in the picker: the date read set when it stands
    // (with `hold`, the typing kept for a key that goes on with it). The
    // refusal's text, empty when the date stands.
    QString checked(QDateTimeEdit *p, bool hold = false)
    {
        if (!typingIn(p))
            return {};
        QString named;
        const QDate date = m_run->typed.date(named);
        putBack();
        const auto done = [&](const QString &refusal) {
            m_run.reset();
            ++m_refusals;
            return refusal;
        };
        if (!date.isValid())
            return done(named);
        if (const QString refusal = rangeRefusal(p, date, named); !refusal.isEmpty())
            return done(refusal);
        if (date != p->date())
            m_undo = Undo{p, p->date(), date};
        p->setDate(date);
        if (hold)
            m_run->held = true;
        else
            m_run.reset();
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
        if (m_run->held) {
            m_run.reset(); // the whole date typed stays
            return;
        }
        QPointer<QDateTimeEdit> p = m_run->picker;
        const int start = m_run->typed.start();
        putBack();
        m_run.reset();
        if (p && p->hasFocus())
            p->setSelectedSection(p->sectionAt(start));
    }

    // The refusal of a date outside the picker's range (`named`: the date
    // as typed); empty when within it.
    static QString rangeRefusal(const QDateTimeEdit *p, const QDate &date, const QString &named)
    {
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
        return {};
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

    // A calendar opening: the date it opens on is the date Esc leaves. A
    // blank picker's opens on this month with today marked, the picker
    // still blank until a day is chosen.
    void calendarShown(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->windowType() != Qt::Popup)
            return;
        QDateTimeEdit *owner = calendarOwner(w);
        if (!owner)
            return;
        m_calendar = w;
        m_calendarFrom = owner->date();
        m_calendarBlank = showsNoDate(owner);
        QCalendarWidget *calendar = owner->calendarWidget();
        if (calendar && showsNoDate(owner)) {
            const QDate today = todayFor(owner);
            const QSignalBlocker quiet(calendar);
            calendar->setSelectedDate(today);
            calendar->setCurrentPage(today.year(), today.month());
        }
    }

    // A key in the calendar of a blank picker: the keys that move its day
    // move it there only (the picker stays blank until a day is taken by
    // Enter, Space or a click).
    bool blankCalendarKey(QDateTimeEdit *owner, QObject *o, QKeyEvent *k)
    {
        QCalendarWidget *calendar = owner->calendarWidget();
        if (!calendar || isEnterKey(k) || k->key() == Qt::Key_Space || static_cast<QWidget *>(o)->window() != m_calendar)
            return false;
        QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        const QSignalBlocker quiet(calendar);
        m_replaying = true;
        QCoreApplication::sendEvent(o, &copy);
        m_replaying = false;
        return true;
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
    int m_modalsShown = 0;             // modal windows shown so far
    EnterSet m_enterSet;               // the Enter a typing's end let through
    bool m_refusalPending = false;     // a refusal's box is to come
    int m_refusals = 0;                // typings refused so far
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
    bool m_calendarBlank = false; // its picker showed no date then
};

} // namespace

namespace {
QPointer<DatePickerKeys> installedKeys;
} // namespace

void installDatePickerKeys()
{
    if (installedKeys || !qApp)
        return;
    installedKeys = new DatePickerKeys(qApp);
    qApp->installEventFilter(installedKeys);
}

TypedDateReading readTypedDate(const QDateTimeEdit *picker)
{
    return installedKeys ? installedKeys->reading(picker) : TypedDateReading{};
}

} // namespace platform
