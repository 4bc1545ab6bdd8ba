#pragma once

// The frame both register windows share: a column of buttons beside the list
// grid, the import's progress bar under the grid, the grid's searcher.

#include <functional>

class QAbstractItemModel;
class QAction;
class QKeySequence;
class QProgressBar;
class QString;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace clients {

class TDBGridSpeedSearcher;

// An action of window named name, its shortcut (when key is given) active
// within the window, running run. With buttons given, a button named
// name + "Btn" that triggers the action and follows its enabled state is
// added to them; while the button has the focus, disabling it leaves the
// focus on the window's grid.
QAction *AddRegisterAction(QWidget *window, QVBoxLayout *buttons, const char *name, const QString &caption,
                           const QKeySequence &key, std::function<void()> run);

// The list grid "Grid" over model: whole rows, one at a time, no editing, no
// word wrap, rows 22 pixels high; Enter and Space run edit.
QTableView *NewRegisterGrid(QWidget *window, QAbstractItemModel *model, std::function<void()> edit);

// The import's progress bar "ProgressBar", 0 to 100, hidden.
QProgressBar *NewRegisterProgress(QWidget *window);

// The searcher over grid: 300 ms delay, case ignored, matched from the start.
void SetUpRegisterSearcher(TDBGridSpeedSearcher &searcher, QTableView *grid);

} // namespace clients
