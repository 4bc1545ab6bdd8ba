/*
 * Builds the market replies for each connection of a trading server: a first load of instruments,
 * then on each poll only what changed since that connection's previous poll. A Cursor per
 * connection key keeps the sequence reached for each data kind and the bitmaps last served. A
 * negative sequence means the kind was not wanted last time, so the next poll sends it in full.
 * initialLoad resets the cursor and updates advances it. pack groups item byte arrays into records
 * of bounded size.
 */
#include "sim/market_feed.h"

#include "workstation/TradeRecords.h"

namespace sim {

MarketFeed::MarketFeed(SimDb &db) : m_data(db) {}

// Items are never split. A record is closed before an item that would push it past MaxRecordData,
// so only a single oversized item can exceed it. Items of 5000, 4000 and 3000 bytes give two
// records: 5000, then 4000+3000=7000. An empty list appends nothing.
void MarketFeed::pack(uint8_t code, const QVector<QByteArray> &items, QVector<MarketRecord> &out)
{
    MarketRecord r{code, 0, {}};
    for (const QByteArray &it : items) {
        if (!r.data.isEmpty() && r.data.size() + it.size() > MaxRecordData) {
            out.append(r);
            r.data.clear();
        }
        r.data += it;
    }
    if (!r.data.isEmpty())
        out.append(r);
}

void MarketFeed::initialLoad(quintptr connection, int partId, const MarketWants &wants, QVector<MarketRecord> &out)
{
    (void)partId;
    (void)wants;
    // A fresh cursor has every sequence at -1, so the next updates call sends each wanted kind in
    // full.
    m_cursors[connection] = Cursor();
    pack(149, m_data.instrumentRecords(), out);
}

void MarketFeed::updates(quintptr connection, int partId, const MarketWants &wants, QVector<MarketRecord> &out,
                         bool &fullOrders, bool &fullOffers)
{
    // operator[] creates a default cursor for an unseen connection, which acts the same as a
    // reset.
    Cursor &c = m_cursors[connection];
    // Read before anything is sent and stored as each kind's new cursor, so changes made after
    // this point reach the next poll.
    const qint64 now = m_data.sequence();
    const int n = m_data.instrumentCount();
    auto wanted = [&](const QByteArray &map, int i) { return workstation::testIssueBit(map, i); };

    if (wants.mask & wtTools) {
        // everything for instruments newly wanted, the changes for the others
        QByteArray fresh(wants.issueBitmap.size(), '\0');
        QByteArray known(wants.issueBitmap.size(), '\0');
        for (int i = 0; i < n; ++i) {
            if (!wanted(wants.issueBitmap, i))
                continue;
            // An instrument gets everything (since 0) when tools were not wanted last poll or its
            // bit was not set then; otherwise it gets only changes since toolsSeq.
            if (c.toolsSeq < 0 || !wanted(c.issueBitmap, i))
                workstation::setIssueBit(fresh, i, true);
            else
                workstation::setIssueBit(known, i, true);
        }
        QVector<QByteArray> recs;
        // When every byte is zero no bit is set, so the query is skipped.
        if (fresh.count('\0') != fresh.size())
            recs += m_data.toolsRecords(fresh, 0);
        if (known.count('\0') != known.size())
            recs += m_data.toolsRecords(known, c.toolsSeq);
        pack(140, recs, out);
        c.toolsSeq = now;
        c.issueBitmap = wants.issueBitmap;
    } else {
        c.toolsSeq = -1;
        c.issueBitmap.clear();
    }

    if (wants.mask & wtBooks) {
        QVector<int> due;
        // A book is sent when it was not wanted or not served before, or when it changed since
        // booksSeq; a negative booksSeq is queried from 0.
        const QVector<int> changed = m_data.booksChangedSince(wants.bookBitmap, std::max<qint64>(c.booksSeq, 0));
        for (int i = 0; i < n; ++i)
            if (wanted(wants.bookBitmap, i)
                && (c.booksSeq < 0 || !wanted(c.bookBitmap, i) || changed.contains(i)))
                due << i;
        for (int i : due) {
            const QByteArray book = m_data.bookData(i, partId);
            // An empty book produces no record. The code is chosen by isOffSystem.
            if (!book.isEmpty())
                out.append(MarketRecord{uint8_t(m_data.isOffSystem(i) ? 139 : 138), 0, book});
        }
        c.booksSeq = now;
        c.bookBitmap = wants.bookBitmap;
    } else {
        c.booksSeq = -1;
        c.bookBitmap.clear();
    }

    if (wants.mask & wtOrders) {
        // Orders not wanted last poll are read from 0 and flagged as a full table; otherwise only
        // newer items are read.
        fullOrders = c.ordersSeq < 0;
        pack(136, m_data.orderItems(partId, std::max<qint64>(c.ordersSeq, 0)), out);
        c.ordersSeq = now;
    } else {
        c.ordersSeq = -1;
    }

    if (wants.mask & wtOfferts) {
        fullOffers = c.offersSeq < 0;
        pack(137, m_data.offerItems(partId, std::max<qint64>(c.offersSeq, 0)), out);
        c.offersSeq = now;
    } else {
        c.offersSeq = -1;
    }

    // deals: the client tells where it stands once (wtDealsSince), then the
    // cursor follows what was sent; all deals carry the own ones as 'L'
    if ((wants.mask & wtDealsSince) && c.lastDeal < 0) {
        // Used only while the cursor's lastDeal is negative; negative client values become 0.
        c.lastDeal = std::max(0, wants.lastDeal);
        c.lastOwnDeal = std::max(0, wants.lastOwnDeal);
    }
    const int last = m_data.lastDealNo();
    if (wants.mask & wtAllDeals) {
        pack(141, m_data.dealItems(partId, std::max(0, c.lastDeal)), out);
        // All deals include the connection's own deals, so both cursors move to the newest deal
        // number.
        c.lastDeal = c.lastOwnDeal = last;
    } else if (wants.mask & wtOwnDeals) {
        pack(142, m_data.ownDealItems(partId, std::max(0, c.lastOwnDeal)), out);
        c.lastOwnDeal = last;
    }
}

} // namespace sim
