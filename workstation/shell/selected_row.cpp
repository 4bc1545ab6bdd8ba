#include "workstation/shell/selected_row.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

namespace workstation {

namespace {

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
    if (!chosen.isValid() || !selection->isSelected(chosen)) {
        chosen = {};
        for (const QModelIndex &i : selection->selectedIndexes()) {
            const QModelIndex first = i.siblingAtColumn(0);
            if (chosen.isValid() && first != chosen)
                return {};
            chosen = first;
        }
    }
    return chosen.isValid() && seen(view, chosen) ? chosen : QModelIndex();
}

QTreeWidgetItem *SelectedItem(const QTreeWidget &tree)
{
    const QModelIndex i = SelectedIndex(tree);
    return i.isValid() ? tree.itemFromIndex(i) : nullptr;
}

} // namespace workstation
