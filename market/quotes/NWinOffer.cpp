/*
 * Shows the off-system quotes of one instrument in a six-column grid and turns them into orders,
 * edits and withdrawals. RefreshData rebuilds the rows from the quote stream and stores each
 * quote's position in the stream in the row's Data. The actions use that position to read the
 * quote back with GetOffQuote. Insert, Delete, Ctrl+A and a double click first pass
 * keyActionsAllowed, which needs the sector's trade right, regime "t1" and a clear QuoteKeyBusy
 * flag; otherwise refuseNewOrder explains why in a box. Activation marks the window as the active
 * quote window, and FormClose releases the instrument's quote subscriptions.
 */
#include "market/quotes/NWinOffer.h"

#include "link/dialogs/guarded_application.h"
#include "market/quotes/quote_context.h"
#include "market/quotes/quote_window_common.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/column_widths.h"
#include "workstation/shell/tree_grid.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace market {

using namespace workstation;

namespace {

// Cell positions in each row's Texts. They must follow the SetColumns order, because RefreshData
// writes by them and the actions read cells back through Rows->Text by them.
enum OfferColumn { ocPrice = 0,
                   ocVolume = 1,
                   ocSide = 2,
                   ocDealer = 3,
                   ocDate = 4,
                   ocCondition = 5 };

} // namespace

TfrmWn_Offer::TfrmWn_Offer(int issueIndex, UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QString(), settings, parent), m_index(issueIndex)
{
    // The object name and the config key carry the instrument's id, so each instrument's window
    // keeps its own settings key.
    setObjectName(QStringLiteral("frmWn_Offer_") + QString::number(QuoteWindowIssueId(issueIndex)));
    ConfigKey = objectName();
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setRootIsDecorated(false);
    const auto col = [](const char *caption, int width, Qt::Alignment a, SortKind k) {
        GridColumn c;
        c.Caption = QString::fromUtf8(caption);
        c.Width = width;
        c.Alignment = a;
        c.Sort = k;
        return c;
    };
    SetColumns({col("Цена", 62, Qt::AlignRight, SortKind::Number), col("Кол-во", 65, Qt::AlignRight, SortKind::Number),
                col("Тип", 45, Qt::AlignHCenter, SortKind::Text), col("Дилер", 69, Qt::AlignLeft, SortKind::Text),
                col("Дата расчетов", 90, Qt::AlignLeft, SortKind::Text),
                col("Условия расчетов", 123, Qt::AlignLeft, SortKind::Text)});
    // the dealers' names, the prices and volumes
    std::vector<TypicalText> typical{{0, TypicalPrice()}, {1, TypicalCount()}};
    // Each OTC participant's trimmed name becomes a sample text for column 3, the dealer, next to
    // a typical price for column 0 and count for column 1. FitTypicalWidths sizes from these
    // samples.
    for (const TPartRec &p : WsSession.OtcParts)
        typical.emplace_back(3, p.Name.trimmed());
    FitTypicalWidths(*this, typical);
    const auto action = [this](const char *name, const char *caption) {
        auto *a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ActOrderEdit = action("ActOrderEdit", "Изменить");
    ActNewOrder = action("ActNewOrder", "Добавить заявку");
    ActOrderDelPrice = action("ActOrderDelPrice", "Удалить по цене");
    ActOrderDelIssue = action("ActOrderDelIssue", "Удалить по ЦБ");
    ActOrderDelAll = action("ActOrderDelAll", "Удалить все");
    // Has no caption and no menu entry. Only ElTreeDblClick and RunQuoteKey reach it.
    ActNewOrderPrice = action("ActNewOrderPrice", "");
    PMenu->addSeparator();
    PMenu->addAction(ActNewOrder);
    PMenu->addSeparator();
    PMenu->addAction(ActOrderDelPrice);
    PMenu->addAction(ActOrderDelIssue);
    PMenu->addAction(ActOrderDelAll);
    PMenu->addSeparator();
    PMenu->addAction(ActOrderEdit);
    connect(ActOrderEdit, &QAction::triggered, this, &TfrmWn_Offer::ActOrderEditExecute);
    connect(ActNewOrder, &QAction::triggered, this, &TfrmWn_Offer::ActNewOrderExecute);
    connect(ActOrderDelPrice, &QAction::triggered, this, &TfrmWn_Offer::ActOrderDelPriceExecute);
    connect(ActOrderDelIssue, &QAction::triggered, this, &TfrmWn_Offer::ActOrderDelIssueExecute);
    connect(ActOrderDelAll, &QAction::triggered, this, &TfrmWn_Offer::ActOrderDelAllExecute);
    connect(ActNewOrderPrice, &QAction::triggered, this, &TfrmWn_Offer::ActNewOrderPriceExecute);
    connect(ElTree, &QAbstractItemView::doubleClicked, this, [this] { ElTreeDblClick(); });
    FollowActivation([this] { FormActivate(); }, [this] { FormDeactivate(); });
    // Lets eventFilter see the grid's key presses before the grid handles them.
    ElTree->installEventFilter(this);
}

TfrmWn_Offer *TfrmWn_Offer::CreateForIssue(int issueIndex, UserSettings *settings, QWidget *parent)
{
    return CreateForm<TfrmWn_Offer>(issueIndex, settings, parent);
}

void TfrmWn_Offer::FormCreate()
{
    TkwCustomForm::FormCreate();
    const TIssueBuf *t = IssueTable();
    // With no issue table or an index out of range, the title is left as it is.
    if (!t || m_index < 0 || m_index >= t->Count())
        return;
    QString mode;
    // TradeModeText fills mode, giving a title such as the trimmed code followed by the mode in
    // brackets.
    TradeModeText(m_index, 0, 0, mode);
    setWindowTitle((*t)[m_index].Code.str().trimmed() + QStringLiteral(" (") + mode + QLatin1Char(')'));
}

int TfrmWn_Offer::SelectedEntry() const
{
    const GridRow *r = SelectedRow();
    // Data is the quote's position in the stream's list, not the row's place in the grid, so
    // sorting the grid leaves the look-up intact.
    return r ? r->Data : -1;
}

void TfrmWn_Offer::RefreshData()
{
    TTradeStream *s = QuoteStream();
    const TIssueBuf *t = IssueTable();
    // The update guard lasts for the whole clear and refill.
    const TreeGridUpdate update(*Rows);
    // The grid is cleared even when the stream or the instrument is missing, so a lost instrument
    // shows an empty list.
    Rows->Clear();
    if (s && t && m_index >= 0 && m_index < t->Count()) {
        const int dec = (*t)[m_index].Decimals;
        const int n = s->OffQuoteCount(m_index);
        TOffQuote q{};
        for (int i = 0; i < n; ++i) {
            // An entry the stream cannot give gets no row. The other rows still keep their stream
            // positions in Data.
            if (!s->GetOffQuote(m_index, i, q))
                continue;
            // A price of 0 or less leaves the price cell empty. The actions treat an empty price
            // cell as a row with no usable quote.
            GridRow *r = Rows->AddRow(nullptr, q.Price > 0 ? PriceText(q.Price, dec) : QString());
            r->Texts.resize(6);
            r->Data = i;
            r->Style = UsualStyle;
            if (q.Volume > 0)
                r->Texts[ocVolume] = VolumeText(q.Volume, dec);
            SideText(q.Side, r->Texts[ocSide]);
            OtcPartName(q.DealerId, r->Texts[ocDealer]);
            r->Texts[ocDate] = q.SettleDate.str();
            CalcConditionName(q.ConditionId, r->Texts[ocCondition]);
        }
    }
}

bool TfrmWn_Offer::keyActionsAllowed() const
{
    const TIssueBuf *t = IssueTable();
    if (!t || m_index < 0 || m_index >= t->Count())
        return false;
    const TIssueRec &is = (*t)[m_index];
    // QuoteKeyBusy is set by ElTreeDblClick around its trigger, so a key action cannot start while
    // another one runs.
    return SectorTradeAllowed(is.SectorId) && is.Regime.str() == QLatin1String("t1") && !Quotes().QuoteKeyBusy;
}

void TfrmWn_Offer::ActNewOrderExecute()
{
    const TIssueBuf *t = IssueTable();
    if (!t || m_index < 0 || m_index >= t->Count())
        return;
    const TIssueRec is = (*t)[m_index];
    // EnterOrder with false opens an order that is not preset from a quote.
    if (!refuseNewOrder(is))
        EnterOrder(is.IssueId, false, 0, is.Mode);
}

void TfrmWn_Offer::sayWhyNoNewOrder()
{
    const TIssueBuf *t = IssueTable();
    // Stays silent while a quote key is busy, so no refusal box appears during a running key
    // action.
    if (t && m_index >= 0 && m_index < t->Count() && !Quotes().QuoteKeyBusy)
        refuseNewOrder((*t)[m_index]);
}

bool TfrmWn_Offer::refuseNewOrder(const TIssueRec &is)
{
    // The right is checked before the regime, so an instrument lacking both reports the missing
    // right.
    if (!SectorTradeAllowed(is.SectorId)) {
        RefuseEntryWithoutRight(is, this);
        return true;
    }
    if (is.Regime.str() != QLatin1String("t1")) {
        RefuseEntryInRegime(is, this);
        return true;
    }
    return false;
}

void TfrmWn_Offer::ActNewOrderPriceExecute()
{
    TTradeStream *s = QuoteStream();
    const TIssueBuf *t = IssueTable();
    if (!s || !t || m_index < 0 || m_index >= t->Count())
        return;
    const TIssueRec is = (*t)[m_index];
    // OrderParams is cleared first. If no usable quote row is selected, taken stays false and
    // EnterOrder opens a blank order.
    ResetOrderRecord();
    bool taken = false;
    const GridRow *row = SelectedRow();
    TOffQuote q{};
    // The row must show a price and the stream must still hold the entry at row->Data. Otherwise
    // the order is not preset.
    if (row && !Rows->Text(row, ocPrice).isEmpty() && s->GetOffQuote(m_index, row->Data, q)) {
        OrderParams.Price = q.Price;
        // Side and volume are preset only when the volume cell is filled, that is when the volume
        // is above 0. A quote side other than 'B' or 'S' leaves the side as reset.
        if (!Rows->Text(row, ocVolume).isEmpty()) {
            // the order answers the quote: the side opposite to the quote's
            if (q.Side == 'B')
                OrderParams.Side = 'S';
            else if (q.Side == 'S')
                OrderParams.Side = 'B';
            OrderParams.Volume = q.Volume;
        }
        OrderParams.OrderNo = 0;
        OrderParams.IssueId = is.IssueId;
        OrderParams.Kind = is.Mode;
        OrderParams.TraderId = WsSession.TraderId;
        // Keeps the first 10 characters of the shown settlement date.
        OrderParams.ValidDate = Rows->Text(row, ocDate).left(10);
        // Finds the condition id back from the condition name shown in the row.
        OrderParams.ConditionId = FindCalcConditionId(Rows->Text(row, ocCondition));
        taken = true;
    }
    EnterOrder(is.IssueId, taken, 0, is.Mode);
}

void TfrmWn_Offer::ElTreeDblClick()
{
    if (!keyActionsAllowed()) {
        sayWhyNoNewOrder();
        return;
    }
    // The flag is held only while the trigger runs, which is synchronous here, and is cleared
    // right after.
    Quotes().QuoteKeyBusy = true;
    ActNewOrderPrice->trigger();
    Quotes().QuoteKeyBusy = false;
}

bool TfrmWn_Offer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElTree && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const bool ctrlA = k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier);
        // These three keys are consumed whether or not they are allowed, so the grid never acts on
        // them. Only Insert explains a refusal.
        if (k->key() == Qt::Key_Insert || k->key() == Qt::Key_Delete || ctrlA) {
            if (keyActionsAllowed())
                RunQuoteKey(k->key(), ActNewOrderPrice, ActOrderDelPrice, ActOrderEdit);
            else if (k->key() == Qt::Key_Insert)
                sayWhyNoNewOrder();
            return true;
        }
    }
    return TkwCustomForm::eventFilter(watched, event);
}

void TfrmWn_Offer::ActOrderDelPriceExecute()
{
    TTradeStream *s = QuoteStream();
    const GridRow *row = SelectedRow();
    TOffQuote q{};
    if (!s || !row || Rows->Text(row, ocPrice).isEmpty() || !s->GetOffQuote(m_index, row->Data, q))
        return;
    // the exchange checks the trading right of the sector
    const TIssueRec is = (*IssueTable())[m_index];
    // Passes -3 and the quote's price instead of an order number, so no own order is looked up
    // first.
    SendWithdrawal(-3, is.IssueId, is.Mode, false, q.Price);
}

void TfrmWn_Offer::ActOrderDelIssueExecute()
{
    const TIssueRec is = (*IssueTable())[m_index];
    // The same call as the price withdrawal, but with -2 and no price.
    SendWithdrawal(-2, is.IssueId, is.Mode, false, 0);
}

void TfrmWn_Offer::ActOrderDelAllExecute()
{
    const TIssueRec is = (*IssueTable())[m_index];
    // Passes -1 and no price.
    SendWithdrawal(-1, is.IssueId, is.Mode, false, 0);
}

void TfrmWn_Offer::ActOrderEditExecute()
{
    TTradeStream *s = QuoteStream();
    const GridRow *row = SelectedRow();
    if (!s || !row)
        return;
    TOffQuote q{};
    // An empty price cell, or a quote gone from the stream since the refresh, leaves nothing to
    // edit.
    if (Rows->Text(row, ocPrice).isEmpty() || !s->GetOffQuote(m_index, row->Data, q)) {
        platform::showWarning(QStringLiteral("Заявку изменить нельзя !"), this);
        return;
    }
    const TIssueRec is = (*IssueTable())[m_index];
    // the offer table also holds the public offers of others: only the
    // participant's own can be changed
    int found = 0;
    TOffertRec own{}, o{};
    // Counts own offers with the same instrument, kind and exactly equal price, and keeps the
    // first one found.
    for (int i = 0; i < s->OfferCount(); ++i)
        if (s->GetOffer(i, o) && o.IssueId == is.IssueId && o.Kind == is.Mode && o.Price == q.Price &&
            o.OwnerId == s->PartId()) {
            if (++found == 1)
                own = o;
        }
    if (found == 0) {
        platform::showWarning(QStringLiteral("Ваших заявок в строке нет !"), this);
        return;
    }
    // Two or more matching own offers make it unclear which one to change, so the edit is refused.
    if (found > 1) {
        platform::showWarning(QStringLiteral("Заявку изменить нельзя !"), this);
        return;
    }
    OrderParams.IssueId = own.IssueId;
    OrderParams.TraderId = own.TraderId;
    OrderParams.Price = own.Price;
    OrderParams.Volume = own.Volume;
    OrderParams.Kind = own.Kind;
    OrderParams.ConditionId = own.ConditionId;
    OrderParams.OrderType = 'S';
    OrderParams.Side = own.Side;
    // The client code is trimmed and cut to 20 characters, and the offer text is cut to 12.
    OrderParams.ClientCode = own.ClientCode.str().trimmed().left(20);
    OrderParams.OfferText = own.Text.str().left(12);
    // Withdraws the found offer by its own number with the flag true, the same as the book
    // window's edit, after OrderParams was loaded from the offer.
    SendWithdrawal(own.OrderNo, own.IssueId, own.Kind, true, 0);
}

TfrmWn_Offer::~TfrmWn_Offer()
{
    // Ends what the constructor's FollowActivation started.
    StopFollowingActivation();
}

void TfrmWn_Offer::FormActivate() { SetActiveQuoteWindow(m_index, true); }

void TfrmWn_Offer::FormDeactivate() { SetActiveQuoteWindow(m_index, false); }

void TfrmWn_Offer::FormClose()
{
    TkwCustomForm::FormClose();
    TTradeStream *s = QuoteStream();
    TIssueBuf *issues = s ? &s->IssuesForUpdate() : nullptr;
    ReleaseQuoteIssue(s, issues, m_index);
    // Clears this instrument's slot only when the index fits the list.
    if (m_index >= 0 && size_t(m_index) < WsWindows.OffQuoteWindows.size())
        WsWindows.OffQuoteWindows[size_t(m_index)].clear();
    --WsWindows.OpenQuoteWindows;
    // the window closes whatever the stream says
    xlink::LoggedCall(QStringLiteral("quote window close"), [&] {
        if (s) {
            DropBooksWhenUnused(s, issues);
            // The callback may be unset, so it is tested before the call.
            const bool offersOpen = Quotes().OffersWindowOpen && Quotes().OffersWindowOpen();
            // Offers stop being wanted only when no offers window is open and no quote window
            // still subscribes to kind 2.
            if (!offersOpen && s->QuoteSubscriptionKinds(2) == 0)
                s->SetWant(wtOfferts, false);
            // Sends the changed wants at once.
            s->RequestNow();
        }
    });
    // If this window was the active quote window, that mark is cleared.
    if (Quotes().ActiveQuoteIndex == m_index)
        FormDeactivate();
}

} // namespace market
