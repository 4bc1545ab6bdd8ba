/*
 * Shows the instrument chooser as two QTreeWidgets over one FilterTreeModel and edits the frame's
 * copy of the instrument filter. Setup or SetupByMarkets copies the filter and clears both trees.
 * fill then loads the issue table into the model and builds one item per model row in each tree,
 * indexed by row. Each move, from a button, a shortcut or a drop, first copies the views'
 * selection, expansion and focus into the model. The model then changes bits and hidden states,
 * its change log is replayed onto the items, and OnFilterChanged is emitted.
 */
#include "market/filters/kwFilterFrame.h"

#include "link/sqlrelay/DODQuery.h"
#include "workstation/GlobalData.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include <bitset>

namespace market {

using workstation::TIssueRec;

namespace {

const QString kIssueListSql = QStringLiteral("execute procedure v8_IssueList();");

TFilterFrame::IssuerSource &issuerSource()
{
    // A function-local static holds the issuer-list reader so SetIssuerSource can swap it; it
    // starts as ReadIssueList.
    static TFilterFrame::IssuerSource source = &TFilterFrame::ReadIssueList;
    return source;
}

// Types whose issuer level is their type text.
bool typeTextIsIssuer(std::int32_t type) { return type == 2 || type == 3 || type == 5; }

// Closes the query however the read ends.
struct QueryCloser {
    xlink::TZAQQuery &q;
    // Close runs on every exit of ReadIssueList, including the early return and an exception from
    // the read.
    ~QueryCloser() { q.Close(); }
};

} // namespace

// ---- the trees ------------------------------------------------------------------

TFilterTree::TFilterTree(TFilterFrame *frame, FilterSide side, QWidget *parent)
    : QTreeWidget(parent), m_frame(frame), m_side(side)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops only copy, so Qt never removes the dragged items from the source tree; the model hides
    // them instead.
    setDefaultDropAction(Qt::CopyAction);
    setSortingEnabled(false);
    setUniformRowHeights(true);
}

// Drag enter, drag move and drop all ask the frame, which accepts rows only from this frame's
// other tree.
bool TFilterTree::acceptDrag(QDropEvent *event)
{
    const bool ok = m_side == FilterSide::Left ? m_frame->ElTreeLeftDragOver(event->source())
                                               : m_frame->ElTreeRightDragOver(event->source());
    if (!ok) {
        event->ignore();
        return false;
    }
    // the rows stay where they are in both trees: only their hidden states change
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TFilterTree::dragEnterEvent(QDragEnterEvent *event) { acceptDrag(event); }

void TFilterTree::dragMoveEvent(QDragMoveEvent *event) { acceptDrag(event); }

void TFilterTree::dropEvent(QDropEvent *event)
{
    // The base dropEvent is never called, so QTreeWidget inserts no items of its own.
    if (!acceptDrag(event))
        return;
    if (m_side == FilterSide::Left)
        m_frame->ElTreeLeftDragDrop(event->source());
    else
        m_frame->ElTreeRightDragDrop(event->source());
}

// ---- the frame ------------------------------------------------------------------

TFilterFrame::TFilterFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterFrame"));
    setMinimumSize(455, 230);
    GroupBox = new QGroupBox(QStringLiteral("Инструменты"), this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    ElTreeLeft = new TFilterTree(this, FilterSide::Left, GroupBox);
    ElTreeLeft->setObjectName(QStringLiteral("ElTreeLeft"));
    ElTreeLeft->setHeaderLabels({QStringLiteral("Скрыты : ")});
    ElTreeRight = new TFilterTree(this, FilterSide::Right, GroupBox);
    ElTreeRight->setObjectName(QStringLiteral("ElTreeRight"));
    ElTreeRight->setHeaderLabels({QStringLiteral("Видимы : ")});

    struct ActionDef {
        QAction *&action;
        const char *name;
        const char *caption;
        QKeySequence key;
        void (TFilterFrame::*run)();
    } defs[] = {
        {MoveToRight, "MoveToRight", ">", QKeySequence(Qt::CTRL | Qt::Key_Right), &TFilterFrame::MoveToRightExecute},
        {MoveToRightAll, "MoveToRightAll", ">>", QKeySequence(), &TFilterFrame::MoveToRightAllExecute},
        {MoveToLeft, "MoveToLeft", "<", QKeySequence(Qt::CTRL | Qt::Key_Left), &TFilterFrame::MoveToLeftExecute},
        {MoveToLeftAll, "MoveToLeftAll", "<<", QKeySequence(), &TFilterFrame::MoveToLeftAllExecute},
    };
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    int i = 0;
    for (ActionDef &d : defs) {
        d.action = new QAction(QString::fromLatin1(d.caption), this);
        d.action->setObjectName(QString::fromLatin1(d.name));
        if (!d.key.isEmpty()) {
            d.action->setShortcut(d.key);
            // The shortcut works only while the focus is in the frame or its children.
            d.action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(d.action);
        connect(d.action, &QAction::triggered, this, d.run);
        auto *b = new QPushButton(QString::fromLatin1(d.caption), GroupBox);
        b->setObjectName(QString::fromLatin1(d.name) + QStringLiteral("Btn"));
        b->setFixedWidth(36);
        // The buttons take no focus, so pressing one leaves the keyboard focus and the current
        // item in the tree.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, d.action, &QAction::trigger);
        // m_buttons follows the defs order (right, right all, left, left all), which
        // ActionsUpdate's order array matches.
        m_buttons[i++] = b;
        buttons->addWidget(b);
    }
    buttons->addStretch();

    auto *grid = new QGridLayout(GroupBox);
    grid->addWidget(ElTreeLeft, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(ElTreeRight, 0, 2);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GroupBox);

    for (TFilterTree *t : {ElTreeLeft, ElTreeRight})
        connect(t, &QTreeWidget::itemSelectionChanged, this, &TFilterFrame::ActionsUpdate);
    ActionsUpdate();
}

TFilterFrame::IssuerSource TFilterFrame::SetIssuerSource(IssuerSource source)
{
    IssuerSource old = std::move(issuerSource());
    // A null source restores the default reader. The previous reader is returned so a caller can
    // put it back.
    issuerSource() = source ? std::move(source) : IssuerSource(&TFilterFrame::ReadIssueList);
    return old;
}

TFilterFrame::IssuerList TFilterFrame::ReadIssueList()
{
    IssuerList list;
    xlink::TZAQQuery q;
    q.SetSQL(kIssueListSql);
    QueryCloser closer{q};
    q.Open();
    // The issuer comes from the third field, so a result with fewer fields gives an empty list and
    // every instrument falls back to its type text.
    if (q.FieldCount() < 3)
        return list;
    xlink::TField *id = q.Field(0);
    xlink::TField *issuer = q.Field(2);
    for (; !q.Eof(); q.Next()) {
        const std::int32_t key = id->AsInteger();
        // Later rows with the same id are ignored. Example: rows (7, "X") then (7, "Y") leave 7
        // mapped to "X".
        if (!list.contains(key)) // the first row of an id counts
            list.insert(key, issuer->AsString().trimmed());
    }
    return list;
}

void TFilterFrame::clearTrees()
{
    for (FilterSide s : {FilterSide::Left, FilterSide::Right}) {
        // Items go before the model is cleared, and the row-to-item table is emptied so no stale
        // pointer is reached.
        tree(s)->clear();
        m_items[int(s)].clear();
    }
    m_model.Clear();
}

void TFilterFrame::Setup(const xlink::TIssFilter *filter, int windowCode, const std::set<int> &excludedTypes)
{
    m_code = windowCode;
    if (filter) {
        IssFilter.Assign(*filter);
        // The signal fires as soon as the filter is copied, before the trees are rebuilt.
        emit OnFilterChanged();
    }
    std::bitset<256> excluded;
    // Types outside 0..255 cannot be marked, so instruments of such types are never excluded.
    for (int t : excludedTypes)
        if (t >= 0 && t < 256)
            excluded.set(std::size_t(t));
    clearTrees();
    ActionsUpdate();
    // a failing list leaves both trees empty
    const IssuerList issuers = issuerSource()();
    fill(
        [&](const TIssueRec &r) {
            // An instrument is taken when it is active and its type is not excluded.
            return r.Active && !(r.IssueType >= 0 && r.IssueType < 256 && excluded.test(std::size_t(r.IssueType)));
        },
        &issuers);
}

void TFilterFrame::SetupByMarkets(const xlink::TIssFilter *filter, int windowCode, const std::set<int> &markets)
{
    m_code = windowCode;
    if (filter) {
        IssFilter.Assign(*filter);
        emit OnFilterChanged();
    }
    clearTrees();
    // Instruments are taken by the market of their sector. No issuer list is passed, so the issuer
    // level is always the type text.
    fill([&](const TIssueRec &r) { return r.Active && markets.count(workstation::MarketOfSector(r.SectorId)) > 0; },
         nullptr);
}

void TFilterFrame::fill(const std::function<bool(const TIssueRec &)> &take, const IssuerList *issuers)
{
    const workstation::TIssueBuf *table = workstation::IssueTable();
    // Sector names are cached by id, so SectorName runs once for each sector.
    QHash<std::int32_t, QString> sectorNames;
    if (table) {
        for (int i = 0; i < table->Count(); ++i) {
            const TIssueRec &r = (*table)[i];
            if (!take(r))
                continue;
            // The record is packed: its fields are copied before a reference is taken to them.
            const std::int32_t sectorId = r.SectorId, issueId = r.IssueId;
            auto sector = sectorNames.find(sectorId);
            if (sector == sectorNames.end()) {
                QString name;
                workstation::SectorName(sectorId, name);
                sector = sectorNames.insert(sectorId, name);
            }
            QString issuer;
            // The list supplies the issuer only when a list is given, the type is not 2, 3 or 5,
            // and the list has the id; otherwise the type text is used. Example: type 1 with its
            // id missing from the list falls back to the type text.
            if (issuers && !typeTextIsIssuer(r.IssueType))
                issuer = issuers->value(issueId);
            if (!issuers || typeTextIsIssuer(r.IssueType) || !issuers->contains(issueId))
                issuer = r.TypeText.str();
            // The current bit for m_code decides the starting side; a set bit puts the instrument
            // on the right.
            m_model.AddInstrument(sector.value(), issuer, r.Code.str(), issueId, IssFilter.GetBit(issueId, m_code));
        }
    }
    m_model.FinishFill();
    buildTree(FilterSide::Left);
    buildTree(FilterSide::Right);
    ActionsUpdate();
}

void TFilterFrame::buildTree(FilterSide side)
{
    TFilterTree *t = tree(side);
    std::vector<QTreeWidgetItem *> &items = m_items[int(side)];
    items.assign(std::size_t(m_model.RowCount()), nullptr);
    // The lambda takes itself as a parameter in order to recurse, and it makes children in the
    // model's sorted order.
    const auto make = [&](auto &&self, int row, QTreeWidgetItem *parent) -> QTreeWidgetItem * {
        const FilterTreeModel::Node &n = m_model.Row(row);
        auto *item = parent ? new QTreeWidgetItem(parent, QStringList{n.Text}) : new QTreeWidgetItem(QStringList{n.Text});
        // The stored row is what syncFromView reads back to address the model.
        item->setData(0, Qt::UserRole, row);
        items[std::size_t(row)] = item;
        for (int c : n.Children)
            self(self, c, item);
        return item;
    };
    QList<QTreeWidgetItem *> top;
    top.reserve(qsizetype(m_model.Roots().size()));
    for (int r : m_model.Roots())
        top << make(make, r, nullptr);
    t->setUpdatesEnabled(false);
    t->addTopLevelItems(top);
    // Hidden flags are set only after the items are in the tree, because
    // QTreeWidgetItem::setHidden has no effect on an item outside a view.
    for (int r = 0; r < m_model.RowCount(); ++r)
        if (m_model.IsHidden(side, r))
            items[std::size_t(r)]->setHidden(true);
    t->setUpdatesEnabled(true);
}

QTreeWidgetItem *TFilterFrame::ItemOf(FilterSide side, int row) const
{
    const auto &items = m_items[int(side)];
    // Out-of-range rows, including the -1 of no focus, give null.
    return row >= 0 && std::size_t(row) < items.size() ? items[std::size_t(row)] : nullptr;
}

void TFilterFrame::syncFromView(FilterSide side)
{
    TFilterTree *t = tree(side);
    // The model's selection is rebuilt from the view, leaving out items that the model holds
    // hidden.
    m_model.ClearSelection(side);
    for (QTreeWidgetItem *item : t->selectedItems()) {
        const int row = item->data(0, Qt::UserRole).toInt();
        if (!m_model.IsHidden(side, row))
            m_model.SetSelected(side, row, true);
    }
    // Only rows with children can expand, so leaves are skipped.
    for (int row = 0; row < m_model.RowCount(); ++row)
        if (!m_model.Row(row).Children.empty())
            m_model.SetExpanded(side, row, m_items[int(side)][std::size_t(row)]->isExpanded());
    QTreeWidgetItem *current = t->currentItem();
    m_model.SetFocused(side, current ? current->data(0, Qt::UserRole).toInt() : -1);
}

void TFilterFrame::applyChanges()
{
    for (const FilterTreeModel::Change &c : m_model.TakeChanges()) {
        QTreeWidgetItem *item = ItemOf(c.Side, c.Row);
        const bool hidden = m_model.IsHidden(c.Side, c.Row);
        // Changes are replayed in logged order, and a newly hidden row is also deselected in the
        // view.
        item->setHidden(hidden);
        if (hidden)
            item->setSelected(false);
    }
    for (FilterSide s : {FilterSide::Left, FilterSide::Right}) {
        TFilterTree *t = tree(s);
        for (int row = 0; row < m_model.RowCount(); ++row)
            if (!m_model.Row(row).Children.empty()) {
                QTreeWidgetItem *item = m_items[int(s)][std::size_t(row)];
                // Expansion is pushed back to the view, which carries the states that move copied
                // between trees.
                if (item->isExpanded() != m_model.IsExpanded(s, row))
                    item->setExpanded(m_model.IsExpanded(s, row));
            }
        // The current item follows the model's focus without touching the selection; a null focus
        // leaves it as it is.
        if (QTreeWidgetItem *focus = ItemOf(s, m_model.Focused(s)))
            t->setCurrentItem(focus, 0, QItemSelectionModel::NoUpdate);
    }
}

void TFilterFrame::runMove(FilterSide from, bool all)
{
    // Both sides are synced because a move changes hidden rows, focus and expansion in both trees.
    syncFromView(FilterSide::Left);
    syncFromView(FilterSide::Right);
    bool moved;
    if (from == FilterSide::Left)
        moved = all ? m_model.MoveToRightAll(IssFilter, m_code) : m_model.MoveToRight(IssFilter, m_code);
    else
        moved = all ? m_model.MoveToLeftAll(IssFilter, m_code) : m_model.MoveToLeft(IssFilter, m_code);
    // If no row was selected nothing changed, so there is no refresh and no signal.
    if (!moved)
        return;
    {
        // The blocker keeps clearSelection from running ActionsUpdate midway; it runs once after
        // applyChanges.
        const QSignalBlocker block(tree(from));
        tree(from)->clearSelection();
    }
    applyChanges();
    ActionsUpdate();
    emit OnFilterChanged();
}

void TFilterFrame::MoveToRightExecute() { runMove(FilterSide::Left, false); }
void TFilterFrame::MoveToLeftExecute() { runMove(FilterSide::Right, false); }
void TFilterFrame::MoveToRightAllExecute() { runMove(FilterSide::Left, true); }
void TFilterFrame::MoveToLeftAllExecute() { runMove(FilterSide::Right, true); }

void TFilterFrame::ActionsUpdate()
{
    // Only visible selected items count, so a selection left on hidden items does not enable a
    // move.
    const auto hasSelected = [](QTreeWidget *t) {
        for (QTreeWidgetItem *i : t->selectedItems())
            if (!i->isHidden())
                return true;
        return false;
    };
    MoveToRight->setEnabled(hasSelected(ElTreeLeft));
    MoveToLeft->setEnabled(hasSelected(ElTreeRight));
    // The "all" actions need some visible row rather than a selection.
    MoveToRightAll->setEnabled(m_model.HasRows(FilterSide::Left));
    MoveToLeftAll->setEnabled(m_model.HasRows(FilterSide::Right));
    QAction *order[4] = {MoveToRight, MoveToRightAll, MoveToLeft, MoveToLeftAll};
    for (int i = 0; i < 4; ++i)
        m_buttons[i]->setEnabled(order[i]->isEnabled());
}

FilterSide TFilterFrame::sideOf(QObject *source, bool &ours) const
{
    // Any source other than the two trees is reported as not ours, and then the returned side
    // carries no meaning.
    ours = source == ElTreeLeft || source == ElTreeRight;
    return source == ElTreeLeft ? FilterSide::Left : FilterSide::Right;
}

bool TFilterFrame::ElTreeLeftDragOver(QObject *source) const
{
    bool ours = false;
    const FilterSide from = sideOf(source, ours);
    // Passing this frame's own model as the source leaves AcceptsDrop to check only that the sides
    // differ.
    return ours && m_model.AcceptsDrop(FilterSide::Left, &m_model, from);
}

bool TFilterFrame::ElTreeRightDragOver(QObject *source) const
{
    bool ours = false;
    const FilterSide from = sideOf(source, ours);
    return ours && m_model.AcceptsDrop(FilterSide::Right, &m_model, from);
}

void TFilterFrame::ElTreeLeftDragDrop(QObject *source)
{
    // A drop on the left tree moves the right tree's selection to the left.
    if (ElTreeLeftDragOver(source))
        MoveToLeftExecute();
}

void TFilterFrame::ElTreeRightDragDrop(QObject *source)
{
    if (ElTreeRightDragOver(source))
        MoveToRightExecute();
}

} // namespace market
