#pragma once

// What the main window does with the trading stream's events: each reply type
// reaches the window operations that show it, transaction results are shown
// (and a rejected or changed order goes back to the entry dialog), and the
// server's status word opens or refreshes windows. Everything runs on the
// window thread; the handlers show modal boxes, so other handlers may run
// inside them.
//
// The main window owns one dispatcher. It keeps the log-in reply (rcLogin), the
// end of the initial load (rcIssues) and the broken link for itself: the first two
// come back through OnLoginReply and OnInitialLoadEnd.

#include "workstation/OrderSender.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace workstation {

class TTradeStream;
class TMarketWindows;
enum class TMarketWindow;

// A transaction result together with the transaction that produced it, taken
// when the result arrived. The result handlers read only this value, so a
// transaction sent before the handler runs cannot change what it shows.
struct TTxResult {
    int32_t Result = 0; // order or offer number, or a negative error code
    int32_t Second = 0; // second value of the reply (remaining volume ...)
    QString ReplyText;  // the reply's own text, trimmed; empty when it had none
    int32_t Code = 0;   // command code: the order-number field of the transaction
    char Operation = 0; // operation letter ('M' change of an order)
    char OrderType = 0;
    char Side = 0; // 'B', 'S', 'W' swap
    char Kind = 0;
    int32_t IssueIndex = -1;
    int32_t IssueId = 0;   // 0 when the index names no instrument
    char RegimeLetter = 0; // first letter of the instrument's regime code
    int32_t Partner = 0;   // addressee of an off-system transaction
    // The transaction withdrew one order silently as the first step of a
    // change: the remainder goes back to the entry dialog.
    bool ReEntry = false;
    // The shared order record as it stood: a re-entry starts from it.
    TOrderParams Params;
};

class TStreamDispatcher : public QObject {
    Q_OBJECT
public:
    explicit TStreamDispatcher(TTradeStream *stream, TMarketWindows *windows = nullptr, QObject *parent = nullptr);
    ~TStreamDispatcher() override;

    void SetStream(TTradeStream *stream);
    TTradeStream *Stream() const;
    // Null: no market window is open.
    void SetMarketWindows(TMarketWindows *windows) { m_windows = windows; }
    TMarketWindows *MarketWindows() const { return m_windows; }
    // Assigns the stream's OnData, OnSent and OnStatusText to this dispatcher
    // (OnDisconnect stays with the main window).
    void BindStreamEvents();

    // The stream's events.
    void OnStreamData(uint8_t type, int32_t a, int32_t b);
    void OnSent(uint8_t type);
    void OnStatusText(const QString &text);

    // The result of a regular transaction (rcOrderResult) and of an off-system one
    // (rcOffertResult). OnStreamData posts them; they may also be called directly.
    void OnOrderResult(const TTxResult &r);
    void OnOffertResult(const TTxResult &r);
    // The transaction that produced a result, taken from the stream now.
    TTxResult CaptureOrderResult(int32_t result, int32_t second) const;
    TTxResult CaptureOffertResult(int32_t result, int32_t second) const;

    // Reply 145 (after the panel colour).
    void OnServerStatus();
    // Reply 144, and the opening of a position or collateral window.
    void RefreshPositions();

    // ---- state ------------------------------------------------------------
    // Set by the trading package window while it sends its package.
    bool PackageSending = false;
    // A full refresh of that window is due at the next positions reply.
    int32_t CollateralRefreshPending = 0;
    int32_t ClearingPositionsRefreshPending = 0;
    int32_t ClientPositionsRefreshPending = 0;

    // ---- the main window's status bar (null: not shown) ----------------------
    QPointer<QLabel> PanelTCP;
    QPointer<QLabel> StatusPanel[3];

    // ---- the main window's handlers -------------------------------------------
    std::function<void(int32_t a, int32_t b)> OnLoginReply;     // rcLogin
    std::function<void(int32_t a, int32_t b)> OnInitialLoadEnd; // rcIssues
    std::function<void(int issueIndex)> RefreshIssueLists;
    std::function<void()> LoadExtFirms;
    std::function<void()> LoadDeponents;
    // The entry loop the results reopen; EnterOrder by default.
    std::function<void(int32_t issueId, bool keep, int dialogKind, char kind)> EnterOrderHook;

    // ---- windows outside the market windows' services (null: not open) ---------
    std::function<void()> ApplyOwnOrders;   // own orders window
    std::function<void()> ApplyBunchOrders; // bunch orders window
    std::function<void()> ApplySwapOrders;  // swap orders window
    std::function<void()> ApplyOffers;      // off-system orders and offers window
    // RefreshData of the quote / off-system quote window of an instrument.
    std::function<void(int issueIndex)> RefreshQuoteWindow;
    std::function<void(int issueIndex)> RefreshOffQuoteWindow;
    // The own volumes of the open quote windows after the orders changed.
    std::function<void()> RefreshOwnVolumes;
    // The trading package window: refreshes itself unless it is busy.
    std::function<void()> RefreshPackage;

    // ---- text exports (null: not written) ---------------------------------------
    std::function<void()> WriteOrdersExport;
    std::function<void()> WriteTotalsExport;
    std::function<void()> WriteAllDealsExport;
    std::function<void()> WriteOwnDealsExport;
    std::function<void(int issueIndex)> WritePriceFile;

private:
    // What both results share: the values, the shared order record, the
    // reply's text and the instrument; fromTx takes the transaction's fields.
    TTxResult captureResult(int32_t result, int32_t second,
                            const std::function<void(TTradeStream &, TTxResult &)> &fromTx) const;
    bool isOpen(TMarketWindow k) const;
    bool refreshPendingWindow();
    void refreshWholeFutures(TTradeStream &s, int n);
    void refreshChangedPositions(TTradeStream &s, int n);
    void postOrderResult(const TTxResult &r);
    void postOffertResult(const TTxResult &r);
    void finishResult();
    void reEnter(const TTxResult &r, int dialogKind);
    void ordersArrived();
    void bookArrived(uint8_t type, int32_t index);
    void applyTools(int32_t changed);
    void dealsArrived();
    void snapshotRegimes();
    void setPanelColour(const QColor &colour);
    void setStatus(int panel, const QString &text);
    // A status box, not shown again while the same box is still open.
    void statusBox(const QString &text);

    QPointer<TTradeStream> m_stream;
    TMarketWindows *m_windows = nullptr;
    // First regime letter of every instrument as the entry lists last saw it
    // (-1: not known yet).
    std::vector<int> m_regimeLetters;
    QStringList m_openBoxes;
};

} // namespace workstation
