#pragma once

// The X server's test extension behind a small interface of our own: the X
// headers' macros (KeyPress, None, Bool) stay in keyboard_x11.cpp.

#include <Qt>

#include <string>
#include <vector>

namespace testsupport::x11 {

// The server's key codes for a key and for the modifier keys held with it.
struct Chord {
    std::vector<unsigned> held;
    unsigned key = 0;
};

// The key codes of key with mods on the server's keyboard; false, with the
// reason in why, when the display or its test extension is missing or no
// key of the keyboard gives key.
bool chordOf(Qt::Key key, Qt::KeyboardModifiers mods, Chord &chord, std::string &why);

// Presses (down) or releases a key by its code; the server has taken it when
// this returns.
bool fakeKey(unsigned keycode, bool down, std::string &why);

// The window the server gives the keyboard's keys to now; 0 for none (or no
// display, with the reason in why).
unsigned long focusWindow(std::string &why);

} // namespace testsupport::x11
