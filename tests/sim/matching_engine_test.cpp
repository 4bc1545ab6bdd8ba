/*
 * Exercises the matching engine on the demo exchange database: price-then-time matching at the
 * resting price, what each order type does with its unfilled rest, refusals of bad or oversized
 * input, withdrawals and changes, the market sequence, and the rule that no firm's orders meet
 * each other, both for the market maker and for the demo day's tape. Each test enters orders
 * through the engine. It then checks the OrderResult returned alongside the rows read back from
 * the orders, deals, tools and market_seq tables. The fixture gives each test a fresh database
 * with GAZP's book empty.
 */
#include "market_fixture.h"

#include <limits>

#include "sim/market/day_deals.h"
#include "sim/market_maker.h"

using namespace sim;

// Adds nothing to the fixture; every test starts from its own fresh database.
class MatchingEngineTest : public MarketFixture {};

TEST_F(MatchingEngineTest, PriceThenTimePriorityAtTheRestingPrice)
{
    const int a = m_engine.addOrder(order(2, 201, 'S', 163.0, 5)).code;
    const int b = m_engine.addOrder(order(2, 201, 'S', 162.5, 3)).code;
    const int c = m_engine.addOrder(order(2, 201, 'S', 162.5, 4)).code;
    const int d = m_engine.addOrder(order(2, 201, 'S', 164.0, 10)).code;
    // Order numbers rise with entry, and that order is the time priority between equal prices.
    ASSERT_TRUE(a > 0 && b > a && c > b && d > c);

    // A buy of 10 at 163 takes the cheaper 162.5 offers first, b before c by time, then 3 of a's 5
    // at 163. d at 164 is out of reach: 3 + 4 + 3 = 10.
    const OrderResult r = m_engine.addOrder(order(1, 101, 'B', 163.0, 10));
    ASSERT_TRUE(r.ok()) << r.text.toStdString();
    EXPECT_EQ(r.rest, 0);
    ASSERT_EQ(r.deals.size(), 3);
    const struct {
        int sellOrder;
        double price;
        int qty;
    } expected[] = {{b, 162.5, 3}, {c, 162.5, 4}, {a, 163.0, 3}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.deals[i].sellOrder, expected[i].sellOrder);
        EXPECT_EQ(r.deals[i].buyOrder, r.code);
        EXPECT_EQ(r.deals[i].price, expected[i].price);
        EXPECT_EQ(r.deals[i].qty, expected[i].qty);
        EXPECT_EQ(r.deals[i].buyPart, 1);
        EXPECT_EQ(r.deals[i].sellPart, 2);
        EXPECT_EQ(r.deals[i].buyTrader, 101);
        EXPECT_EQ(r.deals[i].sellTrader, 201);
        if (i > 0) {
            EXPECT_GT(r.deals[i].dealNo, r.deals[i - 1].dealNo);
        }
    }
    // The buyer and b and c are fully matched ('M'), a is partly filled ('O') with 2 left, and d
    // is untouched ('N').
    EXPECT_EQ(orderState(r.code), std::make_pair(QString("M"), 0));
    EXPECT_EQ(orderState(b), std::make_pair(QString("M"), 0));
    EXPECT_EQ(orderState(c), std::make_pair(QString("M"), 0));
    EXPECT_EQ(orderState(a), std::make_pair(QString("O"), 2));
    EXPECT_EQ(orderState(d), std::make_pair(QString("N"), 10));

    // both sides of each deal are recorded, with the lot-based amount (lot 10)
    auto deal = m_db.query("SELECT buy_part, sell_part, buy_trader, sell_trader, amount, time, kind FROM deals "
                           "WHERE deal_no = ?",
                           {r.deals[0].dealNo});
    ASSERT_TRUE(deal.ok());
    ASSERT_EQ(deal.value().size(), 1);
    EXPECT_EQ(deal.value()[0][0].toInt(), 1);
    EXPECT_EQ(deal.value()[0][1].toInt(), 2);
    // The amount is price times lot times lots: 162.5 × 10 × 3 = 4875.
    EXPECT_EQ(deal.value()[0][4].toDouble(), 162.5 * 10 * 3);
    EXPECT_EQ(deal.value()[0][5].toString(), "11:22:33");
    EXPECT_EQ(deal.value()[0][6].toString(), "t");

    // trading data follow the deals and the book
    auto t = m_db.query("SELECT last_price, last_qty, high_price, best_offer, best_offer_qty, total_offer, sell_orders, "
                        "buy_orders, last_time FROM tools WHERE issue_id = ?",
                        {Gazp});
    ASSERT_TRUE(t.ok());
    const auto row = t.value()[0];
    // The last deal was 3 lots of a at 163. What remains offered is a's 2 at 163 and d's 10 at
    // 164, giving a best offer of 163 × 2, a total offer of 12 and two sell orders.
    EXPECT_EQ(row[0].toDouble(), 163.0);
    EXPECT_EQ(row[1].toInt(), 3);
    EXPECT_GE(row[2].toDouble(), 163.0);
    EXPECT_EQ(row[3].toDouble(), 163.0);
    EXPECT_EQ(row[4].toInt(), 2);
    EXPECT_EQ(row[5].toInt(), 12);
    EXPECT_EQ(row[6].toInt(), 2);
    EXPECT_EQ(row[7].toInt(), 0);
    EXPECT_EQ(row[8].toString(), "11:22:33");
}

TEST_F(MatchingEngineTest, PartialFillRestsAndMarketOrderRestIsDropped)
{
    const int s = m_engine.addOrder(order(2, 201, 'S', 162.0, 4)).code;
    // Trades 4 at the resting 162.0 and leaves 6 resting at 162.5, which becomes the best bid.
    const OrderResult buy = m_engine.addOrder(order(1, 101, 'B', 162.5, 10));
    ASSERT_TRUE(buy.ok());
    ASSERT_EQ(buy.deals.size(), 1);
    EXPECT_EQ(buy.deals[0].price, 162.0);
    EXPECT_EQ(buy.rest, 6);
    EXPECT_EQ(orderState(buy.code), std::make_pair(QString("O"), 6));
    EXPECT_EQ(orderState(s), std::make_pair(QString("M"), 0));
    EXPECT_EQ(scalar("SELECT best_bid FROM tools WHERE issue_id = ?", {Gazp}).toDouble(), 162.5);
    EXPECT_EQ(scalar("SELECT best_bid_qty FROM tools WHERE issue_id = ?", {Gazp}).toInt(), 6);

    // A market order ('m' limit) has price 0. Selling 8, it meets only the 6-lot bid at 162.5, and
    // its unfilled 2 lots are withdrawn rather than rested.
    NewOrder m = order(2, 201, 'S', 0, 8);
    m.limit = 'm';
    const OrderResult sell = m_engine.addOrder(m);
    ASSERT_TRUE(sell.ok());
    ASSERT_EQ(sell.deals.size(), 1);
    EXPECT_EQ(sell.deals[0].qty, 6);
    EXPECT_EQ(sell.deals[0].price, 162.5);
    EXPECT_EQ(sell.rest, 0);
    EXPECT_EQ(orderState(sell.code).first, "W"); // the unfilled 2 lots do not rest
    EXPECT_EQ(orderState(buy.code), std::make_pair(QString("M"), 0));

    // a market order against an empty side trades nothing and rests nothing
    const OrderResult none = m_engine.addOrder(m);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.deals.isEmpty());
    EXPECT_EQ(orderState(none.code).first, "W");
}

// The order type decides what becomes of the part that finds no counter-order
// at once: an ordinary order rests, "Снять остаток" ('W') trades what it
// meets and its rest is withdrawn, "Все и немедленно" ('N') trades whole or
// is refused and leaves the book as it was.
TEST_F(MatchingEngineTest, OrderTypeDecidesWhatBecomesOfTheRest)
{
    struct Offer {
        char side;
        double price;
        int qty;
    };
    // Worked cases: in "eight of ten offered", 5 + 3 = 8 lots are within 161, short of 10, so the
    // order is refused and part 2 keeps 8 open lots. In "a sale filled whole", selling 7 at 158
    // takes 5 at 160 and 2 at 158, leaving part 2 with 3.
    const struct {
        const char *name;
        std::vector<Offer> book; // participant 2's orders
        char type;
        char side;
        double price;
        int qty;
        int code;          // > 0: accepted; else the refusal
        int traded;        // lots traded by the order
        const char *state; // the order's state ("" when refused: no row)
        int rest;          // lots the order leaves in the book
        int counterLeft;   // participant 2's lots still open
    } cases[] = {
        {"ordinary: the rest rests", {{'S', 160.0, 1}}, 'S', 'B', 161.0, 5, 1, 1, "O", 4, 0},
        {"withdraw the rest: one of five traded", {{'S', 160.0, 1}}, 'W', 'B', 161.0, 5, 1, 1, "W", 0, 0},
        {"withdraw the rest: a price out of reach", {{'S', 165.0, 3}}, 'W', 'B', 161.0, 5, 1, 0, "W", 0, 3},
        {"withdraw the rest: a sale filled whole", {{'B', 160.0, 2}, {'B', 159.0, 4}}, 'W', 'S', 159.0, 6, 1, 6, "M", 0, 0},
        {"all or nothing: eight of ten offered", {{'S', 160.0, 5}, {'S', 160.5, 3}}, 'N', 'B', 161.0, 10, ErrNotWhole, 0, "", 0, 8},
        {"all or nothing: ten within the price", {{'S', 160.0, 5}, {'S', 160.5, 3}, {'S', 161.0, 2}}, 'N', 'B', 161.0, 10, 1, 10, "M", 0, 0},
        {"all or nothing: the rest of the side beyond the price", {{'B', 160.0, 5}, {'B', 158.0, 5}}, 'N', 'S', 159.0, 10, ErrNotWhole, 0, "", 0, 10},
        {"all or nothing: a sale filled whole", {{'B', 160.0, 5}, {'B', 158.0, 5}}, 'N', 'S', 158.0, 7, 1, 7, "M", 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty GAZP book, so cases do not see one another's orders.
        ASSERT_TRUE(m_db.query("DELETE FROM orders WHERE issue_id = ?", {Gazp}).ok());
        for (const Offer &o : c.book)
            ASSERT_TRUE(m_engine.addOrder(order(2, 201, o.side, o.price, o.qty)).ok());
        // The highest order number before entry; a refused order must leave it unchanged, proving
        // no row was written.
        const int before = scalar("SELECT COALESCE(MAX(order_no), 0) FROM orders").toInt();
        NewOrder o = order(1, 101, c.side, c.price, c.qty);
        o.type = c.type;
        const OrderResult r = m_engine.addOrder(o);
        if (c.code > 0) {
            ASSERT_TRUE(r.ok()) << r.text.toStdString();
            EXPECT_EQ(r.rest, c.rest);
            EXPECT_EQ(orderState(r.code), std::make_pair(QString::fromLatin1(c.state), c.rest));
        } else {
            EXPECT_EQ(r.code, c.code);
            EXPECT_FALSE(r.text.isEmpty());
            EXPECT_EQ(scalar("SELECT COALESCE(MAX(order_no), 0) FROM orders").toInt(), before) << "no order row";
        }
        int traded = 0;
        // Lots traded are summed from the returned deals, which are empty on refusal.
        for (const DealInfo &d : r.deals)
            traded += d.qty;
        EXPECT_EQ(traded, c.traded);
        EXPECT_EQ(scalar("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND part_id = 2 AND "
                         "state IN ('N', 'O')",
                         {Gazp})
                      .toInt(),
                  c.counterLeft);
        // the trading data show the book as it is
        const char *own = c.side == 'B' ? "total_demand" : "total_offer";
        EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM tools WHERE issue_id = ?").arg(QLatin1String(own)), {Gazp})
                      .toInt(),
                  c.rest);
    }
}

TEST_F(MatchingEngineTest, Refusals)
{
    // Built here but entered only after the loop, once the refusals are shown to leave GAZP's book
    // empty.
    NewOrder market = order(1, 101, 'B', 0, 1);
    market.limit = 'm';
    const struct {
        const char *what;
        NewOrder o;
        int code;
    } cases[] = {
        {"side", order(1, 101, 'X', 160, 1), ErrBadSide},
        {"quantity", order(1, 101, 'B', 160, 0), ErrBadQuantity},
        {"instrument", order(1, 101, 'B', 160, 1, 999999), ErrUnknownIssue},
        {"below the limit", order(1, 101, 'B', 10, 1), ErrPriceLimits},
        {"above the limit", order(1, 101, 'B', 1000, 1), ErrPriceLimits},
        {"no price", order(1, 101, 'B', 0, 1), ErrPriceLimits},
        {"off-system", order(1, 101, 'B', 160, 1, 1021), ErrNotMatchable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const OrderResult r = m_engine.addOrder(c.o);
        EXPECT_EQ(r.code, c.code);
        EXPECT_FALSE(r.text.isEmpty());
    }
    // No refused order left a row for GAZP.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE issue_id = ?", {Gazp}).toInt(), 0);
    EXPECT_TRUE(m_engine.addOrder(market).ok()); // a market order needs no price
}

TEST_F(MatchingEngineTest, NonFiniteAndOversizedOrdersAreRefused)
{
    constexpr int Riz6 = 1024; // lot 1, limits 88200..132300
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // maxLots lots times GAZP's lot of 10 exceeds 32 bits. maxLots / 10 + 1 = 214748365 lots is
    // 2147483650 units, just past 2147483647.
    const int32_t maxLots = std::numeric_limits<int32_t>::max();
    const struct {
        const char *what;
        int issue;
        double price;
        int qty;
        int code;
    } cases[] = {
        {"not a number", Gazp, nan, 1, ErrPriceLimits},
        {"infinite price", Gazp, inf, 1, ErrPriceLimits},
        {"minus infinity", Gazp, -inf, 1, ErrPriceLimits},
        {"lots times lot beyond 32 bits", Gazp, 160.0, maxLots, ErrBadQuantity}, // lot 10
        {"just beyond", Gazp, 160.0, maxLots / 10 + 1, ErrBadQuantity},
        {"amount beyond the records' kopecks", Riz6, 100000.0, 1000000000, ErrAmountTooLarge},
    };
    ASSERT_TRUE(m_db.query("DELETE FROM orders WHERE issue_id = ?", {Riz6}).ok());
    // Resting orders for the changes below. 90000 is within RIZ6's limits.
    const int gazp = m_engine.addOrder(order(1, 101, 'B', 150.0, 1)).code;
    const int riz6 = m_engine.addOrder(order(1, 101, 'B', 90000.0, 1, Riz6)).code;
    ASSERT_GT(gazp, 0);
    ASSERT_GT(riz6, 0);
    // The sequence before the refusals; no refused add or change may advance it.
    const qint64 seq = scalar("SELECT seq FROM market_seq").toLongLong();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const OrderResult added = m_engine.addOrder(order(1, 101, 'B', c.price, c.qty, c.issue));
        EXPECT_EQ(added.code, c.code);
        EXPECT_FALSE(added.text.isEmpty());
        // A change with the same bad price or quantity is refused with the same code, and the
        // replaced order must stay open.
        const OrderResult changed = m_engine.changeOrder(c.issue == Gazp ? gazp : riz6, 1, c.price, c.qty);
        EXPECT_EQ(changed.code, c.code);
        EXPECT_FALSE(changed.text.isEmpty());
    }
    // nothing reached the book, and the orders to be changed are as they were
    EXPECT_EQ(scalar("SELECT seq FROM market_seq").toLongLong(), seq);
    EXPECT_EQ(orderState(gazp), std::make_pair(QString("N"), 1));
    EXPECT_EQ(orderState(riz6), std::make_pair(QString("N"), 1));
    // the largest quantity that fits is an order like any other
    EXPECT_TRUE(m_engine.addOrder(order(1, 101, 'B', 150.0, maxLots / 10)).ok());
}

TEST_F(MatchingEngineTest, OpenLotsOfASideStayWithinTheTradingData)
{
    // The limits in the comment here mark 450 and 670 as valid prices.
    constexpr int Rosn = 1005; // lot 1, limits 448.4..672.6
    ASSERT_TRUE(m_db.query("DELETE FROM orders WHERE issue_id = ?", {Rosn}).ok());
    const int big = m_engine.addOrder(order(1, 101, 'B', 450.0, 2000000000, Rosn)).code;
    ASSERT_GT(big, 0);
    // 2000000000 open lots plus 200000000 would be 2200000000, beyond 32 bits, so the second buy
    // is refused even though it alone fits.
    const OrderResult more = m_engine.addOrder(order(2, 201, 'B', 450.0, 200000000, Rosn));
    EXPECT_EQ(more.code, ErrBadQuantity);
    EXPECT_FALSE(more.text.isEmpty());
    // the other side has room, and a change does not count the order it replaces
    EXPECT_TRUE(m_engine.addOrder(order(2, 201, 'S', 670.0, 200000000, Rosn)).ok());
    // The change replaces 2000000000 lots with 2100000000 instead of adding them, which would
    // reach 4100000000, so it is accepted.
    const OrderResult changed = m_engine.changeOrder(big, 1, 451.0, 2100000000);
    ASSERT_TRUE(changed.ok()) << changed.text.toStdString();
    EXPECT_EQ(scalar("SELECT total_demand FROM tools WHERE issue_id = ?", {Rosn}).toLongLong(), 2100000000);
}

TEST_F(MatchingEngineTest, WithdrawAndChange)
{
    const int o = m_engine.addOrder(order(1, 101, 'B', 160.0, 5)).code;
    // Only participant 1 owns the order; participant 2 gets ErrNotOwner, and a number with no
    // order gets ErrUnknownOrder.
    EXPECT_EQ(m_engine.withdrawOrder(o, 2).code, ErrNotOwner);
    EXPECT_EQ(m_engine.withdrawOrder(424242, 1).code, ErrUnknownOrder);
    const OrderResult w = m_engine.withdrawOrder(o, 1);
    // A successful withdrawal returns the order's own number as the code and the lots it withdrew
    // as the rest.
    EXPECT_EQ(w.code, o);
    EXPECT_EQ(w.rest, 5);
    EXPECT_EQ(orderState(o).first, "W");
    EXPECT_EQ(m_engine.withdrawOrder(o, 1).code, ErrOrderClosed);
    // With the only bid withdrawn, the best bid falls back to 0.
    EXPECT_EQ(scalar("SELECT best_bid FROM tools WHERE issue_id = ?", {Gazp}).toDouble(), 0.0);

    // a change withdraws the order and enters a new one that matches at once
    const int s = m_engine.addOrder(order(2, 201, 'S', 161.0, 2)).code;
    const int b = m_engine.addOrder(order(1, 101, 'B', 159.0, 5)).code;
    EXPECT_EQ(m_engine.changeOrder(b, 2, 161.0, 5).code, ErrNotOwner);
    // The change withdraws b and enters a new order with a higher number. At 161 it takes s's 2
    // lots and rests 3, keeping b's trader 101.
    const OrderResult c = m_engine.changeOrder(b, 1, 161.0, 5);
    ASSERT_TRUE(c.ok());
    EXPECT_GT(c.code, s);
    EXPECT_EQ(orderState(b).first, "W");
    ASSERT_EQ(c.deals.size(), 1);
    EXPECT_EQ(c.deals[0].qty, 2);
    EXPECT_EQ(orderState(c.code), std::make_pair(QString("O"), 3));
    EXPECT_EQ(scalar("SELECT trader_id FROM orders WHERE order_no = ?", {c.code}).toInt(), 101);

    m_engine.addOrder(order(1, 101, 'B', 158.0, 1));
    m_engine.addOrder(order(1, 102, 'B', 158.0, 1));
    // Withdraws part 1 trader 101's orders at 158 only: one order, while trader 102's stays.
    EXPECT_EQ(m_engine.withdrawOrders(Gazp, 1, 101, 158.0), 1);
    // Without a price, this withdraws the remaining open order of trader 101, the 3 lots left at
    // 161 by the change.
    EXPECT_EQ(m_engine.withdrawOrders(Gazp, 1, 101), 1); // the changed order
    // Only trader 102's 158 bid is still open.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE issue_id = ? AND state IN ('N','O')", {Gazp}).toInt(), 1);
}

TEST_F(MatchingEngineTest, EveryChangeAdvancesTheMarketSequence)
{
    const qint64 before = scalar("SELECT seq FROM market_seq").toLongLong();
    const int o = m_engine.addOrder(order(1, 101, 'B', 160.0, 5)).code;
    const qint64 after = scalar("SELECT seq FROM market_seq").toLongLong();
    EXPECT_GT(after, before);
    // The new order row and GAZP's book_seq are both stamped with the sequence value the add
    // produced.
    EXPECT_EQ(scalar("SELECT seq FROM orders WHERE order_no = ?", {o}).toLongLong(), after);
    EXPECT_EQ(scalar("SELECT book_seq FROM tools WHERE issue_id = ?", {Gazp}).toLongLong(), after);
}

TEST_F(MatchingEngineTest, MarketMakerMovesTheMarket)
{
    // The last argument is the random seed, so the moves are the same on every run.
    MarketMaker maker(m_db, 1000, 42);
    const QString books = QStringLiteral("SELECT group_concat(issue_id || ':' || best_bid || '/' || best_offer || '/' || "
                                         "total_demand || '/' || total_offer, ' ') FROM tools");
    // A snapshot of every instrument's best prices and totals, to show the maker's steps changed
    // the books.
    const QString before = scalar(books).toString();
    int placed = 0;
    for (int i = 0; i < 120; ++i)
        if (maker.step().ok())
            ++placed;
    // More than half of the 120 steps must place an order successfully.
    EXPECT_GT(placed, 60);
    EXPECT_NE(scalar(books).toString(), before);
    // it keeps its own orders per instrument bounded
    EXPECT_LE(scalar("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM orders WHERE part_id = 2 AND "
                     "state IN ('N','O') GROUP BY issue_id)")
                  .toInt(),
              MarketMaker::MaxOrdersPerIssue);
}

// The maker never meets its own orders, whatever its random moves: no deal
// has one firm on both sides, its purchases stay below its sales, the firm
// that takes prices holds no order, and the market still trades (an offer of
// trader1 below the market among what is taken).
TEST_F(MatchingEngineTest, MarketMakerNeverMeetsItsOwnOrders)
{
    const int firstDeal = scalar("SELECT COALESCE(MAX(deal_no), 0) FROM deals").toInt();
    for (unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        const int lastDeal = scalar("SELECT COALESCE(MAX(deal_no), 0) FROM deals").toInt();
        // Each round gives the maker a part 1 offer at 160 that it may take.
        ASSERT_TRUE(m_engine.addOrder(order(1, 101, 'S', 160.0, 5)).ok());
        MarketMaker maker(m_db, 1000, seed);
        for (int i = 0; i < 600; ++i)
            maker.step();
        // Since this round began, no deal has the same participant on both sides.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM deals WHERE deal_no > ? AND buy_part = sell_part", {lastDeal}).toInt(),
                  0);
        // Self-joins the maker's open orders per instrument: no open buy of the maker may be
        // priced at or above one of its open sales.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders b JOIN orders s ON s.issue_id = b.issue_id WHERE "
                         "b.part_id = ?1 AND s.part_id = ?1 AND b.side = 'B' AND s.side = 'S' AND "
                         "b.state IN ('N', 'O') AND s.state IN ('N', 'O') AND b.price >= s.price",
                         {MarketMaker::PartId})
                      .toInt(),
                  0);
        // The taker's orders never stay open after a step.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE part_id = ? AND state IN ('N', 'O')",
                         {MarketMaker::TakerPartId})
                      .toInt(),
                  0);
    }
    // Over all rounds the maker traded with some other firm, part 1 sold to the maker or the
    // taker, and the taker traded at all.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM deals WHERE deal_no > ?1 AND ?2 IN (buy_part, sell_part) AND "
                     "buy_part <> sell_part",
                     {firstDeal, MarketMaker::PartId})
                  .toInt(),
              0);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM deals WHERE deal_no > ? AND sell_part = 1 AND buy_part IN (?, ?)",
                     {firstDeal, MarketMaker::PartId, MarketMaker::TakerPartId})
                  .toInt(),
              0);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM deals WHERE deal_no > ? AND ? IN (buy_part, sell_part)",
                     {firstDeal, MarketMaker::TakerPartId})
                  .toInt(),
              0);
}

// The market maker quotes as trader3's firm (MC0002, trader 201 both), and
// the firm's orders never meet each other: a sale of trader3 passes over the
// maker's better purchase to trader1's bid, an all-or-nothing sale counts the
// other firms' lots only, and what finds only the firm's own orders rests in
// the book, also after a change. Another firm meets the maker's purchase.
TEST_F(MatchingEngineTest, TheMakersFirmNeverMeetsItsOwnOrders)
{
    ASSERT_EQ(MarketMaker::PartId, 2);
    const int firstDeal = scalar("SELECT COALESCE(MAX(deal_no), 0) FROM deals").toInt();
    // The maker's bid at 161 is better than part 1's at 160 and was entered first.
    const int maker = m_engine.addOrder(order(MarketMaker::PartId, MarketMaker::TraderId, 'B', 161.0, 5)).code;
    const int bid = m_engine.addOrder(order(1, 101, 'B', 160.0, 4)).code;
    ASSERT_TRUE(maker > 0 && bid > maker);

    // Part 2's sale at 160 passes over its own better bid and takes 3 lots of part 1's bid,
    // leaving it 1.
    const OrderResult sold = m_engine.addOrder(order(2, 201, 'S', 160.0, 3));
    ASSERT_TRUE(sold.ok()) << sold.text.toStdString();
    ASSERT_EQ(sold.deals.size(), 1);
    EXPECT_EQ(sold.deals[0].buyOrder, bid);
    EXPECT_EQ(sold.deals[0].buyPart, 1);
    EXPECT_EQ(sold.deals[0].price, 160.0);
    EXPECT_EQ(sold.deals[0].qty, 3);
    EXPECT_EQ(orderState(maker), std::make_pair(QString("N"), 5));
    EXPECT_EQ(orderState(bid), std::make_pair(QString("O"), 1));

    NewOrder whole = order(2, 201, 'S', 160.0, 2);
    whole.type = AllOrNothingOrder;
    // Only part 1's 1 lot is another firm's, short of 2, so the all-or-nothing sale is refused.
    EXPECT_EQ(m_engine.addOrder(whole).code, ErrNotWhole);

    // At 161 only the firm's own bid could meet it, so it rests whole.
    const OrderResult rests = m_engine.addOrder(order(2, 201, 'S', 161.0, 2));
    ASSERT_TRUE(rests.ok()) << rests.text.toStdString();
    EXPECT_TRUE(rests.deals.isEmpty());
    EXPECT_EQ(orderState(rests.code), std::make_pair(QString("N"), 2));
    // Changed to 159 by part 2, it takes part 1's last lot at 160. Its 1-lot rest stays open even
    // though the maker's 161 bid crosses it.
    const OrderResult changed = m_engine.changeOrder(rests.code, 2, 159.0, 2);
    ASSERT_TRUE(changed.ok()) << changed.text.toStdString();
    ASSERT_EQ(changed.deals.size(), 1);
    EXPECT_EQ(changed.deals[0].buyOrder, bid);
    EXPECT_EQ(changed.deals[0].qty, 1);
    EXPECT_EQ(orderState(changed.code), std::make_pair(QString("O"), 1));
    EXPECT_EQ(orderState(maker), std::make_pair(QString("N"), 5));

    // A different firm's sale at 161 does meet the maker's bid.
    const OrderResult other = m_engine.addOrder(order(1, 102, 'S', 161.0, 2));
    ASSERT_TRUE(other.ok()) << other.text.toStdString();
    ASSERT_EQ(other.deals.size(), 1);
    EXPECT_EQ(other.deals[0].buyOrder, maker);
    EXPECT_EQ(other.deals[0].sellPart, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM deals WHERE buy_part = sell_part AND deal_no > ?", {firstDeal}).toInt(), 0);
}

// The demo day's tape, seeded and filled up to a busy day, holds what the
// market maker's rule allows: every side's trader is a trader of that side's
// firm (a known trader, or the price taker's own, whose firm the exchange
// knows only as a partner), no firm's traders are on both sides of a deal but
// the one deal between MC0001's two traders that the own-deal windows show,
// and the maker trades with the taker both ways and with trader1.
TEST_F(MatchingEngineTest, TheDemoTapeHasNoFirmOnBothSides)
{
    // The seeded demo tape must already hold more than 50 deals before fillDayDeals adds to it.
    const int seeded = scalar("SELECT COUNT(*) FROM deals").toInt();
    ASSERT_GT(seeded, 50);
    ASSERT_TRUE(fillDayDeals(m_db, seeded + 1000).ok());
    // the deals a condition on their traders' firms (bf, sf) picks, as a
    // count and the first few of them
    const auto deals = [&](const char *where) {
        const QString firm = QStringLiteral("COALESCE(%1.part_id, CASE d.%2 WHEN %3 THEN %4 END)");
        const QString taker[] = {QString::number(MarketMaker::TakerTraderId), QString::number(MarketMaker::TakerPartId)};
        auto r = m_db.query(QStringLiteral("SELECT * FROM (SELECT d.deal_no, d.buy_part, d.buy_trader, %1 AS bf, d.sell_part, "
                                           "d.sell_trader, %2 AS sf FROM deals d "
                                           "LEFT JOIN traders bt ON bt.trader_id = d.buy_trader "
                                           "LEFT JOIN traders st ON st.trader_id = d.sell_trader) WHERE %3 ORDER BY deal_no")
                                .arg(firm.arg("bt", "buy_trader", taker[0], taker[1]), firm.arg("st", "sell_trader", taker[0], taker[1]),
                                     QLatin1String(where)));
        if (!r.ok())
            return r.error().text.toStdString();
        QStringList first;
        for (const auto &row : r.value().mid(0, 5))
            first << QStringLiteral("%1: buyer firm %2 trader %3 (of firm %4), seller firm %5 trader %6 (of firm %7)")
                         .arg(row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(), row[4].toString(),
                              row[5].toString(), row[6].toString());
        return QStringLiteral("deals: %1%2").arg(r.value().size()).arg(first.isEmpty() ? QString() : ", the first: " + first.join(" | ")).toStdString();
    };
    // Every side's trader resolves to a firm, and that firm is the side's participant.
    EXPECT_EQ(deals("bf IS NULL OR sf IS NULL OR bf <> buy_part OR sf <> sell_part"), "deals: 0")
        << "a side's trader is not of that side's firm";
    // Exactly one deal has a firm on both sides: deal 600001 between traders 101 and 102 of firm
    // 1.
    EXPECT_EQ(deals("bf = sf OR buy_part = sell_part"),
              "deals: 1, the first: 600001: buyer firm 1 trader 101 (of firm 1), seller firm 1 trader 102 (of firm 1)")
        << "a firm on both sides";
    // Both sides of every deal are known participants.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM deals d WHERE NOT EXISTS (SELECT 1 FROM participants p WHERE p.part_id = "
                     "d.buy_part) OR NOT EXISTS (SELECT 1 FROM participants p WHERE p.part_id = d.sell_part)")
                  .toInt(),
              0);
    const struct {
        int buyPart, sellPart;
    } pairs[] = {{MarketMaker::TakerPartId, MarketMaker::PartId},
                 {MarketMaker::PartId, MarketMaker::TakerPartId},
                 {1, MarketMaker::PartId}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(QStringLiteral("%1 buys from %2").arg(p.buyPart).arg(p.sellPart).toStdString());
        // Each pairing must appear more than 10 times among deals numbered below 600000 and more
        // than 5 times above 600009.
        EXPECT_GT(scalar("SELECT COUNT(*) FROM deals WHERE buy_part = ? AND sell_part = ? AND deal_no < 600000",
                         {p.buyPart, p.sellPart})
                      .toInt(),
                  10);
        EXPECT_GT(scalar("SELECT COUNT(*) FROM deals WHERE buy_part = ? AND sell_part = ? AND deal_no > 600009",
                         {p.buyPart, p.sellPart})
                      .toInt(),
                  5);
    }
}
