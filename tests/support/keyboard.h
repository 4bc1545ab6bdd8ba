#pragma once

// Keys as a keyboard gives them. Under an X server (the xcb platform) a key
// goes through the server itself, by its test extension, so the window gets
// the very event Qt makes of a key pressed: Ctrl with a letter carries a
// control character ("\x01" for Ctrl+A), Ctrl with an arrow no text at all.
// Offscreen there is no keyboard: the same event is made by hand, with the
// text an X keyboard (its US layout) gives. QTest's own key clicks carry the
// letter ("a" for Ctrl+A), which no keyboard sends.

#include <QString>
#include <QWidget>
#include <Qt>

namespace testsupport {

// The text the key gives with mods held, on an X keyboard's US layout.
QString keyboardText(Qt::Key key, Qt::KeyboardModifiers mods);

// Whether keys go through an X server (the test runs on the xcb platform).
bool keysThroughX();

// Presses and releases key with mods held where the keyboard is, and returns
// when the window has had both. Under X the key goes once the server and the
// window have the keyboard at target (or a control inside it), and must reach
// it there (a test failure otherwise); offscreen the key is sent to target.
void keyboardClick(QWidget *target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// The same key, to the control that has the keyboard.
void keyboardPress(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Presses keys one after another where the keyboard is: digits, Latin
// letters (a capital with Shift), ".", ",", "-", "/", the blank, and these
// marks: '⇥' Tab, '←' Left, '→' Right, '↑' Up, '↓' Down, '⇱' Home, '⇲' End,
// '⌫' Backspace, '⌦' Delete, '⎀' Insert, '⏎' Enter, '⎋' Esc; '⌃' Ctrl, '⇧'
// Shift, '⌥' Alt and '◆' Meta are held for the key after them ("⌃a" is
// Ctrl+A, "⇧⎀" Shift+Insert, "⌃⇧←" Ctrl+Shift+Left).
void keyboardKeys(const QString &keys);

// The same keys on target, as keyboardClick presses them.
void keyboardKeys(QWidget *target, const QString &keys);

} // namespace testsupport
