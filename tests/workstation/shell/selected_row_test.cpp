// The row a row action takes: the one the user selected and sees, never the
// view's current row alone; and the last row a view shows.
#include "workstation/shell/selected_row.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>

using workstation::LastShownIndex;
using workstation::SelectedIndex;
using workstation::SelectedItem;

TEST(SelectedRow, OnlyASelectedVisibleRowCounts)
{
    QTreeWidget tree;
    // Single row selection lets a click select the whole row, so the cases can set the selection
    // and the current index apart.
    tree.setSelectionMode(QAbstractItemView::SingleSelection);
    tree.setSelectionBehavior(QAbstractItemView::SelectRows);
    tree.setColumnCount(2);
    auto *first = new QTreeWidgetItem(&tree, {QStringLiteral("первая"), QStringLiteral("1")});
    auto *second = new QTreeWidgetItem(&tree, {QStringLiteral("вторая"), QStringLiteral("2")});
    auto *group = new QTreeWidgetItem(&tree, {QStringLiteral("группа")});
    auto *child = new QTreeWidgetItem(group, {QStringLiteral("в группе"), QStringLiteral("3")});
    QItemSelectionModel *sel = tree.selectionModel();
    // Gives an item's model index in a column, column 0 unless told otherwise, which is what
    // SelectedIndex has to return.
    const auto index = [&](QTreeWidgetItem *i, int column = 0) { return tree.indexFromItem(i, column); };
    // Each case names itself, sets the tree up, and gives the item that must count, or null when
    // none may.
    struct Case {
        const char *name;
        std::function<void()> set;
        QTreeWidgetItem *expected;
    };
    const Case cases[] = {
        {"the focus makes the first row current, unselected",
         [&] {
             // A focus-in with no current index makes the view set the first row current without
             // selecting it, as the assertion confirms.
             QFocusEvent in(QEvent::FocusIn, Qt::PopupFocusReason);
             QCoreApplication::sendEvent(&tree, &in);
             ASSERT_TRUE(tree.currentIndex().isValid());
         },
         nullptr},
        {"a current row made by a program without selecting",
         [&] { sel->setCurrentIndex(index(second), QItemSelectionModel::NoUpdate); }, nullptr},
        {"a clicked row", [&] { tree.setCurrentItem(second); }, second},
        {"the selected row while the current one moved on",
         [&] {
             tree.setCurrentItem(first);
             // setCurrentItem selected first; the current index then moves to second's column 1
             // with NoUpdate, leaving first selected, so first is expected.
             sel->setCurrentIndex(index(second, 1), QItemSelectionModel::NoUpdate);
         },
         first},
        {"a selected row hidden by a filter",
         [&] {
             tree.setCurrentItem(second);
             second->setHidden(true);
         },
         nullptr},
        {"a selected row inside a closed group",
         [&] {
             group->setExpanded(true);
             tree.setCurrentItem(child);
             // Closing the group after selecting its child hides the selected row.
             group->setExpanded(false);
         },
         nullptr},
        {"a selected row inside an open group",
         [&] {
             group->setExpanded(true);
             tree.setCurrentItem(child);
         },
         child},
        {"the selection cleared by the user", [&] {
             tree.setCurrentItem(first);
             // Clearing the selection keeps the current index on first, so a current row alone
             // must not count.
             sel->clearSelection();
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Before each case the filtered row is shown again, and sel->clear() drops both the
        // selection and the current index; expansion is not reset, so each group case sets it
        // itself.
        second->setHidden(false);
        sel->clear();
        c.set();
        EXPECT_EQ(SelectedItem(tree), c.expected);
        const QModelIndex i = SelectedIndex(tree);
        // SelectedIndex is invalid exactly when no item counts, and otherwise points at column 0
        // of the row, even when the current index sits in column 1.
        EXPECT_EQ(i.isValid(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(i, index(c.expected));
        }
    }
}

// Where End goes from no current row: the last row shown, inside the open
// groups only, past hidden rows, in the first column the header shows.
TEST(SelectedRow, TheLastShownRowIsInsideTheOpenGroupsOnly)
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    auto *first = new QTreeWidgetItem(&tree, {QStringLiteral("первая"), QStringLiteral("1")});
    auto *group = new QTreeWidgetItem(&tree, {QStringLiteral("группа")});
    auto *child = new QTreeWidgetItem(group, {QStringLiteral("в группе"), QStringLiteral("2")});
    auto *hiddenChild = new QTreeWidgetItem(group, {QStringLiteral("скрытая"), QStringLiteral("3")});
    auto *hiddenLast = new QTreeWidgetItem(&tree, {QStringLiteral("последняя"), QStringLiteral("4")});
    // A hidden row inside the group and a hidden last top-level row keep the answer from being
    // simply the model's last row.
    hiddenChild->setHidden(true);
    hiddenLast->setHidden(true);
    // Closed, the group hides its children, so the group row itself is the last one shown.
    EXPECT_EQ(LastShownIndex(tree), tree.indexFromItem(group)) << "the group closed";
    group->setExpanded(true);
    EXPECT_EQ(LastShownIndex(tree), tree.indexFromItem(child)) << "the group open";
    tree.header()->setSectionHidden(0, true);
    EXPECT_EQ(LastShownIndex(tree), tree.indexFromItem(child, 1)) << "the first column hidden";
    group->setHidden(true);
    tree.header()->setSectionHidden(0, false);
    // With the group hidden and column 0 shown again, only first remains.
    EXPECT_EQ(LastShownIndex(tree), tree.indexFromItem(first));
    first->setHidden(true);
    // With no row shown, the result is an invalid index.
    EXPECT_FALSE(LastShownIndex(tree).isValid());
}
