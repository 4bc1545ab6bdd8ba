/*
 * Turns the trading stream's events into window work. BindStreamEvents routes the stream's
 * callbacks to OnStreamData, OnSent and OnStatusText, which switch on the reply type and call
 * either private helpers or the main window's std::function members; each member is checked for
 * null first. Transaction results are copied from the stream into a TTxResult as they arrive, then
 * handled by a queued call that may show a box and reopen the entry dialog through EnterOrderHook.
 * The helpers share m_regimeLetters, the pending-refresh flags and m_openBoxes, and read the
 * export settings, filter and rights in WsSession.
 */
#include "workstation/StreamDispatch.h"

#include "platform/format.h"
#include "platform/message_box.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/SessionLoader.h"
#include "workstation/TradeStream.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <initializer_list>

namespace workstation {

namespace {

// The futures sector.
constexpr int32_t kFuturesSector = 3;

// Both result handlers show this when a reply that is not an error carries 0 as its second value.
QString noOrderText() { return QStringLiteral("Заявки нет в очереди !"); }

// Transactions whose catalogue texts live under module "add"; all others
// under "del".
bool addModuleCode(int32_t code)
{
    using namespace tradeproto;
    // OnOrderResult turns a change of an order (operation 'M' with a positive code) into txNew
    // before this test, so a change also reads its texts under "add".
    return code == txNew || code == txAddCommand2000 || code == txAddCommand2001 || code == txAddCommand3000;
}

// Commands whose result only shows its error text.
bool plainCommand(int32_t code)
{
    using namespace tradeproto;
    // For these codes only a negative result matters: a zero second value or a re-entry flag does
    // nothing.
    switch (code) {
    case txWithdrawKind:
    case txWithdrawIssue:
    case txWithdrawAtPrice:
    case txCommand4:
    case txWithdrawPackage:
    case txCommand14:
    case txMoneyLimit:
    case txAccountTraders:
    case txAccountTransfer:
    case txCommand400:
        return true;
    default:
        return false;
    }
}

QString catalogueText(const char *module, int32_t code)
{
    // The text starts empty and GetText fills it through its out parameter; the module and the
    // error code pick the entry.
    QString text;
    WsSession.ErrorList.GetText(QString::fromLatin1(module), code, text);
    return text;
}

// Runs a window operation whose failure does not stop the reply's other
// work: the failure is logged (a broken assumption is a soft assert too).
template <class F>
void windowOperation(const char *what, F f)
{
    // The log entry is labelled from what, e.g. "window operation: money".
    xlink::LoggedCall(QStringLiteral("window operation: %1").arg(QLatin1String(what)), f);
}

void fillIssue(const TTradeStream &s, TTxResult &r)
{
    const TIssueBuf &issues = s.Issues();
    // An index outside the stream's count, or one naming an invalid row, leaves IssueId and
    // RegimeLetter at 0. reEnter then opens no dialog, and no regime test in OnOrderResult
    // matches.
    if (r.IssueIndex < 0 || r.IssueIndex >= s.IssueCount() || !issues.Valid(r.IssueIndex))
        return;
    const TIssueRec &is = issues[r.IssueIndex];
    r.IssueId = is.IssueId;
    // An empty regime code gives letter 0.
    r.RegimeLetter = is.Regime.length() > 0 ? is.Regime.text[0] : 0;
}

} // namespace

TStreamDispatcher::TStreamDispatcher(TTradeStream *stream, TMarketWindows *windows, QObject *parent)
    : QObject(parent), m_stream(stream), m_windows(windows)
{
    // By default the results reopen the free EnterOrder; the main window may replace the hook.
    EnterOrderHook = [](int32_t issueId, bool keep, int dialogKind, char kind) {
        EnterOrder(issueId, keep, dialogKind, kind);
    };
}

TStreamDispatcher::~TStreamDispatcher() = default;

void TStreamDispatcher::SetStream(TTradeStream *stream)
{
    m_stream = stream;
    // The letters belong to the old stream's instruments. After clearing, applyTools regrows the
    // vector with -1, so no list refresh fires until a letter has been seen once. SetStream does
    // not assign the new stream's callbacks; BindStreamEvents does.
    m_regimeLetters.clear();
}

TTradeStream *TStreamDispatcher::Stream() const { return m_stream.data(); }

void TStreamDispatcher::BindStreamEvents()
{
    TTradeStream *s = m_stream.data();
    if (!s)
        return;
    // The callbacks hold only a guarded pointer: once the dispatcher is destroyed they do nothing.
    QPointer<TStreamDispatcher> self(this);
    s->OnData = [self](uint8_t type, int32_t a, int32_t b) {
        if (self)
            self->OnStreamData(type, a, b);
    };
    s->OnSent = [self](uint8_t type) {
        if (self)
            self->OnSent(type);
    };
    s->OnStatusText = [self](const QString &text) {
        if (self)
            self->OnStatusText(text);
    };
}

// ---- events -------------------------------------------------------------------

void TStreamDispatcher::OnStreamData(uint8_t type, int32_t a, int32_t b)
{
    TTradeStream *s = m_stream.data();
    switch (type) {
    case rcLogin:
        if (OnLoginReply)
            OnLoginReply(a, b);
        break;
    case rcOrderResult:
        // The transaction's fields are captured now, while the stream still holds the transaction
        // that produced this reply. The handler runs later from the event loop.
        postOrderResult(CaptureOrderResult(a, b));
        break;
    case rcOffertResult:
        postOffertResult(CaptureOffertResult(a, b));
        break;
    case rcOrders:
        ordersArrived();
        break;
    case rcOffers:
        if (ApplyOffers)
            ApplyOffers();
        break;
    case rcOrderBook:
    case rcOffBook:
        bookArrived(type, a);
        break;
    case rcTools:
        // A tools reply with b of 0 or less changes nothing here.
        if (b > 0)
            applyTools(b);
        break;
    case rcAllDeals:
    case rcOwnDeals:
        dealsArrived();
        break;
    case rcTime:
        if (s)
            setStatus(2, platform::formatDateTime(QStringLiteral("dd-mm-yyyy hh:nn:ss"), s->ServerTime()));
        break;
    case rcPositions:
        windowOperation("positions", [this] { RefreshPositions(); });
        break;
    case rcStatus:
        // This resets the panel colour that OnSent turned red at the last send.
        setPanelColour(QApplication::palette().color(QPalette::Button));
        OnServerStatus();
        break;
    case rcIssues:
        // The entry lists are built from the regimes as they stand now.
        if (a < 0)
            snapshotRegimes();
        if (OnInitialLoadEnd)
            OnInitialLoadEnd(a, b);
        break;
    default:
        break;
    }
}

void TStreamDispatcher::ordersArrived()
{
    // A null handler means the window is not open, and it is skipped. The windows are applied
    // before the own volumes and the export.
    for (const auto *apply : {&ApplyOwnOrders, &ApplyBunchOrders, &ApplySwapOrders})
        if (*apply)
            (*apply)();
    if (RefreshOwnVolumes)
        RefreshOwnVolumes();
    if (WsSession.ExportSettings.Orders && WriteOrdersExport)
        WriteOrdersExport();
}

// The order book (rcOrderBook) or off-system book (rcOffBook) of instrument
// index: its open quote window, and for an order book its price file.
void TStreamDispatcher::bookArrived(uint8_t type, int32_t index)
{
    TTradeStream *s = m_stream.data();
    if (!s || index < 0 || index >= s->IssueCount() || !s->Issues().Valid(index))
        return;
    const TIssueRec &is = s->Issues()[index];
    if (is.QuoteWindowOpen) {
        // The reply type picks one of the two members; the null check covers a closed window.
        const auto &refresh = type == rcOrderBook ? RefreshQuoteWindow : RefreshOffQuoteWindow;
        if (refresh)
            refresh(index);
    }
    // A price file is written only for an order book, and only if the export is on, a writer is
    // set and the instrument's fbPriceFiles filter bit is set.
    if (type == rcOrderBook && WsSession.ExportSettings.PriceFiles && WritePriceFile &&
        WsSession.IssFilter.GetBit(is.IssueId, fbPriceFiles))
        WritePriceFile(index);
}

// The panel stays red from any send until the next status reply.
void TStreamDispatcher::OnSent(uint8_t) { setPanelColour(Qt::red); }

void TStreamDispatcher::OnStatusText(const QString &text) { setStatus(1, text); }

void TStreamDispatcher::setPanelColour(const QColor &colour)
{
    if (!PanelTCP)
        return;
    QPalette p = PanelTCP->palette();
    p.setColor(QPalette::Window, colour);
    PanelTCP->setPalette(p);
    PanelTCP->setAutoFillBackground(true);
}

void TStreamDispatcher::setStatus(int panel, const QString &text)
{
    // Panel 0 carries the message notice, panel 1 the stream's status text and panel 2 the server
    // time.
    if (StatusPanel[panel])
        StatusPanel[panel]->setText(text);
}

void TStreamDispatcher::statusBox(const QString &text)
{
    // The status word comes with every reply; while a box waits for its OK
    // the same box is not stacked on top of it.
    if (m_openBoxes.contains(text))
        return;
    // showWarning is modal, so other stream events may run inside it and come back here with the
    // same text. A different text still stacks a second box.
    m_openBoxes << text;
    platform::showWarning(text);
    m_openBoxes.removeOne(text);
}

// ---- trading data and deals ------------------------------------------------------

void TStreamDispatcher::snapshotRegimes()
{
    TTradeStream *s = m_stream.data();
    m_regimeLetters.clear();
    if (!s)
        return;
    const TIssueBuf &issues = s->Issues();
    // Only rows that both the buffer and the stream know are taken.
    const int n = std::min(issues.Count(), s->IssueCount());
    m_regimeLetters.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i)
        m_regimeLetters[size_t(i)] = issues[i].Regime.length() > 0 ? uint8_t(issues[i].Regime.text[0]) : 0;
}

void TStreamDispatcher::applyTools(int32_t)
{
    // The argument is not used: the stream's own list of changed rows drives the loop.
    TTradeStream *s = m_stream.data();
    if (!s)
        return;
    const TIssueBuf &issues = s->Issues();
    const int n = std::min(issues.Count(), s->IssueCount());
    if (int(m_regimeLetters.size()) < n)
        m_regimeLetters.resize(size_t(n), -1);
    const int changed = s->ChangedToolsCount();
    for (int i = 0; i < changed; ++i) {
        TToolsRec row;
        s->GetChangedTools(i, row);
        const int index = row.IssueIndex;
        if (index < 0 || index >= n)
            continue;
        // The stream has already put the row's regime into the instrument
        // row; the entry lists follow a change of its first letter.
        const int letter = row.Regime.length() > 0 ? uint8_t(row.Regime.text[0]) : 0;
        const int before = m_regimeLetters[size_t(index)];
        m_regimeLetters[size_t(index)] = letter;
        // Example: a row known as 'c' that now reads 't' calls RefreshIssueLists(index) if the
        // instrument is active. A row at -1 only records its letter.
        if (before >= 0 && before != letter && issues[index].Active && RefreshIssueLists)
            RefreshIssueLists(index);
    }
    if (m_windows && m_windows->IsOpen(TMarketWindow::RalTotal))
        m_windows->ApplyTotalChanges();
    if (WsSession.ExportSettings.Totals && WriteTotalsExport)
        WriteTotalsExport();
    if (m_windows)
        m_windows->UpdateYieldGraph(); // nothing while the chart is closed
}

void TStreamDispatcher::dealsArrived()
{
    TTradeStream *s = m_stream.data();
    if (m_windows) {
        for (TMarketWindow w : {TMarketWindow::Sh_dl, TMarketWindow::Own_dl, TMarketWindow::RepoP_Trans,
                                TMarketWindow::RepoDec_Ord})
            if (m_windows->IsOpen(w))
                m_windows->RefreshData(w);
        if (s) {
            const TIssueBuf &issues = s->Issues();
            for (int i = 0; i < issues.Count(); ++i) {
                if (WsSession.IssFilter.GetBit(issues[i].IssueId, fbCharts)) {
                    // One instrument with the fbCharts bit is enough, and the break keeps the
                    // graphs from being prepared more than once per reply.
                    m_windows->PrepIssueGraphs();
                    break;
                }
            }
        }
    }
    if (WsSession.ExportSettings.AllDeals && WriteAllDealsExport)
        WriteAllDealsExport();
    if (WsSession.ExportSettings.OwnDeals && WriteOwnDealsExport)
        WriteOwnDealsExport();
    if (s) {
        // Both marks are reset only after the windows and exports above have run.
        s->SetDealsMark(-1);
        s->SetOwnDealsMark(-1);
    }
}

// ---- positions and status ----------------------------------------------------------

void TStreamDispatcher::RefreshPositions()
{
    // A reply that serves a pending window returns before any flag is cleared, so the marked
    // positions wait for the next positions reply.
    if (refreshPendingWindow())
        return;
    TTradeStream *s = m_stream.data();
    if (!s)
        return;
    const int n = std::min(s->Issues().Count(), s->IssueCount());
    refreshWholeFutures(*s, n);
    // Most replies mark nothing, and nothing waits from an earlier one: the
    // walk over the instrument table would find no row to read again.
    const QByteArray &changed = s->ChangedPositions();
    if (std::any_of(changed.cbegin(), changed.cend(), [](char byte) { return byte != '\0'; }))
        refreshChangedPositions(*s, n);
}

bool TStreamDispatcher::isOpen(TMarketWindow k) const { return m_windows && m_windows->IsOpen(k); }

// A window that asked to be read whole at the next positions reply is, and
// that reply does nothing else.
bool TStreamDispatcher::refreshPendingWindow()
{
    TMarketWindows *w = m_windows;
    // Only the first pending window in this order is served per reply; the others stay pending. A
    // flag counts only when it is exactly 1.
    if (isOpen(TMarketWindow::Obes) && CollateralRefreshPending == 1) {
        w->RefreshData(TMarketWindow::Obes);
        CollateralRefreshPending = 0;
        return true;
    }
    if (isOpen(TMarketWindow::Fut_Pos_Own) && ClearingPositionsRefreshPending == 1) {
        windowOperation("own futures positions", [w] { w->RefreshData(TMarketWindow::Fut_Pos_Own); });
        ClearingPositionsRefreshPending = 0;
        return true;
    }
    if (isOpen(TMarketWindow::Fut_Pos_Cl) && ClientPositionsRefreshPending == 1) {
        windowOperation("client futures positions", [w] { w->RefreshData(TMarketWindow::Fut_Pos_Cl); });
        ClientPositionsRefreshPending = 0;
        return true;
    }
    return false;
}

// The whole futures sector changed: both futures position windows read
// everything again.
void TStreamDispatcher::refreshWholeFutures(TTradeStream &s, int n)
{
    const TIssueBuf &issues = s.Issues();
    // The first futures instrument without a change flag ends the walk. So both windows are read
    // whole only when every futures row among the first n is flagged. With no futures row at all,
    // nothing returns early.
    for (int i = 0; i < n; ++i)
        if (issues[i].SectorId == kFuturesSector && !s.PositionChanged(i))
            return;
    for (TMarketWindow k : {TMarketWindow::Fut_Pos_Own, TMarketWindow::Fut_Pos_Cl})
        if (isOpen(k))
            m_windows->RefreshData(k);
    for (int i = 0; i < n; ++i)
        if (issues[i].SectorId == kFuturesSector)
            s.SetPositionChanged(i, false);
}

// Every other changed position: the row of its instrument in the window
// that shows it, where the user may see securities of the sector.
void TStreamDispatcher::refreshChangedPositions(TTradeStream &s, int n)
{
    const TIssueBuf &issues = s.Issues();
    for (int i = 0; i < n; ++i) {
        if (!s.PositionChanged(i))
            continue;
        const TIssueRec &is = issues[i];
        // A negative PrivIndex means the sector has no rights row: the row is skipped.
        const int p = PrivIndex(is.SectorId);
        if (p >= 0 && WsSession.PrivTable[size_t(p)].SecuritiesVisible) {
            // Mode 'g' rows go to the futures position windows; every other row goes to the
            // collateral window.
            if (is.Mode == 'g') {
                for (TMarketWindow k : {TMarketWindow::Fut_Pos_Own, TMarketWindow::Fut_Pos_Cl})
                    if (isOpen(k))
                        m_windows->RefreshIssue(k, is.IssueId);
            } else if (isOpen(TMarketWindow::Obes)) {
                m_windows->RefreshIssue(TMarketWindow::Obes, is.IssueId);
            }
        }
        // The flag is cleared even when no window showed the row, so it is not refreshed again
        // later.
        s.SetPositionChanged(i, false);
    }
}

void TStreamDispatcher::OnServerStatus()
{
    TTradeStream *s = m_stream.data();
    if (!s)
        return;
    TMarketWindows *w = m_windows;
    auto open = [w](TMarketWindow k) { return w && w->IsOpen(k); };

    if (s->QueueFullRaised())
        statusBox(QStringLiteral("Обратитесь к администратору ! Слишком много заявок в очереди !"));
    if (s->OtcQueueFullRaised())
        statusBox(QStringLiteral("Обратитесь к администратору ! Слишком много внебиржевых заявок в очереди !"));
    if (open(TMarketWindow::Mone)) {
        if (s->ServerStatus2(sfMoney))
            windowOperation("money", [w] { w->FillMoney(); });
        if (s->ServerStatus2(sfCurrency))
            windowOperation("currency", [w] { w->FillCurrency(); });
    }
    if (s->ServerStatus2(sfCurrencyPositions) && open(TMarketWindow::PosVal))
        windowOperation("currency positions", [w] { w->RefreshData(TMarketWindow::PosVal); });
    // The package window is refreshed only if DeleteToPackage() agrees and the package is not
    // being sent.
    if (s->ServerStatus2(sfPackage) && RefreshPackage && DeleteToPackage() && !PackageSending)
        windowOperation("trading package", [this] { RefreshPackage(); });
    if (s->ServerStatus2(sfMessage)) {
        if (s->ServerStatus2(sfShowMessages) && w)
            w->ShowWindow(QStringLiteral("TfrmMess"));
        // With the messages window open, its refresh takes the place of the notice in panel 0.
        if (open(TMarketWindow::Mess)) {
            windowOperation("messages", [w] { w->RefreshData(TMarketWindow::Mess); });
            setStatus(0, QString());
        } else {
            setStatus(0, QStringLiteral("ПРИШЛО СООБЩЕНИЕ"));
        }
    }
    if (s->ServerStatus2(sfReferenceLists)) {
        const int p = PrivIndex(ExtFirmsSector);
        // The outside firms come only for a trader with the trading right in ExtFirmsSector,
        // before the deponents.
        if (p >= 0 && WsSession.PrivTable[size_t(p)].TradeRight && LoadExtFirms)
            LoadExtFirms();
        if (LoadDeponents)
            LoadDeponents();
    }
    if (s->OrdersForbidden())
        statusBox(QStringLiteral("Постановка заявок запрещена !"));
}

// ---- transaction results ---------------------------------------------------------

TTxResult TStreamDispatcher::CaptureOrderResult(int32_t result, int32_t second) const
{
    return captureResult(result, second, [](TTradeStream &s, TTxResult &r) {
        const TSentOrder &tx = s.SentOrder();
        r.Code = tx.OrderNo;
        r.Operation = tx.Operation;
        r.OrderType = tx.OrderType;
        r.Side = tx.Side;
        r.Kind = tx.Kind;
        r.IssueIndex = tx.IssueIndex;
        // A re-entry needs a silent transaction with a positive order number that is not itself a
        // change.
        r.ReEntry = s.SilentTx() && tx.OrderNo > 0 && tx.Operation != 'M';
    });
}

TTxResult TStreamDispatcher::CaptureOffertResult(int32_t result, int32_t second) const
{
    return captureResult(result, second, [](TTradeStream &s, TTxResult &r) {
        const TSentOffer &tx = s.SentOffer();
        r.Code = tx.OrderNo;
        r.Side = tx.Side;
        r.Kind = tx.Kind;
        r.IssueIndex = tx.IssueIndex;
        r.Partner = tx.Addressee;
        r.ReEntry = s.SilentTx() && tx.OrderNo > 0;
    });
}

TTxResult TStreamDispatcher::captureResult(int32_t result, int32_t second,
                                           const std::function<void(TTradeStream &, TTxResult &)> &fromTx) const
{
    TTxResult r;
    r.Result = result;
    r.Second = second;
    // The shared order record is copied now, so a later entry cannot change what a re-entry starts
    // from.
    r.Params = OrderParams;
    TTradeStream *s = m_stream.data();
    if (!s)
        return r;
    // Without a stream, the result keeps only the two values and the record: no text, and
    // IssueIndex -1.
    r.ReplyText = s->LastResultText().trimmed();
    fromTx(*s, r);
    fillIssue(*s, r);
    return r;
}

void TStreamDispatcher::postOrderResult(const TTxResult &r)
{
    // A queued call to this object is dropped if the dispatcher is destroyed first, so the raw
    // this in the lambda is not reached.
    QMetaObject::invokeMethod(
        this, [this, r] { OnOrderResult(r); }, Qt::QueuedConnection);
}

void TStreamDispatcher::postOffertResult(const TTxResult &r)
{
    QMetaObject::invokeMethod(
        this, [this, r] { OnOffertResult(r); }, Qt::QueuedConnection);
}

void TStreamDispatcher::reEnter(const TTxResult &r, int dialogKind)
{
    OrderParams = r.Params;
    // The record comes back from the snapshot, with the reply's second value as the volume left to
    // enter.
    OrderParams.Volume = r.Second;
    if (r.IssueId > 0 && EnterOrderHook)
        EnterOrderHook(r.IssueId, true, dialogKind, OrderParams.Kind);
}

void TStreamDispatcher::finishResult()
{
    // Both result handlers end here on every branch, including those that show nothing.
    if (TTradeStream *s = m_stream.data())
        s->SetTxResultPending(s->TxToSend());
}

void TStreamDispatcher::OnOrderResult(const TTxResult &r)
{
    int32_t code = r.Code;
    if (code > 0 && r.Operation == 'M')
        code = tradeproto::txNew;
    auto text = [&r, code] {
        // The reply's own text wins; the catalogue is read only when the reply had none.
        return r.ReplyText.isEmpty() ? catalogueText(addModuleCode(code) ? "add" : "del", r.Result) : r.ReplyText;
    };
    const bool swap = r.Side == 'W' || r.OrderType == 'W';
    // Dialog kind 2 reopens the swap entry, 0 the regular one.
    const int dialogKind = swap ? 2 : 0;

    if (code == tradeproto::txNew) {
        if (r.Result < 0) {
            platform::showWarning(text());
            OrderParams.Volume = r.Second;
            const char l = r.RegimeLetter;
            // Example: a rejected swap with regime letter 'a' and Second 500 reopens kind 2 with
            // volume 500. A rejected buy with letter 'a' only shows the box.
            if (l == 't' || l == 'c' || (swap && l == 'a'))
                reEnter(r, dialogKind);
        }
    } else if (code == tradeproto::txMessage) {
        // acknowledged messages: nothing to show
    } else if (code == tradeproto::txDisconnectTrader) {
        // Only -1 is reported; other failures show nothing.
        if (r.Result == -1)
            platform::showWarning(QStringLiteral("Отключить пользователя не удалось !"));
    } else if (plainCommand(code)) {
        if (r.Result < 0)
            platform::showWarning(text());
    } else if (r.Result < 0) {
        platform::showWarning(text());
    } else if (r.Second == 0) {
        platform::showWarning(noOrderText());
    } else if (r.ReEntry) {
        reEnter(r, dialogKind);
    }
    finishResult();
}

void TStreamDispatcher::OnOffertResult(const TTxResult &r)
{
    const int32_t code = r.Code;
    // Offer results read only the catalogue and never the reply's own text.
    if (code == tradeproto::txNew) {
        if (r.Result < 0)
            platform::showWarning(catalogueText("add", r.Result));
    } else if (plainCommand(code)) {
        if (r.Result < 0)
            platform::showWarning(catalogueText("del", r.Result));
    } else if (r.Result < 0) {
        platform::showWarning(catalogueText("del", r.Result));
    } else if (r.Second == 0) {
        platform::showWarning(noOrderText());
    } else if (r.ReEntry) {
        // An addressed offer (partner set) reopens dialog kind 1; an unaddressed one reopens kind
        // 0.
        reEnter(r, r.Partner != 0 ? 1 : 0);
    }
    finishResult();
}

} // namespace workstation
