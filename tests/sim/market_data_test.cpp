/*
 * Checks the records the simulated market data source builds from the fixture's database, decoded
 * with the workstation's own decoders: instruments, order books, off-system quotes, orders, deals,
 * offers and trading data. Each record is decoded into a zeroed workstation row and its fields
 * compared, and some tests also pin raw byte offsets. Tests that ask for changes first take
 * sequence() or lastDealNo(), then act through the fixture's engine, then ask only for what came
 * after, so that order of calls matters.
 */
#include "market_fixture.h"

#include "platform/byte_order.h"
#include "sim/market_data.h"
#include "workstation/TradeTables.h"

using namespace sim;
using namespace workstation;

namespace {

// Views the array's data as unsigned bytes for the decoders and getBE32; the pointer is good only
// while the array lives unchanged.
const uint8_t *bytes(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// Spaces only group the digits for reading and are dropped before decoding.
QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

} // namespace

class MarketDataTest : public MarketFixture {
protected:
    // Built over the fixture's database, so it sees the orders each test adds through the
    // fixture's engine.
    MarketData m_data{m_db};
};

TEST_F(MarketDataTest, InstrumentRecords)
{
    const QVector<QByteArray> recs = m_data.instrumentRecords();
    ASSERT_EQ(recs.size(), m_data.instrumentCount());
    ASSERT_GE(recs.size(), 24);
    // Records come in index order: the record at position i decodes to IssueIndex i.
    for (int i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(recs[i].size(), IssueWireSize);
        TIssueRec r = zeroRow<TIssueRec>();
        ASSERT_TRUE(decodeIssue(bytes(recs[i]), recs[i].size(), r));
        EXPECT_EQ(+r.IssueIndex, i);
    }
    // index 0, id 1001 (00 00 03 E9), sector 5, lot 10, code and name in CP866
    const QByteArray &gazp = recs[0];
    EXPECT_EQ(gazp.mid(72, 16).toHex(), hex("00 00 00 00  00 00 00 00  00 00 03 E9  00 00 00 05").toHex());
    EXPECT_EQ(gazp.mid(120, 4).toHex(), QByteArray("0000000a"));
    EXPECT_EQ(gazp.mid(125, 5), hex("04") + "GAZP");
    EXPECT_EQ(gazp.mid(255, 11).toHex(), hex("0A 83 A0 A7 AF E0 AE AC 20 A0 AE").toHex()); // "Газпром ао"
    // Byte 215 holds the regime letter; the loop below collects it from every record.
    EXPECT_EQ(gazp[215], 'p');
    TIssueRec r = zeroRow<TIssueRec>();
    ASSERT_TRUE(decodeIssue(bytes(gazp), gazp.size(), r));
    // Caption is not among the checked bytes; fillIssueDerived builds it from the code padded with
    // spaces (here 4 letters plus 9 spaces) and the name in parentheses.
    fillIssueDerived(r);
    EXPECT_EQ(r.Caption.str(), QString::fromUtf8("GAZP         (Газпром ао)"));

    // every regime the order dialog offers is there
    QSet<char> modes;
    QSet<int> sectors;
    for (const QByteArray &rec : recs) {
        modes << rec[215];
        // The sector is the big-endian 32-bit word at offset 84, the last four of the 16 bytes
        // compared above.
        sectors << int(platform::getBE32(bytes(rec) + 84));
    }
    for (char m : {'p', 'r', 's', 'z', 'g', 'c'})
        EXPECT_TRUE(modes.contains(m)) << m;
    for (int s : {1, 3, 5, 11, 16, 18, 19})
        EXPECT_TRUE(sectors.contains(s)) << s;
}

TEST_F(MarketDataTest, OrderBookEntries)
{
    // The buy prices stay below the sell prices, so no deal happens and all four orders rest in
    // the book.
    ASSERT_TRUE(m_engine.addOrder(order(2, 201, 'S', 161.0, 5)).ok());
    ASSERT_TRUE(m_engine.addOrder(order(2, 201, 'S', 162.0, 1)).ok());
    ASSERT_TRUE(m_engine.addOrder(order(1, 101, 'B', 160.0, 2)).ok());
    ASSERT_TRUE(m_engine.addOrder(order(2, 201, 'B', 160.0, 1)).ok());
    // index 0; sells from the top (162 x 1, 161 x 5), then buys (160: 3 lots in 2 orders)
    const QByteArray expected = hex("00 00 00 00"
                                    "40 64 40 00 00 00 00 00  00 00 00 00 00 00 00 00  BF F0 00 00 00 00 00 00  00 00 00 01"
                                    "40 64 20 00 00 00 00 00  00 00 00 00 00 00 00 00  C0 14 00 00 00 00 00 00  00 00 00 01"
                                    "40 64 00 00 00 00 00 00  00 00 00 00 00 00 00 00  40 08 00 00 00 00 00 00  00 00 00 02");
    // The reply starts with the 4-byte instrument index, then one entry per price level; an index
    // with no instrument gives an empty array, not a bare index.
    EXPECT_EQ(m_data.bookData(0).toHex(), expected.toHex());
    EXPECT_TRUE(m_data.bookData(9999).isEmpty());
}

TEST_F(MarketDataTest, OffSystemQuotes)
{
    // The instrument is looked up by code, so the test does not depend on where it sits in the
    // index order.
    const int otc = scalar("SELECT issue_index FROM instruments WHERE code = 'OTC_SU26207'").toInt();
    ASSERT_TRUE(m_data.isOffSystem(otc));
    // the offer addressed to participant 1 is its quote, nobody else's
    EXPECT_EQ(m_data.bookData(otc, 1).size(), 4 + OffQuoteWireSize);
    EXPECT_EQ(m_data.bookData(otc, 3).size(), 4);
    const QByteArray d = m_data.bookData(otc, 1);
    TOffQuote q = zeroRow<TOffQuote>();
    ASSERT_TRUE(decodeOffQuote(bytes(d) + 4, OffQuoteWireSize, q));
    EXPECT_EQ(+q.Price, 99.2);
    EXPECT_EQ(+q.Volume, 500);
    EXPECT_EQ(+q.DealerId, 2);
    EXPECT_EQ(q.Side, 'S');
    EXPECT_EQ(q.SettleDate.bytes(), QByteArray("16.12.2026"));
}

TEST_F(MarketDataTest, OrdersOfTheParticipantOnly)
{
    // The code addOrder returns is compared with each record's _id below, to find this order among
    // the participant's others.
    const int mine = m_engine.addOrder(order(1, 102, 'B', 150.0, 2)).code;
    m_engine.addOrder(order(2, 201, 'B', 150.0, 2));
    const QVector<QByteArray> items = m_data.orderItems(1);
    ASSERT_FALSE(items.isEmpty());
    bool found = false;
    for (const QByteArray &it : items) {
        // Each item is a one-letter tag followed by a fixed-size order record.
        ASSERT_EQ(it.size(), 1 + OrderWireSize);
        ASSERT_EQ(it[0], 'L');
        TOrderRec o = zeroRow<TOrderRec>();
        ASSERT_TRUE(decodeOrder(bytes(it) + 1, OrderWireSize, o));
        // _dl must be 1 in every item, so no order of participant 2 leaks into the list.
        EXPECT_EQ(+o._dl, 1);
        EXPECT_TRUE(o.stat == 'N' || o.stat == 'O');
        if (o._id == mine) {
            found = true;
            EXPECT_EQ(+o.idx, 0);
            EXPECT_EQ(+o._tr, 102);
            EXPECT_EQ(+o._rs, 2);
            EXPECT_EQ(o._tp, 'B');
            EXPECT_EQ(o._tim.bytes(), QByteArray("11:22:33"));
            EXPECT_EQ(o.md, 't');
            EXPECT_EQ(+o.lot, 10);
        }
    }
    EXPECT_TRUE(found);

    // what changed since: the withdrawal, state 'W'
    const qint64 seq = m_data.sequence();
    m_engine.withdrawOrder(mine, 1);
    const QVector<QByteArray> changed = m_data.orderItems(1, seq);
    ASSERT_EQ(changed.size(), 1);
    // The offset skips the 1-byte tag; byte 183 of the record holds the order's state.
    EXPECT_EQ(changed[0][1 + 183], 'W');
    EXPECT_TRUE(m_data.orderItems(1, m_data.sequence()).isEmpty());
}

TEST_F(MarketDataTest, DealsHideTheOtherSide)
{
    // Only deals numbered above this one are asked for below, so the fixture's earlier deals do
    // not count.
    const int last = m_data.lastDealNo();
    m_engine.addOrder(order(2, 201, 'S', 160.0, 3));
    // The resting sell of 3 fills 2 lots for participant 1, then the last lot for participant 23:
    // two deals.
    m_engine.addOrder(order(1, 101, 'B', 160.0, 2));   // a deal of participant 1
    m_engine.addOrder(order(23, 2301, 'B', 160.0, 1)); // a deal between others
    const QVector<QByteArray> forOne = m_data.dealItems(1, last);
    ASSERT_EQ(forOne.size(), 2);
    ASSERT_EQ(forOne[0][0], 'L');
    // A deal of the asking participant comes as an own-deal record tagged 'L' with the other
    // side's participant and trader zeroed; a deal between others comes as an all-deals record
    // tagged 'S'.
    ASSERT_EQ(forOne[0].size(), 1 + OwnTransWireSize);
    TOwnTransRec own = zeroRow<TOwnTransRec>();
    ASSERT_TRUE(decodeOwnTrans(bytes(forOne[0]) + 1, OwnTransWireSize, own));
    EXPECT_EQ(+own.BuyPart, 1);
    EXPECT_EQ(+own.BuyTrader, 101);
    EXPECT_EQ(+own.SellPart, 0);
    EXPECT_EQ(+own.SellTrader, 0);
    EXPECT_EQ(+own.Quantity, 2);
    EXPECT_EQ(+own.Price, 160.0);
    EXPECT_EQ(+own.IssueIndex, 0);
    ASSERT_EQ(forOne[1][0], 'S');
    ASSERT_EQ(forOne[1].size(), 1 + AllTransWireSize);
    TAllTransRec other = zeroRow<TAllTransRec>();
    ASSERT_TRUE(decodeAllTrans(bytes(forOne[1]) + 1, AllTransWireSize, other));
    EXPECT_EQ(+other.Quantity, 1);
    EXPECT_GT(+other.DealNo, +own.DealNo);

    // participant 2 took part in both
    const QVector<QByteArray> forTwo = m_data.dealItems(2, last);
    ASSERT_EQ(forTwo.size(), 2);
    EXPECT_EQ(forTwo[0][0], 'L');
    EXPECT_EQ(forTwo[1][0], 'L');
    EXPECT_EQ(m_data.ownDealItems(1, last).size(), 1);
    EXPECT_EQ(m_data.ownDealItems(3, last).size(), 0);
    EXPECT_EQ(m_data.dealItems(3, last).size(), 2);
}

TEST_F(MarketDataTest, OffersByVisibility)
{
    // Collects the order numbers of the offers a participant gets, in the order they come.
    auto numbers = [&](int part) {
        QList<int> out;
        for (const QByteArray &it : m_data.offerItems(part)) {
            EXPECT_EQ(it[0], 'L');
            TOffertRec o = zeroRow<TOffertRec>();
            EXPECT_TRUE(decodeOffert(bytes(it) + 1, it.size() - 1, o));
            out << o.OrderNo;
        }
        return out;
    };
    EXPECT_EQ(numbers(1), (QList<int>{900001, 900002, 900003, 900004}));
    EXPECT_EQ(numbers(2), (QList<int>{900001, 900002, 900003, 900004}));
    // Participants 1 and 2 see offer 900003, participant 3 does not.
    EXPECT_EQ(numbers(3), (QList<int>{900001, 900002, 900004}));
    // the addressed offer carries its text
    for (const QByteArray &it : m_data.offerItems(1)) {
        TOffertRec o = zeroRow<TOffertRec>();
        ASSERT_TRUE(decodeOffert(bytes(it) + 1, it.size() - 1, o));
        if (o.OrderNo == 900003) {
            EXPECT_EQ(o.Text.str(), QString::fromUtf8("Условия по договору № 15"));
            EXPECT_EQ(+o.AddresseeId, 1);
            EXPECT_EQ(+o.TraderId, 0); // another firm's trader
        }
    }
}

TEST_F(MarketDataTest, TradingDataByBitmapAndSequence)
{
    const int n = m_data.instrumentCount();
    EXPECT_EQ(m_data.toolsRecords({}).size(), n);
    // One bit per instrument index, rounded up to whole bytes: 25 instruments would need (25 + 7)
    // / 8 = 4 bytes. An empty bitmap asks for every instrument.
    QByteArray map((n + 7) / 8, '\0');
    setIssueBit(map, 1, true);
    setIssueBit(map, 3, true);
    // Only the marked indexes come back, lowest first: index 1, then index 3.
    const QVector<QByteArray> two = m_data.toolsRecords(map);
    ASSERT_EQ(two.size(), 2);
    TToolsRec t = zeroRow<TToolsRec>();
    ASSERT_TRUE(decodeTools(bytes(two[1]), two[1].size(), t));
    EXPECT_EQ(+t.IssueIndex, 3);
    EXPECT_EQ(t.Regime.bytes(), QByteArray("t1"));
    // the price of the closing period that an order in regime t4 takes
    EXPECT_EQ(+t.ClosePeriodPrice, 128.4);
    ASSERT_TRUE(decodeTools(bytes(two[0]), two[0].size(), t));
    EXPECT_EQ(+t.ClosePeriodPrice, 285.3);

    const qint64 seq = m_data.sequence();
    // Nothing changed since the sequence was just taken, so asking from it returns no records.
    EXPECT_TRUE(m_data.toolsRecords({}, seq).isEmpty());
    // The buy at 150 is the best bid of instrument 0, changing both its trading data and its book.
    m_engine.addOrder(order(1, 101, 'B', 150.0, 1));
    const QVector<QByteArray> changed = m_data.toolsRecords({}, seq);
    ASSERT_EQ(changed.size(), 1);
    ASSERT_TRUE(decodeTools(bytes(changed[0]), changed[0].size(), t));
    EXPECT_EQ(+t.IssueIndex, 0);
    EXPECT_EQ(+t.BestBid, 150.0);
    EXPECT_EQ(m_data.booksChangedSince({}, seq), QVector<int>{0});
    // The bitmap marks only indexes 1 and 3, so the changed book of instrument 0 is filtered out.
    EXPECT_TRUE(m_data.booksChangedSince(map, seq).isEmpty());
}
