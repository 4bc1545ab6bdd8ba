/*
 * Wraps the X server's test extension for keyboard.cpp. One connection to the display serves every
 * call; it is opened at first use and checked once for the extension. chordOf turns a Qt key and
 * its modifiers into the server's key codes, and fakeKey presses or releases one code and returns
 * once the server has processed it. focusWindow reports where the server now sends keys. Each of
 * them reports a failure through why.
 */
#include "support/keyboard_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace testsupport::x11 {

namespace {

struct CloseDisplay {
    void operator()(Display *d) const { XCloseDisplay(d); }
};

// The test's own connection to the server Qt shows on ($DISPLAY), opened at
// the first key.
Display *display(std::string &why)
{
    // These are function-local statics: the connection and the extension check are made once per
    // process, and the deleter closes the display at exit. A failed open is not retried.
    static const std::unique_ptr<Display, CloseDisplay> opened{XOpenDisplay(nullptr)};
    static const bool extension = [] {
        int event = 0, error = 0, major = 0, minor = 0;
        return opened && XTestQueryExtension(opened.get(), &event, &error, &major, &minor);
    }();
    // The reason is set on every call, not just the first, since each caller passes its own why.
    if (!opened)
        why = "no X display to send keys to";
    else if (!extension)
        why = "the X server has no test extension (XTEST)";
    return opened && extension ? opened.get() : nullptr;
}

KeySym symOf(Qt::Key key)
{
    // Letters map to the lowercase keysyms; a capital comes from a held Shift instead.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return XK_Tab;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Period: return XK_period;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_Minus: return XK_minus;
    case Qt::Key_Slash: return XK_slash;
    // Any key outside this table gets NoSymbol, which chordOf reports as no key of the keyboard.
    default: return NoSymbol;
    }
}

} // namespace

bool chordOf(Qt::Key key, Qt::KeyboardModifiers mods, Chord &chord, std::string &why)
{
    Display *d = display(why);
    if (!d)
        return false;
    const KeySym sym = symOf(key);
    chord = {};
    // Key code 0 marks a keysym the server's current keyboard map lacks, or a key with no keysym.
    chord.key = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!chord.key) {
        why = "no key of the X keyboard gives Qt key " + std::to_string(int(key));
        return false;
    }
    const struct {
        Qt::KeyboardModifier mod;
        KeySym sym;
    } modifiers[] = {{Qt::ControlModifier, XK_Control_L},
                     {Qt::ShiftModifier, XK_Shift_L},
                     {Qt::AltModifier, XK_Alt_L},
                     {Qt::MetaModifier, XK_Super_L}};
    // Modifiers go into held in this order, Ctrl, Shift, Alt, Meta, each as its left-hand key;
    // Meta is pressed as Super.
    for (const auto &m : modifiers)
        if (mods & m.mod) {
            const KeyCode code = XKeysymToKeycode(d, m.sym);
            if (!code) {
                why = "no modifier key on the X keyboard for " + std::to_string(int(m.mod));
                return false;
            }
            chord.held.push_back(code);
        }
    return true;
}

bool fakeKey(unsigned keycode, bool down, std::string &why)
{
    Display *d = display(why);
    if (!d)
        return false;
    if (!XTestFakeKeyEvent(d, keycode, down ? True : False, CurrentTime)) {
        why = "the X server refused a key";
        return false;
    }
    // XSync waits for the server to handle the request, so the key has been taken when this
    // returns.
    XSync(d, False);
    return true;
}

unsigned long focusWindow(std::string &why)
{
    Display *d = display(why);
    if (!d)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // PointerRoot means keys follow the pointer rather than a window, so it counts as no window.
    return focus == PointerRoot ? 0 : focus;
}

} // namespace testsupport::x11
