#pragma once

// The menu bar by keys, the same in every window program:
// - F10 gives the window's menu bar the keyboard, as a press and release of
//   Alt does (and takes it back when the bar has it);
// - the item the keyboard stands on is drawn as the item a mouse press
//   marks, also when it is a plain command without a pop-up (the style
//   marks a bar item only while its pop-up is open).

class QObject;

namespace platform {

// Installs the keys on the running application (once; later calls do
// nothing). installDesktopKeys() installs them too.
void installMenuBarKeys();

// Gives the menu bar of the window that holds w the keyboard as Alt does;
// false when that window has no visible menu bar.
bool activateMenuBar(QObject *w);

} // namespace platform
