/*
 * Shows the trading stream's swap orders in a grid with both legs side by side, and opens quote
 * windows for one pair of instruments at a time. TfrmSwapOrder fills its rows either by a full
 * rebuild (RefreshData) or from the changed orders only (ApplyChanges). Both paths go through
 * ShowSwapRow, which filters each order, adds, rewrites or removes its row, and refreshes any open
 * quote window for the order's pair. SwapQuoteMatrix keys each TfrmSwapQuot by (sale index, buy
 * index); the quote window keeps a guarded pointer back and erases its own key when it closes.
 * Quote-window actions select the order in the order window and run that window's action there.
 */
#include "orders/negotiated/NSwapOrder.h"

#include "orders/issue_lookup.h"
#include "orders/menu_action.h"
#include "orders/negotiated/negotiated_rules.h"
#include "platform/codepage.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <QAction>
#include <QHeaderView>
#include <QMdiArea>
#include <QMenu>

namespace orders::negotiated {

using namespace workstation;

namespace {

// Looks up the instrument text for an issue id through IssueText with argument 1 and trims the
// padding; the buy-leg column shows this text.
QString codeOfId(int32_t id)
{
    QString text;
    IssueText(id, 1, text);
    return text.trimmed();
}

// Maps a position in the issue table to its IssueId, giving -1 when IssueAt has no record at that
// index.
int32_t idOfIndex(int index)
{
    const TIssueRec *is = IssueAt(index);
    return is ? is->IssueId : -1;
}

// Edit, delete, counter and the quote window's delete entry all require mode 'a' or 't'; accept
// does not check the mode.
bool manageableMode(char md) { return md == 'a' || md == 't'; }

} // namespace

// ---- the swap orders window --------------------------------------------------------

TfrmSwapOrder::TfrmSwapOrder(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmSwapOrder"), settings, parent)
{
    setWindowTitle(QStringLiteral("Своп-заявки"));
    // The txt and num helpers differ only in alignment and sort kind: text columns sort as
    // strings, number columns sort numerically.
    const auto txt = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignLeft, SortKind::Text, {}};
    };
    const auto num = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignRight, SortKind::Number, {}};
    };
    // The 18 columns here must keep the order of the Column enum, because writeRow addresses cells
    // by colTime through colMode.
    SetColumns({GridColumn{QStringLiteral("Время"), 60, Qt::AlignLeft, SortKind::Time, {}}, txt("ЦБ куп.", 100),
                txt("ЦБ прод.", 100), num("Цена куп.", 70), num("Цена прод.", 70), num("Кол-во куп.", 60),
                num("Кол-во прод.", 60), num("Сумма куп.", 90), num("Сумма прод.", 90), num("Дох куп.", 60),
                num("Дох. прод.", 60), num("Разница цен", 70), num("Разница дох.", 70), txt("Счет", 140),
                txt("Депонент", 80), txt("Клиент", 70), txt("Комментарий", 100), txt("Режим", 60)});
    ElTree->SetShowRootButtons(false);
    // Each action is made through MenuAction with both the pop-up PMenu and the action of the N100
    // menu, so one QAction and its shortcut serve both.
    QAction *view = N100->menuAction();
    ActShowQuot = MenuAction(PMenu, view, "ActShowQuot", "Котировки");
    ActAddSwapOrder = MenuAction(PMenu, view, "ActAddSwapOrder", "Добавить заявку", QKeySequence(Qt::Key_Insert));
    ActEditSwapOrder =
        MenuAction(PMenu, view, "ActEditSwapOrder", "Изменить заявку", QKeySequence(Qt::CTRL | Qt::Key_A));
    ActDelSwapOrder = MenuAction(PMenu, view, "ActDelSwapOrder", "Удалить заявку", QKeySequence(Qt::Key_Delete));
    ActAcceptSwapOrder = MenuAction(PMenu, view, "ActAcceptSwapOrder", "Принять заявку");
    ActAddPriceSwapOrder = MenuAction(PMenu, view, "ActAddPriceSwapOrder", "Встречная заявка");
    ActDelAllTrader = MenuAction(PMenu, view, "ActDelAllTrader", "Удалить все заявки трейдера");
    AddMenuEntry(PMenu, view, ActSetFilter);
    connect(ActShowQuot, &QAction::triggered, this, &TfrmSwapOrder::ActShowQuotExecute);
    connect(ActAddSwapOrder, &QAction::triggered, this, &TfrmSwapOrder::ActAddSwapOrderExecute);
    connect(ActEditSwapOrder, &QAction::triggered, this, &TfrmSwapOrder::ActEditSwapOrderExecute);
    connect(ActDelSwapOrder, &QAction::triggered, this, &TfrmSwapOrder::ActDelSwapOrderExecute);
    connect(ActAcceptSwapOrder, &QAction::triggered, this, &TfrmSwapOrder::ActAcceptSwapOrderExecute);
    connect(ActAddPriceSwapOrder, &QAction::triggered, this, &TfrmSwapOrder::ActAddPriceSwapOrderExecute);
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmSwapOrder::PMenuPopup);
    connect(ElTree, &QTreeView::doubleClicked, this, [this] { ElTreeDblClick(); });
    // The entries' keys work with the pop-up closed: their states follow the
    // selected row as the pop-up would show them.
    connect(ElTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { PMenuPopup(); });
    connect(ElTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { PMenuPopup(); });
    // With nothing selected yet, this call hides the accept, counter, edit and delete entries.
    PMenuPopup();
    resize(1000, 280);
}

TfrmSwapOrder::~TfrmSwapOrder()
{
    // Quote windows are created with no Qt parent, so they can outlive this window; each live one
    // gets its link back cleared here.
    for (auto &[pair, w] : SwapQuoteMatrix)
        if (w)
            w->SwapWindow = nullptr;
}

TTradeStream *TfrmSwapOrder::stream() const { return Stream ? Stream : OrderStream(); }
// A zero override counts as unset, so the fallback to the session's own trader or participant
// always applies when the override is 0.
int32_t TfrmSwapOrder::traderId() const { return TraderIdOverride ? TraderIdOverride : WsSession.TraderId; }
int32_t TfrmSwapOrder::partId() const { return PartIdOverride ? PartIdOverride : WsSession.PartId; }

void TfrmSwapOrder::FormCreate()
{
    // The base setup runs first, so the entry states set after it are the final ones.
    TkwCustomForm::FormCreate();
    ActDelAllTrader->setVisible(false);
    ActSetFilter->setEnabled(true);
}

void TfrmSwapOrder::FormClose()
{
    TkwCustomForm::FormClose();
    // a quote window takes itself out of the matrix as it closes
    const auto open = std::move(SwapQuoteMatrix);
    // After std::move the map is valid but unspecified. Clearing it before any close runs means
    // each quote window's own erase finds nothing. It also means that erase cannot disturb the
    // loop, which runs over the local copy.
    SwapQuoteMatrix.clear();
    for (const auto &[pair, w] : open)
        if (w)
            w->close();
    // Tells the stream this window no longer needs swap orders, and asks it to act on that at
    // once.
    if (TTradeStream *s = stream()) {
        s->SetWant(wtSwaps, false);
        s->RequestNow();
    }
}

// Runs a linear search over all rows and returns the first match or null. Group rows are skipped
// because their Data holds a sector id, not an order number.
GridRow *TfrmSwapOrder::RowOf(int32_t number) const
{
    GridRow *found = nullptr;
    Rows->ForEachRow([&](GridRow *r) {
        if (!found && !r->Group && r->Data == number)
            found = r;
    });
    return found;
}

bool TfrmSwapOrder::CanManageSwapOrder(const TOrderRec &r) const
{
    // Rights are judged for the trader and participant this window shows, together with the role
    // held in the sale leg's sector (_is_id).
    return negotiated::CanManageSwapOrder(r, traderId(), partId(), RoleInSector(SectorOfIssue(r._is_id)));
}

void TfrmSwapOrder::refreshQuotes(const TOrderRec &r)
{
    // This runs for every order shown, so it returns at once while no quote window is open.
    if (SwapQuoteMatrix.empty())
        return;
    const int buyIdx = FindIssueIndex(r._isid_repo);
    const int saleIdx = r.idx; // a copy: the record is packed
    // The pair is tried both ways round, because windows opened on (sale, buy) and on (buy, sale)
    // can both list this order. An unknown buy instrument gives -1, which matches no key, since
    // ActShowQuotExecute never stores a negative buy index.
    for (const auto &key : {std::make_pair(saleIdx, buyIdx), std::make_pair(buyIdx, saleIdx)}) {
        auto it = SwapQuoteMatrix.find(key);
        if (it != SwapQuoteMatrix.end() && it->second)
            it->second->RefreshData();
    }
}

void TfrmSwapOrder::writeRow(GridRow *row, const TOrderRec &r)
{
    const TIssueRec *sale = IssueAt(r.idx);
    // Prices use the sale instrument's Decimals, or 2 when that instrument is unknown. Volumes
    // show no decimals; sums and yields show 2.
    const int dec = sale ? sale->Decimals : 2;
    Rows->SetText(row, colTime, r._tim.str());
    Rows->SetText(row, colBuyIssue, codeOfId(r._isid_repo));
    // The sale code is decoded from the issue record's CP1251 bytes, while the buy code comes
    // through codeOfId by id.
    Rows->SetText(row, colSaleIssue, sale ? platform::fromCp1251(sale->Code.bytes()).trimmed() : QString());
    Rows->SetText(row, colBuyPrice, PriceText(r.price_swap, dec));
    Rows->SetText(row, colSalePrice, PriceText(r._pr, dec));
    Rows->SetText(row, colBuyVolume, VolumeText(r.rest_swap, 0));
    Rows->SetText(row, colSaleVolume, VolumeText(r._rs, 0));
    // The buy sum adds sum_cm_swap while the sale sum subtracts sum_cm. For example, sum_swap 1000
    // with sum_cm_swap 5 shows 1005.00, and _sm 1000 with sum_cm 5 shows 995.00.
    Rows->SetText(row, colBuySum, VolumeText(r.sum_swap + r.sum_cm_swap, 2));
    Rows->SetText(row, colSaleSum, VolumeText(r._sm - r.sum_cm, 2));
    Rows->SetText(row, colBuyYield, PriceText(r.yield_swap, 2));
    Rows->SetText(row, colSaleYield, PriceText(r.yield, 2));
    // Differences are the buy leg minus the sale leg: price_swap 101.50 and _pr 100.25 with 2
    // decimals give 1.25.
    Rows->SetText(row, colPriceDiff, PriceText(r.price_swap - r._pr, dec));
    Rows->SetText(row, colYieldDiff, PriceText(r.yield_swap - r.yield, 2));
    QString account;
    // The account cell stays empty when the sale instrument is unknown, because the account text
    // needs the market of its sector.
    if (sale)
        MoneyAccountText(MarketOfSector(sale->SectorId), r._acc_id, 2, account);
    Rows->SetText(row, colAccount, account);
    Rows->SetText(row, colDepo, r.trd_acc.str());
    Rows->SetText(row, colClient, r._subkod.str());
    Rows->SetText(row, colComment, r._com.str());
    QString mode;
    // The one-letter mode is passed to ModeName as a one-character string to get its display name.
    ModeName(QString(QChar::fromLatin1(r.md)), mode);
    Rows->SetText(row, colMode, mode);
}

void TfrmSwapOrder::ShowSwapRow(const TOrderRec &r)
{
    // Quote windows are refreshed first, even for orders that the filters below then hide.
    refreshQuotes(r);
    SwapViewer v;
    v.TraderId = traderId();
    v.PartId = partId();
    v.RoleInSaleSector = RoleInSector(SectorOfIssue(r._is_id));
    // With no Filters record, the SwapViewer defaults decide which orders pass.
    if (Filters) {
        v.ShowOwn = Filters->SwapShowOwn();
        v.ShowFirm = Filters->SwapShowFirm();
        v.ShowOthers = Filters->SwapShowOthers();
        v.MinPrice = Filters->SwapMinPrice();
        v.MaxPrice = Filters->SwapMaxPrice();
    }
    // Each leg is checked against the session's issue filter with its own bit: the sale leg with
    // fbSwapSell, the buy leg with fbSwapBuy.
    v.SaleLegPasses = WsSession.IssFilter.GetBit(r._is_id, fbSwapSell);
    v.BuyLegPasses = WsSession.IssFilter.GetBit(r._isid_repo, fbSwapBuy);
    if (!SwapRowVisible(r, v))
        return;
    GridRow *row = RowOf(r._id);
    // Statuses 'M' and 'W' end an order. No row is created for an ended order, and an existing row
    // for one is removed.
    const bool ended = r.stat == 'M' || r.stat == 'W';
    // A live order without a row is added. A shown order that has ended is removed. A shown live
    // order is rewritten below, and an ended order without a row changes nothing.
    if (!row && !ended) {
        const int32_t sector = SectorOfIssue(r._is_id);
        GridRow *parent = nullptr;
        // In grouped mode each order goes under a group row for its sale-leg sector. That group is
        // found among the top rows by Data, or created on first use.
        if (Grouped()) {
            for (int i = 0; i < Rows->TopCount() && !parent; ++i)
                if (Rows->Top(i)->Group && Rows->Top(i)->Data == sector)
                    parent = Rows->Top(i);
            if (!parent) {
                QString name;
                SectorName(sector, name);
                parent = AddItem(nullptr, name, true, sector);
            }
        }
        // Data holds the order number that RowOf and selectedOrder look up, and Data2 keeps the
        // sector. The row is appended unsorted, so SortPending asks for one sort after the whole
        // batch.
        row = AddItem(parent, r._tim.str(), parent != nullptr, r._id);
        row->Data2 = sector;
        SortPending = true;
        ++RowCount;
    } else if (row && ended) {
        Rows->RemoveRow(row);
        --RowCount;
        SortPending = true;
        return;
    }
    if (row)
        writeRow(row, r);
}

// Rebuilds the grid from every swap order in the stream, leaving it empty when there is no stream.
void TfrmSwapOrder::RefreshData()
{
    TTradeStream *s = stream();
    {
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        RowCount = 0;
        TOrderRec r;
        for (int i = 0; s && i < s->SwapOrderCount(); ++i)
            if (s->GetSwapOrder(i, r))
                ShowSwapRow(r);
    }
    // The TreeGridUpdate block has closed by this point, so the sort runs once, over the finished
    // grid.
    sortIfPending();
    PMenuPopup();
}

// Handles only the orders the stream marks as changed and does not clear the grid, so rows of
// unchanged orders stay as they are.
void TfrmSwapOrder::ApplyChanges()
{
    TTradeStream *s = stream();
    {
        const TreeGridUpdate update(*Rows);
        TOrderRec r;
        for (int i = 0; s && i < s->ChangedSwapOrderCount(); ++i)
            if (s->GetChangedSwapOrder(i, r))
                ShowSwapRow(r);
    }
    sortIfPending();
    // Entry states are computed again, since the selected order may have changed or gone.
    PMenuPopup();
}

void TfrmSwapOrder::sortIfPending()
{
    // Sorts again only after a row was added or removed, and only when a sort column is set; a
    // negative SortSection means none is set.
    if (SortPending) {
        SortPending = false;
        if (Rows->SortSection() >= 0)
            Rows->SortBy(Rows->SortSection(), Rows->SortDirection());
    }
}

void TfrmSwapOrder::SelectOrder(int32_t number)
{
    // Does nothing when the order has no row, for example when the filters hide it.
    if (GridRow *row = RowOf(number))
        ElTree->setCurrentIndex(Rows->IndexOf(row));
}

bool TfrmSwapOrder::selectedOrder(TOrderRec &r) const
{
    // The record is zeroed first, so on false it holds a zeroed record. A group row or a missing
    // stream also gives false.
    r = zeroRow<TOrderRec>();
    GridRow *row = SelectedRow();
    TTradeStream *s = stream();
    if (!row || row->Group || !s)
        return false;
    s->FindSwapOrder(row->Data, r);
    // An order the stream no longer has fails this test: if FindSwapOrder leaves r zeroed, _id 0
    // is rejected, and a different id also fails the match with the row's number.
    return r._id == row->Data && r._id != 0;
}

bool TfrmSwapOrder::manageable(const TOrderRec &r) const
{
    // An order can be edited or withdrawn only when it has a positive id, trading is allowed in
    // its sale sector, its mode is 'a' or 't', and CanManageSwapOrder grants the rights.
    return r._id > 0 && SectorTradeAllowed(SectorOfIssue(r._is_id)) && manageableMode(r.md) &&
           CanManageSwapOrder(r);
}

void TfrmSwapOrder::PMenuPopup()
{
    TOrderRec r;
    // Accept and counter need only a selected order. Edit and delete also need manageable, so
    // other traders' orders show just the first two.
    const bool has = selectedOrder(r) && r._id > 0;
    ActAcceptSwapOrder->setVisible(has);
    ActAddPriceSwapOrder->setVisible(has);
    const bool m = has && manageable(r);
    ActEditSwapOrder->setVisible(m);
    ActDelSwapOrder->setVisible(m);
}

void TfrmSwapOrder::ActAddSwapOrderExecute()
{
    // A new swap order starts with no issue (-1) and order type 'S'. OrderParams is not reset
    // here, unlike the accept, counter and edit paths.
    OrderParams.OrderType = 'S';
    EnterOrder(-1, false, 2, 'p');
}

void TfrmSwapOrder::ActAcceptSwapOrderExecute()
{
    TOrderRec r;
    if (!selectedOrder(r))
        return;
    // The dialog is prefilled with the selected order's legs unchanged: the buy instrument as the
    // main issue, the sale instrument as the linked one. The order number travels in Amount, and
    // the order type is 'A'.
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.IssueId = r._isid_repo;
    p.LinkedIssueId = r._is_id;
    p.Price = r.price_swap;
    p.Price2 = r._pr;
    p.Volume = r.rest_swap;
    p.Volume2 = r._rs;
    p.Kind = r._ob;
    p.Side = r._tp;
    p.Amount = r._id;
    p.OrderType = 'A';
    EnterOrder(r._isid_repo, true, 2, r._ob);
}

void TfrmSwapOrder::ActAddPriceSwapOrderExecute()
{
    TOrderRec r;
    // Countering needs trading rights in the sale sector and mode 'a' or 't', but not
    // CanManageSwapOrder, so it can answer other traders' orders.
    if (!selectedOrder(r) || r._id < 1 || !SectorTradeAllowed(SectorOfIssue(r._is_id)) || !manageableMode(r.md))
        return;
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.IssueId = r._isid_repo;
    TTradeStream *s = stream();
    // The trader comes from the stream when one exists, and otherwise from this window's trader
    // id.
    p.TraderId = s ? s->TraderId() : traderId();
    p.Price = r.price_swap;
    p.Volume = r.rest_swap;
    p.Volume2 = r._rs;
    p.Price2 = r._pr;
    p.Side = r._tp;
    p.LinkedIssueId = r._is_id;
    p.OrderType = 'S';
    // The counter order copies both legs' prices and remaining volumes and is entered as a new
    // order of type 'S'.
    EnterOrder(r._isid_repo, true, 2, 'p');
}

void TfrmSwapOrder::ActEditSwapOrderExecute()
{
    TOrderRec r;
    if (!selectedOrder(r) || !manageable(r))
        return;
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    // TakeOrderRow fills the parameters from the order. The buy leg's remaining volume and price
    // then go into the second-value fields.
    TakeOrderRow(p, r);
    p.Volume2 = r.rest_swap;
    p.Price2 = r.price_swap;
    p.ClientId = r._cl_id;
    // The trade account is cut to its first 12 characters.
    p.TradeAccount = r.trd_acc.str().left(12);
    // The edit is sent as a 'w' withdrawal with its fourth argument true; delete sends the same
    // call with false.
    SendWithdrawal(r._id, r._is_id, 'w', true, 0);
}

void TfrmSwapOrder::ActDelSwapOrderExecute()
{
    TOrderRec r;
    // the rights of sector 1 decide, whatever the sale sector is
    if (!selectedOrder(r) || r._id <= 0 || !SectorTradeAllowed(1) || !manageableMode(r.md) ||
        !CanManageSwapOrder(r))
        return;
    SendWithdrawal(r._id, r._is_id, 'w', false, 0);
}

void TfrmSwapOrder::ActShowQuotExecute()
{
    TOrderRec r;
    if (!selectedOrder(r))
        return;
    const int buyIdx = FindIssueIndex(r._isid_repo);
    if (buyIdx < 0)
        return;                                          // an unknown buy instrument has no pair
    const auto key = std::make_pair(int(r.idx), buyIdx); // a copy: the record is packed
    // operator[] inserts an empty guarded pointer for a new pair. A pair whose window was deleted
    // also reads null, so in both cases a fresh window is built.
    QPointer<TfrmSwapQuot> &w = SwapQuoteMatrix[key];
    if (!w) {
        // The quote window gets this window as SwapWindow but no Qt parent. It shares the template
        // item and is handed to AdoptWindow when one is set.
        w = new TfrmSwapQuot(FElIniFile, r.idx, buyIdx, this);
        w->TemplateItem = TemplateItem;
        w->FormCreate();
        if (AdoptWindow)
            AdoptWindow(w);
    }
    // showNormal also restores a minimised window, and raise brings an existing window to the
    // front.
    w->showNormal();
    w->raise();
}

void TfrmSwapOrder::ActSetFilterExecute()
{
    // Nothing changes with no market windows or when the dialog is cancelled. On OK the settings
    // are saved and the whole grid is rebuilt under the new filter.
    TMarketWindows *m = MarketWindows ? MarketWindows() : nullptr;
    if (!m || !m->ExecSwapFilter())
        return;
    SaveConfigFile(true);
    RefreshData();
}

void TfrmSwapOrder::ElTreeDblClick()
{
    TOrderRec r;
    // A double-click on an order accepts it; on a group row or empty space it starts a new order.
    if (selectedOrder(r))
        ActAcceptSwapOrderExecute();
    else
        ActAddSwapOrderExecute();
}

// ---- the swap quotes window ------------------------------------------------------------

namespace {
// Direct orders fill the left block (qOwn to qDirectSum) and counter orders fill the right block
// (qCBuyPrice to qCOwn). qDiff in the middle serves both kinds and is the sort key.
enum QuotColumn { qOwn,
                  qBuyPrice,
                  qSalePrice,
                  qBuyVol,
                  qSaleVol,
                  qDirectSum,
                  qDiff,
                  qCBuyPrice,
                  qCSalePrice,
                  qCBuyVol,
                  qCSaleVol,
                  qCounterSum,
                  qCOwn,
                  qCount };
// These columns are hidden in the short view, leaving only the two own flags, the two buy prices
// and qDiff visible.
const int kShortHidden[] = {qSalePrice, qBuyVol, qSaleVol, qDirectSum, qCSalePrice, qCBuyVol, qCSaleVol, qCounterSum};
} // namespace

TfrmSwapQuot::TfrmSwapQuot(UserSettings *settings, int saleIdx, int buyIdx, TfrmSwapOrder *swapWindow,
                           QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmSwapQuot"), settings, parent), SaleIdx(saleIdx), BuyIdx(buyIdx),
      SwapWindow(swapWindow)
{
    // ConfigKey starts as the pair key, so the view flag is read from the pair's section;
    // LoadConfigFile then moves it to the view key.
    ConfigKey = PairKey();
    setObjectName(ConfigKey);
    const auto num = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({num("Свои", 40), num("Цена куп.", 70), num("Цена прод.", 70), num("Кол-во куп.", 60),
                num("Кол-во прод.", 60), num("Сумма прямых", 90), num("Разница цен", 70), num("Цена куп.", 70),
                num("Цена прод.", 70), num("Кол-во куп.", 60), num("Кол-во прод.", 60), num("Сумма встречных", 90),
                num("Свои", 40)});
    // RefreshData always sorts by qDiff, so the user can neither move columns nor sort by the
    // header.
    ElTree->header()->setSectionsMovable(false);
    ElTree->setSortingEnabled(false);
    ActColumn->setEnabled(false);
    ActColumn->setVisible(false);
    QAction *view = N100->menuAction();
    N4 = MenuAction(PMenu, view, "N4", "Принять заявку");
    N5 = MenuAction(PMenu, view, "N5", "Встречная заявка");
    N6 = MenuAction(PMenu, view, "N6", "Удалить заявку", QKeySequence(Qt::Key_Delete));
    N2 = MenuAction(PMenu, view, "N2", "Подробнее...");
    connect(N4, &QAction::triggered, this, &TfrmSwapQuot::ActAcceptSwapOrderExecute);
    connect(N5, &QAction::triggered, this, &TfrmSwapQuot::ActAddPriceSwapOrderExecute);
    connect(N6, &QAction::triggered, this, &TfrmSwapQuot::ActDelSwapOrderExecute);
    connect(N2, &QAction::triggered, this, &TfrmSwapQuot::N2Click);
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmSwapQuot::PMenuPopup);
    connect(ElTree, &QTreeView::doubleClicked, this, [this] { ElTreeDblClick(); });
    // "Удалить заявку" works by its key with the pop-up closed: the entries'
    // states follow the selected row as the pop-up would show them.
    connect(ElTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { PMenuPopup(); });
    connect(ElTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { PMenuPopup(); });
    // Activation switches the main window's template item on and off, and the destructor stops
    // following before the form goes away.
    FollowActivation([this] { FormActivate(); }, [this] { FormDeactivate(); });
    // the short view until the settings say otherwise
    for (int s : kShortHidden)
        ElTree->header()->setSectionHidden(s, true);
    resize(640, 240);
}

TfrmSwapQuot::~TfrmSwapQuot() { StopFollowingActivation(); }

QString TfrmSwapQuot::PairKey() const
{
    // The key is built from issue ids, not table indexes, so saved settings stay tied to the
    // instruments. Sale id 12 and buy id 34 give frmSwapQuot_12_34, and an unknown index gives -1.
    return QStringLiteral("frmSwapQuot_%1_%2").arg(idOfIndex(SaleIdx)).arg(idOfIndex(BuyIdx));
}

// Adds the view flag, giving frmSwapQuot_12_34_1 for the full view and _0 for the short one, so
// each view keeps its own layout.
QString TfrmSwapQuot::ViewKey() const { return PairKey() + QStringLiteral("_") + (FullTreeView ? "1" : "0"); }

QString TfrmSwapQuot::TemplateKey() const
{
    return FullTreeView ? QStringLiteral("ModelSwapQuot") : QStringLiteral("ModelSwapQuotShort");
}

void TfrmSwapQuot::SetFullView(bool on)
{
    // Columns are shown or hidden only on a change, but the N2 text is always set, so calling this
    // with the current value still sets the right label.
    if (on != FullTreeView) {
        FullTreeView = on;
        for (int s : kShortHidden)
            ElTree->header()->setSectionHidden(s, !on);
    }
    N2->setText(FullTreeView ? QStringLiteral("Кратко...") : QStringLiteral("Подробнее..."));
}

void TfrmSwapQuot::LoadConfigFile()
{
    // Only while FormCreate runs is the view flag read from the pair section, before ConfigKey
    // moves to the view key. The base load therefore picks the layout of the stored view; the
    // default is false, the short view.
    if (m_creating && FElIniFile)
        SetFullView(FElIniFile->ReadBool(ConfigKey, QStringLiteral("FullTreeView"), false));
    ConfigKey = ViewKey();
    TkwCustomForm::LoadConfigFile();
}

void TfrmSwapQuot::SaveConfigFile(bool open, const QString &key)
{
    if (FElIniFile) {
        // With no key, the flag goes into the pair section and ConfigKey moves to the current view
        // key before the base save. With a key, the flag is written under that key instead.
        if (key.isEmpty()) {
            FElIniFile->WriteBool(PairKey(), QStringLiteral("FullTreeView"), FullTreeView);
            ConfigKey = ViewKey();
        } else {
            FElIniFile->WriteBool(key, QStringLiteral("FullTreeView"), FullTreeView);
        }
    }
    TkwCustomForm::SaveConfigFile(open, key);
}

void TfrmSwapQuot::FormCreate()
{
    // m_creating marks the base FormCreate so that LoadConfigFile reads the view flag only then.
    // The title puts the buy code before the sale code.
    m_creating = true;
    TkwCustomForm::FormCreate();
    m_creating = false;
    const TIssueRec *a = IssueAt(SaleIdx);
    const TIssueRec *b = IssueAt(BuyIdx);
    const QString first = a ? platform::fromCp1251(a->Code.bytes()).trimmed() : QString();
    const QString second = b ? platform::fromCp1251(b->Code.bytes()).trimmed() : QString();
    setWindowTitle(QStringLiteral("Котировки своп ") + second + QStringLiteral("/") + first);
    RefreshData();
}

void TfrmSwapQuot::FormClose()
{
    // ConfigKey goes back to the pair key before the base close. Afterwards the window takes its
    // key out of the order window's matrix, if that window still exists.
    ConfigKey = PairKey();
    TkwCustomForm::FormClose();
    if (SwapWindow)
        SwapWindow->SwapQuoteMatrix.erase(std::make_pair(SaleIdx, BuyIdx));
}

void TfrmSwapQuot::N2Click()
{
    // Saves the current view under its own key, then flips the view and loads the layout stored
    // for the other view. ConfigKey still names the old view after saving, so it is set again
    // after the flip.
    SaveConfigFile(false);
    SetFullView(!FullTreeView);
    ConfigKey = ViewKey();
    TkwCustomForm::LoadConfigFile();
}

void TfrmSwapQuot::RefreshData()
{
    // Uses the order window's stream and trader, or the sender's stream and the session's trader
    // once that window is gone.
    TTradeStream *s = SwapWindow ? SwapWindow->stream() : OrderStream();
    const int32_t me = SwapWindow ? SwapWindow->traderId() : WsSession.TraderId;
    {
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        TOrderRec r;
        for (int i = 0; s && i < s->SwapOrderCount(); ++i) {
            if (!s->GetSwapOrder(i, r))
                continue;
            // SwapQuoteSide sorts each order into direct (1), counter (any other nonzero value) or
            // not this pair (0).
            const int side = SwapQuoteSide(r, SaleIdx, BuyIdx, idOfIndex);
            if (side == 0)
                continue;
            const TIssueRec *sale = IssueAt(r.idx);
            const int dec = sale ? sale->Decimals : 2;
            GridRow *row = AddItem(nullptr, QString(), false, r._id);
            row->Data2 = sale ? sale->SectorId : 0;
            // Own means the order was placed by the trader that the order window shows.
            const bool own = r._tr == me;
            if (side == 1) {
                Rows->SetText(row, qOwn, own ? QStringLiteral("1") : QString());
                Rows->SetText(row, qBuyPrice, PriceText(r.price_swap, dec));
                Rows->SetText(row, qSalePrice, PriceText(r._pr, dec));
                Rows->SetText(row, qBuyVol, VolumeText(r.rest_swap, 0));
                Rows->SetText(row, qSaleVol, VolumeText(r._rs, 0));
                Rows->SetText(row, qDirectSum, VolumeText(r._sm, 2));
                Rows->SetText(row, qDiff, PriceText(r.price_swap - r._pr, dec));
            } else {
                // Counter orders show the difference the other way round (sale minus buy), so both
                // kinds sort together in the one qDiff column.
                Rows->SetText(row, qDiff, PriceText(r._pr - r.price_swap, dec));
                Rows->SetText(row, qCBuyPrice, PriceText(r.price_swap, dec));
                Rows->SetText(row, qCSalePrice, PriceText(r._pr, dec));
                Rows->SetText(row, qCBuyVol, VolumeText(r.rest_swap, 0));
                Rows->SetText(row, qCSaleVol, VolumeText(r._rs, 0));
                Rows->SetText(row, qCounterSum, VolumeText(r.sum_swap, 2));
                Rows->SetText(row, qCOwn, own ? QStringLiteral("1") : QString());
            }
        }
    }
    // Every rebuild ends sorted ascending by qDiff, since header sorting is off.
    ElTree->SetSort(qDiff, SortMode::Ascending);
    PMenuPopup();
}

bool TfrmSwapQuot::selectedNumber(int32_t &number) const
{
    GridRow *row = SelectedRow();
    if (!row)
        return false;
    // The row's Data is returned with no group check, because rows here are added without the
    // group flag.
    number = row->Data;
    return true;
}

void TfrmSwapQuot::runInSwapWindow(void (TfrmSwapOrder::*act)())
{
    int32_t number = 0;
    if (!selectedNumber(number) || !SwapWindow)
        return;
    SwapWindow->SelectOrder(number);
    (SwapWindow->*act)();
}

void TfrmSwapQuot::ActAcceptSwapOrderExecute() { runInSwapWindow(&TfrmSwapOrder::ActAcceptSwapOrderExecute); }
void TfrmSwapQuot::ActAddPriceSwapOrderExecute()
{
    runInSwapWindow(&TfrmSwapOrder::ActAddPriceSwapOrderExecute);
}
void TfrmSwapQuot::ActDelSwapOrderExecute() { runInSwapWindow(&TfrmSwapOrder::ActDelSwapOrderExecute); }

void TfrmSwapQuot::ElTreeDblClick()
{
    int32_t number = 0;
    if (!selectedNumber(number) || !SwapWindow)
        return;
    // Brings the order window up and selects the order there, without running any action.
    SwapWindow->show();
    SwapWindow->SelectOrder(number);
}

void TfrmSwapQuot::PMenuPopup()
{
    int32_t number = 0;
    TOrderRec r = zeroRow<TOrderRec>();
    TTradeStream *s = SwapWindow ? SwapWindow->stream() : OrderStream();
    // The order is looked up in the stream by the row's number. A missing order leaves the zeroed
    // record with id 0, which hides all three entries.
    if (selectedNumber(number) && s)
        s->FindSwapOrder(number, r);
    const bool has = r._id > 0;
    N4->setVisible(has);
    N5->setVisible(has);
    // Delete also needs trading rights in the sale sector, mode 'a' or 't' and the order window's
    // CanManageSwapOrder, so it stays hidden once that window is gone.
    N6->setVisible(has && SectorTradeAllowed(SectorOfIssue(r._is_id)) && manageableMode(r.md) && SwapWindow &&
                   SwapWindow->CanManageSwapOrder(r));
}

void TfrmSwapQuot::FormActivate()
{
    // Only the active quote window enables the template item, and deactivation turns it off again.
    if (TemplateItem)
        TemplateItem->setEnabled(true);
}

void TfrmSwapQuot::FormDeactivate()
{
    if (TemplateItem)
        TemplateItem->setEnabled(false);
}

} // namespace orders::negotiated
