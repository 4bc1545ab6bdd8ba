/*
 * Builds a Tab chain by walking a window's layout tree depth-first: each widget that takes focus
 * joins the list, followed by what its own layout or its scroll area's content holds. Form rows
 * are read as label, field and spanning item, grid items by row then column, reversed box layouts
 * backwards, and other layouts in item order. Neighbouring list entries are then linked.
 */
#include "reports/tab_order.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace reports {

namespace {

void collectLayout(QLayout *layout, QList<QWidget *> &out);

void collectWidget(QWidget *w, QList<QWidget *> &out)
{
    if (!w)
        return;
    // A NoFocus widget is left out of the list, but its children are still walked.
    if (w->focusPolicy() != Qt::NoFocus)
        out << w;
    // a container's own controls follow it (a checkable group box's tick
    // comes before what it holds)
    if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
        collectWidget(scroll->widget(), out);
        return;
    }
    if (w->layout())
        collectLayout(w->layout(), out);
}

void collectItem(QLayoutItem *item, QList<QWidget *> &out)
{
    if (!item)
        return;
    if (QWidget *w = item->widget())
        collectWidget(w, out);
    else if (QLayout *l = item->layout())
        collectLayout(l, out);
}

void collectLayout(QLayout *layout, QList<QWidget *> &out)
{
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        for (int r = 0; r < form->rowCount(); ++r)
            for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                collectItem(form->itemAt(r, role), out);
        return;
    }
    std::vector<int> order(layout->count());
    for (int i = 0; i < layout->count(); ++i)
        order[i] = i;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const auto cell = [grid](int i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            return std::pair{row, column};
        };
        // Cells (1,0), (0,2), (0,1) come out as (0,1), (0,2), (1,0); the stable sort keeps item
        // order within one cell.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cell(a) < cell(b); });
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
            std::reverse(order.begin(), order.end());
    }
    for (int i : order)
        collectItem(layout->itemAt(i), out);
}

} // namespace

void TabOrderFollowsLayout(QWidget *window)
{
    if (!window || !window->layout())
        return;
    QList<QWidget *> chain;
    collectLayout(window->layout(), chain);
    // n controls take n-1 links; with none or one control, nothing is set.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace reports
