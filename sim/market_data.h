#pragma once

#include <QByteArray>
#include <QSet>
#include <QVector>

namespace sim {

class SimDb;

// What the trading server sends, read from the exchange's database and laid
// out as the replies' sub-record data (numbers big-endian, texts in CP866).
// Each call returns the data of one record or item; the server puts them into
// sub-records of the reply's code (no sub-record header here). Rows carry the
// market sequence of their last change: `since` 0 asks for the full picture
// (live orders and offers only), a later sequence for what changed after it
// (closed orders and offers included, so the client removes them).
// Runs on the simulator's thread.
class MarketData {
public:
    explicit MarketData(SimDb &db);

    // The market's change counter now; pass it as `since` next time.
    qint64 sequence();
    int instrumentCount();
    // Mode letter of the instrument at index (0 when there is none).
    char modeOf(int index);
    bool isOffSystem(int index) { return modeOf(index) == 'z'; }

    // Reply 149: one 422-byte record per instrument, in index order.
    QVector<QByteArray> instrumentRecords();
    // Reply 140: 283-byte records of the instruments whose bit is set in
    // bitmap (an empty bitmap: every instrument), changed after since.
    QVector<QByteArray> toolsRecords(const QByteArray &bitmap, qint64 since = 0);
    // Indexes of the instruments of bitmap whose order book changed after since.
    QVector<int> booksChangedSince(const QByteArray &bitmap, qint64 since);
    // Reply 138 data (u32 index, then 28-byte entries: sell prices from the
    // highest down, then buy prices from the highest down, at most 200), or
    // for an off-system instrument reply 139 data (u32 index, then the 32-byte
    // quotes of its live public offers and those addressed to partId).
    QByteArray bookData(int index, int partId = 0);

    // Reply 136 items of the participant's orders. With held (the orders a
    // connection's client holds, kept up to date here): an open order the
    // client does not hold goes out whole ('L' + 184 bytes) and joins held;
    // any other (a change of one it holds, or a closed one) goes out as its
    // rest, amount and state ('S' + 49 bytes), which the client applies to a
    // row it holds and skips otherwise, and a closed one leaves held. So an
    // order the client has taken out of its table never comes back. Without
    // held, every item is whole.
    QVector<QByteArray> orderItems(int partId, qint64 since = 0, QSet<int> *held = nullptr);
    // Reply 137 items of the offers the participant owns, is addressed by, or
    // that are public: whole ('L', n, 108 + n bytes) or, on the same rule as
    // the orders', the state alone ('S' + 9 bytes).
    QVector<QByteArray> offerItems(int partId, qint64 since = 0, QSet<int> *held = nullptr);
    // Reply 141 items of the deals after deal number afterDeal: 'L' + 326 bytes
    // for a deal of the participant (the other side's trader, firm, accounts,
    // clients and texts left out), 'S' + 60 bytes for any other deal.
    QVector<QByteArray> dealItems(int partId, int afterDeal = 0);
    // Reply 142 items ('L' + 326 bytes) of the participant's deals after afterDeal.
    QVector<QByteArray> ownDealItems(int partId, int afterDeal = 0);
    int lastDealNo();

private:
    QVector<QByteArray> ownDeals(int partId, int afterDeal, bool all);
    SimDb &m_db;
};

} // namespace sim
