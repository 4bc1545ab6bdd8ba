/*
 * Presses keys for tests the way a keyboard delivers them. Offscreen, keyboardClick builds the
 * event by hand, with the text keyboardText works out for an X keyboard's US layout. On the xcb
 * platform it gets the key codes of the key and its modifiers from the x11 helpers and waits until
 * both the server and Qt have the keyboard at the target. It then fakes the presses and releases
 * through the server, while a KeyWatch sees where the key lands and when its last release arrives.
 * keyboardPress aims at the focused control, and keyboardKeys turns a string of characters and
 * marks into a run of such clicks, one at a time.
 */
#include "support/keyboard.h"

#include "support/keyboard_x11.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <utility>

namespace testsupport {

namespace {

// What Ctrl makes of a character on an X keyboard: the control character of
// a letter (and of "@", "[", "\", "]", "^", "_", the blank), and of the
// digits 2 to 8 and "/" those of the old terminals' keys.
char withControl(char c)
{
    // The range runs from '@' to '~', so a letter gives the same code in either case: 'a' (0x61)
    // and 'A' (0x41) both mask to 0x01, and the blank masks to 0.
    if ((c >= '@' && c < '\177') || c == ' ')
        return char(c & 0x1f);
    if (c == '2')
        return '\0';
    // '3' gives Escape (0x1b) and each digit after it one more, so '7' gives 0x1f.
    if (c >= '3' && c <= '7')
        return char(c - ('3' - '\033'));
    if (c == '8')
        return '\177';
    if (c == '/')
        return '\037';
    // Any other character is left as it is: the digits 0, 1 and 9, '.', ',', '-', and the control
    // characters Backspace, Tab, Return, Escape and Delete already give.
    return c;
}

// Sees a key (by the server's key code) reach the window: the control it
// first went to, and its release, the last of its events.
class KeyWatch : public QObject {
public:
    // It filters every event of the application from construction to destruction, so the watch
    // must live across the whole chord.
    KeyWatch(unsigned key, unsigned last) : m_key(key), m_last(last) { qApp->installEventFilter(this); }
    ~KeyWatch() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> reached;
    bool pressed = false;
    bool released = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        const quint32 code = static_cast<QKeyEvent *>(event)->nativeScanCode();
        // Only the first event of the key that is not a release is recorded, a ShortcutOverride or
        // a KeyPress, and only on a widget. The code takes the event's native scan code to be the
        // server's key code.
        if (code == m_key && type != QEvent::KeyRelease && !pressed && watched->isWidgetType()) {
            pressed = true;
            reached = static_cast<QWidget *>(watched);
        }
        // m_last is the key of the chord that goes up last, so its release means every event of
        // the chord has arrived.
        if (code == m_last && type == QEvent::KeyRelease)
            released = true;
        // The event is never consumed, only observed.
        return false;
    }

private:
    unsigned m_key, m_last;
};

bool hasKeyboard(const QWidget *target)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == target || target->isAncestorOf(focus));
}

std::string nameOf(const QWidget *w)
{
    return w ? (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString())
             : std::string("nothing");
}

} // namespace

QString keyboardText(Qt::Key key, Qt::KeyboardModifiers mods)
{
    const bool shift = mods & Qt::ShiftModifier;
    char c = 0;
    // A letter's case follows Shift alone; Ctrl is applied afterwards, so Ctrl+Shift+A gives 'A'
    // and then 0x01.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        c = char((shift ? 'A' : 'a') + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9 && !shift)
        c = char('0' + (key - Qt::Key_0));
    else if (shift)
        return {}; // Shift with a digit or a sign gives another sign: no test here presses one
    else
        switch (key) {
        case Qt::Key_Space: c = ' '; break;
        case Qt::Key_Period: c = '.'; break;
        case Qt::Key_Comma: c = ','; break;
        case Qt::Key_Minus: c = '-'; break;
        case Qt::Key_Slash: c = '/'; break;
        case Qt::Key_Backspace: c = '\b'; break;
        case Qt::Key_Tab: c = '\t'; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: c = '\r'; break;
        case Qt::Key_Escape: c = '\033'; break;
        case Qt::Key_Delete: c = '\177'; break;
        default: return {}; // the arrows, Home, End, Insert, the pages and F-keys type nothing
        }
    // Ctrl turns the character into its control code: Key_A gives 'a', then 0x01.
    if (mods & Qt::ControlModifier)
        c = withControl(c);
    return QString(QChar(ushort(uchar(c))));
}

bool keysThroughX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void keyboardClick(QWidget *target, Qt::Key key, Qt::KeyboardModifiers mods)
{
    if (!target) {
        ADD_FAILURE() << "no control to press a key on";
        return;
    }
    // Offscreen, the event goes straight to target with the text an X keyboard would give, with no
    // wait for the focus.
    if (!keysThroughX()) {
        QTest::sendKeyEvent(QTest::Click, target, key, keyboardText(key, mods), mods);
        return;
    }
    x11::Chord chord;
    std::string why;
    if (!x11::chordOf(key, mods, chord, why)) {
        ADD_FAILURE() << why;
        return;
    }
    // The server gives keys to the window it last gave the keyboard to, and
    // the window to the control it last had at the keyboard: a window shown
    // again, or one a box just left, has it a moment later.
    const unsigned long window = target->window()->winId();
    // Both must hold, for up to 10 seconds: the server's focus window is the target's top-level
    // window, and Qt's focus widget is target or a control inside it.
    if (!QTest::qWaitFor([&] { return x11::focusWindow(why) == window && hasKeyboard(target); }, 10000)) {
        ADD_FAILURE() << "the keyboard is at " << nameOf(QApplication::focusWidget()) << ", not at " << nameOf(target)
                      << (x11::focusWindow(why) == window ? "" : " (nor at its window)")
                      << (why.empty() ? "" : ": " + why);
        return;
    }
    // The first modifier held is released last, so its release closes the chord; with no modifier,
    // the key itself is watched.
    KeyWatch watch(chord.key, chord.held.empty() ? chord.key : chord.held.front());
    bool sent = true;
    for (const unsigned held : chord.held)
        sent = sent && x11::fakeKey(held, true, why);
    // Once a step has failed, the presses after it are skipped.
    sent = sent && x11::fakeKey(chord.key, true, why) && x11::fakeKey(chord.key, false, why);
    for (auto held = chord.held.rbegin(); held != chord.held.rend(); ++held)
        sent = x11::fakeKey(*held, false, why) && sent; // every key held goes up, whatever came before
    if (!sent) {
        ADD_FAILURE() << why;
        return;
    }
    // The wait for the chord's last release lasts up to 60 seconds. After it, the key's first
    // event must have gone to target or a control inside it.
    if (!QTest::qWaitFor([&] { return watch.released; }, 60000))
        ADD_FAILURE() << "the key never reached the window of " << nameOf(target);
    else if (!watch.reached || (watch.reached != target && !target->isAncestorOf(watch.reached)))
        ADD_FAILURE() << "the key went to " << nameOf(watch.reached) << ", not to " << nameOf(target);
}

void keyboardPress(Qt::Key key, Qt::KeyboardModifiers mods)
{
    if (QWidget *f = QApplication::focusWidget())
        keyboardClick(f, key, mods);
    else
        ADD_FAILURE() << "no control has the keyboard";
}

void keyboardKeys(const QString &keys)
{
    keyboardKeys(nullptr, keys);
}

void keyboardKeys(QWidget *target, const QString &keys)
{
    Qt::KeyboardModifiers held = Qt::NoModifier;
    for (const QChar ch : keys) {
        // Each character takes the modifiers the marks before it gathered and leaves none for the
        // next. In "⌃⇧←", ⌃ holds Ctrl, ⇧ holds Ctrl+Shift, and ← is pressed with both. A mark at
        // the end of the string has no key after it and is dropped.
        Qt::KeyboardModifiers mods = std::exchange(held, Qt::NoModifier);
        Qt::Key key = Qt::Key_unknown;
        switch (ch.unicode()) {
        case u'⌃': held = mods | Qt::ControlModifier; continue;
        case u'⇧': held = mods | Qt::ShiftModifier; continue;
        case u'⌥': held = mods | Qt::AltModifier; continue;
        case u'◆': held = mods | Qt::MetaModifier; continue;
        case u'⇥': key = Qt::Key_Tab; break;
        case u'←': key = Qt::Key_Left; break;
        case u'→': key = Qt::Key_Right; break;
        case u'↑': key = Qt::Key_Up; break;
        case u'↓': key = Qt::Key_Down; break;
        case u'⇱': key = Qt::Key_Home; break;
        case u'⇲': key = Qt::Key_End; break;
        case u'⌫': key = Qt::Key_Backspace; break;
        case u'⌦': key = Qt::Key_Delete; break;
        case u'⎀': key = Qt::Key_Insert; break;
        case u'⏎': key = Qt::Key_Return; break;
        case u'⎋': key = Qt::Key_Escape; break;
        case u'.': key = Qt::Key_Period; break;
        case u',': key = Qt::Key_Comma; break;
        case u'-': key = Qt::Key_Minus; break;
        case u'/': key = Qt::Key_Slash; break;
        case u' ': key = Qt::Key_Space; break;
        default:
            if (ch >= u'0' && ch <= u'9') {
                key = Qt::Key(Qt::Key_0 + (ch.unicode() - u'0'));
            } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) {
                key = Qt::Key(Qt::Key_A + (ch.toLower().unicode() - u'a'));
                // A capital is its letter's key, with Shift added to whatever the marks held.
                if (ch.isUpper())
                    mods |= Qt::ShiftModifier;
            } else {
                // An unknown character fails the test, and the rest of the string is not pressed.
                ADD_FAILURE() << "no key for \"" << QString(ch).toStdString() << "\"";
                return;
            }
        }
        // With no target, each key goes to whatever control has the focus at that moment, which a
        // previous key may have moved.
        if (target)
            keyboardClick(target, key, mods);
        else
            keyboardPress(key, mods);
    }
}

} // namespace testsupport
