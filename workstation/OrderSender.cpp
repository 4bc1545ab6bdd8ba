/*
 * Turns the shared OrderParams record, which the entry dialogs fill in, into wire transactions for
 * the trade stream. SendOrder, SendWithdrawal and the command senders build OrderTx or OffertTx.
 * They then copy it into the stream's SentOrder or SentOffer record, hand it to the stream and ask
 * the stream to send. EnterOrder, EnterFuturesOrder, EnterBunchOrder and ModifyOrder show a dialog
 * again and again until it is cancelled or a send succeeds. The stream, dialogs, windows and
 * setting pointers are file-level state that the Set functions must provide before use; a null
 * dialog or window pointer makes the entry functions do nothing.
 */
#include "workstation/OrderSender.h"

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/TradeStream.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstring>

namespace workstation {

using tradeproto::setField;

// OrderParams lives across dialogs and sends; OrderTx and OffertTx keep the last transaction that
// was built.
TOrderParams OrderParams;
tradeproto::TOrderTx OrderTx = tradeproto::zeroOrderTx();
tradeproto::TOffertTx OffertTx = tradeproto::zeroOffertTx();

namespace {

// QPointer turns null when the stream object is destroyed, so the checks on g_stream notice a
// stream that is gone.
QPointer<TTradeStream> g_stream;
// The setting pointers are owned elsewhere; while a pointer is null, its setting reads as false.
const bool *g_deleteToPackage = nullptr;
const bool *g_confirmActions = nullptr;
// Counts the live TConfirmationHeld objects; while it is above zero, withdrawals ask no question.
// Nested holders add up.
int g_confirmationHeld = 0;
TOrderEntryDialogs *g_dialogs = nullptr;
TMarketWindows *g_windows = nullptr;

// Cuts by characters before the code-page conversion; for example, a 25-character comment with
// chars 20 sends its first 20 characters.
QByteArray ansi(const QString &s, int chars) { return platform::toCp1251(s.left(chars)); }

// The instrument's regime code without blanks ("" when the row is unknown).
QByteArray regimeOf(int index)
{
    const TIssueBuf *t = IssueTable();
    if (!t || !t->Valid(index))
        return {};
    // Trimming lets a padded field such as "b1 " compare equal to "b1" in the regime tests.
    return (*t)[index].Regime.bytes().trimmed();
}

bool isB1C1(const QByteArray &regime) { return regime == "b1" || regime == "c1"; }

// What the question before a withdrawal names: the order with its instrument,
// or the instrument whose orders go; nothing for all orders of a kind.
QString withdrawalSubject(int32_t number, int32_t issueId)
{
    // A number of -1 stands for all orders of a kind, so the question gets no detail. A positive
    // number gives, for example, "Заявка 57, CODE", and anything else gives the code alone.
    if (number == -1)
        return {};
    const TIssueBuf *t = IssueTable();
    const int index = FindIssueIndex(issueId);
    const QString code =
        t && t->Valid(index) ? platform::fromCp1251((*t)[index].Code.bytes()).trimmed() : QString();
    if (number > 0)
        return code.isEmpty() ? QStringLiteral("Заявка %1").arg(number)
                              : QStringLiteral("Заявка %1, %2").arg(number).arg(code);
    return code;
}

void letMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The delete-into-package flag of a withdrawal or command.
int32_t packageFlag(bool silent) { return DeleteToPackage() && !silent ? 1 : 0; }

void rememberOrder(const tradeproto::TOrderTx &tx, int32_t number)
{
    // Resets the stream's record before copying, so fields not set here go back to their defaults.
    // The stream reads this record when the result arrives. g_stream must be non-null here.
    TSentOrder &s = g_stream->SentOrder();
    s = TSentOrder();
    s.OrderNo = number;
    s.IssueIndex = tx.IssueIndex;
    s.Kind = tx.Kind;
    s.Side = tx.Side;
    s.OrderType = tx.OrderType;
    s.LimitLetter = tx.LimitLetter;
    s.Operation = tx.OpLetter;
    s.Price = tx.Price;
    s.Amount = tx.Amount;
    s.Trader = tx.Trader;
    s.LinkedIssue = tx.LinkedIssue;
    s.Participant = tx.Participant;
    s.Account = tx.MoneyAccount;
    s.Client = tx.ClientId;
    s.Comment = tradeproto::fieldText(tx.Comment, sizeof tx.Comment);
    s.ExtRef = tradeproto::fieldText(tx.ExtRef, sizeof tx.ExtRef);
}

void rememberOffer(const tradeproto::TOffertTx &tx)
{
    TSentOffer &s = g_stream->SentOffer();
    s = TSentOffer();
    s.OrderNo = tx.OrderNo;
    s.IssueIndex = tx.IssueIndex;
    s.Price = tx.Price;
    s.Trader = tx.Trader;
    s.Volume = tx.Volume;
    s.Addressee = tx.PartnerId;
    s.Condition = tx.ConditionId;
    s.Condition2 = tx.Condition2Id;
    s.Client = tx.ClientId;
    s.Account = tx.MoneyAccount;
    s.Side = tx.Side;
    s.Kind = tx.Kind;
    s.Comment = tradeproto::fieldText(tx.Comment, sizeof tx.Comment);
    s.ClientCode = tradeproto::fieldText(tx.ClientCode, sizeof tx.ClientCode);
    s.SettleDate = tradeproto::fieldText(tx.ValidDate, sizeof tx.ValidDate);
    s.AcceptTime = tradeproto::fieldText(tx.ValidTime, sizeof tx.ValidTime);
    s.Text = tradeproto::fieldText(tx.OfferText, sizeof tx.OfferText);
}

void handOverOrder(int32_t number, bool silent)
{
    rememberOrder(OrderTx, number);
    // The second argument is false for an order here and true for an offer in handOverOffer.
    g_stream->SetTransaction(tradeproto::toWire(OrderTx), false);
    g_stream->SetSilentTx(silent);
}

void handOverOffer(bool silent)
{
    rememberOffer(OffertTx);
    g_stream->SetTransaction(tradeproto::toWire(OffertTx), true);
    g_stream->SetSilentTx(silent);
}

// The order that the change dialog changes, as it stood at the exchange: a
// refusal of the change opens that dialog again.
struct OrderChange {
    // These are the order number, instrument and price as they stood at the exchange; the new
    // price is compared with this price.
    int32_t OrderNo = 0;
    int32_t IssueId = 0;
    double Price = 0;
    bool B1C1 = false; // its regime takes any price and an amount
};
OrderChange g_change;

// Shows the change dialog (the order's tab alone, its instrument and amount
// fixed) until it is cancelled or the change was handed over.
void changeLoop(const OrderChange c)
{
    TOrderParams &p = OrderParams;
    // RestoreAfterChange runs after the loop whether the dialog was cancelled or the change was
    // sent.
    g_dialogs->PrepareChange(SectorOfIssue(c.IssueId), c.B1C1);
    for (;;) {
        const int r = g_dialogs->ShowOrderDialog(false);
        letMessagesRun();
        if (r != mrOk)
            break;
        // The order number is set again before each send, so the change always refers to the
        // original order.
        p.OrderNo = c.OrderNo;
        // For example, an order at 100.5 can be changed to 100.6 but not to 100.5. In a b1 or c1
        // regime, any price goes through.
        if (p.Price > c.Price || c.B1C1) {
            // If the send fails (no connection, another transaction pending, unknown instrument),
            // the dialog opens again with what was entered.
            if (SendOrder(SectorOfIssue(p.IssueId))) {
                if (g_stream)
                    g_stream->RequestNow();
                break;
            }
        } else {
            platform::showWarning(
                QStringLiteral("Заявка не изменена, режим торгов позволяет только увеличивать цену заявки."));
        }
    }
    g_dialogs->RestoreAfterChange();
}

// Shows the dialog until it is cancelled or its order was handed over.
template <class Show, class Confirmed, class Before>
void entryLoop(Show show, Confirmed confirmed, Before beforeSend)
{
    for (;;) {
        // show returns the modal result. confirmed decides whether that result sends, and
        // beforeSend adjusts OrderParams for that result before SendOrder.
        const int r = show();
        letMessagesRun();
        if (!confirmed(r))
            return;
        beforeSend(r);
        if (SendOrder(SectorOfIssue(OrderParams.IssueId))) {
            if (g_stream)
                g_stream->RequestNow();
            return;
        }
    }
}

} // namespace

void SetConfirmActionsSetting(const bool *setting) { g_confirmActions = setting; }
const bool *ConfirmActionsSetting() { return g_confirmActions; }
// True only when a setting is registered, it is on, and no TConfirmationHeld is alive.
bool ConfirmActions() { return g_confirmActions && *g_confirmActions && g_confirmationHeld == 0; }
TConfirmationHeld::TConfirmationHeld() { ++g_confirmationHeld; }
TConfirmationHeld::~TConfirmationHeld() { --g_confirmationHeld; }

void SetDeleteToPackageSetting(const bool *setting) { g_deleteToPackage = setting; }
const bool *DeleteToPackageSetting() { return g_deleteToPackage; }
bool DeleteToPackage() { return g_deleteToPackage && *g_deleteToPackage; }

void SetOrderStream(TTradeStream *stream) { g_stream = stream; }
TTradeStream *OrderStream() { return g_stream.data(); }
void SetOrderEntryDialogs(TOrderEntryDialogs *dialogs) { g_dialogs = dialogs; }
TOrderEntryDialogs *OrderEntryDialogs() { return g_dialogs; }
void SetMarketWindows(TMarketWindows *windows) { g_windows = windows; }

void ResetOrderRecord()
{
    // Only the trade account survives a reset. The trader is reloaded from the session, and every
    // other field returns to its default.
    const QString account = OrderParams.TradeAccount;
    OrderParams = TOrderParams();
    OrderParams.TraderId = WsSession.TraderId;
    OrderParams.TradeAccount = account;
}

bool CanSendOrder(bool show)
{
    TTradeStream *s = g_stream.data();
    QString reason;
    // Each later check overwrites the reason, so the last failing check is the one shown. For
    // example, with no connection and a pending transaction, the user sees "Обрабатывается другая
    // ваша заявка". A null stream gives the no-connection reason.
    if (!s || !s->Connected() || s->LoginPending())
        reason = QStringLiteral("Подождите. Нет связи с сервером !");
    if (s && s->OrdersForbidden())
        reason = QStringLiteral("Подождите. Постановка заявок запрещена !");
    if (s && s->TxToSend())
        reason = QStringLiteral("Подождите. Обрабатывается другая ваша заявка !");
    if (reason.isEmpty())
        return true;
    if (show)
        platform::messageBox(reason, platform::captionWarning(), platform::BoxButtons::Ok, platform::BoxIcon::Warning);
    return false;
}

void ClearOrderTx() { OrderTx = tradeproto::zeroOrderTx(); }
void ClearOffertTx() { OffertTx = tradeproto::zeroOffertTx(); }

// Returns true once the transaction is handed to the stream, not when the exchange accepts it.
// Kind 'z' is built as an offer transaction; every other kind is built as an order transaction.
bool SendOrder(int32_t sector)
{
    if (!CanSendOrder(true))
        return false;
    const TOrderParams &p = OrderParams;
    const std::optional<int> index = IssueIndex(p.IssueId);
    if (!index)
        return false; // the desync handler has told the user
    // CanSendOrder has returned true, which happens only when the stream is non-null.
    TTradeStream &s = *g_stream;
    if (p.Kind == 'z') {
        ClearOffertTx();
        auto &t = OffertTx;
        t.Price = p.Price;
        t.OrderNo = p.OrderNo;
        t.IssueIndex = *index;
        t.Trader = s.TraderId();
        t.Volume = p.Volume;
        t.PartnerId = p.PartnerId;
        t.ConditionId = p.ConditionId;
        t.RefOfferNo = p.RefOfferNo;
        t.Condition2Id = p.Condition2Id;
        t.ClientId = p.ClientId;
        t.MoneyAccount = p.MoneyAccountId;
        t.Side = p.Side;
        t.Kind = p.Kind;
        setField(t.Comment, sizeof t.Comment, ansi(p.Comment, 20));
        setField(t.ClientCode, sizeof t.ClientCode, ansi(p.ClientCode, 12), true);
        setField(t.ValidDate, sizeof t.ValidDate, ansi(p.ValidDate, 10));
        setField(t.ValidTime, sizeof t.ValidTime, ansi(p.ValidTime, 5));
        setField(t.OfferText, sizeof t.OfferText, ansi(p.OfferText, 199));
        handOverOffer(false);
        return true;
    }
    const QByteArray regime = regimeOf(*index);
    ClearOrderTx();
    auto &t = OrderTx;
    t.Price = p.Price;
    t.Amount = p.Amount;
    // In every other case Price2 stays zero from ClearOrderTx.
    if (p.Side == 'W' || regime.startsWith('b') || regime.startsWith('c'))
        t.Price2 = p.Price2;
    // The order number travels only in sector 3 with a negative number, or in regimes b6, c6, b1
    // and c1. For example, regime "a1" in sector 2 sends OrderNo 0.
    if ((sector == 3 && p.OrderNo < 0) || regime == "b6" || regime == "c6" || isB1C1(regime))
        t.OrderNo = p.OrderNo;
    t.IssueIndex = *index;
    t.Trader = s.TraderId();
    t.Volume = p.Volume;
    t.ClientId = p.ClientId;
    t.LinkedIssue = p.LinkedIssueId;
    t.MoneyAccount = p.MoneyAccountId;
    t.Participant = s.PartId();
    t.Side = p.Side;
    t.OrderType = p.OrderType;
    t.Kind = p.Kind;
    setField(t.Comment, sizeof t.Comment, ansi(p.Comment, 20));
    setField(t.TradeAccount, sizeof t.TradeAccount, ansi(p.TradeAccount, 12));
    setField(t.ClientCode, sizeof t.ClientCode, ansi(p.ClientCode, 12));
    // Kind 'b' always sends a zero limit letter.
    t.LimitLetter = p.Kind == 'b' ? 0 : p.LimitLetter;
    t.OpLetter = p.OpLetter;
    // The stream's result handling needs the order the transaction is about,
    // also where the transaction itself carries 0.
    handOverOrder(p.OpLetter == 'M' ? p.OrderNo : t.OrderNo, false);
    return true;
}

// Returns false without asking anything when the stream holds no rows of the kind. Kind 'g' counts
// ordinary orders and bunch orders together, and unknown kinds count ordinary orders. Returns true
// once the request is sent.
bool SendWithdrawal(int32_t number, int32_t issueId, char kind, bool silent, double price)
{
    TTradeStream *s = g_stream.data();
    if (!s)
        return false;
    bool hasRows;
    switch (kind) {
    case 'b': hasRows = s->BunchOrderCount() > 0; break;
    case 'g': hasRows = s->OrderCount() > 0 || s->BunchOrderCount() > 0; break;
    case 'w': hasRows = s->SwapOrderCount() > 0; break;
    case 'z': hasRows = s->OfferCount() > 0; break;
    default: hasRows = s->OrderCount() > 0; break;
    }
    if (!hasRows)
        return false;
    // The question is asked before the sending checks, so a user who confirms can still be told to
    // wait.
    if (ConfirmActions() && !silent) {
        platform::BoxRequest q;
        q.caption = platform::captionWarning();
        q.text = number == -1 ? QStringLiteral("Удалить заявки ?") : QStringLiteral("Удалить заявку ?");
        q.detail = withdrawalSubject(number, issueId);
        q.buttons = platform::BoxButtons::OkCancel;
        q.icon = platform::BoxIcon::Question;
        if (platform::messageBox(q) != platform::BoxButton::Ok)
            return false;
    }
    if (!CanSendOrder(true))
        return false;
    const std::optional<int> index = IssueIndex(issueId);
    if (!index)
        return false;
    if (kind == 'z') {
        ClearOffertTx();
        OffertTx.Price = price;
        OffertTx.OrderNo = number;
        OffertTx.IssueIndex = *index;
        OffertTx.Trader = s->TraderId();
        OffertTx.Kind = kind;
        OffertTx.Volume = packageFlag(silent);
        handOverOffer(silent);
    } else {
        ClearOrderTx();
        OrderTx.Price = price;
        OrderTx.OrderNo = number;
        OrderTx.IssueIndex = *index;
        OrderTx.Trader = s->TraderId();
        OrderTx.Participant = s->PartId();
        // A 'w' withdrawal goes as kind 'p' with side 'W'.
        OrderTx.Kind = kind == 'w' ? 'p' : kind;
        if (kind == 'w')
            OrderTx.Side = 'W';
        // In a withdrawal, Volume carries the package flag, not an amount; a silent withdrawal is
        // marked 'U' instead of 'D'.
        OrderTx.Volume = packageFlag(silent);
        OrderTx.OpLetter = silent ? 'U' : 'D';
        handOverOrder(number, silent);
    }
    s->RequestNow();
    return true;
}

// Reuses the order transaction for a command: the code goes into OrderNo and the value into Price.
// argument goes into IssueIndex as given, without being mapped through IssueIndex.
bool SendCommand(int32_t code, int32_t argument, int32_t account, bool silent, int32_t linked, int32_t client,
                 char kind, double value)
{
    if (!CanSendOrder(true))
        return false;
    TTradeStream &s = *g_stream;
    ClearOrderTx();
    OrderTx.Price = value;
    OrderTx.OrderNo = code;
    OrderTx.IssueIndex = argument;
    OrderTx.Trader = s.TraderId();
    OrderTx.Volume = packageFlag(silent);
    OrderTx.ClientId = client;
    OrderTx.LinkedIssue = linked;
    OrderTx.MoneyAccount = account;
    OrderTx.Participant = s.PartId();
    OrderTx.Kind = kind;
    handOverOrder(code, silent);
    s.RequestNow();
    return true;
}

bool SendAmountCommand(int32_t code, int32_t argument, char kind, bool silent, int32_t account, double amount,
                       int32_t client, int32_t valueLow, int32_t valueHigh)
{
    if (!CanSendOrder(true))
        return false;
    TTradeStream &s = *g_stream;
    ClearOrderTx();
    // The two halves make one 64-bit value in host order; it travels
    // byte-reversed like the price it stands in.
    uint8_t v[8];
    // For example, on a little-endian host, valueLow 1 and valueHigh 0 give the bytes of the
    // 64-bit integer 1 in Price.
    std::memcpy(v, &valueLow, 4);
    std::memcpy(v + 4, &valueHigh, 4);
    std::memcpy(&OrderTx.Price, v, 8);
    OrderTx.Amount = amount;
    OrderTx.OrderNo = code;
    OrderTx.IssueIndex = argument;
    OrderTx.Trader = s.TraderId();
    OrderTx.Volume = packageFlag(silent);
    OrderTx.ClientId = client;
    OrderTx.LinkedIssue = s.PartId();
    OrderTx.MoneyAccount = account;
    OrderTx.Participant = s.PartId();
    OrderTx.Kind = kind;
    handOverOrder(code, silent);
    s.RequestNow();
    return true;
}

// Runs the event loop, waiting up to 50 ms per pass, until the result arrives or the stream is
// destroyed.
void WaitForResult()
{
    while (g_stream && g_stream->TxResultPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

void EnterOrder(int32_t issueId, bool keep, int dialogKind, char kind)
{
    // An issueId of -1 starts a fresh record. A positive one must be a known instrument, and keep
    // holds the earlier fields. Any other value leaves the record as it is.
    if (issueId == -1) {
        ResetOrderRecord();
        OrderParams.Kind = kind;
    } else if (issueId > 0) {
        if (!IssueIndex(issueId))
            return;
        if (!keep)
            ResetOrderRecord();
        OrderParams.IssueId = issueId;
        OrderParams.Kind = kind;
    }
    // A change the exchange refused opens as the change it was, to be
    // corrected: never as an entry whose tabs and instruments would send
    // the change of this order under another one.
    if (keep && dialogKind == 0 && g_dialogs && OrderParams.OpLetter == 'M' && g_change.OrderNo > 0 &&
        OrderParams.OrderNo == g_change.OrderNo && OrderParams.IssueId == g_change.IssueId) {
        changeLoop(g_change);
        return;
    }
    auto always = [](int) {};
    auto ok = [](int r) { return r == mrOk; };
    if (dialogKind == 1) {
        if (!g_dialogs)
            return;
        // In the offer dialog, OK sends a new offer with OrderNo 0, and No sends with OrderNo
        // -100.
        entryLoop([] { return g_dialogs->ShowOfferDialog(); }, [](int r) { return r == mrOk || r == mrNo; },
                  [](int r) { OrderParams.OrderNo = r == mrOk ? 0 : -100; });
    } else if (dialogKind == 2) {
        if (g_dialogs)
            entryLoop([] { return g_dialogs->ShowSwapDialog(); }, ok, always);
    } else if (OrderParams.Kind == 'b') {
        EnterBunchOrder();
    } else if (OrderParams.Kind == 'f') {
        if (g_windows)
            entryLoop([] { return g_windows->ExecTransferOrder(OrderParams); }, ok,
                      [](int) { OrderParams.Kind = 'f'; });
    } else if (g_dialogs) {
        entryLoop([] { return g_dialogs->ShowOrderDialog(false); }, ok, always);
    }
}

void EnterFuturesOrder(int32_t clientId)
{
    // A negative clientId keeps the client already in the record; a money account of -1 becomes 0.
    if (clientId >= 0)
        OrderParams.ClientId = clientId;
    if (OrderParams.MoneyAccountId == -1)
        OrderParams.MoneyAccountId = 0;
    if (g_dialogs)
        entryLoop([] { return g_dialogs->ShowOrderDialog(true); }, [](int r) { return r == mrOk; },
                  [](int) { OrderParams.OrderType = 'X'; });
}

void EnterBunchOrder()
{
    // When the order type is 'Y', no bunch dialog is shown. In the dialog, No sends just as OK
    // does.
    if (OrderParams.OrderType == 'Y' || !g_dialogs)
        return;
    entryLoop([] { return g_dialogs->ShowBunchDialog(); }, [](int r) { return r == mrOk || r == mrNo; },
              [](int) {});
}

void TakeOrderRow(TOrderParams &p, const TOrderRec &row)
{
    p.IssueId = row._is_id;
    p.TraderId = row._tr;
    p.Price = row._pr;
    p.Volume = row._rs;
    p.Kind = row._ob;
    p.Side = row._tp;
    // The lengths match the limits SendOrder applies to comment and client code.
    p.Comment = row._com.str().left(20);
    p.ClientCode = row._subkod.str().left(12);
    p.LinkedIssueId = row._isid_repo;
    p.MoneyAccountId = row._acc_id;
}

// Uses the row's client when it is positive. Otherwise it searches the sector's deponents for one
// whose code equals the row's trade account. It returns none when the sector is out of range or
// nothing matches.
int32_t OrderClientId(const TOrderRec &row, int32_t sector, int32_t none)
{
    if (row._cl_id > 0)
        return row._cl_id;
    if (sector < 0 || sector >= SectorSlots)
        return none;
    const QString account = row.trd_acc.str();
    for (const TDeponentRec &d : WsSession.Deponents[size_t(sector)])
        if (d.Code == account && d.SectorId == sector)
            return d.Id;
    return none;
}

void ModifyOrder(const TOrderRec &row)
{
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.OrderNo = row._id;
    TakeOrderRow(p, row);
    // The amount is the row's volume for kind 'r' or modes 'b' and 'c', and the row's sum
    // otherwise.
    p.Amount = (row._ob == 'r' || row.md == 'b' || row.md == 'c') ? double(row._rs) : row._sm;
    p.OpLetter = 'M';
    const int32_t sector = SectorOfIssue(row._is_id);
    p.ClientId = OrderClientId(row, sector, -1);
    if (!g_dialogs)
        return;
    // Kept in g_change so that EnterOrder with keep can reopen a change the exchange refused as
    // this same change.
    g_change = OrderChange{row._id, row._is_id, row._pr, isB1C1(regimeOf(FindIssueIndex(row._is_id)))};
    changeLoop(g_change);
}

// Estimates the money for an order from the instrument's market, commissions and, for bonds,
// nominal and accrued interest. It returns defaultValue for an unknown row and for markets 4 and
// 5, and 0 for market 3.
double OrderAmount(int index, int32_t quantity, char side, double defaultValue, double price)
{
    const TIssueBuf *t = IssueTable();
    if (!t || !t->Valid(index))
        return defaultValue;
    const TIssueRec &is = (*t)[index];
    const int32_t sector = is.SectorId;
    const int32_t m = MarketOfSector(sector);
    const bool buy = side == 'B';
    const double c1 = is.Commission1, c2 = is.Commission2, c3 = is.Commission3;
    double base = double(quantity) * price;
    const QByteArray regime = is.Regime.bytes();
    // For example, buying 10 at 98 with nominal 1000, c1 0.5 and accrued 2: base is 980000, times
    // 100.5 over 10000 gives 9849, plus 20 accrued gives 9869. Regimes starting with 'a' use c3 on
    // both sides.
    auto bonds = [&](bool regimeA) {
        base *= is.Nominal;
        const double accrued = double(quantity) * is.Accrued;
        if (regimeA)
            return buy ? base * (c3 + 100) / 10000 + accrued : base * (100 - c3) / 10000 + accrued;
        return buy ? base * (c1 + 100) / 10000 + accrued : base * (100 - c2) / 10000 + accrued;
    };
    switch (m) {
    case 1:
        if (sector == 5) {
            base = base * is.LotSize * is.Multiplier;
            if (is.Mode == 'n')
                return side == 'S' ? base * (1 - c3 / 100) : base * (1 + c3 / 100);
            // Kept as the exchange's rule states it, though its signs and
            // commissions are the reverse of every other branch.
            return buy ? base * (1 - c2 / 100) : base * (1 + c1 / 100);
        }
        return bonds(regime.startsWith('a'));
    case 2:
    case 8:
    case 9:
        base *= is.LotSize;
        return buy ? base * (1 + c1 / 100) : base * (1 - c2 / 100);
    case 3: return 0;
    case 4:
    case 5: return defaultValue;
    default: return bonds(false);
    }
}

} // namespace workstation
