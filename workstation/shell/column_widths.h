#pragma once

// Default column widths that show what a column usually holds. A window's
// default widths were laid out for a narrower font than the grid's: a price,
// a date or a group name cut short ("162.…", "Фондовы…") tells the trader
// nothing. Each window names the widest text each column usually shows; its
// default width grows to fit that text in the grid's font (never shrinks).
// The layout the user saved is applied afterwards and wins.

#include <QString>

class QWidget;

#include <utility>
#include <vector>

namespace workstation {

class TkwCustomForm;
class TreeGrid;

// One column's usual widest text.
using TypicalText = std::pair<int, QString>;

// Widens the window's default column widths to fit the typical texts in the
// grid's font (a column may be named more than once: the widest counts); the
// first column also keeps room for the tree's indentation of
// `levels` levels (a group row's child under the root buttons: 2). Runs
// before the window reads its saved layout.
void FitTypicalWidths(TkwCustomForm &window, const std::vector<TypicalText> &typical, int levels = 0);
// The same for a grid outside a table window (a dialog's grid); reserve: the
// room every cell keeps at its right (a drop-down arrow).
void FitTypicalWidths(TreeGrid &grid, const std::vector<TypicalText> &typical, int levels = 0, int reserve = 0);

// The width a grid needs to show all its shown columns whole: their
// sections, its frame and a vertical scroll bar.
int ColumnsWidth(const TreeGrid &grid);
// Widens a window (a dialog, or a window shown on its own) so that its grid
// shows all its columns; beside: what stands beside the grid in the window
// (a column of buttons, the layout's margins). A wider window keeps its width.
void WidenToColumns(QWidget &window, const TreeGrid &grid, int beside);

// Typical texts of the number, date and time formats the windows use.
QString TypicalPrice();   // a price with four decimals
QString TypicalAmount();  // a negative amount of money with two decimals
QString TypicalCount();   // a volume in units
QString TypicalDate();    // "dd.mm.yyyy"
QString TypicalTime();    // "hh:mm:ss"
QString TypicalAccount(); // a money account number of 20 digits

// The session's names a column shows: its sectors' names (group rows) and the
// codes of its instruments.
std::vector<TypicalText> SectorNames(int column);
std::vector<TypicalText> IssueCodes(int column);
// The codes of the depositors of every sector of the session (and the form
// of one, while the lists are not loaded).
std::vector<TypicalText> DeponentCodes(int column);

} // namespace workstation
