#pragma once

#include "link/trading/TradeSocket.h"
#include "workstation/TradeTables.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace workstation {

// The protocol's want bits, request codes, change flags and reply codes.
using tradeproto::WantBits;
using enum tradeproto::WantBits;
using tradeproto::RequestCode;
using tradeproto::wtAllWindows;
using tradeproto::wtOneShot;
using enum tradeproto::RequestCode;
using tradeproto::ChangeFlags;
using enum tradeproto::ChangeFlags;
using tradeproto::ReplyCode;
using enum tradeproto::ReplyCode;

// Largest instrument count a session may announce: one bitmap of it still
// fits a data request together with the mask and the deal numbers.
inline constexpr int kMaxIssueCount =
    (tradeproto::kMaxRequestPayload - tradeproto::kWantMaskSize - tradeproto::kDealsSinceSize) * 8;

// The transaction that went out last, as the result handling needs it (the
// order sender fills it when it hands a transaction over).
struct TSentOrder {
    int32_t OrderNo = 0; // 0 new; > 0 the order; -1 all of a kind; -2 all of an instrument; -3 all at a price
    int32_t IssueIndex = 0;
    char Kind = 0;        // kind letter ('b' bunch, 'g' futures ...)
    char Side = 0;        // 'B', 'S', 'W' swap
    char OrderType = 0;   // 'S' plain order
    char LimitLetter = 0; // 'l' limit, 'm' market
    char Operation = 0;   // 'M' change ...
    double Price = 0;
    double Amount = 0;
    int32_t Trader = 0;
    int32_t LinkedIssue = 0;
    int32_t Participant = 0;
    int32_t Account = 0;
    int32_t Client = 0;
    QByteArray Comment; // CP1251
    QByteArray ExtRef;
};

struct TSentOffer {
    int32_t OrderNo = 0; // 0 new; > 0 the offer; -2 all of an instrument; -3 all at a price
    int32_t IssueIndex = 0;
    double Price = 0;
    int32_t Trader = 0;
    int32_t Volume = 0;
    int32_t Addressee = 0;
    int32_t Condition = 0;
    int32_t Condition2 = 0;
    int32_t Client = 0;
    int32_t Account = 0;
    char Side = 0;
    char Kind = 0;
    QByteArray Comment, ClientCode, SettleDate, AcceptTime, Text; // CP1251
};

// The workstation's client of the trading protocol: log-in, the poll loop that
// sends one request at a time (log-in > transaction > data request > poll),
// the want mask and instrument bitmaps, the server clock and the events.
class TTradeStream : public xlink::TPackSocket {
    Q_OBJECT
public:
    TTradeStream(QObject *owner, const QString &baseName, const QString &workDir = QString());
    ~TTradeStream() override;

    bool Connect() override;
    void SetLogin(const QString &user, const QString &passwordCode);
    // A new password code for the log-ins that follow (after a password
    // change): the session state stays as it is.
    void ReplaceLoginCode(const QString &user, const QString &passwordCode);

    void RequestNow();
    void SendNext();
    void PausePolling() { m_pollTimer.stop(); }
    void ResumePolling() { m_pollTimer.start(); }
    void SetPollInterval(int ms) { m_pollInterval = ms; }
    int PollInterval() const { return m_pollInterval; }
    int CurrentPollInterval() const { return m_pollTimer.interval(); }
    bool PollTimerActive() const { return m_pollTimer.isActive(); }

    void SetWant(uint32_t mask, bool on);
    bool Wants(uint32_t mask) const { return (m_wantMask & mask) != 0; }
    uint32_t WantMask() const { return m_wantMask; }
    bool ServerStatus(uint16_t mask) const { return (m_statusState & mask) != 0; }
    bool ServerStatus2(uint32_t mask) const { return (m_statusFlags & mask) != 0; }

    void SetIssueCount(int n);
    int IssueCount() const { return m_issueCount; }
    int BitmapLength() const { return m_bitmapLength; }
    static void SetBit(int index, bool on, QByteArray &bitmap);
    static bool TestBit(int index, const QByteArray &bitmap);
    bool PositionChanged(int index) const { return TestBit(index, m_changedPositions); }
    void SetPositionChanged(int index, bool on) { SetBit(index, on, m_changedPositions); }
    void MarkAllPositions(bool on);
    QByteArray &IssueDataBitmap() { return m_issueDataBitmap; }
    QByteArray &BookBitmap() { return m_bookBitmap; }
    const QByteArray &ChangedPositions() const { return m_changedPositions; }
    const QByteArray &PositionsBitmap() const { return m_positionsBitmap; }

    // The data request payload (code 4) as it would go out now, and the one-shot
    // bits it carries; see SendNext for the split of an oversized request.
    QByteArray BuildDataRequest(uint32_t *sentOneShot = nullptr) const;

    // The 14 scrambled bytes of a log-in field; rnd draws 0..254.
    static std::array<uint8_t, tradeproto::kLoginFieldSize> ScrambleField(const QByteArray &text, const std::function<int()> &rnd);
    const std::array<uint8_t, tradeproto::kLoginRequestSize> &LoginRequest() const { return m_loginRequest; }

    // Transaction hand-over (the order sender fills these).
    void SetTransaction(const QByteArray &wirePayload, bool extended);

    // Session state.
    int32_t TraderId() const { return m_loginReply.TraderId; }
    int32_t PartId() const { return m_loginReply.PartId; }
    // The server session of the first accepted log-in (0 before it).
    int32_t SessionId() const { return m_acceptedLogin.SessionId; }
    // The server session of the log-in reply being handled (the handler of
    // event 128 compares it with SessionId, the session of the first log-in).
    int32_t ReplySessionId() const { return m_loginReply.SessionId; }
    bool LoginPending() const { return m_loginPending; }
    bool InitialLoadPending() const { return m_initialLoadPending; }
    bool LoggedIn() const { return m_loggedIn; }
    bool OrdersForbidden() const { return m_ordersForbidden; }
    bool SessionEnding() const { return m_sessionEnding; }
    bool ResetOrdersPending() const { return m_resetOrdersPending; }
    bool ResetOffersPending() const { return m_resetOffersPending; }
    bool QueueFullRaised() const { return m_queueFullRaised; }
    bool OtcQueueFullRaised() const { return m_otcQueueFullRaised; }
    bool AwaitingReply() const { return m_awaitingReply; }
    bool DataRequestPending() const { return m_dataRequestPending; }
    bool FetchPending() const { return m_fetchPending; }
    bool TxToSend() const { return m_txToSend; }
    bool TxResultPending() const { return m_txResultPending; }
    void SetTxResultPending(bool on) { m_txResultPending = on; }
    // The names the windows use for the two flags.
    bool TransactionPending() const { return m_txToSend; }
    bool ResultPending() const { return m_txResultPending; }
    bool SilentTx() const { return m_silentTx; }
    void SetSilentTx(bool on) { m_silentTx = on; }
    uint16_t StatusState() const { return m_statusState; }
    uint32_t StatusFlags() const { return m_statusFlags; }
    double ServerTime() const { return m_serverTime; }
    QString ServerTimeText() const; // "hh:nn:ss"
    const QString &CachePath() const { return m_cachePath; }

    // ---- deals cache --------------------------------------------------------
    // Both deal tables are kept in CachePath() between runs of one server
    // session; the main window decides when to save and load.
    bool CacheSaveAllowed() const { return m_cacheSaveAllowed; }
    void SetCacheSaveAllowed(bool on) { m_cacheSaveAllowed = on; }
    bool CacheLoaded() const { return m_cacheLoaded; }
    // Writes the cache; nothing unless CacheSaveAllowed. Errors are not
    // reported to the user (false tells a caller that nothing was written).
    bool SaveDealsCache();
    // Why the last save of the deals cache failed; empty after a good one.
    const QString &DealsCacheError() const { return m_cacheError; }
    // Reads it back when it belongs to the current log-in and SessionDate;
    // sets CacheLoaded. A file that does not fit is refused silently and the
    // tables stay as they are.
    bool LoadDealsCache();

    // ---- market tables ------------------------------------------------------
    // Rows are copied out; an index out of range gives a zeroed row.
    const TIssueBuf &Issues() const { return m_issues; }
    // The session load writes commissions and limits into the rows.
    TIssueBuf &IssuesForUpdate() { return m_issues; }
    bool GetIssue(int index, TIssueRec &row) const { return m_issues.Get(index, row); }
    bool GetTools(int index, TToolsRec &row) const { return m_tools.Get(index, row); }
    int ChangedToolsCount() const { return m_changedTools.Count(); }
    bool GetChangedTools(int i, TToolsRec &row) const { return m_changedTools.Get(i, row); }
    int OrderCount() const { return m_pubOrders.Count(); }
    bool GetOrder(int i, TOrderRec &row) const { return m_pubOrders.Get(i, row); }
    int ChangedOrderCount() const { return m_chgOrders.Count(); }
    bool GetChangedOrder(int i, TOrderRec &row) const { return m_chgOrders.Get(i, row); }
    void FindOrder(int32_t number, int32_t sector, TOrderRec &row) const;
    void FindOrderAtPrice(int index, TOrderRec &row, double price) const;
    void FindOrderOfIssue(int index, TOrderRec &row) const;
    void FindOrderOfSectorKind(int32_t sector, char kind, TOrderRec &row) const;
    double OwnVolumeAtPrice(int index, char side, double price) const;
    int BunchOrderCount() const { return m_pubBunch.Count(); }
    bool GetBunchOrder(int i, TOrderRec &row) const { return m_pubBunch.Get(i, row); }
    void FindBunchOrder(int32_t number, char kind, TOrderRec &row) const;
    int ChangedBunchOrderCount() const { return m_chgBunch.Count(); }
    bool GetChangedBunchOrder(int i, TOrderRec &row) const { return m_chgBunch.Get(i, row); }
    int SwapOrderCount() const { return m_pubSwap.Count(); }
    bool GetSwapOrder(int i, TOrderRec &row) const { return m_pubSwap.Get(i, row); }
    void FindSwapOrder(int32_t number, TOrderRec &row) const;
    int ChangedSwapOrderCount() const { return m_chgSwap.Count(); }
    bool GetChangedSwapOrder(int i, TOrderRec &row) const { return m_chgSwap.Get(i, row); }
    int OfferCount() const { return m_pubOffers.Count(); }
    bool GetOffer(int i, TOffertRec &row) const { return m_pubOffers.Get(i, row); }
    void FindOffer(int32_t number, TOffertRec &row) const;
    int ChangedOfferCount() const { return m_chgOffers.Count(); }
    bool GetChangedOffer(int i, TOffertRec &row) const { return m_chgOffers.Get(i, row); }
    void PublishOffers() { m_pubOffers.CopyFrom(m_offers); }
    int DealCount() const { return m_deals.Count(); }
    bool GetDeal(int i, TAllTransRec &row) const { return m_deals.Get(i, row); }
    int OwnDealCount() const { return m_ownDeals.Count(); }
    bool GetOwnDeal(int i, TOwnTransRec &row) const { return m_ownDeals.Get(i, row); }
    int DealsMark() const { return m_dealsMark; }
    int OwnDealsMark() const { return m_ownDealsMark; }
    void SetDealsMark(int i);
    void SetOwnDealsMark(int i);
    int QuoteLevelCount(int index) const;
    bool GetQuoteLevel(int index, int level, TQuoteLevel &rec) const;
    int OffQuoteCount(int index) const;
    bool GetOffQuote(int index, int i, TOffQuote &rec) const;
    // Capacities the growth rules work with (tests, diagnostics).
    int OrderCapacity() const { return m_orders.Capacity(); }
    int DealCapacity() const { return m_deals.Capacity(); }
    int OwnDealCapacity() const { return m_ownDeals.Capacity(); }

    // The last transaction result (rcOrderResult / rcOffertResult) and its text.
    int32_t LastResult() const { return m_lastResult; }
    int32_t LastQuantity() const { return m_lastQuantity; }
    const QString &LastResultText() const { return m_lastResultText; }
    TSentOrder &SentOrder() { return m_sentOrder; }
    TSentOffer &SentOffer() { return m_sentOffer; }

    // ---- subscriptions ------------------------------------------------------
    void SubscribeTotals(bool on);
    void SubscribeQuotes(int index, bool on);
    void SubscribeAllQuotes(bool on);
    int QuoteSubscriptionKinds(int flags) const;
    bool IssueDataWanted(int index) const { return TestBit(index, m_issueDataBitmap); }
    bool BookWanted(int index) const { return TestBit(index, m_bookBitmap); }
    // The own-orders window shows only the trader's own orders (its show choice 1).
    bool OwnOrdersShowMine = false;
    // The instruments whose trading data an open chart draws, wanted by
    // SubscribeTotals besides those of the instrument filter and the totals
    // export (unset: none).
    std::function<bool(const TIssueRec &is)> ChartTotals;

    // Events (assigned by the main window).
    std::function<void(uint8_t type, int32_t a, int32_t b)> OnData;
    std::function<void(uint8_t type)> OnSent;
    std::function<void(const QString &text)> OnStatusText;
    std::function<void(int32_t code, const QString &text, uint8_t &answer)> OnDisconnect;

    // For tests: local "now" as a day-count date-time (default: the clock).
    std::function<double()> NowForTest;
    void ClockTick();

protected:
    void ProcessPacket(uint32_t codeWord, uint8_t *data, int &err, bool last) override;
    void ProcessError(int code, const QString &text) override;

    // The replies of the market tables (all but rcLogin, rcTime and rcStatus): returns 0
    // or an error code; sets raised when it raised OnData for a transaction result.
    int ProcessMarketReply(uint8_t type, uint8_t kind, uint8_t *data, int len, bool &raised);
    // Sizes the tables at the first good log-in of the process.
    void AllocateTables(int issueCount);
    // Empties the order / offer tables that no window wants any more.
    void DropUnwantedTables();
    // The last rows' numbers of the own-deal and all-deal tables (-1 when empty).
    int32_t LastOwnDealNo() const;
    int32_t LastDealNo() const;
    // Reset of the working counts on Connect.
    void ResetWorkingCounts();

    void raise(uint8_t type, int32_t a, int32_t b)
    {
        if (OnData)
            OnData(type, a, b);
    }
    double now() const;

    int m_issueCount = 0;

private:
    int processLogin(const uint8_t *data, int len);
    int processStatus(const uint8_t *data, int len);
    int processTime(const uint8_t *data, int len);
    void commonTail(uint8_t type, bool last, bool raisedResult);

    QTimer m_pollTimer;
    QTimer m_clockTimer;
    int m_pollInterval = 3000;

    std::array<uint8_t, tradeproto::kLoginRequestSize> m_loginRequest = {};
    // The last log-in reply, and the last one the stream accepted: the deals
    // cache is read for the reply at hand (the session load runs inside its
    // event) and written for the log-in whose tables the stream holds.
    struct LoginIdentity {
        int32_t TraderId = 0, PartId = 0, SessionId = 0, IssueCount = 0;
    } m_loginReply, m_acceptedLogin;
    bool m_cacheSaveAllowed = false;
    bool m_cacheLoaded = false;

    bool m_loginPending = false;
    bool m_initialLoadPending = false;
    bool m_loggedIn = false;
    bool m_ordersForbidden = false;
    bool m_sessionEnding = false;
    bool m_resetOrdersPending = false;
    bool m_resetOffersPending = false;
    bool m_queueFullSeen = false;
    bool m_otcQueueFullSeen = false;
    bool m_queueFullRaised = false;
    bool m_otcQueueFullRaised = false;

    uint16_t m_statusState = 0;
    uint32_t m_statusFlags = 0;
    uint16_t m_statusLen = 0;

protected:
    bool m_awaitingReply = false;
    bool m_txToSend = false;
    bool m_txExtended = false;
    bool m_txResultPending = false;
    bool m_silentTx = false;
    bool m_dataRequestPending = false;
    bool m_fetchPending = false;
    QByteArray m_txPayload;

private:
    uint32_t m_wantMask = 0;
    int m_bitmapLength = 0;
    QByteArray m_issueDataBitmap;
    QByteArray m_bookBitmap;
    QByteArray m_changedPositions;
    QByteArray m_positionsBitmap;

    double m_serverTime = 0;
    double m_serverTimeAtReply = 0;
    double m_localTimeAtReply = 0;
    double m_lastTick = 0;
    int m_tickCount = 0;
    // when the time request went out (0: none outstanding), and whether it was
    // the second try after an answer that waited behind a long load
    double m_timeAskedAt = 0;
    bool m_timeAskedAgain = false;

    // market tables
    TIssueBuf m_issues;
    TToolsBuf m_tools, m_changedTools;
    TPriceList m_books;
    TOrderBuf m_orders, m_pubOrders, m_chgOrders, m_scratchOrders;
    TOrderBuf m_bunch, m_pubBunch, m_chgBunch;
    TOrderBuf m_swap, m_pubSwap, m_chgSwap;
    TOffertBuf m_offers, m_pubOffers, m_chgOffers, m_scratchOffers;
    TAllTrans m_deals;
    TOwnTrans m_ownDeals;
    int m_dealsMark = -1;
    int m_ownDealsMark = -1;
    int32_t m_lastResult = 0;
    int32_t m_lastQuantity = 0;
    QString m_lastResultText;
    TSentOrder m_sentOrder;
    TSentOffer m_sentOffer;

    // One function per reply, and one per item kind of the replies that come
    // item by item; an item function returns the bytes it used or -1.
    int replyOrderResult(const uint8_t *data, int len, bool &raised);
    int replyOffertResult(const uint8_t *data, int len, bool &raised);
    int replyOrders(const uint8_t *data, int len);
    int orderItem(const uint8_t *p, int left);
    int orderRestItem(const uint8_t *p, int left);
    int orderAmountItem(const uint8_t *p, int left);
    int replyOffers(const uint8_t *data, int len);
    int offerItem(const uint8_t *p, int left);
    int offerStateItem(const uint8_t *p, int left);
    int replyBook(uint8_t type, const uint8_t *data, int len);
    int replyTools(const uint8_t *data, int len);
    struct TDealsPass;
    int replyDeals(const uint8_t *data, int len, bool ownOnly);
    int ownDealItem(TDealsPass &pass, const uint8_t *p, int left);
    int dealItem(TDealsPass &pass, const uint8_t *p, int left);
    void placeDeal(TDealsPass &pass, const TAllTransRec &d);
    void placeOwnDeal(TDealsPass &pass, const TOwnTransRec &own);
    TAllTransRec dealOfOwn(const TOwnTransRec &own) const;
    int replyPositions(const uint8_t *data, int len);
    int replyIssues(const uint8_t *data, int len);
    void growOrderTables(int len);
    // The row of working that an item names (-1: none). An item whose state
    // ends the order removes the row into changed and gives -2.
    int itemRow(TOrderBuf &working, TOrderBuf &changed, int32_t orderNo, int32_t issueIndex, char state);
    bool echoesOrder(const TSentOrder &tx) const;
    void withdrawOffers(int32_t number);
    bool validIndex(int64_t i) const { return i >= 0 && i < m_issueCount && i < m_issues.Count(); }
    bool filterBit(int32_t issueId, int bit) const;
    void publishOrders();
    void removeOrder(TOrderBuf &working, TOrderBuf &changed, int row, char state);
    void removeOffer(int row, char state);
    void echoOrder(int32_t result, int32_t quantity);
    void withdrawOrders(int32_t number);
    void echoOffer(int32_t result);
    void mapClients(TOwnTransRec &own) const;
    void fillPriceExport(int index);

    QString m_cachePath;
    QString m_cacheError;
};

} // namespace workstation
