/*
 * Tests that MarketFeed turns the exchange database's state into reply records for a client, given
 * a MarketWants mask and instrument bitmaps. The initial load carries every instrument at once;
 * later polls carry only what changed since the previous poll. The feed keeps per-client state
 * between polls: orders and newly wanted instruments come in full first, then as changes.
 * MatchingEngine orders from the shared fixture drive the changes.
 */
#include "market_fixture.h"

#include "sim/market_feed.h"
#include "workstation/TradeRecords.h"

using namespace sim;

class MarketFeedTest : public MarketFixture {
protected:
    // Polls the feed as client (1, 1) and returns only the records; the second flag that updates()
    // fills is discarded here.
    QVector<MarketRecord> poll(const MarketWants &w, bool *fullOrders = nullptr)
    {
        QVector<MarketRecord> out;
        bool fo = false, ff = false;
        m_feed.updates(1, 1, w, out, fo, ff);
        if (fullOrders)
            *fullOrders = fo;
        return out;
    }
    QByteArray bitmap(std::initializer_list<int> bits)
    {
        // One bit per instrument, rounded up to whole bytes: 13 instruments would give (13 + 7) /
        // 8 = 2 bytes.
        QByteArray map((m_feed.issueCount() + 7) / 8, '\0');
        for (int b : bits)
            workstation::setIssueBit(map, b, true);
        return map;
    }
    static QList<int> codes(const QVector<MarketRecord> &recs)
    {
        QList<int> out;
        for (const auto &r : recs)
            out << r.code;
        return out;
    }

    MarketFeed m_feed{m_db};
};

TEST_F(MarketFeedTest, InitialLoadIsTheInstrumentsInRecordsThatFitAFrame)
{
    QVector<MarketRecord> out;
    // With an empty wants argument, every instrument's record is split over reply 149 records,
    // each no bigger than MaxRecordData and holding only whole instrument entries.
    m_feed.initialLoad(1, 1, {}, out);
    ASSERT_GE(out.size(), 2);
    int total = 0;
    for (const auto &r : out) {
        EXPECT_EQ(r.code, 149);
        EXPECT_LE(r.data.size(), MarketFeed::MaxRecordData);
        EXPECT_EQ(r.data.size() % workstation::IssueWireSize, 0);
        total += int(r.data.size());
    }
    // The chunks together hold each instrument exactly once, with no padding.
    EXPECT_EQ(total, m_feed.issueCount() * workstation::IssueWireSize);
}

TEST_F(MarketFeedTest, TradingDataAndBooksFollowTheBitmaps)
{
    MarketWants w;
    w.mask = MarketFeed::wtTools | MarketFeed::wtBooks;
    w.issueBitmap = bitmap({0, 1});
    w.bookBitmap = bitmap({0});
    m_engine.addOrder(order(2, 201, 'S', 165.0, 1));
    QVector<MarketRecord> first = poll(w);
    EXPECT_EQ(codes(first), (QList<int>{140, 138}));
    // Both wanted instruments come in full on the first poll, and the book of instrument 0 comes
    // as reply 138.
    EXPECT_EQ(first[0].data.size(), 2 * workstation::ToolsWireSize);
    EXPECT_TRUE(poll(w).isEmpty()); // nothing changed

    m_engine.addOrder(order(1, 101, 'B', 160.0, 1));
    const QVector<MarketRecord> next = poll(w);
    // Only instrument 0 changed, so one tools entry is sent, and its book now holds two quote
    // entries behind a 4-byte head.
    EXPECT_EQ(codes(next), (QList<int>{140, 138}));
    EXPECT_EQ(next[0].data.size(), workstation::ToolsWireSize);
    EXPECT_EQ(next[1].data.size(), 4 + 2 * workstation::QuoteEntryWireSize);

    // an instrument newly wanted gets its full data at once
    w.issueBitmap = bitmap({0, 1, 5});
    const int otc = scalar("SELECT issue_index FROM instruments WHERE code = 'OTC_GAZP'").toInt();
    ASSERT_TRUE(m_feed.data().isOffSystem(otc));
    w.bookBitmap = bitmap({0, otc});
    const QVector<MarketRecord> more = poll(w);
    // Only the newly wanted instrument 5 gets a tools entry. Instrument 0's unchanged book sends
    // nothing, and the off-system instrument's book comes as reply 139.
    EXPECT_EQ(codes(more), (QList<int>{140, 139}));
    EXPECT_EQ(more[0].data.size(), workstation::ToolsWireSize);
}

TEST_F(MarketFeedTest, OrdersFirstInFullThenTheChanges)
{
    MarketWants w;
    w.mask = MarketFeed::wtOrders;
    bool full = false;
    const QVector<MarketRecord> first = poll(w, &full);
    EXPECT_TRUE(full);
    ASSERT_EQ(codes(first), QList<int>{136});
    // Each order in reply 136 is one leading byte plus an order entry.
    EXPECT_EQ(first[0].data.size() % (1 + workstation::OrderWireSize), 0);
    EXPECT_TRUE(poll(w, &full).isEmpty());
    EXPECT_FALSE(full);

    const int o = m_engine.addOrder(order(1, 101, 'B', 150.0, 1)).code;
    m_engine.withdrawOrder(o, 1);
    m_engine.addOrder(order(2, 201, 'B', 150.0, 1)); // not ours
    const QVector<MarketRecord> next = poll(w);
    ASSERT_EQ(codes(next), QList<int>{136});
    // The order added and then withdrawn yields a single entry, and part 2's order is not
    // reported.
    ASSERT_EQ(next[0].data.size(), 1 + workstation::OrderWireSize);
    EXPECT_EQ(next[0].data[1 + 183], 'W');

    // wanting them again after a pause starts over in full
    w.mask = 0;
    // A poll without wtOrders resets the order state, so the next poll reports full orders again.
    poll(w);
    w.mask = MarketFeed::wtOrders;
    poll(w, &full);
    EXPECT_TRUE(full);
}

TEST_F(MarketFeedTest, DealsSinceTheClientsLastOne)
{
    MarketWants w;
    w.mask = MarketFeed::wtAllDeals | MarketFeed::wtDealsSince;
    w.lastDeal = m_feed.data().lastDealNo();
    w.lastOwnDeal = w.lastDeal;
    EXPECT_TRUE(poll(w).isEmpty());
    m_engine.addOrder(order(2, 201, 'S', 160.0, 2));
    m_engine.addOrder(order(1, 101, 'B', 160.0, 1));
    m_engine.addOrder(order(2, 201, 'B', 160.0, 1));
    QVector<MarketRecord> deals = poll(w);
    ASSERT_EQ(codes(deals), QList<int>{141});
    // The part 2 buy does not meet part 2's own resting sale, so one deal is made; it is both own
    // and all, giving one entry of each, each behind a leading byte.
    EXPECT_EQ(deals[0].data.size(), 1 + workstation::OwnTransWireSize + 1 + workstation::AllTransWireSize);
    EXPECT_TRUE(poll(w).isEmpty());

    // own deals alone come as reply 142
    w.mask = MarketFeed::wtOwnDeals;
    m_engine.addOrder(order(2, 201, 'S', 160.0, 1));
    m_engine.addOrder(order(1, 102, 'B', 160.0, 1));
    deals = poll(w);
    ASSERT_EQ(codes(deals), QList<int>{142});
    // The part 1 trader 102 buy meets part 2's older 160 sale; with only wtOwnDeals set, the deal
    // comes alone.
    EXPECT_EQ(deals[0].data.size(), 1 + workstation::OwnTransWireSize);
}
