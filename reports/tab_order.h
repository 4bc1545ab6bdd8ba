#pragma once

// Tab walks a window in the order it shows its controls: top to bottom and,
// on one line, left to right, as its layouts place them. A window whose
// controls are made in another order (a common frame made first, the
// window's own controls added above it) calls this once its layouts are
// complete.

class QWidget;

namespace reports {

// Sets the Tab order of every control in window's layouts (nested layouts,
// group boxes and scrolled areas included, hidden controls too, so that
// they take their place when shown) to the order of the layouts.
void TabOrderFollowsLayout(QWidget *window);

} // namespace reports
