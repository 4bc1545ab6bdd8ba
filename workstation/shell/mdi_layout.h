#pragma once

// Where "Мозаика" and "Каскад" put the windows of the MDI area. Pure
// geometry, so that it can be checked without windows: each window comes with
// the least size it can be read at (buttons, captions, a few rows); tiling
// never gives a window less, and cascading gives each window a size it can
// work in.

#include <QList>
#include <QRect>
#include <QSize>

class QMdiSubWindow;

namespace workstation {

// The cells of a tiling of room for windows of these minimum sizes, in the
// order given (the front-most window first, at the top left). The windows go
// in rows of a grid that is about as wide as it is high; a row is as high as
// its tallest minimum needs, a window as wide as its minimum needs, and what
// is left is shared evenly. When the minimums cannot all fit, every window
// keeps its minimum and the rows (or the windows of a row) overlap evenly,
// each title bar still in view, the last one ending at the room's edge.
QList<QRect> TileRects(const QRect &room, const QList<QSize> &minimums);

// The place of the k-th window of a cascade: a step down and right of the
// one before, back to the top left when the next one would leave the room
// with less than a usable part of it.
QPoint CascadePoint(const QRect &room, int k, int step, const QSize &usable);

// The size a window takes in a cascade at that place: its size from before
// the last tiling when tiling left it as it was, else its present size; at
// least its minimum, and no larger than the room from that place on (unless
// the minimum needs more).
QSize CascadeSize(const QRect &room, const QPoint &at, const QSize &present, const QSize &minimum);

// The least size a window can be read at: its own minimum, or what its
// contents need (a column of buttons, a grid's header and a few rows).
QSize WindowMinimum(const QMdiSubWindow *window);

// Tiling remembers a window's size from before, and the size it gave it, so
// that a cascade afterwards gives back the first while the window still has
// the second.
void RememberTiledSize(QMdiSubWindow *window, const QSize &before, const QSize &tiled);
// The size the window had before the last tiling, when it still has the size
// the tiling gave it; else its present size.
QSize UntiledSize(const QMdiSubWindow *window);

} // namespace workstation
