#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <map>

#include "sim/market_data.h"

namespace sim {

class SimDb;

// One reply sub-record: code, kind byte and data.
struct MarketRecord {
    uint8_t code = 0;
    uint8_t kind = 0;
    QByteArray data;
};

// What a connection asked for with its last data request.
struct MarketWants {
    uint32_t mask = 0;       // want bits of the data request
    int32_t lastOwnDeal = -1; // with wtDealsSince: the client has deals up to these
    int32_t lastDeal = -1;
    QByteArray issueBitmap;  // trading data wanted per instrument index
    QByteArray bookBitmap;   // order book wanted per instrument index
};

// The market side of the trading server for one participant's connections:
// the initial load and, on every poll, what changed since the connection's
// last one, honouring its want mask and both bitmaps. Items are packed into
// sub-records of at most MaxRecordData bytes so frames can be cut between them.
class MarketFeed {
public:
    enum Want : uint32_t {
        wtOrders = 0x0001,
        wtOfferts = 0x0002,
        wtBooks = 0x0004,
        wtOwnDeals = 0x0008,
        wtAllDeals = 0x0010,
        wtTools = 0x0020,
        wtDealsSince = 0x0800,
    };
    static constexpr int MaxRecordData = 8000;

    explicit MarketFeed(SimDb &db);

    int issueCount() { return m_data.instrumentCount(); }
    // The instruments (reply 149) in index order, and the connection's cursor
    // reset.
    void initialLoad(quintptr connection, int partId, const MarketWants &wants, QVector<MarketRecord> &out);
    // What changed since the connection's last poll. fullOrders / fullOffers:
    // the orders / offers part replaces the client's table (first time wanted).
    void updates(quintptr connection, int partId, const MarketWants &wants, QVector<MarketRecord> &out,
                 bool &fullOrders, bool &fullOffers);
    void forget(quintptr connection) { m_cursors.erase(connection); }

    MarketData &data() { return m_data; }

private:
    struct Cursor {
        qint64 toolsSeq = -1;   // -1: not wanted so far
        qint64 booksSeq = -1;
        qint64 ordersSeq = -1;
        qint64 offersSeq = -1;
        int lastDeal = -1;
        int lastOwnDeal = -1;
        QByteArray issueBitmap; // what was sent for
        QByteArray bookBitmap;
    };
    static void pack(uint8_t code, const QVector<QByteArray> &items, QVector<MarketRecord> &out);

    MarketData m_data;
    std::map<quintptr, Cursor> m_cursors;
};

} // namespace sim
