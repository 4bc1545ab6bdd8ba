#pragma once

// A tool bar that scrolls sideways in a narrow window instead of folding its
// controls behind its "»" button, where Tab reaches none of them: the bar
// keeps the width of all its controls inside a scroll area as high as the
// bar (with room for the scroll bar while it scrolls), and a control of the
// bar that takes the keyboard is scrolled into sight.

class QScrollArea;
class QToolBar;
class QWidget;

namespace platform {

// Puts bar into a new scroll area, a child of parent, and returns the area
// for the caller's layout.
QScrollArea *scrollBarSideways(QToolBar *bar, QWidget *parent);

} // namespace platform
