#pragma once

#include "sim/sim_service.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

namespace sim {

class SimCore;
class MarketMaker;

// One sub-record the server is to send: code, kind and data (wire bytes).
struct TradeRecord {
    uint8_t code = 0;
    uint8_t kind = 0;
    QByteArray data;
};

// What one connection asked for with its last data request.
struct TradeWants {
    uint32_t mask = 0;
    int32_t lastOwnDeal = -1;
    int32_t lastDeal = -1;
    QByteArray issueBitmap; // trading data wanted per instrument index
    QByteArray bookBitmap;  // order book wanted per instrument index
    bool issueWanted(int i) const;
    bool bookWanted(int i) const;
};

// The logged-in user of a connection.
struct TradeUser {
    int32_t traderId = 0;
    int32_t partId = 0;
};

// The market side of the trading server: the instruments, trading data, books,
// orders and deals a session may see, encoded as reply sub-records. The
// market database provides it; without one the server serves an empty market.
class TradeMarketFeed {
public:
    virtual ~TradeMarketFeed() = default;
    virtual int issueCount() = 0;
    // The initial load of a session (instruments first), honouring the wants.
    virtual void initialLoad(quintptr connection, const TradeUser &user, const TradeWants &wants,
                             QVector<TradeRecord> &out) = 0;
    // What changed since the connection's last poll (the feed keeps a cursor
    // per connection key). fullOrders / fullOffers: the orders / offers part is
    // a full replacement (the server raises the state bits ssOrdersReset / ssOffersReset).
    virtual void updates(quintptr connection, const TradeUser &user, const TradeWants &wants,
                         QVector<TradeRecord> &out, bool &fullOrders, bool &fullOffers) = 0;
    virtual void forget(quintptr connection) { (void)connection; }
};

class OrderHandler;

// The exchange's trading server: speaks the trading protocol (one reply frame
// per request), checks log-ins against the traders table, keeps the session id
// of the trading day and serves the market feed.
class TradeServer : public QObject, public SimService {
    Q_OBJECT
public:
    explicit TradeServer(SimCore &core);
    ~TradeServer() override;

    QString name() const override { return QStringLiteral("trading server"); }
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override { return m_server.serverPort(); }

    void setFeed(std::unique_ptr<TradeMarketFeed> feed) { m_feed = std::move(feed); }
    int32_t sessionId() const { return m_sessionId; }
    // A new trading session (the next day's), for tests of a client that
    // comes back into another session.
    void setSessionId(int32_t id) { m_sessionId = id; }
    // Frames whose payload is longer than this go out compressed, unless they
    // carry records that the gate must sign or encrypt.
    void setCompressAbove(int bytes) { m_compressAbove = bytes; }
    // Largest payload of one frame; the rest waits for the next poll.
    void setFramePayloadLimit(int bytes) { m_frameLimit = bytes; }

    // Undoes the scramble of a log-in field (14 bytes); stops at the byte equal
    // to the running value or after 13 characters.
    static QByteArray descrambleField(const uint8_t *field);

private:
    struct Conn;
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);
    void handleRequest(Conn &c, uint8_t code, const QByteArray &payload);
    void login(Conn &c, const QByteArray &payload);
    void dataRequest(Conn &c, const QByteArray &payload);
    void sendFrame(Conn &c, uint16_t state, bool nothingMore, bool allowMore);
    int32_t checkLogin(const QByteArray &user, const QByteArray &digest, uint32_t protocol, TradeUser &out);
    QByteArray timeRecord() const;

    SimCore &m_core;
    std::unique_ptr<OrderHandler> m_orders;
    QTcpServer m_server;
    std::map<QTcpSocket *, std::unique_ptr<Conn>> m_conns;
    std::unique_ptr<TradeMarketFeed> m_feed;
    std::unique_ptr<MarketMaker> m_maker;
    int32_t m_sessionId = 0;
    int m_compressAbove = 400;
    int m_frameLimit = 16000;
};

} // namespace sim
