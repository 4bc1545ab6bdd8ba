#pragma once

// The row a user selected and sees highlighted in a list or grid, as the row
// actions of the windows take it. The view's current row does not count by
// itself: a view makes its first row current, unselected, when it takes the
// focus (back from a pop-up menu, for one), and the user never chose it.

#include <QModelIndex>

class QAbstractItemView;
class QTreeWidget;
class QTreeWidgetItem;

namespace workstation {

// The first-column index of the selected row: the current row when it is
// selected, else the one row selected; invalid for none, for several, and
// for a row hidden or inside a closed group.
QModelIndex SelectedIndex(const QAbstractItemView &view);
// The same for a tree of items (null: none).
QTreeWidgetItem *SelectedItem(const QTreeWidget &tree);

// The last row the view shows (inside the open groups of a tree), in its
// first shown column; invalid for none. Without a current row the user sees
// no row with the focus, and End goes there: Qt's views would take any key
// there to the first row.
QModelIndex LastShownIndex(const QAbstractItemView &view);

} // namespace workstation
