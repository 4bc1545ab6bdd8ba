/*
 * Drives the trading stream's table handling with hand-made reply records. Each test feeds typed
 * records through feed and reads back the stream's tables, counters and recorded data events. The
 * fixture connects to a local listening socket and logs in to a session of four instruments. It
 * then loads four instrument records and clears the events, so every test starts from the same
 * tables. feed returns 0 for an accepted record and 105 for a refused one. The shared WsSession
 * data is cleared after each test.
 */
#include "workstation/TradeStream.h"
#include "workstation/stream_feed.h"

#include "platform/byte_order.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace workstation;

namespace {

class Stream : public streamtest::FeedStream {
public:
    // Events are recorded from construction on, so the fixture's setup events exist until SetUp
    // clears them.
    explicit Stream(const QString &dir) : FeedStream(dir) { recordEvents(); }
    // Feeds a frame status record of type 145, not marked last, that carries the given state bits;
    // change defaults to 0x200000.
    int header(uint16_t state, uint32_t change = 0x200000)
    {
        tradeproto::FrameStatus st{state, 1, change};
        return feed(145, QByteArray(reinterpret_cast<const char *>(&st), 8), false);
    }
    // Resets the pending data-request flag, so a test can see whether the next call sets it again.
    void clearDataRequest() { m_dataRequestPending = false; }
};

// A big-endian 32-bit value, the form these records use for instrument indexes and result codes.
QByteArray be32(int32_t v)
{
    QByteArray b(4, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(b.data()), uint32_t(v));
    return b;
}

// Builds an instrument row whose id is 1000 plus its index, so index 1 has id 1001 in the checks
// below. Its sector 1 matches the privilege row added in the subscription test.
TIssueRec issue(int index, const char *code, const QString &name, char mode = 't', int type = 0)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = 1000 + index;
    r.IssueType = type;
    r.SectorId = 1;
    r.LotSize = 10;
    r.Code.setBytes(code);
    r.Name.set(name);
    r.Mode = mode;
    r.Regime.setBytes("t4");
    r.MaturityText.setBytes("15.05.2030");
    return r;
}

// A quote entry with yield 0. A negative quantity is a sell and a positive one a buy.
QByteArray entry(double price, double qty, int orders)
{
    TQuoteEntry e{price, 0, qty, orders};
    return encodeQuoteEntry(e);
}

// An 'L' item is a full order record after its letter.
QByteArray orderItem(int no, int index, int rest, char stat, double amount = 100)
{
    TOrderRec r = zeroRow<TOrderRec>();
    r._id = no;
    r.idx = index;
    r._rs = rest;
    r._sm = amount;
    r._tp = 'B';
    r._ob = 'S';
    r.stat = stat;
    return 'L' + encodeOrder(r);
}

// An 'S' item is the short rest record after its letter. When applied, its amount of 50 replaces
// the order's.
QByteArray restItem(int no, int index, int rest, char stat)
{
    TOrderRestRec r{};
    r.OrderNo = no;
    r.IssueIndex = index;
    r.Rest = rest;
    r.Amount = 50;
    r.State = stat;
    return 'S' + encodeOrderRest(r);
}

class TradeTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port. The listener must exist before Connect is
        // called.
        ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
        ASSERT_TRUE(s.SetGates({"127.0.0.1"}, peer.serverPort()).ok());
        ASSERT_TRUE(s.Connect());
        // login(4) gives the session four instruments, indexes 0 to 3, which bounds every index
        // check that follows.
        ASSERT_EQ(s.login(4), 0);
        // Instrument 2 has mode 'z' and serves as the off-system instrument below. Instrument 3's
        // code holds path separators to test the price-file name.
        QByteArray recs = encodeIssue(issue(0, "SU26207", QStringLiteral("ОФЗ 26207"))) +
                          encodeIssue(issue(1, "GAZP", QStringLiteral("Газпром"))) +
                          encodeIssue(issue(2, "OTC1", QStringLiteral("Внебиржевой"), 'z')) +
                          encodeIssue(issue(3, "../..\\evil", QStringLiteral("x")));
        ASSERT_EQ(s.feed(149, recs), 0);
        // Setup events are dropped, so each test sees only the events its own records raise.
        s.events.clear();
    }
    // ClearGlobalData resets WsSession, which the stream fills and some tests change directly, so
    // nothing carries into the next test.
    void TearDown() override { ClearGlobalData(); }

    testsupport::TempDir dir;
    QTcpServer peer;
    // dir is declared before s, so it is built first and its path is ready when the stream is
    // constructed.
    Stream s{dir.path()};
};

} // namespace

TEST_F(TradeTablesTest, InstrumentRecordsFillTheTableAndTheirDerivedFields)
{
    TIssueRec r;
    ASSERT_TRUE(s.GetIssue(0, r));
    EXPECT_EQ(+r.IssueId, 1000);
    EXPECT_EQ(r.Caption.str(), QStringLiteral("SU26207      (ОФЗ 26207)"));
    EXPECT_GT(+r.Maturity, 0.0); // +: a packed field compared as a value, never bound misaligned
    EXPECT_EQ(s.QuoteLevelCount(0), 0);
    EXPECT_EQ(s.OffQuoteCount(2), 0);
    // The price-file name keeps server texts inside the folder.
    ASSERT_GE(WsSession.PriceExports.size(), 4u);
    EXPECT_FALSE(WsSession.PriceExports[3].FileName.contains(QStringLiteral("..")));
    EXPECT_FALSE(WsSession.PriceExports[3].FileName.contains('/'));
    EXPECT_FALSE(WsSession.PriceExports[3].FileName.contains('\\'));

    // An index beyond the session's instruments is refused, not written.
    TIssueRec bad = issue(4, "BAD", "bad");
    // Index 4 equals the instrument count, so it is refused. A record cut to 421 bytes is refused
    // too.
    EXPECT_EQ(s.feed(149, encodeIssue(bad)), 105);
    EXPECT_EQ(s.feed(149, encodeIssue(bad).left(421)), 105);
}

TEST_F(TradeTablesTest, BookExampleMakesTwoLevels)
{
    ASSERT_EQ(s.feed(138, be32(1) + entry(10.0, 5, 2) + entry(10.0, 3, 1) + entry(10.5, -4, 1)), 0);
    // The event carries the instrument index and the level count.
    EXPECT_EQ(s.events.back(), (Stream::Ev{138, 1, 2}));
    // The two entries at 10.0 fold into one level. Its order count adds up to 2 + 1 = 3, while its
    // buy volume reads 3, the later entry's quantity. The sell at 10.5 becomes the second level.
    ASSERT_EQ(s.QuoteLevelCount(1), 2);
    TQuoteLevel l;
    ASSERT_TRUE(s.GetQuoteLevel(1, 0, l));
    EXPECT_EQ(+l.Price, 10.0);
    EXPECT_EQ(+l.BuyVolume, 3.0);
    EXPECT_EQ(+l.OrderCount, 3);
    ASSERT_TRUE(s.GetQuoteLevel(1, 1, l));
    EXPECT_EQ(+l.Price, 10.5);
    EXPECT_EQ(+l.SellVolume, 4.0);
    EXPECT_EQ(+l.OrderCount, 1);

    struct Case {
        const char *name;
        QByteArray data;
    };
    const Case bad[] = {
        {"index beyond the instruments", be32(9) + entry(1, 1, 1)},
        {"negative index", be32(-1)},
        {"entries not whole", be32(1) + entry(1, 1, 1).left(27)},
        {"no index", QByteArray(3, '\0')},
        {"book of an off-system instrument", be32(2) + entry(1, 1, 1)},
    };
    // Each malformed book is refused: a missing or out-of-range index, entries that are not whole
    // 28-byte units, or a book for an off-system instrument.
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.feed(138, c.data), 105);
    }
    // More than 200 price levels are cut to 200.
    QByteArray deep = be32(0);
    for (int i = 0; i < 250; ++i)
        deep += entry(100 + i, 1, 1);
    ASSERT_EQ(s.feed(138, deep), 0);
    // Only the first 200 of the 250 entries become levels.
    EXPECT_EQ(s.QuoteLevelCount(0), 200);
}

TEST_F(TradeTablesTest, ANewBookKeepsNothingOfTheLastOne)
{
    ASSERT_EQ(s.feed(138, be32(1) + entry(10.0, 5, 2) + entry(10.5, 6, 1) + entry(11.0, -7, 1)), 0);
    // The second book replaces every level of the first.
    ASSERT_EQ(s.feed(138, be32(1) + entry(9.0, -4, 3)), 0);
    ASSERT_EQ(s.QuoteLevelCount(1), 1);
    TQuoteLevel l;
    ASSERT_TRUE(s.GetQuoteLevel(1, 0, l));
    EXPECT_EQ(+l.Price, 9.0);
    EXPECT_EQ(+l.BuyVolume, 0.0); // the last book's buy volume at this level is gone
    EXPECT_EQ(+l.SellVolume, 4.0);
    EXPECT_EQ(+l.OrderCount, 3);
    EXPECT_FALSE(s.GetQuoteLevel(1, 1, l));
    // Grown again: the levels come only from the new entries.
    ASSERT_EQ(s.feed(138, be32(1) + entry(8.0, 1, 1) + entry(8.5, -2, 1)), 0);
    ASSERT_TRUE(s.GetQuoteLevel(1, 1, l));
    EXPECT_EQ(+l.Price, 8.5);
    EXPECT_EQ(+l.BuyVolume, 0.0);
    EXPECT_EQ(+l.SellVolume, 2.0);
    EXPECT_EQ(+l.OrderCount, 1);
}

TEST_F(TradeTablesTest, OrdersRepliesUpdateOnlyDownwardsAndReplaceOnStatusBit)
{
    s.SetWant(wtOrders, true);
    ASSERT_EQ(s.feed(136, orderItem(7, 1, 10, 'O') + orderItem(8, 1, 5, 'O')), 0);
    EXPECT_EQ(s.OrderCount(), 2);
    // The orders event carries the order count and 0.
    EXPECT_EQ(s.events.back(), (Stream::Ev{136, 2, 0}));
    TOrderRec r;
    s.GetOrder(0, r);
    EXPECT_EQ(+r._is_id, 1001); // the instrument's id, not its index
    EXPECT_EQ(+r.idx, 1);

    // A higher rest changes nothing but the row is still listed as changed.
    ASSERT_EQ(s.feed(136, restItem(7, 1, 12, 'O') + restItem(99, 1, 1, 'O')), 0);
    s.GetOrder(0, r);
    EXPECT_EQ(+r._rs, 10);
    // The unknown order 99 adds no changed row.
    EXPECT_EQ(s.ChangedOrderCount(), 1);
    ASSERT_EQ(s.feed(136, restItem(7, 1, 4, 'O')), 0);
    s.GetOrder(0, r);
    EXPECT_EQ(+r._rs, 4);
    // A lower rest is applied, and the rest item's amount of 50 comes with it.
    EXPECT_EQ(+r._sm, 50.0);

    // Withdrawn: removed, listed with its state.
    ASSERT_EQ(s.feed(136, restItem(8, 1, 0, 'W')), 0);
    EXPECT_EQ(s.OrderCount(), 1);
    s.GetChangedOrder(0, r);
    EXPECT_EQ(+r._id, 8);
    EXPECT_EQ(r.stat, 'W');

    // Bit 0x0008 empties the tables before the next orders reply.
    ASSERT_EQ(s.header(0x0008), 0);
    ASSERT_EQ(s.feed(136, orderItem(20, 0, 1, 'O')), 0);
    EXPECT_EQ(s.OrderCount(), 1);
    s.GetOrder(0, r);
    EXPECT_EQ(+r._id, 20);

    // Refused: an instrument index past the session's four, an unknown item letter, and a
    // truncated order item.
    EXPECT_EQ(s.feed(136, orderItem(21, 7, 1, 'O')), 105); // index beyond the instruments
    EXPECT_EQ(s.feed(136, QByteArray("X")), 105);
    EXPECT_EQ(s.feed(136, orderItem(22, 0, 1, 'O').left(100)), 105);
}

TEST_F(TradeTablesTest, ManyShortItemsDoNotOverflowTheChangedTable)
{
    // 1200 orders (in frames of 300), then one reply of 1200 short items:
    // more changed rows than the changed table's first 1000.
    for (int part = 0; part < 4; ++part) {
        QByteArray load;
        for (int i = 1; i <= 300; ++i)
            load += orderItem(part * 300 + i, 0, 10, 'O');
        // Each frame of 300 items is fed separately, building 1200 orders.
        ASSERT_EQ(s.feed(136, load), 0);
    }
    ASSERT_EQ(s.OrderCount(), 1200);
    QByteArray rests;
    for (int i = 1; i <= 1200; ++i)
        rests += restItem(i, 0, 5, 'O');
    // Each rest item lowers a rest from 10 to 5, so all 1200 orders become changed rows and the
    // changed table must grow past its first 1000 rows.
    ASSERT_EQ(s.feed(136, rests), 0);
    EXPECT_EQ(s.ChangedOrderCount(), 1200);
    TOrderRec r;
    // Changed rows follow the order of the items, so the last one is order 1200.
    s.GetChangedOrder(1199, r);
    EXPECT_EQ(+r._id, 1200);
    EXPECT_EQ(+r._rs, 5);
}

TEST_F(TradeTablesTest, LocalEchoOfAPlainLimitOrder)
{
    s.SetWant(wtOrders, true);
    // The echo builds the local order row from the sent transaction's fields set here.
    TSentOrder &tx = s.SentOrder();
    tx.OrderNo = 0;
    tx.IssueIndex = 1;
    tx.OrderType = 'S';
    tx.LimitLetter = 'l';
    tx.Side = 'B';
    tx.Kind = 'S';
    tx.Price = 101.5;
    tx.Trader = 101;
    // Record 143 is a length-prefixed date and time text of 19 characters; its time part stamps
    // the echoed order.
    QByteArray t = char(0x13) + QByteArray("05.03.2024 10:15:00");
    ASSERT_EQ(s.feed(143, t), 0);
    s.events.clear();

    // A result record: result code, quantity, then a length-prefixed message.
    auto result = [](int32_t res, int32_t qty, const QByteArray &text = {}) {
        return be32(res) + be32(qty) + char(text.size()) + text;
    };
    // A positive result for a plain limit order adds order 555 locally. It gets state 'N', the
    // sent price and instrument 1's mode, and only the orders event is raised.
    ASSERT_EQ(s.feed(129, result(555, 10)), 0);
    ASSERT_EQ(s.OrderCount(), 1);
    TOrderRec r;
    s.GetOrder(0, r);
    EXPECT_EQ(+r._id, 555);
    EXPECT_EQ(r.stat, 'N');
    EXPECT_EQ(r._tim.bytes(), "10:15:00");
    EXPECT_EQ(+r._pr, 101.5);
    EXPECT_EQ(r.md, 't');
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{136, 1, 0}}));
    EXPECT_FALSE(s.TxResultPending());

    // A result of 0 echoes nothing and raises nothing; a market order is not echoed.
    s.events.clear();
    ASSERT_EQ(s.feed(129, result(0, 0)), 0);
    tx.LimitLetter = 'm';
    ASSERT_EQ(s.feed(129, result(556, 10)), 0);
    EXPECT_EQ(s.OrderCount(), 1);
    EXPECT_TRUE(s.events.empty());

    // Refusals reach the caller with their text.
    ASSERT_EQ(s.feed(129, result(-12, 0, "\x8E\xE8\xA8\xA1\xAA\xA0")), 0); // "Ошибка" in CP866
    EXPECT_EQ(s.events.back(), (Stream::Ev{129, -12, 0}));
    // The refusal text is converted from CP866 and kept for the caller.
    EXPECT_EQ(s.LastResultText(), QStringLiteral("Ошибка"));

    // Withdrawal of one order with a quantity left raises no result event.
    s.events.clear();
    tx.OrderNo = 555;
    tx.Operation = 'D';
    // With operation 'D' on order 555 the local row is removed, and the orders event reports 0
    // orders.
    ASSERT_EQ(s.feed(129, result(1, 3)), 0);
    EXPECT_EQ(s.OrderCount(), 0);
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{136, 0, 0}}));

    // Refused: no text length byte, a text shorter than its length byte, and a trailing extra
    // byte.
    for (const QByteArray &bad : {QByteArray(8, '\0'), result(1, 1, "abc").left(11), result(1, 1) + "x"}) {
        SCOPED_TRACE(bad.toHex().toStdString());
        EXPECT_EQ(s.feed(129, bad), 105);
    }
}

TEST_F(TradeTablesTest, DealsThatOnlyAppendLeaveTheMarksAlone)
{
    auto sdeal = [](int no, int index) {
        TAllTransRec d = zeroRow<TAllTransRec>();
        d.DealNo = no;
        d.IssueIndex = index;
        d.Price = 10;
        return 'S' + encodeAllTrans(d);
    };
    auto ldeal = [](int no, int index, int buyPart, int sellPart) {
        TOwnTransRec d = zeroRow<TOwnTransRec>();
        d.DealNo = no;
        d.IssueIndex = index;
        d.BuyPart = buyPart;
        d.SellPart = sellPart;
        d.BuyTrader = 101;
        d.SellTrader = 201;
        return 'L' + encodeOwnTrans(d);
    };
    // An 'L' item adds an own deal and also a row in the deals table, so three items give three
    // deals and one own deal.
    ASSERT_EQ(s.feed(141, sdeal(1, 0) + ldeal(2, 1, 1, 2) + sdeal(3, 1)), 0);
    EXPECT_EQ(s.DealCount(), 3);
    EXPECT_EQ(s.OwnDealCount(), 1);
    // A mark of -1 shows that rows were only appended.
    EXPECT_EQ(s.DealsMark(), -1);
    EXPECT_EQ(s.OwnDealsMark(), -1);
    EXPECT_EQ(s.events.back(), (Stream::Ev{141, 3, 0}));
    TAllTransRec d;
    s.GetDeal(1, d);
    // The session's participant 1 is the buyer, so the own side is 'B' and the first trader is the
    // buying trader. The instrument id comes from the instrument table.
    EXPECT_EQ(d.OwnSide, 'B');
    EXPECT_EQ(+d.FirstTrader, 101);
    EXPECT_EQ(+d.SecondTrader, 0);
    EXPECT_EQ(+d.IssueId, 1001);

    // A repeated deal is overwritten in place and lowers the mark.
    ASSERT_EQ(s.feed(141, sdeal(1, 0) + sdeal(4, 0)), 0);
    EXPECT_EQ(s.DealCount(), 4);
    // The mark falls to row 0, the first row the reply overwrote.
    EXPECT_EQ(s.DealsMark(), 0);

    // Instrument index 9 lies beyond the session's instruments.
    EXPECT_EQ(s.feed(141, sdeal(5, 9)), 105);
    EXPECT_EQ(s.feed(142, sdeal(6, 0)), 105); // own deals are 'L' items only
}

TEST_F(TradeTablesTest, SubscriptionOffTellsTheServer)
{
    TIssueRec r;
    s.GetIssue(1, r);
    // The instrument must be active for a quote subscription.
    WsSession.PrivTable.push_back(TPrivRec{});
    WsSession.PrivTable.back().SectorId = 1;
    WsSession.PrivTable.back().Role = 1;
    ASSERT_EQ(s.feed(149, encodeIssue(issue(1, "GAZP", QStringLiteral("Газпром")))), 0);

    s.clearDataRequest();
    // Subscribing sets the instrument's book bit, raises a data request and wants the book bitmap
    // sent.
    s.SubscribeQuotes(1, true);
    EXPECT_TRUE(s.BookWanted(1));
    EXPECT_TRUE(s.DataRequestPending());
    EXPECT_TRUE(s.Wants(wtBookBitmap));
    s.clearDataRequest();
    s.SetWant(wtBookBitmap, false);
    // Unsubscribing clears the bit but still raises the request and the bitmap want, so the server
    // learns the book is no longer wanted.
    s.SubscribeQuotes(1, false);
    EXPECT_FALSE(s.BookWanted(1));
    EXPECT_TRUE(s.DataRequestPending());
    EXPECT_TRUE(s.Wants(wtBookBitmap));

    // Totals follow the instrument filter's bit 0 (the instrument table window).
    WsSession.IssFilter.SetBit(1001, fbInstrumentTable, true);
    s.SetWant(wtIssueBitmap, false);
    s.clearDataRequest();
    // Only instrument 1, whose id 1001 carries the filter bit, is wanted for totals.
    s.SubscribeTotals(true);
    EXPECT_TRUE(s.IssueDataWanted(1));
    EXPECT_FALSE(s.IssueDataWanted(0));
    EXPECT_TRUE(s.DataRequestPending());
    // The bit is cleared again, so turning totals off can be checked on the same instrument.
    WsSession.IssFilter.SetBit(1001, fbInstrumentTable, false);

    s.SetWant(wtIssueBitmap, false);
    s.clearDataRequest();
    s.SubscribeTotals(false);
    EXPECT_FALSE(s.IssueDataWanted(1));
    EXPECT_TRUE(s.DataRequestPending());
    EXPECT_TRUE(s.Wants(wtIssueBitmap));
}

TEST_F(TradeTablesTest, PositionsBitmapMustMatchItsLength)
{
    // One byte covers four instruments. 0x05 sets bits 0 and 2, so positions 0 and 2 changed.
    ASSERT_EQ(s.feed(144, QByteArray(1, '\x05')), 0);
    EXPECT_TRUE(s.PositionChanged(0));
    EXPECT_TRUE(s.PositionChanged(2));
    EXPECT_FALSE(s.PositionChanged(1));
    EXPECT_EQ(s.events.back(), (Stream::Ev{144, 1, 0}));
    // Two bytes do not match the one byte that four instruments need, so the bitmap is refused.
    EXPECT_EQ(s.feed(144, QByteArray(2, '\0')), 105);
}

TEST_F(TradeTablesTest, TradingDataRecords)
{
    TToolsRec t = zeroRow<TToolsRec>();
    t.IssueIndex = 2;
    t.Last = 99.5;
    t.Regime.setBytes("t5");
    ASSERT_EQ(s.feed(140, encodeTools(t)), 0);
    EXPECT_EQ(s.events.back(), (Stream::Ev{140, -1, 1}));
    TToolsRec r;
    // The stored tools row takes its mode and id from instrument 2, and its regime is copied back
    // into the instrument row.
    s.GetTools(2, r);
    EXPECT_EQ(+r.Last, 99.5);
    EXPECT_EQ(r.Mode, 'z');
    EXPECT_EQ(+r.IssueId, 1002);
    TIssueRec is;
    s.GetIssue(2, is);
    EXPECT_EQ(is.Regime.bytes(), "t5");
    t.IssueIndex = 4;
    // Index 4 is past the session's instruments, and 282 bytes is refused as a wrong size.
    EXPECT_EQ(s.feed(140, encodeTools(t)), 105);
    EXPECT_EQ(s.feed(140, encodeTools(t).left(282)), 105);
}

// Own deals of futures-like instruments carry the client's deponent: the
// sub-account is its code with the type letter once, the client code that
// text with the letter once more, and the client id that deponent's.
TEST_F(TradeTablesTest, OwnDealClientsMappedToTheirDeponents)
{
    // The two deponent rows differ in the sixth field: 'L' for DEP8 and empty for DEP9. The
    // expected codes show that this field acts as the type letter.
    WsSession.Deponents[1] = {{8, "DEP8", "CLI8", 1, "A", "L", ""}, {9, "DEP9", "CLI9", 1, "A", "", ""}};
    // Instrument 1 is fed again with type 3, which makes its own deals go through the deponent
    // mapping.
    ASSERT_EQ(s.feed(149, encodeIssue(issue(1, "FUT1", QStringLiteral("Фьючерс"), 't', 3))), 0);
    struct Case {
        const char *client;
        const char *depo;
        const char *code;
        int32_t id;
    };
    const Case cases[] = {
        {"CLI8", "DEP8L", "DEP8LL", 8},
        {"CLI9", "DEP9", "DEP9", 9}, // no type letter: the code stands alone
        {"NOBODY", "", "", 0},
    };
    int no = 10;
    for (const Case &c : cases) {
        TOwnTransRec d = zeroRow<TOwnTransRec>();
        d.DealNo = ++no;
        d.IssueIndex = 1;
        d.BuyPart = 1; // the session's participant
        d.SellPart = 2;
        d.BuyClientCode.set(c.client);
        ASSERT_EQ(s.feed(142, 'L' + encodeOwnTrans(d)), 0);
        TOwnTransRec got;
        // The newest own deal is the last row.
        s.GetOwnDeal(s.OwnDealCount() - 1, got);
        EXPECT_EQ(got.BuyDepo.str(), c.depo) << c.client;
        EXPECT_EQ(got.BuyClientCode.str(), c.code) << c.client;
        // A client code with no deponent leaves the depo and the code empty and the id 0.
        EXPECT_EQ(int32_t(got.BuyClient), c.id) << c.client;
    }
}
