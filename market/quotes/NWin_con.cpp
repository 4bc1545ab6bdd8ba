/*
 * Shows one instrument's order book, one row per price level with buy and sell volume, own volume,
 * order count and yield, and turns levels into orders, edits and withdrawals. RefreshData rebuilds
 * the rows from the quote stream and stores each level number in Data. It then keeps the selection
 * or centres on the first sell level. Insert, Delete and Ctrl+A are window shortcuts, but
 * eventFilter claims them for the grid in the cases gridTakesKey names, and ElTreeKeyDown then
 * runs them. PMenuPopup hides menu entries by right and regime and may set m_actionsOff, which the
 * actions check. withdrawLoop sends multi-order withdrawals one at a time and uses
 * WaitWhilePending to wait for each result.
 */
#include "market/quotes/NWin_con.h"

#include "market/quotes/quote_context.h"
#include "market/quotes/quote_window_common.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <cmath>

namespace market {

using namespace workstation;

namespace {

// Cell positions in Texts, in the order given to SetColumns.
enum BookColumn { bcBuy = 0,
                  bcPrice = 1,
                  bcSell = 2,
                  bcOwn = 3,
                  bcOrders = 4,
                  bcYield = 5 };

// Compares exactly with each Latin-1 literal, so case and spaces matter.
bool oneOf(const QString &s, std::initializer_list<const char *> list)
{
    for (const char *v : list)
        if (s == QLatin1String(v))
            return true;
    return false;
}

} // namespace

// Runs the event loop until the order stream has neither a transaction nor a result pending.
// Returns false if guard was destroyed meanwhile, and true if there is no stream. The stream is
// fetched again on each pass.
bool WaitWhilePending(const QObject *guard)
{
    // The QPointer becomes null if events processed inside the loop destroy guard.
    QPointer<const QObject> alive(guard);
    for (;;) {
        TTradeStream *s = OrderStream();
        if (!alive)
            return false;
        if (!s || (!s->TransactionPending() && !s->ResultPending()))
            return true;
        // WaitForMoreEvents blocks for up to 50 ms when idle, so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

TfrmWn_cn::TfrmWn_cn(int issueIndex, UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QString(), settings, parent), m_index(issueIndex)
{
    // Named like the quote list window but with its own prefix, so the two windows of one
    // instrument keep separate config keys.
    setObjectName(QStringLiteral("frmWn_Ch_") + QString::number(QuoteWindowIssueId(issueIndex)));
    ConfigKey = objectName();
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setRootIsDecorated(false);
    // Rows must stay in the stream's level order, because RefreshData finds the anchor and the
    // saved selection by top-level row position.
    ElTree->setSortingEnabled(false);
    ElTree->header()->setSectionsClickable(false);
    const auto col = [](const char *caption, int width, Qt::Alignment a) {
        GridColumn c;
        c.Caption = QString::fromUtf8(caption);
        c.Width = width;
        c.Alignment = a;
        return c;
    };
    SetColumns({col("Покупка", 58, Qt::AlignRight), col("Цена", 56, Qt::AlignLeft),
                col("Продажа", 64, Qt::AlignRight), col("Свои", 44, Qt::AlignRight),
                col("Заявок", 48, Qt::AlignRight), col("Доходность", 57, Qt::AlignRight)});

    // An action with a key gets a shortcut that works anywhere inside this window and is added to
    // the window. Actions without a key are reached only through the menu, signals or RunQuoteKey.
    const auto action = [this](const char *name, const char *caption, const QKeySequence &key) {
        auto *a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    ActNewOrder = action("ActNewOrder", "Добавить заявку", QKeySequence(Qt::Key_Insert));
    ActOrderEdit = action("ActOrderEdit", "Изменить", QKeySequence(Qt::CTRL | Qt::Key_A));
    ActOrderDelPrice = action("ActOrderDelPrice", "Удалить по цене", QKeySequence(Qt::Key_Delete));
    ActOrderDelIssue = action("ActOrderDelIssue", "Удалить по ФИ", {});
    ActNewOrderPrice = action("ActNewOrderPrice", "", {});
    // The menu shows N2, which triggers ActNewOrder. PMenuPopup can hide this entry without
    // touching ActNewOrder and its Insert shortcut.
    N2 = new QAction(QStringLiteral("Добавить заявку    "), this);
    N2->setObjectName(QStringLiteral("N2"));
    PMenu->addAction(N2);
    PMenu->addAction(ActOrderEdit);
    PMenu->addAction(ActOrderDelPrice);
    PMenu->addAction(ActOrderDelIssue);
    PMenu->addSeparator();
    connect(N2, &QAction::triggered, this, [this] { ActNewOrder->trigger(); });
    connect(ActNewOrder, &QAction::triggered, this, &TfrmWn_cn::ActNewOrderExecute);
    connect(ActOrderEdit, &QAction::triggered, this, &TfrmWn_cn::ActOrderEditExecute);
    connect(ActOrderDelPrice, &QAction::triggered, this, &TfrmWn_cn::ActOrderDelPriceExecute);
    connect(ActOrderDelIssue, &QAction::triggered, this, &TfrmWn_cn::ActOrderDelIssueExecute);
    connect(ActNewOrderPrice, &QAction::triggered, this, &TfrmWn_cn::ActNewOrderPriceExecute);
    // A double click goes straight to the order at the level. ActNewOrderPriceExecute makes its
    // own right and regime checks.
    connect(ElTree, &QAbstractItemView::doubleClicked, this, [this] { ActNewOrderPrice->trigger(); });
    // Runs before each showing, so the entries follow the current regime and selection.
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmWn_cn::PMenuPopup);
    FollowActivation([this] { FormActivate(); }, [this] { FormDeactivate(); });
    ElTree->installEventFilter(this);
}

TfrmWn_cn::~TfrmWn_cn()
{
    StopFollowingActivation();
}

TfrmWn_cn *TfrmWn_cn::CreateForIssue(int issueIndex, UserSettings *settings, QWidget *parent)
{
    return CreateForm<TfrmWn_cn>(issueIndex, settings, parent);
}

void TfrmWn_cn::FormCreate()
{
    TkwCustomForm::FormCreate();
    setWindowTitle(CaptionText());
}

QString TfrmWn_cn::CaptionText() const
{
    const TIssueBuf *t = IssueTable();
    if (!t || m_index < 0 || m_index >= t->Count())
        return {};
    const TIssueRec &is = (*t)[m_index];
    QString caption = is.Caption.str().trimmed() + QStringLiteral("    ");
    const QString regime = is.Regime.str();
    // The auction regimes "b6" and "c6" append the first 9 characters of the last auction order
    // time, when that callback is set.
    if ((regime == QLatin1String("b6") || regime == QLatin1String("c6")) && Quotes().LastAuctionOrderTime)
        caption += Quotes().LastAuctionOrderTime(is.IssueId).left(9);
    return caption;
}

int TfrmWn_cn::SelectedLevel() const
{
    const GridRow *r = SelectedRow();
    return r ? r->Data : -1;
}

void TfrmWn_cn::RefreshData()
{
    TTradeStream *s = QuoteStream();
    const GridRow *selected = SelectedRow();
    // The selected row's position is taken before Clear destroys the rows. The pointer is only
    // compared here.
    int selectedAt = -1;
    for (int i = 0; selected && i < Rows->TopCount(); ++i)
        if (Rows->Top(i) == selected)
            selectedAt = i;
    // The scroll position is saved so that a kept selection can return to the same view.
    const int top = ElTree->verticalScrollBar()->value();
    int anchor = -1;
    {
        // The guard ends at the closing brace, before the current index and scrolling are set on
        // the rebuilt rows.
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        setWindowTitle(CaptionText());
        const TIssueBuf *issues = IssueTable();
        if (s && issues && m_index >= 0 && m_index < issues->Count()) {
            const TIssueRec &is = (*issues)[m_index];
            // Volumes have decimals only in mode 'r'. Other modes show whole volumes.
            const int volDec = is.Mode == 'r' ? is.Decimals : 0;
            // Mode 'r' and the listed sectors leave the yield column empty.
            const bool noYield = is.Mode == 'r' || is.SectorId == 3 || is.SectorId == 5 || is.SectorId == 18 ||
                                 is.SectorId == 26 || is.SectorId == 30;
            const int n = s->QuoteLevelCount(m_index);
            TQuoteLevel q{};
            for (int level = 0; level < n; ++level) {
                if (!s->GetQuoteLevel(m_index, level, q))
                    continue;
                GridRow *r = Rows->AddRow(nullptr, QString());
                r->Texts.resize(6);
                r->Data = level;
                r->Style = UsualStyle;
                if (q.BuyVolume > 0)
                    r->Texts[bcBuy] = VolumeText(q.BuyVolume, volDec);
                if (q.SellVolume > 0) {
                    r->Texts[bcSell] = VolumeText(q.SellVolume, volDec);
                    // The anchor is the first level with a sell volume.
                    if (anchor < 0)
                        anchor = level;
                }
                // The own volume of the level's side; a level with both sides
                // shows the own sell volume. Each look-up walks all orders.
                double own = 0;
                if (q.SellVolume > 0)
                    own = s->OwnVolumeAtPrice(m_index, 'S', q.Price);
                else if (q.BuyVolume > 0)
                    own = s->OwnVolumeAtPrice(m_index, 'B', q.Price);
                if (q.OrderCount > 0)
                    r->Texts[bcOrders] = VolumeText(q.OrderCount, 0);
                r->Texts[bcPrice] = PriceText(q.Price, is.Decimals);
                if (!noYield)
                    r->Texts[bcYield] = PriceText(q.Yield, 2);
                if (own > 0)
                    r->Texts[bcOwn] = VolumeText(own, volDec);
            }
        }
        // With no sell level, the view is anchored at the first row.
        if (anchor < 0)
            anchor = 0;
    }
    const int count = Rows->TopCount();
    // Recentres when another quote window is active or the old selection is gone. For example,
    // with the anchor at 10, a 200 px viewport and 20 px rows, visible is 10, so row 5 goes to the
    // top and the anchor sits mid-view.
    if (count > 0 && (Quotes().ActiveQuoteIndex != m_index || selectedAt < 0)) {
        ElTree->setCurrentIndex(Rows->IndexOf(Rows->Top(anchor)));
        // Clamped to 1 so the division still works when the size hint is 0 or negative.
        const int rowHeight = std::max(1, ElTree->sizeHintForRow(0));
        const int visible = ElTree->viewport()->height() / rowHeight;
        ElTree->scrollTo(Rows->IndexOf(Rows->Top(std::max(0, anchor - visible / 2))),
                         QAbstractItemView::PositionAtTop);
    } else if (selectedAt >= 0 && selectedAt < count) {
        ElTree->setCurrentIndex(Rows->IndexOf(Rows->Top(selectedAt)));
        ElTree->verticalScrollBar()->setValue(top);
    } else {
        // An empty grid gets no current row.
        ElTree->setCurrentIndex({});
    }
}

bool TfrmWn_cn::tradeAllowed() const
{
    const TIssueBuf *t = IssueTable();
    return t && m_index >= 0 && m_index < t->Count() && SectorTradeAllowed((*t)[m_index].SectorId);
}

// "t1", "t8", "t9", "b1", "c1" and "ct" always open. "b6" and "c6" open only with withAuction.
// "a1" and "t4" open only for issue types 3 and 5. So "b6" passes for ActNewOrderExecute (true)
// but is refused in ActNewOrderPriceExecute (false).
bool TfrmWn_cn::regimeOpens(bool withAuction) const
{
    const TIssueRec &is = (*IssueTable())[m_index];
    const QString r = is.Regime.str();
    if (oneOf(r, {"t1", "t8", "t9", "b1", "c1", "ct"}) || (withAuction && oneOf(r, {"b6", "c6"})))
        return true;
    return oneOf(r, {"a1", "t4"}) && (is.IssueType == 3 || is.IssueType == 5);
}

void TfrmWn_cn::ActNewOrderExecute()
{
    // m_actionsOff is set by PMenuPopup for regimes starting with 'a' or 'd'.
    if (m_actionsOff || !tradeAllowed())
        return;
    const TIssueRec is = (*IssueTable())[m_index];
    // Mode 'r' enters no orders from this window.
    if (is.Mode == 'r')
        return;
    if (!regimeOpens(true)) {
        RefuseEntryInRegime(is, this);
        return;
    }
    EnterOrder(is.IssueId, false, 0, is.Mode);
}

void TfrmWn_cn::ActNewOrderPriceExecute()
{
    TTradeStream *s = QuoteStream();
    const TIssueBuf *t = IssueTable();
    if (!s || !t || m_index < 0 || m_index >= t->Count())
        return;
    const TIssueRec is = (*t)[m_index];
    if (is.Mode == 'r')
        return;
    ResetOrderRecord();
    bool taken = false;
    TQuoteLevel q{};
    // The order answers the level. A buy volume gives a sell order and otherwise a sell volume
    // gives a buy order, so a level with both sides answers the buy side. Volumes are truncated,
    // so a BuyVolume of 12.7 becomes 'S' with 12.
    if (const int level = SelectedLevel(); level >= 0 && s->GetQuoteLevel(m_index, level, q)) {
        OrderParams.Price = q.Price;
        if (q.BuyVolume > 0) {
            OrderParams.Side = 'S';
            OrderParams.Volume = std::int32_t(std::trunc(q.BuyVolume));
            taken = true;
        } else if (q.SellVolume > 0) {
            OrderParams.Side = 'B';
            OrderParams.Volume = std::int32_t(std::trunc(q.SellVolume));
            taken = true;
        }
    }
    OrderParams.IssueId = is.IssueId;
    OrderParams.Kind = is.Mode;
    OrderParams.TraderId = WsSession.TraderId;
    OrderParams.Amount = 0;
    // the pop-up menu of an auction regime turns the other actions off, not this one
    if (!SectorTradeAllowed(is.SectorId))
        return;
    // Auction regimes are refused here because withAuction is false.
    if (!regimeOpens(false)) {
        RefuseEntryInRegime(is, this);
        return;
    }
    EnterOrder(is.IssueId, taken, 0, is.Mode);
}

void TfrmWn_cn::ActOrderEditExecute()
{
    TTradeStream *s = QuoteStream();
    const int level = SelectedLevel();
    if (m_actionsOff || !s || level < 0 || !tradeAllowed())
        return;
    const TIssueRec is = (*IssueTable())[m_index];
    if (is.Mode == 'r')
        return;
    const GridRow *row = SelectedRow();
    if (!row || Rows->Text(row, bcPrice).isEmpty()) {
        platform::showWarning(QStringLiteral("Заявку изменить нельзя !"), this);
        return;
    }
    TQuoteLevel q{};
    if (!s->GetQuoteLevel(m_index, level, q))
        return;
    TOrderRec o{};
    // o starts zeroed, so an _id of 0 or less after the look-up means no own order at that price.
    s->FindOrderAtPrice(m_index, o, q.Price);
    if (o._id <= 0) {
        platform::showWarning(QStringLiteral("Ваших заявок в строке нет !"), this);
        return;
    }
    const QString regime = is.Regime.str();
    // In these regimes the found order goes to ModifyOrder itself, instead of being loaded into
    // OrderParams and withdrawn.
    if (oneOf(regime, {"b6", "c6", "b1", "c1"})) {
        ModifyOrder(o);
        return;
    }
    ResetOrderRecord();
    OrderParams.OrderNo = o._id;
    TakeOrderRow(OrderParams, o);
    OrderParams.Amount = o._sm;
    OrderParams.TradeAccount = o.trd_acc.str().left(12);
    OrderParams.LimitLetter = o.mrkt;
    OrderParams.ClientId = o._cl_id;
    const bool orderRegimeBC = o.md == 'b' || o.md == 'c';
    // Withdraws only the trader's own order, or one whose md is 'b' or 'c'. Otherwise OrderParams
    // is filled but nothing is sent.
    if (o._tr == WsSession.TraderId || orderRegimeBC)
        SendWithdrawal(o._id, o._is_id, o._ob, true, 0);
}

// Asks find for the next order, withdraws it and waits for the result. It stops when find gives no
// number or a repeated one, when a send fails, when the window closes or is closing, when the
// stream is gone, or when the last result is negative.
void TfrmWn_cn::withdrawLoop(const std::function<std::int32_t(char &, std::int32_t &)> &find)
{
    m_sent.clear();
    // Processing events while waiting may destroy the window, so self is checked before it is
    // used.
    QPointer<TfrmWn_cn> self(this);
    QList<std::int32_t> tried;
    for (;;) {
        char kind = 0;
        std::int32_t issueId = 0;
        const std::int32_t number = find(kind, issueId);
        // tried stops the loop if find returns a number already attempted in this run.
        if (number <= 0 || tried.contains(number))
            return;
        tried << number;
        if (!SendWithdrawal(number, issueId, kind, false, 0))
            return;
        // m_sent lets find skip orders already sent, even while the stream still lists them.
        m_sent << number;
        if (!WaitWhilePending(self) || self->IsClosing())
            return; // the window went while the loop waited
        TTradeStream *s = OrderStream();
        // a refused withdrawal ends the loop: the exchange keeps the order
        if (!s || s->LastResult() < 0)
            return;
    }
}

void TfrmWn_cn::ActOrderDelPriceExecute()
{
    TTradeStream *s = QuoteStream();
    const int level = SelectedLevel();
    if (m_actionsOff || !s || level < 0 || !tradeAllowed())
        return;
    const TIssueRec is = (*IssueTable())[m_index];
    if (is.Mode == 'r')
        return;
    TQuoteLevel q{};
    if (!s->GetQuoteLevel(m_index, level, q))
        return;
    const double price = q.Price;
    // Issue types 1, 3 and 5 withdraw order by order through withdrawLoop, matching the exact
    // level price. Other types send -3 with the price.
    if (is.IssueType == 1 || is.IssueType == 3 || is.IssueType == 5) {
        withdrawLoop([this, price](char &kind, std::int32_t &issueId) {
            TTradeStream *st = QuoteStream();
            if (!st)
                return 0;
            // the first current order at the price not yet withdrawn by this loop
            TOrderRec o{};
            for (int i = 0; i < st->OrderCount(); ++i)
                if (st->GetOrder(i, o) && o.idx == m_index && o._pr == price &&
                    !m_sent.contains(std::int32_t(o._id))) { // a copy: the record is packed
                    kind = o._ob;
                    issueId = o._is_id;
                    return o._id;
                }
            return 0;
        });
        return;
    }
    SendWithdrawal(-3, is.IssueId, is.Mode, false, price);
}

void TfrmWn_cn::ActOrderDelIssueExecute()
{
    if (m_actionsOff || !tradeAllowed())
        return;
    const TIssueRec is = (*IssueTable())[m_index];
    if (is.Mode == 'r')
        return;
    // Only issue type 1 withdraws order by order. Other types send -2 for the instrument.
    if (is.IssueType == 1) {
        withdrawLoop([this](char &kind, std::int32_t &issueId) {
            TTradeStream *st = QuoteStream();
            if (!st)
                return 0;
            TOrderRec o{};
            for (int i = 0; i < st->OrderCount(); ++i)
                if (st->GetOrder(i, o) && o.idx == m_index &&
                    !m_sent.contains(std::int32_t(o._id))) { // a copy: the record is packed
                    kind = o._ob;
                    issueId = o._is_id;
                    return o._id;
                }
            return 0;
        });
        return;
    }
    SendWithdrawal(-2, is.IssueId, is.Mode, false, 0);
}

bool TfrmWn_cn::eventFilter(QObject *watched, QEvent *event)
{
    // A key the grid takes reaches it as a key press, ahead of the window's
    // shortcut of the same key ("Добавить заявку" has no level to start from).
    if (watched == ElTree && event->type() == QEvent::ShortcutOverride &&
        gridTakesKey(*static_cast<QKeyEvent *>(event))) {
        // Accepting ShortcutOverride makes Qt deliver the key as a KeyPress to the grid instead of
        // firing the window shortcut.
        event->accept();
        return true;
    }
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // ElTreeKeyDown accepts only keys that gridTakesKey claims. The rest go to the base
        // filter.
        ElTreeKeyDown(k);
        if (k->isAccepted())
            return true;
    }
    return TkwCustomForm::eventFilter(watched, event);
}

bool TfrmWn_cn::gridTakesKey(const QKeyEvent &event) const
{
    const bool ctrlA = event.key() == Qt::Key_A && (event.modifiers() & Qt::ControlModifier);
    // Without the trade right, or while a quote key is busy, the key is left to the window's
    // shortcut. For example, Delete in "b1" runs ActOrderDelPrice through its shortcut.
    if (event.key() != Qt::Key_Insert && event.key() != Qt::Key_Delete && !ctrlA)
        return false;
    if (!tradeAllowed() || Quotes().QuoteKeyBusy)
        return false;
    const TIssueRec &is = (*IssueTable())[m_index];
    if (is.Regime.str() == QLatin1String("t1"))
        return true;
    // Insert left to the grid means no new order here: the grid says why.
    return event.key() == Qt::Key_Insert && is.Mode != 'r' && !regimeOpens(true);
}

void TfrmWn_cn::ElTreeKeyDown(QKeyEvent *event)
{
    // Ignored first, so eventFilter sees an unaccepted event when the key is not the grid's.
    event->ignore();
    if (!gridTakesKey(*event))
        return;
    event->accept();
    const TIssueRec &is = (*IssueTable())[m_index];
    // Outside "t1" only Insert in a closed regime gets here, and it is refused with a box.
    if (is.Regime.str() != QLatin1String("t1")) {
        RefuseEntryInRegime(is, this);
        return;
    }
    RunQuoteKey(event->key(), ActNewOrderPrice, ActOrderDelPrice, ActOrderEdit);
}

void TfrmWn_cn::PMenuPopup()
{
    const TIssueBuf *t = IssueTable();
    if (!t || m_index < 0 || m_index >= t->Count())
        return;
    const TIssueRec &is = (*t)[m_index];
    // Visibility is recomputed from the right at each showing before the regime rules hide more.
    const bool right = SectorTradeAllowed(is.SectorId);
    for (QAction *a : {N2, ActOrderDelPrice, ActOrderDelIssue, ActOrderEdit})
        a->setVisible(right);
    // With no level selected there is no price to withdraw or order to edit.
    if (SelectedLevel() < 0) {
        ActOrderDelPrice->setVisible(false);
        ActOrderEdit->setVisible(false);
    }
    const QString regime = is.Regime.str();
    // Regimes starting with 'b' or 'c' hide the per-instrument withdrawal.
    if (regime.startsWith(QLatin1Char('b')) || regime.startsWith(QLatin1Char('c')))
        ActOrderDelIssue->setVisible(false);
    if (oneOf(regime, {"b6", "c6", "b1", "c1"})) {
        N2->setVisible(false);
        ActOrderDelPrice->setVisible(false);
        ActOrderDelIssue->setVisible(false);
        if (is.Mode == 'r')
            ActOrderEdit->setVisible(false);
    }
    // Regimes starting with 'a' or 'd' hide all four entries, disable the actions including their
    // shortcuts, and set m_actionsOff for the checks in the actions.
    if (regime.startsWith(QLatin1Char('a')) || regime.startsWith(QLatin1Char('d'))) {
        for (QAction *a : {N2, ActOrderDelPrice, ActOrderDelIssue, ActOrderEdit})
            a->setVisible(false);
        for (QAction *a : {ActOrderDelPrice, ActOrderDelIssue, ActNewOrder, ActOrderEdit})
            a->setEnabled(false);
        m_actionsOff = true;
    }
}

void TfrmWn_cn::FormActivate() { SetActiveQuoteWindow(m_index, true); }

void TfrmWn_cn::FormDeactivate() { SetActiveQuoteWindow(m_index, false); }

void TfrmWn_cn::FormClose()
{
    TkwCustomForm::FormClose();
    TTradeStream *s = QuoteStream();
    TIssueBuf *issues = s ? &s->IssuesForUpdate() : nullptr;
    ReleaseQuoteIssue(s, issues, m_index);
    // Clears this instrument's slot only when the index fits the list.
    if (m_index >= 0 && size_t(m_index) < WsWindows.QuoteWindows.size())
        WsWindows.QuoteWindows[size_t(m_index)].clear();
    --WsWindows.OpenQuoteWindows;
    if (s) {
        DropBooksWhenUnused(s, issues);
        const bool ordersOpen = Quotes().OrdersWindowOpen && Quotes().OrdersWindowOpen();
        // Orders stop being wanted only when no orders window is open and no quote window still
        // subscribes to kind 1.
        if (!ordersOpen && s->QuoteSubscriptionKinds(1) == 0)
            s->SetWant(wtOrders, false);
        s->RequestNow();
    }
    // If this window was the active quote window, that mark is cleared.
    if (Quotes().ActiveQuoteIndex == m_index)
        FormDeactivate();
}

} // namespace market
