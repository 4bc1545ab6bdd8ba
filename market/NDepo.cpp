/*
 * Edits the session's per-sector defaults and writes them to user settings. The dialog shows two
 * group rows, defaults (Data 1) and trading pairs (Data 2), and each child row's Data holds an
 * index into WsSession.PrivTable, with -1 meaning no sector yet. A left click in the arrow strip
 * of a child cell opens a combo box filled by SectorChoices, DepositorChoices or AccountChoices,
 * and picking an item writes into the row. Insert and Delete add and remove child rows. OK
 * collects the rows with EditedRows, and StoreDefaults rebuilds PrivTable's defaults and pairs and
 * rewrites every sector key in the settings.
 */
#include "market/NDepo.h"

#include "platform/dialog_buttons.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/column_widths.h"
#include "workstation/shell/selected_row.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace market {

using namespace workstation;

namespace {

// This is the settings section that holds every key StoreDefaults reads and writes.
const QString kSectors = QStringLiteral("Sectors");

// These are the grid's column indexes, used both for cell text and for choosing which list an edit
// offers.
enum Column { colSector = 0,
              colDepo = 1,
              colAccount = 2 };

// Every cell: its text on one line, vertically centred, and a small down
// arrow in the right 10 pixels.
class ArrowDelegate : public GridDelegate {
public:
    using GridDelegate::GridDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        GridDelegate::paint(p, option, index);
        const auto *model = static_cast<const TreeGridModel *>(index.model());
        const GridRow *row = model->RowOf(index);
        // Rows that are not mapped to a GridRow, and the two group rows, get no arrow, which
        // matches the cells ElTreeClick lets you edit.
        if (!row || row->Group)
            return;
        const QRect r = option.rect;
        // The arrow is centred in the ArrowWidth strip at the cell's right edge: a filled triangle
        // 6 pixels wide and 4 high.
        const int cx = r.right() - TfrmDepo::ArrowWidth / 2;
        const int cy = r.center().y();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setBrush(option.palette.color(QPalette::Text));
        p->setPen(Qt::NoPen);
        p->drawPolygon(QPolygon({QPoint(cx - 3, cy - 2), QPoint(cx + 3, cy - 2), QPoint(cx, cy + 2)}));
        p->restore();
    }
};

// A row below one of the two group rows (top-level rows hang below the model's root).
bool isChild(const GridRow *r) { return r && r->Parent && r->Parent->Parent; }

// For example, sectorKey("S", 5) gives "S5" and slotKey("SP", 5, 0) gives "SP5_0".
QString sectorKey(const char *prefix, std::int32_t sector) { return QString::fromLatin1(prefix) + QString::number(sector); }
QString slotKey(const char *prefix, std::int32_t sector, int n)
{
    return QString::fromLatin1(prefix) + QString::number(sector) + QLatin1Char('_') + QString::number(n);
}

} // namespace

// Three sector ids are left out of every sector list the dialog offers.
bool SectorOffered(std::int32_t sectorId) { return sectorId != 16 && sectorId != 18 && sectorId != 26; }

// For the defaults group (group 1), a sector already used by another defaults row is skipped
// unless it is the edited row's own. So with otherDefaults {3} and ownPrivIndex 5, index 3 is
// dropped and 5 stays. Pair rows list every offered sector. The result is sorted by text, and each
// entry carries its PrivTable index.
std::vector<DepoChoice> SectorChoices(int group, int ownPrivIndex, const std::vector<int> &otherDefaults)
{
    std::vector<DepoChoice> r;
    for (int i = 0; i < int(WsSession.PrivTable.size()); ++i) {
        if (!SectorOffered(WsSession.PrivTable[size_t(i)].SectorId))
            continue;
        if (group == 1 && i != ownPrivIndex &&
            std::find(otherDefaults.begin(), otherDefaults.end(), i) != otherDefaults.end())
            continue;
        r.push_back({WsSession.PrivTable[size_t(i)].SectorName.trimmed(), i});
    }
    std::sort(r.begin(), r.end(), [](const DepoChoice &a, const DepoChoice &b) { return a.Text < b.Text; });
    return r;
}

QStringList DepositorChoices(int privIndex)
{
    QStringList r;
    // An index out of range, such as -1 on a row with no sector, yields an empty list, and
    // StartEdit then opens no editor.
    if (privIndex < 0 || privIndex >= int(WsSession.PrivTable.size()))
        return r;
    const std::int32_t sector = WsSession.PrivTable[size_t(privIndex)].SectorId;
    TDeponentRec d;
    // Depositors are read by position until a record with Id 0 and an empty Code marks the end.
    // Only status "A" or "j" is listed.
    for (int i = 0;; ++i) {
        GetDeponent(sector, i, d);
        if (d.Id == 0 && d.Code.isEmpty())
            break;
        if (d.Status == QLatin1String("A") || d.Status == QLatin1String("j"))
            r << d.Code.trimmed();
    }
    r.sort();
    return r;
}

QStringList AccountChoices(int privIndex)
{
    QStringList r;
    if (privIndex < 0 || privIndex >= int(WsSession.PrivTable.size()))
        return r;
    // Accounts belong to the sector's market rather than to the sector itself, and are read by
    // position until the same kind of empty record.
    const std::int32_t market = MarketOfSector(WsSession.PrivTable[size_t(privIndex)].SectorId);
    TMoneyAccountRec a;
    for (int i = 0;; ++i) {
        GetMoneyAccount(market, i, a);
        if (a.Id == 0 && a.Number.isEmpty())
            break;
        if (a.Status == QLatin1String("J"))
            r << a.Number.trimmed();
    }
    r.sort();
    return r;
}

void StoreDefaults(const std::vector<DepoRow> &rows, UserSettings &store)
{
    // Every sector's defaults and pairs are reset first, so a sector with no row in the dialog
    // ends up with none.
    for (TPrivRec &p : WsSession.PrivTable) {
        p.DefaultDepo.clear();
        p.DefaultTrade.clear();
        for (TTradePair &pair : p.Pairs)
            pair = TTradePair();
    }
    // Keys are recorded in lower case, so the final clearing pass matches them regardless of case.
    QSet<QString> written;
    const auto write = [&](const QString &key, const QString &value) {
        store.WriteString(kSectors, key, value);
        written.insert(key.toLower());
    };
    for (const DepoRow &r : rows) {
        // a row whose sector was never chosen has nowhere to go
        if (r.Group != 1 || r.PrivIndex < 0 || r.PrivIndex >= int(WsSession.PrivTable.size()))
            continue;
        TPrivRec &p = WsSession.PrivTable[size_t(r.PrivIndex)];
        // Values are cut to 20 and 25 characters. If two rows share a sector, the later one
        // overwrites both PrivTable and the keys.
        p.DefaultDepo = r.Depo.left(20);
        p.DefaultTrade = r.Account.left(25);
        write(sectorKey("S", p.SectorId), p.DefaultDepo);
        write(sectorKey("A", p.SectorId), p.DefaultTrade);
    }
    // A pair row is kept only with a sector, a depositor and an account. A row missing any of
    // these is dropped.
    for (const DepoRow &r : rows) {
        if (r.Group != 2 || r.PrivIndex < 0 || r.PrivIndex >= int(WsSession.PrivTable.size()) || r.Depo.isEmpty() ||
            r.Account.isEmpty())
            continue;
        TPrivRec &p = WsSession.PrivTable[size_t(r.PrivIndex)];
        // After the reset, slots fill in row order: the first pair row of a sector takes slot 0,
        // the next takes slot 1, and so on.
        for (int n = 0; n < TradePairCount; ++n) {
            TTradePair &pair = p.Pairs[size_t(n)];
            if (!pair.Depo.isEmpty() && !pair.Trade.isEmpty())
                continue;
            pair.Depo = r.Depo.left(20);
            pair.Trade = r.Account.left(25);
            write(slotKey("SP", p.SectorId, n), pair.Depo);
            write(slotKey("AP", p.SectorId, n), pair.Trade);
            break; // a sector keeps at most 21 pairs: a further row finds no slot
        }
    }
    // every key left unused is written empty
    const auto clear = [&](const QString &key) {
        if (!written.contains(key.toLower()))
            store.WriteString(kSectors, key, QString());
    };
    // For example, a sector 7 with one stored pair keeps SP7_0 and AP7_0, while SP7_1, AP7_1 and
    // the later slots are all written empty, so stale values from earlier saves disappear.
    for (const TPrivRec &p : WsSession.PrivTable) {
        clear(sectorKey("S", p.SectorId));
        clear(sectorKey("A", p.SectorId));
        for (int n = 0; n < TradePairCount; ++n) {
            clear(slotKey("SP", p.SectorId, n));
            clear(slotKey("AP", p.SectorId, n));
        }
    }
}

// ---- the dialog ---------------------------------------------------------------------

TfrmDepo::TfrmDepo(UserSettings &store, QWidget *parent) : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("frmDepo"));
    setWindowTitle(QStringLiteral("Значения по умолчанию"));
    ElTree = new TreeGrid(this);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    Rows = new TreeGridModel(this);
    ElTree->SetGridModel(Rows);
    Rows->SetColumns({{QStringLiteral("Сектор"), 230, Qt::AlignLeft, SortKind::Text, {}},
                      {QStringLiteral("Депонент"), 120, Qt::AlignLeft, SortKind::Text, {}},
                      {QStringLiteral("Счет"), 200, Qt::AlignLeft, SortKind::Text, {}}});
    // the group titles and the sector names below them, clear of the arrow
    std::vector<TypicalText> typical = SectorNames(colSector);
    typical.insert(typical.end(), {{colSector, QStringLiteral("Значения по умолчанию")},
                                   {colSector, QStringLiteral("Торговая пара")}});
    FitTypicalWidths(*ElTree, typical, 2, ArrowWidth);
    for (int i = 0; i < Rows->columnCount(); ++i)
        ElTree->header()->resizeSection(i, Rows->Column(i).Width);
    ElTree->setItemDelegate(new ArrowDelegate(ElTree));
    ElTree->SetShowRootButtons(true);
    ElTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The viewport receives the mouse releases and the tree receives the key presses, and
    // eventFilter tells them apart.
    ElTree->viewport()->installEventFilter(this);
    ElTree->installEventFilter(this);

    PMenu = new QMenu(this);
    PMenu->setObjectName(QStringLiteral("PMenu"));
    ActAdd = PMenu->addAction(QStringLiteral("Добавить "));
    ActAdd->setObjectName(QStringLiteral("ActAdd"));
    // The menu only shows the shortcuts. The keys themselves reach AddRow and DeleteRow through
    // eventFilter.
    ActAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    ActDel = PMenu->addAction(QStringLiteral("Удалить"));
    ActDel->setObjectName(QStringLiteral("ActDel"));
    ActDel->setShortcut(QKeySequence(Qt::Key_Delete));
    PMenu->addSeparator();
    ElTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ElTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PMenu->popup(ElTree->viewport()->mapToGlobal(p)); });
    connect(ActAdd, &QAction::triggered, this, &TfrmDepo::AddRow);
    connect(ActDel, &QAction::triggered, this, &TfrmDepo::DeleteRow);

    OKBtn = new QPushButton(QStringLiteral("ОК"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &TfrmDepo::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the grid or its list stores nothing: only "ОК" does
    platform::NoDefaultButtons(this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addWidget(ElTree);
    main->addLayout(buttons);
    resize(580, 360);
    // all the columns in view
    const QMargins margins = main->contentsMargins();
    WidenToColumns(*this, *ElTree, margins.left() + margins.right());
    // The rows are filled only after the columns exist, because fill writes cell text by column.
    fill();
}

TfrmDepo::~TfrmDepo() = default;

// These depend on fill adding the defaults group before the pairs group and on the two staying in
// that order as top-level rows.
GridRow *TfrmDepo::DefaultsGroup() const { return Rows->Top(0); }
GridRow *TfrmDepo::PairsGroup() const { return Rows->Top(1); }

void TfrmDepo::fill()
{
    {
        // The scope ends the batched update before sorting and expanding.
        const TreeGridUpdate update(*Rows);
        GridRow *defaults = Rows->AddRow(nullptr, QStringLiteral("Значения по умолчанию"));
        defaults->Group = true;
        // The group's Data is the group number: StoreDefaults reads it as DepoRow.Group, and
        // SectorChoices uses it to apply the one-default-per-sector rule.
        defaults->Data = 1;
        GridRow *pairs = Rows->AddRow(nullptr, QStringLiteral("Торговая пара"));
        pairs->Group = true;
        pairs->Data = 2;
        for (int i = 0; i < int(WsSession.PrivTable.size()); ++i) {
            const TPrivRec &p = WsSession.PrivTable[size_t(i)];
            // A defaults row is shown if either field is set, but a pair only if both are, which
            // mirrors what StoreDefaults keeps.
            if (!p.DefaultDepo.isEmpty() || !p.DefaultTrade.isEmpty()) {
                GridRow *r = Rows->AddRow(defaults, p.SectorName.trimmed());
                r->Data = i;
                Rows->SetText(r, colDepo, p.DefaultDepo);
                Rows->SetText(r, colAccount, p.DefaultTrade);
            }
            for (const TTradePair &pair : p.Pairs)
                if (!pair.Depo.isEmpty() && !pair.Trade.isEmpty()) {
                    GridRow *r = Rows->AddRow(pairs, p.SectorName.trimmed());
                    r->Data = i;
                    Rows->SetText(r, colDepo, pair.Depo);
                    Rows->SetText(r, colAccount, pair.Trade);
                }
        }
    }
    Rows->SortBy(0, SortMode::Ascending);
    ElTree->expandAll();
}

std::vector<DepoRow> TfrmDepo::EditedRows() const
{
    std::vector<DepoRow> r;
    // Defaults children come first, then pairs, each as {group, PrivTable index, depositor,
    // account}.
    for (GridRow *group : {DefaultsGroup(), PairsGroup()})
        for (const auto &child : group->Children)
            r.push_back({group->Data, child->Data, Rows->Text(child.get(), colDepo), Rows->Text(child.get(), colAccount)});
    return r;
}

bool TfrmDepo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElTree->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(event);
        // The release is not consumed, so the tree still handles selection normally.
        if (m->button() == Qt::LeftButton)
            ElTreeClick(m->position().toPoint());
    } else if (watched == ElTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Insert) {
            AddRow();
            // Returning true keeps the tree from also acting on Insert and Delete.
            return true;
        }
        if (key == Qt::Key_Delete) {
            DeleteRow();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDepo::ElTreeClick(const QPoint &pos)
{
    // m_clicking blocks a nested click from starting a second edit while one is being set up.
    if (m_clicking)
        return;
    m_clicking = true;
    const QModelIndex at = ElTree->indexAt(pos);
    GridRow *row = Rows->RowOf(at);
    if (isChild(row)) {
        const QRect cell = ElTree->visualRect(at);
        // Only a click within ArrowWidth of the cell's right edge opens the editor. A click
        // elsewhere just selects the row.
        if (pos.x() >= cell.right() - ArrowWidth)
            StartEdit(row, at.column());
    }
    m_clicking = false;
}

bool TfrmDepo::StartEdit(GridRow *row, int column)
{
    // Any open combo box is closed first, so at most one editor exists at a time.
    closeEditor();
    if (!isChild(row) || column < colSector || column > colAccount)
        return false;
    // Data -1 is the mark of a newly added row that has no sector yet.
    if (column != colSector && row->Data < 0)
        return false; // a depositor or account needs the row's sector first
    m_choices.clear();
    if (column == colSector) {
        // Only the defaults group's rows are collected, since SectorChoices looks at them only for
        // group 1.
        std::vector<int> others;
        for (const auto &child : DefaultsGroup()->Children)
            if (child.get() != row)
                others.push_back(child->Data);
        m_choices = SectorChoices(row->Parent->Data, row->Data, others);
    } else {
        // Depositor and account entries carry PrivIndex -1, which StoreEdit never reads because it
        // uses PrivIndex only when a sector is picked.
        for (const QString &t : column == colDepo ? DepositorChoices(row->Data) : AccountChoices(row->Data))
            m_choices.push_back({t, -1});
    }
    // With nothing to choose, no editor opens and false is returned, and AddRow then removes its
    // new row.
    if (m_choices.empty())
        return false;
    m_editRow = row;
    m_editColumn = column;
    Editor = new QComboBox(ElTree->viewport());
    Editor->setObjectName(QStringLiteral("InplaceCombo"));
    Editor->setEditable(false);
    // The current cell text is preselected when it is in the list. Otherwise the first entry is.
    int current = 0;
    const QString text = Rows->Text(row, column);
    for (int i = 0; i < int(m_choices.size()); ++i) {
        Editor->addItem(m_choices[size_t(i)].Text);
        if (m_choices[size_t(i)].Text == text)
            current = i;
    }
    Editor->setCurrentIndex(current);
    Editor->setGeometry(ElTree->visualRect(Rows->IndexOf(row, column)));
    Editor->show();
    Editor->setFocus();
    // activated fires on every user pick, even of the item already shown, and each pick both
    // stores the choice and closes the editor.
    connect(Editor, &QComboBox::activated, this, [this](int index) {
        StoreEdit(index);
        closeEditor();
    });
    return true;
}

void TfrmDepo::StoreEdit(int index)
{
    if (!m_editRow || index < 0 || index >= int(m_choices.size()))
        return;
    const DepoChoice &c = m_choices[size_t(index)];
    if (m_editColumn == colSector) {
        Rows->SetText(m_editRow, colSector, c.Text);
        m_editRow->Data = c.PrivIndex;
        // Depositor and account lists depend on the sector, so picking a sector blanks both
        // columns.
        Rows->SetText(m_editRow, colDepo, QString());
        Rows->SetText(m_editRow, colAccount, QString());
    } else {
        Rows->SetText(m_editRow, m_editColumn, c.Text);
    }
}

void TfrmDepo::closeEditor()
{
    // deleteLater is needed because closeEditor runs inside the combo box's own activated handler,
    // and deleting it at once would destroy the sender while its signal is still being delivered.
    if (Editor)
        Editor->deleteLater();
    Editor = nullptr;
    m_editRow = nullptr;
    m_editColumn = -1;
}

void TfrmDepo::AddRow()
{
    GridRow *selected = Rows->RowOf(SelectedIndex(*ElTree));
    if (!selected)
        return;
    // With a group selected, the new row goes into that group. With a child selected, it goes into
    // the child's group.
    GridRow *group = isChild(selected) ? selected->Parent : selected;
    closeEditor();
    GridRow *row = Rows->AddRow(group, QString());
    row->Data = -1;
    ElTree->expand(Rows->IndexOf(group));
    ElTree->setCurrentIndex(Rows->IndexOf(row));
    // If no sector can be offered, the empty row is removed again and the selection returns to its
    // group.
    if (!StartEdit(row, colSector)) {
        Rows->RemoveRow(row);
        ElTree->setCurrentIndex(Rows->IndexOf(group));
    }
}

void TfrmDepo::DeleteRow()
{
    GridRow *row = Rows->RowOf(SelectedIndex(*ElTree));
    // Only child rows can be deleted. The two group rows always stay.
    if (!isChild(row))
        return;
    closeEditor();
    Rows->RemoveRow(row);
}

void TfrmDepo::OKBtnClick()
{
    // An open combo box is discarded without storing, and only choices already picked are saved
    // before the dialog is accepted.
    closeEditor();
    StoreDefaults(EditedRows(), m_store);
    accept();
}

} // namespace market
