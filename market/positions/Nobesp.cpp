/*
 * Shows collateral per security, with own and client incoming, current and planned amounts and own
 * and client buy and sell, optionally grouped under one row per sector. StPr reads every security
 * and rebuilds the grid; StPris rereads one security and rewrites its row in place. role48 picks
 * the SQL of both queries and whether the trader or the participant id identifies the holder.
 * After each read the depositor window, if open, follows the selected security. Closing the window
 * also closes the depositor window and turns the positions data off unless OthersWantPositions
 * reports another user of them.
 */
#include "market/positions/Nobesp.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/trading/trade_codes.h"
#include "market/positions/F_Obesp.h"
#include "market/positions/cl_obes.h"
#include "market/positions/position_queries.h"
#include "platform/format.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>

namespace market {

using namespace workstation;

// Empty unless set elsewhere; FormClose checks it is set before calling it.
std::function<bool()> TfrmObes::OthersWantPositions;

namespace {

// Grid columns 1 to 10 in the order of the all-securities result's columns 2
// to 11 (the one-security result's 0 to 9).
constexpr int kAmountCells[] = {TfrmObes::colInOwn, TfrmObes::colInCl, TfrmObes::colCurOwn, TfrmObes::colCurCl,
                                TfrmObes::colPlOwn, TfrmObes::colPlCl, TfrmObes::colOwnBuy, TfrmObes::colOwnSell,
                                TfrmObes::colClBuy, TfrmObes::colClSell};

QString amountText(double v) { return platform::formatFloat(QStringLiteral("#,##0"), v); }

QString sectorName(std::int32_t issueId)
{
    QString s;
    SectorName(SectorOfIssue(issueId), s);
    return s;
}

} // namespace

// Clears the position-changed flag of every issue whose mode is not 'g', leaving those of mode 'g'
// untouched.
void ClearSecuritiesPositionBits()
{
    TTradeStream *s = OrderStream();
    if (!s)
        return;
    const TIssueBuf &issues = s->Issues();
    // Using the smaller of the two counts keeps both the buffer and the stream's flags from being
    // indexed past their end.
    const int n = std::min(issues.Count(), s->IssueCount());
    for (int i = 0; i < n; ++i)
        if (issues[i].Mode != 'g')
            s->SetPositionChanged(i, false);
}

TfrmObes::TfrmObes(UserSettings *settings, bool role48, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmObes"), settings, parent), StPr(std::make_unique<xlink::TZAQQuery>()),
      StPris(std::make_unique<xlink::TZAQQuery>()), m_role48(role48)
{
    setWindowTitle(QStringLiteral("Обеспечение по бумагам"));
    const auto num = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 100, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("ЦБ"), 150, Qt::AlignLeft, SortKind::Text, {}},
                num("Вх. свои"),
                num("Тек. свои"),
                num("Пл. свои"),
                num("Вх. клиента"),
                num("Тек. клиента"),
                num("Пл. клиента"),
                num("Свои покупка"),
                num("Свои продажа"),
                num("Кл. покупка"),
                num("Кл. продажа"),
                {QStringLiteral("Сектор"), 60, Qt::AlignLeft, SortKind::Text, {}}});
    ElTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PMenu->addSeparator();
    PMenu->addAction(ActSetFilter);
    ActSetFilter->setEnabled(true);
    // Both queries take their SQL from role48 at construction, and RefreshIssue and ShowDepositors
    // read the same flag later.
    StPr->SetSQL(role48 ? kObesAllSql48 : kObesAllSql);
    StPris->SetSQL(role48 ? kObesOneSql48 : kObesOneSql);
    StPr->CompressionOptions = 0;
    // the group rows' sector names and the codes under them
    std::vector<TypicalText> typical = SectorNames(0);
    for (const TypicalText &code : IssueCodes(0))
        typical.push_back(code);
    FitTypicalWidths(*this, typical, 2);
    resize(1000, 300);
    // The filter lets Enter on the grid open the depositor window as a double click does.
    ElTree->installEventFilter(this);
    connect(ElTree, &QAbstractItemView::doubleClicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("securities collateral"), this, [this] { ShowDepositors(); }); });
    MarketForms.frmObes = this;
}

TfrmObes::~TfrmObes() { FormDestroy(); }

void TfrmObes::FormDestroy()
{
    if (MarketForms.frmObes == this)
        MarketForms.frmObes = nullptr;
}

bool TfrmObes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            xlink::GuardedCall(QStringLiteral("securities collateral"), this, [this] { ShowDepositors(); });
            // The key is consumed, so the grid does not also act on Enter.
            return true;
        }
    }
    return TkwCustomForm::eventFilter(watched, event);
}

// Returns the first top group row whose text is name; when none exists, add decides whether a new
// group row with Data 0 is created.
GridRow *TfrmObes::groupRow(const QString &name, bool add)
{
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (GridRow *r = Rows->Top(i); r->Group && r->Texts[0] == name)
            return r;
    return add ? AddItem(nullptr, name, true, 0) : nullptr;
}

// With a group only its children are searched, without one only top rows that are not groups.
GridRow *TfrmObes::securityRow(GridRow *group, std::int32_t issueId) const
{
    if (group) {
        for (const auto &c : group->Children)
            if (c->Data == issueId)
                return c.get();
        return nullptr;
    }
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (GridRow *r = Rows->Top(i); !r->Group && r->Data == issueId)
            return r;
    return nullptr;
}

// Reads ten consecutive result columns starting at first: the full read passes 2 because its
// columns 0 and 1 hold id and name, the single read passes 0.
void TfrmObes::writeAmounts(GridRow *row, xlink::TZAQQuery &q, int first)
{
    for (int k = 0; k < 10; ++k)
        Rows->SetText(row, kAmountCells[k], amountText(q.Field(first + k)->AsFloat()));
}

void TfrmObes::RefreshData()
{
    // the selected security is selected again after the read
    const GridRow *current = SelectedRow();
    // Group rows carry no issue id, so they are never reselected.
    const std::int32_t selected = current && !current->Group ? current->Data : 0;
    xlink::TZAQQuery &q = *StPr;
    q.Close();
    q.ParamByName(QStringLiteral("i")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("j")).SetAsInteger(WsSession.TraderId);
    const bool grouped = Grouped();
    {
        const TreeGridUpdate update(
            *Rows, [&] { q.Close(); ClearSecuritiesPositionBits(); }, [&] { ElTree->ApplyInitialExpansion(); });
        Rows->Clear();
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const std::int32_t id = q.Field(0)->AsInteger();
            if (!WsSession.IssFilter.GetBit(id, kObesFilterCode))
                continue;
            GridRow *group = grouped ? groupRow(sectorName(id), true) : nullptr;
            GridRow *row = securityRow(group, id);
            // A repeated security id updates the row already made instead of adding a second one.
            if (!row)
                row = AddItem(group, q.Field(1)->AsString().trimmed(), grouped, id);
            writeAmounts(row, q, 2);
            QString shortName;
            SectorShortName(SectorOfIssue(id), shortName);
            Rows->SetText(row, colSector, shortName);
        }
    }
    if (selected)
        Rows->ForEachRow([this, selected](GridRow *r) {
            if (!r->Group && r->Data == selected)
                ElTree->setCurrentIndex(Rows->IndexOf(r));
        });
    afterRead();
}

void TfrmObes::RefreshIssue(std::int32_t issueId)
{
    const bool grouped = Grouped();
    GridRow *group = nullptr;
    // In grouped mode a security whose sector has no group row yet is not reread.
    if (grouped && !(group = groupRow(sectorName(issueId), false)))
        return;
    // the row changes in place and the sort keeps the selection
    xlink::TZAQQuery &q = *StPris;
    q.Close();
    q.ParamByName(QStringLiteral("i")).SetAsInteger(issueId);
    // The single read uses the trader id under role48 and the participant id otherwise.
    q.ParamByName(QStringLiteral("j")).SetAsInteger(m_role48 ? WsSession.TraderId : WsSession.PartId);
    try {
        q.Open();
        if (!q.IsEmpty())
            if (GridRow *row = securityRow(group, q.Field(10)->AsInteger()))
                writeAmounts(row, q, 0);
    } catch (...) {
        // The query is closed before the exception moves on.
        q.Close();
        throw;
    }
    q.Close();
    // Sorting again by the current column and direction places the changed row by its new amounts.
    Rows->SortBy(Rows->SortSection(), Rows->SortDirection());
    afterRead();
}

// The depositor window follows the selected security.
void TfrmObes::afterRead()
{
    if (MarketForms.cl_ob)
        ShowDepositors();
}

void TfrmObes::ShowDepositors()
{
    const GridRow *row = SelectedRow();
    // Group rows and an empty selection open nothing.
    if (!row || row->Group)
        return;
    Tcl_ob *w = MarketForms.cl_ob;
    if (!w) {
        // When there is no depositor window yet, one is created and added to the MDI area if this
        // window has one.
        w = CreateForm<Tcl_ob>(FElIniFile);
        if (QMdiArea *area = mdiArea())
            area->addSubWindow(w);
    }
    w->show();
    // Passes the holder id, the issue id, 1 or 0 by role48, and the security's name.
    w->ShowFor(m_role48 ? WsSession.TraderId : WsSession.PartId, row->Data, m_role48 ? 1 : 0, row->Texts[0]);
}

void TfrmObes::ActSetFilterExecute()
{
    TFil_obesp dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        RefreshData();
}

void TfrmObes::FormClose()
{
    TkwCustomForm::FormClose();
    // The depositor window follows this one, so it is closed as well.
    if (MarketForms.cl_ob)
        MarketForms.cl_ob->close();
    // the futures position windows keep the positions data while they are open
    if (OthersWantPositions && OthersWantPositions())
        return;
    // The call runs through xlink::LoggedCall, and without an order stream nothing is sent.
    xlink::LoggedCall(QStringLiteral("securities collateral: positions data off"), [] {
        if (TTradeStream *s = OrderStream()) {
            s->SetWant(tradeproto::wtPositions, false);
            s->RequestNow();
        }
    });
}

} // namespace market
