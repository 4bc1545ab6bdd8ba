/*
 * Shows the participant's own deals in a flat grid, in arrival order, in three variants chosen by
 * TOwnDealKind: own deals, REPO preliminary contracts and rejected REPO orders. The last two are
 * subclasses that only pass their key and kind. RefreshData reads deals from the shared tables
 * incrementally, with m_read counting how many it has consumed. It rebuilds from the first deal
 * when the rebuild flag is 1 or the table shrank. The flag lives per kind in the shared Filters
 * when those exist, else in the window. FormClose stops wanting the own-deals stream only when no
 * export and no other window of the three needs it.
 */
#include "market/deals/NOwn_deal.h"

#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include <optional>

namespace market {

using namespace workstation;

// FormClose skips the key equal to this window's objectName() and asks WindowOpen about the other
// two.
const QString TfrmOwn_dl::OwnKey = QStringLiteral("frmOwn_dl");
const QString TfrmOwn_dl::RepoContractsKey = QStringLiteral("frmRepoP_Trans");
const QString TfrmOwn_dl::RepoRejectedKey = QStringLiteral("frmRepoDec_Ord");

namespace {

QString baseCaption(TOwnDealKind kind)
{
    switch (kind) {
    case TOwnDealKind::OwnDeals:
        return QStringLiteral("Свои сделки");
    case TOwnDealKind::RepoContracts:
        return QStringLiteral("РЕПО:  Предварительные договора (свои)");
    case TOwnDealKind::RepoRejected:
        return QStringLiteral("РЕПО:  Отклоненные заявки (свои)");
    }
    return {};
}

// There are fifteen columns; the last is headed "Валюта ГО" for own deals and "ГО" for both REPO
// kinds.
std::vector<GridColumn> ownDealColumns(TOwnDealKind kind)
{
    const auto L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;
    const auto text = SortKind::Text, number = SortKind::Number;
    return {
        {QStringLiteral("Время"), 86, L, SortKind::Time, {}},
        {QStringLiteral("Инструмент"), 95, L, text, {}},
        {QStringLiteral("К/П"), 73, C, text, {}},
        {QStringLiteral("Кол-во"), 67, R, number, {}},
        {QStringLiteral("Цена"), 65, R, number, {}},
        {QStringLiteral("Объем"), 50, R, number, {}},
        {QStringLiteral("Депонент"), 59, L, text, {}},
        {QStringLiteral("Комментарий"), 63, L, text, {}},
        {QStringLiteral("Трейдер"), 57, C, text, {}},
        {QStringLiteral("Вид"), 65, C, text, {}},
        {QStringLiteral("Доходность"), 71, R, number, {}},
        {QStringLiteral("Клиент"), 66, L, text, {}},
        {QStringLiteral("Код счета"), 77, L, text, {}},
        {QStringLiteral("Счет"), 55, L, text, {}},
        {kind == TOwnDealKind::OwnDeals ? QStringLiteral("Валюта ГО") : QStringLiteral("ГО"), 120, C, text, {}},
    };
}

} // namespace

TfrmOwn_dl::TfrmOwn_dl(UserSettings *settings, QWidget *parent)
    : TfrmOwn_dl(OwnKey, TOwnDealKind::OwnDeals, settings, parent)
{
}

TfrmOwn_dl::TfrmOwn_dl(const QString &name, TOwnDealKind kind, UserSettings *settings, QWidget *parent)
    : TkwCustomForm(name, settings, parent), m_kind(kind)
{
    build();
}

TfrmOwn_dl::~TfrmOwn_dl()
{
    if (OnDestroy)
        OnDestroy();
}

void TfrmOwn_dl::build()
{
    ElTree->Tag = 0;
    SetColumns(ownDealColumns(m_kind));
    // what the columns usually hold: codes, volumes, prices and amounts paid out
    std::vector<TypicalText> typical = IssueCodes(1);
    // The numbers are column positions matching ownDealColumns: 3 count, 4 price, 5 volume, 6
    // depositor, 7 comment, 13 account. FitTypicalWidths sizes those columns to such texts.
    typical.insert(typical.end(), {{3, TypicalCount()},
                                   {4, TypicalPrice()},
                                   {5, TypicalAmount()},
                                   {6, QStringLiteral("ДЕПО-МКР-001")},
                                   {7, QStringLiteral("Заявка клиента 01")},
                                   {13, QStringLiteral("30601810000000000000")}});
    FitTypicalWidths(*this, typical);
    // the rows keep the order the deals came in
    ElTree->header()->setSectionsClickable(false);
    ActSetFilter->setEnabled(true);
    PMenu->addAction(ActSetFilter);
    PMenu->addSeparator();
    // The base handler is swapped for this class's handler, which sets the rebuild flag before
    // running the base one.
    disconnect(ActSetFormState, &QAction::triggered, this, &TkwCustomForm::ActSetFormStateExecute);
    connect(ActSetFormState, &QAction::triggered, this, &TfrmOwn_dl::ActSetFormStateExecute);
    setWindowTitle(captionText());
}

void TfrmOwn_dl::FormCreate()
{
    TkwCustomForm::FormCreate();
    // Resetting m_read together with clearing the rows keeps the two in step, so the next
    // RefreshData reads every deal again.
    m_read = 0;
    Rows->Clear();
    // no groups: the rows are deals in arrival order
    ElTree->SetShowRootButtons(false);
    ElTree->SetSort(-1, SortMode::None);
    setWindowTitle(captionText());
}

void TfrmOwn_dl::FormClose()
{
    TkwCustomForm::FormClose();
    // While the own-deals export is on, the stream stays wanted and nothing more is done.
    if (OwnTransExportOn && OwnTransExportOn())
        return;
    // If another of the three windows is still open, the stream stays wanted as well.
    for (const QString &key : {OwnKey, RepoContractsKey, RepoRejectedKey})
        if (key != objectName() && WindowOpen && WindowOpen(key))
            return;
    // errors of the stream are of no concern to a closing window
    if (SetWant)
        SetWant(wtOwnDeals, false);
    // RequestNow runs only after the wish for own deals has been cleared.
    if (RequestNow)
        RequestNow();
}

int TfrmOwn_dl::RowCount() const { return Rows->TopCount(); }

std::int32_t TfrmOwn_dl::RebuildFlag() const
{
    // Without the shared Filters the flag is kept in m_ownRebuild; with them, each kind reads and
    // writes its own flag there.
    if (!Filters)
        return m_ownRebuild;
    switch (m_kind) {
    case TOwnDealKind::OwnDeals:
        return Filters->RebuildOwnDeals();
    case TOwnDealKind::RepoContracts:
        return Filters->RebuildRepoTrans();
    case TOwnDealKind::RepoRejected:
        return Filters->RebuildRepoDeclined();
    }
    return 0;
}

void TfrmOwn_dl::SetRebuildFlag(std::int32_t v)
{
    if (!Filters) {
        m_ownRebuild = v;
        return;
    }
    switch (m_kind) {
    case TOwnDealKind::OwnDeals:
        Filters->SetRebuildOwnDeals(v);
        break;
    case TOwnDealKind::RepoContracts:
        Filters->SetRebuildRepoTrans(v);
        break;
    case TOwnDealKind::RepoRejected:
        Filters->SetRebuildRepoDeclined(v);
        break;
    }
}

TDealFormats TfrmOwn_dl::formats() const
{
    return TDealFormats{PriceFixedFormat, PriceTriadFormat, VolumeFixedFormat, VolumeTriadFormat};
}

QString TfrmOwn_dl::captionText() const
{
    QString t = baseCaption(m_kind) + QStringLiteral(" : ") + QString::number(RowCount());
    // The filter note is added unless IssFilter reports that every issue carries the own-deals
    // bit.
    if (!WsSession.IssFilter.AllHaveBit(kOwnDealsFilterBit))
        t += QStringLiteral(" (фильтр по инструментам) ");
    return t;
}

void TfrmOwn_dl::RefreshData()
{
    // a table that holds fewer deals than were read was loaded anew (another
    // session): the rows are read again from its first deal
    const bool shrunk = Tables && Tables->OwnDealCount() < m_read;
    // A flag of 1 asks for a rebuild and is cleared here, so each request is served once; e.g.
    // with m_read 50 and a table reloaded to 20 deals, reading restarts at 0.
    const bool rebuild = RebuildFlag() == 1 || shrunk;
    if (rebuild) {
        SetRebuildFlag(0);
        m_read = 0;
    }
    const int before = rebuild ? 0 : RowCount();
    const QModelIndex current = ElTree->currentIndex();
    // The view follows new rows only when the grid was empty or the last row was current. E.g.
    // with 10 rows and row 9 current, new deals move the selection to the new last row, while with
    // row 4 current it stays put.
    const bool follow = before == 0 || (current.isValid() && current.row() == before - 1);
    // a first fill or a rebuild goes to the view as one reset; later rows
    // are inserted, so that the view keeps its place and selection
    const bool bulk = before == 0;
    {
        // The TreeGridUpdate's lifetime spans exactly the clear and the reads inside this block,
        // and it ends before the scrolling below.
        std::optional<TreeGridUpdate> update;
        if (bulk)
            update.emplace(*Rows);
        if (rebuild)
            Rows->Clear();
        // When what was read runs past the table's mark, reading steps back to it. E.g. m_read 30
        // and mark 25 reread deals 25 onward, and AddDeal leaves out rows already present for the
        // same deal number and side.
        const int mark = Tables ? Tables->OwnDealsMark() : -1;
        if (mark >= 0 && m_read >= mark)
            m_read = mark;
        const int count = Tables ? Tables->OwnDealCount() : 0;
        for (int i = m_read; i < count; ++i) {
            AddDeal(i, mark);
            // m_read advances per deal even when AddDeal shows nothing, so deals that were
            // filtered out are not read again.
            m_read = i + 1;
        }
    }
    const int rows = RowCount();
    // Requiring rows != before keeps the selection where it is when nothing was added.
    if (follow && rows != before && rows > 0) {
        ElTree->scrollToBottom();
        ElTree->setCurrentIndex(Rows->index(rows - 1, 0));
    }
    setWindowTitle(captionText());
}

void TfrmOwn_dl::AddDeal(int i, int mark)
{
    TOwnTransRec d;
    // No row is added for a deal that cannot be read, whose issue is inactive or outside the issue
    // table, that does not belong to this kind, or whose issue the instrument filter hides.
    if (!Tables || !Tables->GetOwnDeal(i, d))
        return;
    const TIssueBuf *issues = IssueTable();
    if (!issues || !IsIssueActive(d.IssueIndex) || d.IssueIndex >= issues->Count() || !OwnDealFits(m_kind, d) ||
        !WsSession.IssFilter.GetBit(d.IssueId, kOwnDealsFilterBit))
        return;
    const TIssueRec &issue = (*issues)[d.IssueIndex];
    TOwnDealSides boxes;
    if (Filters) {
        boxes.ShowBuys = Filters->ShowOwnBuys();
        boxes.ShowSells = Filters->ShowOwnSells();
    }
    TShownSide sides[2];
    // A deal gives up to two rows, one per side shown, as the buy and sell boxes of Filters allow;
    // without Filters the default boxes of TOwnDealSides apply.
    const int n = OwnDealShownSides(d, issue, boxes, sides);
    const TDealFormats f = formats();
    for (int k = 0; k < n; ++k) {
        QString letter;
        SideText(sides[k].Side, letter);
        // Only deals at or past the mark are checked for duplicates, keyed on the deal number plus
        // the first letter of the side text.
        if (mark >= 0 && i >= mark && hasRow(d.DealNo, letter.left(1)))
            continue;
        QStringList texts = OwnDealTexts(m_kind, d, issue, sides[k], f);
        GridRow *row = AddItem(nullptr, texts[odTime], false, d.DealNo);
        row->Texts.assign(texts.begin(), texts.end());
        // During a bulk update the row style is not applied row by row.
        if (!Rows->Updating())
            Rows->SetRowStyle(row, row->Style);
    }
}

bool TfrmOwn_dl::hasRow(std::int32_t dealNo, const QString &sideLetter) const
{
    // Scanning from the last row finds recent duplicates sooner; the cost is still linear in the
    // number of rows.
    for (int r = Rows->TopCount() - 1; r >= 0; --r) {
        const GridRow *row = Rows->Top(r);
        if (row->Data == dealNo && Rows->Text(row, odSide) == sideLetter)
            return true;
    }
    return false;
}

void TfrmOwn_dl::ActSetFilterExecute()
{
    // The rows are rebuilt only when ExecFilter is set and returns true.
    if (!ExecFilter || !ExecFilter())
        return;
    SetRebuildFlag(1);
    RefreshData();
}

void TfrmOwn_dl::ActSetFormStateExecute()
{
    // Setting the flag first makes the next RefreshData rebuild the rows from the first deal after
    // the base class changes the form state.
    SetRebuildFlag(1);
    TkwCustomForm::ActSetFormStateExecute();
}

TfrmRepoP_Trans::TfrmRepoP_Trans(UserSettings *settings, QWidget *parent)
    : TfrmOwn_dl(RepoContractsKey, TOwnDealKind::RepoContracts, settings, parent)
{
}

TfrmRepoDec_Ord::TfrmRepoDec_Ord(UserSettings *settings, QWidget *parent)
    : TfrmOwn_dl(RepoRejectedKey, TOwnDealKind::RepoRejected, settings, parent)
{
}

} // namespace market
