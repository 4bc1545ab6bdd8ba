/*
 * Implements a two-list participant picker: TPartFrame fills "Все" from a market query, lets the
 * user move entries to "Выбраны" with buttons, shortcuts or drag and drop, and hands them out one
 * at a time through PopFirstSelected. Each entry carries the participant id in Qt::UserRole. Every
 * user move ends in changed(), which refreshes the enabled state and calls OnFilterChanged.
 * TPartList accepts drags only from its Partner and leaves the move itself to the frame's
 * handlers, so drag moves and button moves run the same code.
 */
#include "documents/kwPartFrame.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/focus_keeper.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace documents {

QStringList PartFrameQueryLines()
{
    // The second column is the trimmed name followed by ral_deal in parentheses; participants are
    // those with a partsect row in any sector of market :m_id. The leading spaces only indent the
    // text, which SQL ignores.
    return {QStringLiteral("select part_id, trim(part_name) || ' (' || trim(ral_deal) || ') '"),
            QStringLiteral(" from participants"),
            QStringLiteral(" where part_id in ( select part_id "),
            QString(34, QLatin1Char(' ')) + QStringLiteral("from partsect"),
            QString(32, QLatin1Char(' ')) + QStringLiteral("where sector_id in ( select sector_id "),
            QString(67, QLatin1Char(' ')) + QStringLiteral("from sectors"),
            QString(66, QLatin1Char(' ')) + QStringLiteral("where market_id = :m_id)) ")};
}

TPartList::TPartList(QWidget *parent) : QListWidget(parent)
{
    // Several entries can be selected and dragged at once; the list keeps itself sorted by text,
    // so added entries never need placing.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void TPartList::dragEnterEvent(QDragEnterEvent *e)
{
    // Drags from the list itself or from outside are refused, so entries only cross between the
    // two lists.
    if (e->source() == Partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TPartList::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->source() == Partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TPartList::dropEvent(QDropEvent *e)
{
    // The default QListWidget drop is refused, so the only move is OnDropped, which moves the
    // partner's current selection, the entries being dragged.
    e->ignore(); // the frame moves the entries itself
    if (e->source() == Partner && OnDropped)
        OnDropped();
}

TPartFrame::TPartFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PartFrame"));
    setMinimumSize(455, 200);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new QGroupBox(QStringLiteral("Участники"), this);
    box->setObjectName(QStringLiteral("ElGroupBox1"));
    outer->addWidget(box);
    auto *grid = new QGridLayout(box);
    SrcLabel = new QLabel(QStringLiteral("Все : "), box);
    DstLabel = new QLabel(QStringLiteral("Выбраны :"), box);
    LeftLB = new TPartList(box);
    LeftLB->setObjectName(QStringLiteral("LeftLB"));
    RightLB = new TPartList(box);
    RightLB->setObjectName(QStringLiteral("RightLB"));
    // A drop on the right list moves the left list's selection right, and the other way round.
    LeftLB->Partner = RightLB;
    RightLB->Partner = LeftLB;
    RightLB->OnDropped = [this] { MoveToRightExecute(); };
    LeftLB->OnDropped = [this] { MoveToLeftExecute(); };
    auto *buttons = new QVBoxLayout;
    // Each action is added to the frame so its shortcut fires while the frame's window is active,
    // and its button only triggers the action, so a click and a shortcut run the same slot.
    const auto make = [&](QAction *&action, QPushButton *&button, const char *name, const QString &text,
                          const QKeySequence &key, void (TPartFrame::*slot)()) {
        action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        addAction(action);
        connect(action, &QAction::triggered, this, slot);
        button = new QPushButton(text, box);
        button->setObjectName(QStringLiteral("Btn") + QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        buttons->addWidget(button);
    };
    // Only single moves get shortcuts: Ctrl+Right and Ctrl+Left; the "all" moves have none.
    make(MoveToRight, BtnRight, "MoveToRight", QStringLiteral(">"), QKeySequence(Qt::CTRL | Qt::Key_Right),
         &TPartFrame::MoveToRightExecute);
    make(MoveToRightAll, BtnRightAll, "MoveToRightAll", QStringLiteral(">>"), {}, &TPartFrame::MoveToRightAllExecute);
    make(MoveToLeft, BtnLeft, "MoveToLeft", QStringLiteral("<"), QKeySequence(Qt::CTRL | Qt::Key_Left),
         &TPartFrame::MoveToLeftExecute);
    make(MoveToLeftAll, BtnLeftAll, "MoveToLeftAll", QStringLiteral("<<"), {}, &TPartFrame::MoveToLeftAllExecute);
    buttons->addStretch();
    grid->addWidget(SrcLabel, 0, 0);
    grid->addWidget(DstLabel, 0, 2);
    grid->addWidget(LeftLB, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(RightLB, 1, 2);
    // Tab as the frame shows it: "Все", the buttons top to bottom, "Выбраны"
    QWidget *const order[] = {LeftLB, BtnRight, BtnRightAll, BtnLeft, BtnLeftAll, RightLB};
    // Chains consecutive pairs: LeftLB to BtnRight, BtnRight to BtnRightAll, and so on up to
    // RightLB.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QListWidget *l : {static_cast<QListWidget *>(LeftLB), static_cast<QListWidget *>(RightLB)})
        connect(l, &QListWidget::itemSelectionChanged, this, &TPartFrame::UpdateActions);
    // Sets the buttons for the empty lists before anything is filled, so every move starts
    // disabled.
    UpdateActions();
}

void TPartFrame::AddParticipant(int id, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, id);
    LeftLB->addItem(item);
}

void TPartFrame::FillParticipants(int marketId)
{
    // Repaints are held while both lists are rebuilt; Resume turns them back on and refreshes the
    // actions on every way out, also when the query throws.
    LeftLB->setUpdatesEnabled(false);
    RightLB->setUpdatesEnabled(false);
    struct Resume {
        TPartFrame *f;
        ~Resume()
        {
            f->LeftLB->setUpdatesEnabled(true);
            f->RightLB->setUpdatesEnabled(true);
            f->UpdateActions();
        }
    } resume{this};
    // The chosen list is emptied too, so a refill drops any earlier choice.
    LeftLB->clear();
    RightLB->clear();
    xlink::TZAQQuery q;
    // The connection is set only when one is given.
    if (Connection)
        q.SetDODConnection(Connection);
    q.SetSQL(PartFrameQueryLines());
    q.ParamByName(QStringLiteral("m_id")).SetAsInteger(marketId);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        AddParticipant(q.Field(0)->AsInteger(), q.Field(1)->AsString());
    q.Close();
}

void TPartFrame::moveSelected(QListWidget *from, QListWidget *to)
{
    // The index moves on only past unselected entries: taking entry i shifts the next one into i.
    // With A (selected), B, C (selected): A is taken at 0, B is skipped at 0, C is taken at 1.
    for (int i = 0; i < from->count();) {
        QListWidgetItem *it = from->item(i);
        if (!it->isSelected()) {
            ++i;
            continue;
        }
        // Only the text and the id travel; the copy is added unselected and the original is
        // deleted.
        auto *copy = new QListWidgetItem(it->text());
        copy->setData(Qt::UserRole, it->data(Qt::UserRole));
        to->addItem(copy);
        delete from->takeItem(i);
    }
}

void TPartFrame::moveAll(QListWidget *from, QListWidget *to)
{
    // Unlike moveSelected, the item objects themselves move, with their selection cleared first.
    while (from->count() > 0) {
        QListWidgetItem *it = from->takeItem(0);
        it->setSelected(false);
        to->addItem(it);
    }
}

void TPartFrame::changed()
{
    // Enabled states are refreshed before the owner hears of the change.
    UpdateActions();
    if (OnFilterChanged)
        OnFilterChanged();
}

void TPartFrame::MoveToRightExecute()
{
    moveSelected(LeftLB, RightLB);
    changed();
}

void TPartFrame::MoveToRightAllExecute()
{
    moveAll(LeftLB, RightLB);
    changed();
}

void TPartFrame::MoveToLeftExecute()
{
    moveSelected(RightLB, LeftLB);
    changed();
}

void TPartFrame::MoveToLeftAllExecute()
{
    moveAll(RightLB, LeftLB);
    changed();
}

void TPartFrame::UpdateActions()
{
    // Single moves need a selection on their side; "all" moves need a non-empty source list.
    const bool anyLeft = !LeftLB->selectedItems().isEmpty(), anyRight = !RightLB->selectedItems().isEmpty();
    const std::pair<QAction *, bool> states[] = {{MoveToRight, anyLeft},
                                                 {MoveToLeft, anyRight},
                                                 {MoveToRightAll, LeftLB->count() > 0},
                                                 {MoveToLeftAll, RightLB->count() > 0}};
    for (const auto &[action, on] : states)
        action->setEnabled(on);
    // a button that its own move disables hands the keyboard to the list the
    // entries went to, never on to the next button
    platform::setEnabledKeepingFocus(BtnRight, anyLeft, RightLB);
    platform::setEnabledKeepingFocus(BtnRightAll, LeftLB->count() > 0, RightLB);
    platform::setEnabledKeepingFocus(BtnLeft, anyRight, LeftLB);
    platform::setEnabledKeepingFocus(BtnLeftAll, RightLB->count() > 0, LeftLB);
}

int TPartFrame::PopFirstSelected()
{
    // Returns 0 when nothing is chosen.
    if (RightLB->count() == 0)
        return 0;
    // Takes the first entry by sorted text, returns it to "Все" unselected, and gives back its id;
    // OnFilterChanged is not called here.
    QListWidgetItem *first = RightLB->takeItem(0);
    const int id = first->data(Qt::UserRole).toInt();
    first->setSelected(false);
    LeftLB->addItem(first);
    UpdateActions();
    return id;
}

} // namespace documents
