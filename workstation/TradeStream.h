#pragma once

#include "link/TradeSocket.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace workstation {

// Want bits of the data request.
enum WantBits : uint32_t {
    wtOrders = 0x0001,
    wtOfferts = 0x0002,
    wtBooks = 0x0004,
    wtOwnDeals = 0x0008,
    wtAllDeals = 0x0010,
    wtTools = 0x0020,
    wtTime = 0x0040,
    wtPositions = 0x0080,
    wtBunches = 0x0100,
    wtIssueBitmap = 0x0200,
    wtBookBitmap = 0x0400,
    wtDealsSince = 0x0800,
    wtSwaps = 0x1000,
    wtInitialLoad = 0x2000,
};
inline constexpr uint32_t wtOneShot = 0x0E40;
inline constexpr uint32_t wtAllWindows = 8191;

// Request codes.
enum RequestCode : uint8_t { cg_Login = 0, cg_SetOrder = 1, cg_SetOffert = 2, cg_Refresh = 3, cg_NewWin = 4 };

// Change flags of the frame header that the stream itself reads.
inline constexpr uint32_t sfNothingMore = 0x200000;

// Largest instrument count a session may announce: one bitmap of it still
// fits a data request together with the mask and the deal numbers.
inline constexpr int kMaxIssueCount = (512 - 12) * 8;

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
    static std::array<uint8_t, 14> ScrambleField(const QByteArray &text, const std::function<int()> &rnd);
    const std::array<uint8_t, 32> &LoginRequest() const { return m_loginRequest; }

    // Transaction hand-over (the order sender fills these).
    void SetTransaction(const QByteArray &wirePayload, bool extended);

    // Session state.
    int32_t TraderId() const { return m_traderId; }
    int32_t PartId() const { return m_partId; }
    int32_t SessionId() const { return m_sessionId; }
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
    bool SilentTx() const { return m_silentTx; }
    void SetSilentTx(bool on) { m_silentTx = on; }
    uint16_t StatusState() const { return m_statusState; }
    uint32_t StatusFlags() const { return m_statusFlags; }
    double ServerTime() const { return m_serverTime; }
    QString ServerTimeText() const; // "hh:nn:ss"
    const QString &CachePath() const { return m_cachePath; }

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

    // Hook for the replies of the market tables (129..149 except 143 and 145):
    // returns 0 or an error code; sets raised when it raised OnData for a
    // 129/130 result.
    virtual int ProcessMarketReply(uint8_t type, uint8_t kind, uint8_t *data, int len, bool &raised);
    // Called by a good reply 128 of the first log-in of the process.
    virtual void AllocateTables(int issueCount);
    // Called by SendNext when a data request went out without orders/offers wanted.
    virtual void DropUnwantedTables() {}
    // The last rows' numbers of the own-deal and all-deal tables (-1 when empty).
    virtual int32_t LastOwnDealNo() const { return -1; }
    virtual int32_t LastDealNo() const { return -1; }
    // Reset of the working counts on Connect.
    virtual void ResetWorkingCounts() {}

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
    void commonTail(uint8_t type, bool last, bool raised129);

    QTimer m_pollTimer;
    QTimer m_clockTimer;
    int m_pollInterval = 3000;

    std::array<uint8_t, 32> m_loginRequest = {};
    int32_t m_traderId = 0;
    int32_t m_partId = 0;
    int32_t m_sessionId = 0;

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

    QString m_cachePath;

};

} // namespace workstation
