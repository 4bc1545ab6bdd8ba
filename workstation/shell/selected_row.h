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

} // namespace workstation
