// The row a row action takes: the one the user selected and sees, never the
// view's current row alone.
#include "workstation/shell/selected_row.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>

using workstation::SelectedIndex;
using workstation::SelectedItem;

TEST(SelectedRow, OnlyASelectedVisibleRowCounts)
{
    QTreeWidget tree;
    tree.setSelectionMode(QAbstractItemView::SingleSelection);
    tree.setSelectionBehavior(QAbstractItemView::SelectRows);
    tree.setColumnCount(2);
    auto *first = new QTreeWidgetItem(&tree, {QStringLiteral("первая"), QStringLiteral("1")});
    auto *second = new QTreeWidgetItem(&tree, {QStringLiteral("вторая"), QStringLiteral("2")});
    auto *group = new QTreeWidgetItem(&tree, {QStringLiteral("группа")});
    auto *child = new QTreeWidgetItem(group, {QStringLiteral("в группе"), QStringLiteral("3")});
    QItemSelectionModel *sel = tree.selectionModel();
    const auto index = [&](QTreeWidgetItem *i, int column = 0) { return tree.indexFromItem(i, column); };
    struct Case {
        const char *name;
        std::function<void()> set;
        QTreeWidgetItem *expected;
    };
    const Case cases[] = {
        {"the focus makes the first row current, unselected",
         [&] {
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
             sel->clearSelection();
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        second->setHidden(false);
        sel->clear();
        c.set();
        EXPECT_EQ(SelectedItem(tree), c.expected);
        const QModelIndex i = SelectedIndex(tree);
        EXPECT_EQ(i.isValid(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(i, index(c.expected));
        }
    }
}
