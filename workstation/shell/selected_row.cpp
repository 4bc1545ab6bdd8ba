/*
 * Finds the row a user chose in an item view, and the last row a view shows. SelectedIndex trusts
 * the current row only when it is selected; otherwise every selected index must lie in one row. It
 * then drops a row that a tree hides or keeps under a collapsed ancestor (seen). SelectedItem maps
 * that index to a tree-widget item, and LastShownIndex walks a tree's open branches or a table's
 * rows from the end.
 */
#include "workstation/shell/selected_row.h"

#include "platform/desktop_keys.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

namespace workstation {

namespace {

// Any view that is not a tree counts every row as seen. For a tree, the walk goes up through the
// parents: the row is unseen when it or any ancestor is hidden, or when any ancestor (not the row
// itself) is collapsed.
bool seen(const QAbstractItemView &view, const QModelIndex &index)
{
    const auto *tree = qobject_cast<const QTreeView *>(&view);
    if (!tree)
        return true;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        if (tree->isRowHidden(i.row(), i.parent()) || (i != index && !tree->isExpanded(i)))
            return false;
    return true;
}

} // namespace

QModelIndex SelectedIndex(const QAbstractItemView &view)
{
    const QItemSelectionModel *selection = view.selectionModel();
    if (!selection)
        return {};
    QModelIndex chosen = view.currentIndex().siblingAtColumn(0);
    // The current index counts only when it is selected. An empty selection leaves chosen invalid.
    if (!chosen.isValid() || !selection->isSelected(chosen)) {
        chosen = {};
        // selectedIndexes lists one index per selected cell, so the cells of one row all fold to
        // the same column-0 index; the first cell of a second row makes the result invalid.
        for (const QModelIndex &i : selection->selectedIndexes()) {
            const QModelIndex first = i.siblingAtColumn(0);
            if (chosen.isValid() && first != chosen)
                return {};
            chosen = first;
        }
    }
    return chosen.isValid() && seen(view, chosen) ? chosen : QModelIndex();
}

QModelIndex LastShownIndex(const QAbstractItemView &view)
{
    const QAbstractItemModel *model = view.model();
    if (!model)
        return {};
    if (const auto *tree = qobject_cast<const QTreeView *>(&view)) {
        // the last row shown: the last one of the top level, then of its
        // children while it is expanded
        QModelIndex parent = view.rootIndex();
        QModelIndex last;
        // Descends while the last visible row is expanded. For example, with top rows 0..4, row 4
        // hidden and row 3 expanded with two visible children, last becomes row 3 and then its
        // child 1 if that child is collapsed.
        for (;;) {
            int r = model->rowCount(parent) - 1;
            while (r >= 0 && tree->isRowHidden(r, parent))
                --r;
            if (r < 0)
                break;
            last = model->index(r, 0, parent);
            if (!tree->isExpanded(last))
                break;
            parent = last;
        }
        // The index moves to the first column the view shows, so a hidden column 0 is never
        // returned.
        return last.isValid() ? last.siblingAtColumn(platform::firstShownColumn(view)) : QModelIndex();
    }
    if (const auto *table = qobject_cast<const QTableView *>(&view)) {
        int r = model->rowCount(view.rootIndex()) - 1;
        // Only rows under the root index are counted, since a table has no nested rows.
        while (r >= 0 && table->isRowHidden(r))
            --r;
        return r >= 0 ? model->index(r, platform::firstShownColumn(view), view.rootIndex()) : QModelIndex();
    }
    // Any other kind of view has no defined last row and gets an invalid index.
    return {};
}

QTreeWidgetItem *SelectedItem(const QTreeWidget &tree)
{
    const QModelIndex i = SelectedIndex(tree);
    return i.isValid() ? tree.itemFromIndex(i) : nullptr;
}

} // namespace workstation
