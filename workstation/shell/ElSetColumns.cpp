/*
 * A dialog for choosing which columns a table window shows and in what order, with each column as
 * a checkable list entry that carries its section number. The caller fills it with AddColumn, runs
 * it, and after OK reads each row back with EntrySection and EntryShown; the row order is the new
 * column order. Entries move with the arrow buttons or by dragging one entry onto another.
 * TColumnsList passes its mouse press, drag-over and drop events to the dialog through three
 * callbacks: the press records DragIndex, the drag-over selects the entry under the cursor, and
 * the drop calls moveEntry.
 */
#include "workstation/shell/ElSetColumns.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace workstation {

TColumnsList::TColumnsList(QWidget *parent) : QListWidget(parent)
{
    // InternalMove limits drags to this list, but dropEvent does the actual move itself.
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TColumnsList::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first so that the pressed entry is already current when OnMouseDown
    // reads currentRow into DragIndex.
    QListWidget::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown();
}

void TColumnsList::dragMoveEvent(QDragMoveEvent *event)
{
    // Only drags that start in this list are accepted, and only where the dialog's callback
    // agrees; with no callback set every drag is ignored.
    if (event->source() == this && OnDragOver && OnDragOver(event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TColumnsList::dropEvent(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The drop position is checked again because it can differ from the last drag-move position,
    // for example in the empty space below the last entry.
    if (event->source() != this || !OnDragOver || !OnDragOver(pos)) {
        event->ignore();
        return;
    }
    if (OnDragDrop)
        OnDragDrop(pos);
    // the entry was moved here: the view must not remove the dragged one
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

TfrmSetColumns::TfrmSetColumns(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSetColumns"));
    setWindowTitle(QStringLiteral("Настройка колонок"));
    setFixedSize(250, 274);

    ColumnsList = new TColumnsList(this);
    ColumnsList->setObjectName(QStringLiteral("ColumnsList"));
    BBUp = new QToolButton(this);
    BBUp->setObjectName(QStringLiteral("BBUp"));
    BBUp->setArrowType(Qt::UpArrow);
    BBDown = new QToolButton(this);
    BBDown->setObjectName(QStringLiteral("BBDown"));
    BBDown->setArrowType(Qt::DownArrow);
    BBOk = new QPushButton(QStringLiteral("OK"), this);
    BBOk->setObjectName(QStringLiteral("BBOk"));
    BBOk->setDefault(true);
    BBCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BBCancel->setObjectName(QStringLiteral("BBCancel"));

    auto *arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(BBUp);
    arrows->addWidget(BBDown);
    arrows->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(ColumnsList, 1);
    top->addLayout(arrows);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BBOk);
    bottom->addWidget(BBCancel);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);

    connect(BBUp, &QToolButton::clicked, this, &TfrmSetColumns::BBUpClick);
    connect(BBDown, &QToolButton::clicked, this, &TfrmSetColumns::BBDownClick);
    connect(BBOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list is a child of the dialog, so these callbacks that capture this never outlive it.
    ColumnsList->OnMouseDown = [this] { ColumnsListMouseDown(); };
    ColumnsList->OnDragOver = [this](const QPoint &p) { return ColumnsListDragOver(p); };
    ColumnsList->OnDragDrop = [this](const QPoint &p) { ColumnsListDragDrop(p); };
}

void TfrmSetColumns::AddColumn(const QString &caption, bool shown, int section, bool fixed)
{
    auto *item = new QListWidgetItem(caption, ColumnsList);
    // Every entry can be dragged, but only entries that are not fixed get a check box the user can
    // toggle.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (!fixed)
        f |= Qt::ItemIsUserCheckable;
    item->setFlags(f);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    // The section is kept in UserRole so EntrySection can map a row back to its column after the
    // entries are reordered.
    item->setData(Qt::UserRole, section);
}

int TfrmSetColumns::EntrySection(int row) const { return ColumnsList->item(row)->data(Qt::UserRole).toInt(); }

bool TfrmSetColumns::EntryShown(int row) const { return ColumnsList->item(row)->checkState() == Qt::Checked; }

void TfrmSetColumns::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSetColumns::FormShow()
{
    // The first entry is selected so the arrow buttons work at once; in an empty list currentRow
    // stays -1 and both buttons do nothing.
    if (ColumnsList->count() > 0)
        ColumnsList->setCurrentRow(0);
}

void TfrmSetColumns::moveEntry(int from, int to)
{
    // This rejects, among other cases, DragIndex -1 when the press landed on empty space.
    if (from < 0 || to < 0 || from >= ColumnsList->count() || to >= ColumnsList->count() || from == to)
        return;
    // Taking the item out and inserting it at to leaves it at row to: with A B C D E, moving 1 to
    // 3 gives A C D B E.
    QListWidgetItem *item = ColumnsList->takeItem(from);
    ColumnsList->insertItem(to, item);
    // The moved entry stays selected so repeated clicks keep moving the same entry.
    ColumnsList->setCurrentRow(to);
}

void TfrmSetColumns::BBUpClick()
{
    const int i = ColumnsList->currentRow();
    if (i > 0)
        moveEntry(i, i - 1);
}

void TfrmSetColumns::BBDownClick()
{
    const int i = ColumnsList->currentRow();
    if (i >= 0 && i < ColumnsList->count() - 1)
        moveEntry(i, i + 1);
}

void TfrmSetColumns::ColumnsListMouseDown() { DragIndex = ColumnsList->currentRow(); }

bool TfrmSetColumns::ColumnsListDragOver(const QPoint &pos)
{
    QListWidgetItem *over = ColumnsList->itemAt(pos);
    if (!over)
        return false;
    ColumnsList->setCurrentItem(over);
    return true;
}

void TfrmSetColumns::ColumnsListDragDrop(const QPoint &pos)
{
    QListWidgetItem *over = ColumnsList->itemAt(pos);
    if (!over)
        return;
    // DragIndex is used rather than currentRow, because the drag-over has already moved the
    // selection to the target entry.
    moveEntry(DragIndex, ColumnsList->row(over));
}

} // namespace workstation
