/*
 * Drives the order handler with wire-encoded order, command and offer transactions on behalf of
 * fixed users, and checks both the decoded reply and the rows left in the fixture's database.
 * Helpers build a zeroed transaction and fill only the fields a case needs. `send` encodes the
 * transaction and passes it to `OrderHandler::handle` with the matching request code. `decode`
 * then splits the returned record into result, quantity and text. All cases in one test share one
 * database, so earlier sends (resting orders, limits, offers) are part of the state that later
 * assertions count.
 */
#include "sim/order_handler.h"

#include "link/trading/order_tx.h"
#include "link/trading/trade_codes.h"
#include "market_fixture.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"

#include <limits>

using namespace sim;
using tradeproto::TOffertTx;
using tradeproto::TOrderTx;

namespace {

// The decoded reply record. `result` is an order or offer number when positive, a refusal code
// otherwise, or a count for group operations. `quantity` is the second integer of the reply.
struct Reply {
    int code = 0;
    int32_t result = 0;
    int32_t quantity = 0;
    QString text;
};

class OrderHandlerTest : public MarketFixture {
protected:
    // Each user is `{traderId, partId}`: three users of participant 1 (101, 102 and 103) and one
    // of participant 2 (201).
    const TradeUser trader1{101, 1}, trader2{102, 1}, chief1{103, 1}, trader3{201, 2};

    // A zeroed transaction of the user about an instrument index.
    static TOrderTx txOf(const TradeUser &u, int index)
    {
        TOrderTx t = tradeproto::zeroOrderTx();
        t.IssueIndex = index;
        t.Trader = u.traderId;
        t.Participant = u.partId;
        return t;
    }
    // A limit order for the user's own trader and participant. Tests that need another order type,
    // operation letter or number overwrite those fields on the returned copy.
    static TOrderTx orderTx(const TradeUser &u, char side, double price, int qty, int index = 0)
    {
        TOrderTx t = txOf(u, index);
        t.Price = price;
        t.Volume = qty;
        t.Side = side;
        t.OrderType = 'S';
        t.Kind = 'p';
        t.LimitLetter = 'l';
        t.ClientId = -1;
        return t;
    }
    // Commands reuse the order fields: the negative command code goes in `OrderNo`, its argument
    // in `IssueIndex`, and its numeric value in `Price`.
    static TOrderTx commandTx(const TradeUser &u, int code, int argument, int client, char kind, double value)
    {
        TOrderTx t = txOf(u, argument);
        t.Price = value;
        t.OrderNo = code;
        t.ClientId = client;
        t.Kind = kind;
        return t;
    }
    // A message notice to the user's own group, the firm field as given.
    static TOrderTx noticeTx(const TradeUser &u, int firm)
    {
        TOrderTx t = commandTx(u, -4000, u.partId, 0, 0, 0);
        t.MoneyAccount = firm;
        return t;
    }
    // A client position limit in RIZ6 for the participant (the firm field) of the user.
    static TOrderTx limitTx(const TradeUser &u, int client, double value)
    {
        // The argument 1024 is stored as the limit's `issue_id`, which is what `CommandsByRole`
        // queries in `client_position_limits`.
        TOrderTx t = commandTx(u, -1010, 1024, client, 'g', value);
        t.MoneyAccount = u.partId;
        t.LinkedIssue = 2;
        return t;
    }
    // `number` is either an order number or a negative group code (-3 at a price, -2 of the
    // instrument, -1 of the kind). `package` goes into `Volume`, where a nonzero value keeps the
    // withdrawn order as a draft.
    static TOrderTx withdrawalTx(const TradeUser &u, int number, int index, char op = 'D', int package = 0)
    {
        TOrderTx t = txOf(u, index);
        t.OrderNo = number;
        t.Kind = 'p';
        t.Volume = package;
        t.OpLetter = op;
        return t;
    }
    // The reply data holds two big-endian 32-bit integers, a length byte at offset 8, and then
    // that many CP866 bytes of text. A length of 0 gives the empty text that successful orders
    // return.
    Reply decode(const TradeRecord &r)
    {
        Reply out;
        out.code = r.code;
        const auto *d = reinterpret_cast<const uint8_t *>(r.data.constData());
        out.result = int32_t(platform::getBE32(d));
        out.quantity = int32_t(platform::getBE32(d + 4));
        out.text = platform::fromCp866(r.data.mid(9, uint8_t(r.data[8])));
        return out;
    }
    // Both overloads take the first record the handler returns and decode it the same way. Only
    // the request code and the wire layout differ between order and offer transactions.
    Reply send(const TradeUser &u, const TOrderTx &t) { return decode(m_handler.handle(u, tradeproto::cg_SetOrder, tradeproto::toWire(t))); }
    Reply send(const TradeUser &u, const TOffertTx &t) { return decode(m_handler.handle(u, tradeproto::cg_SetOffert, tradeproto::toWire(t))); }

    // Built from the fixture's `m_db`, which exists by then because the base class is constructed
    // before this member.
    OrderHandler m_handler{m_db};
};

} // namespace

TEST_F(OrderHandlerTest, NewOrderTradesAndRests)
{
    const Reply rest = send(trader3, orderTx(trader3, 'S', 160.0, 3));
    // 129 is the reply record code for order transactions; offers come back with 130.
    ASSERT_EQ(rest.code, 129);
    ASSERT_GT(rest.result, 0) << rest.text.toStdString();
    EXPECT_EQ(rest.quantity, 3);
    EXPECT_TRUE(rest.text.isEmpty());

    // The buy at 161 crosses the resting sell at 160. Of its 5 lots, 3 trade against the sell and
    // the remaining 2 stay open, so the reply quantity is the unfilled rest.
    const Reply buy = send(trader1, orderTx(trader1, 'B', 161.0, 5));
    ASSERT_GT(buy.result, 0);
    EXPECT_EQ(buy.quantity, 2); // three lots traded at 160, two rest
    EXPECT_EQ(orderState(rest.result).first, QStringLiteral("M"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM deals WHERE buy_order = ? AND sell_order = ?", {buy.result, rest.result})
                  .toInt(),
              1);
    EXPECT_EQ(scalar("SELECT trader_id FROM orders WHERE order_no = ?", {buy.result}).toInt(), 101);
    EXPECT_EQ(scalar("SELECT kind FROM orders WHERE order_no = ?", {buy.result}).toString(), QStringLiteral("p"));
}

// The order type the transaction carries reaches the book: the rest of a
// "Снять остаток" order is withdrawn at once (nothing left open), and a
// "Все и немедленно" order the book cannot fill whole is refused with its
// text and the quantity it asked for, as a refused order comes back.
TEST_F(OrderHandlerTest, OrderTypeOfTheTransactionDecidesTheRest)
{
    // One lot at 160 lets the 'W' buy below fill 1 of 5; the other 4 are withdrawn, leaving
    // quantity 0 and rest 0.
    ASSERT_GT(send(trader3, orderTx(trader3, 'S', 160.0, 1)).result, 0);
    TOrderTx rest = orderTx(trader1, 'B', 161.0, 5);
    rest.OrderType = 'W';
    const Reply w = send(trader1, rest);
    ASSERT_GT(w.result, 0) << w.text.toStdString();
    EXPECT_EQ(w.quantity, 0);
    EXPECT_EQ(orderState(w.result), std::make_pair(QStringLiteral("W"), 0));

    for (int qty : {4, 4})
        ASSERT_GT(send(trader3, orderTx(trader3, 'S', 160.0, qty)).result, 0);
    TOrderTx whole = orderTx(trader1, 'B', 161.0, 10);
    whole.OrderType = 'N';
    const Reply n = send(trader1, whole);
    // Only 4 + 4 = 8 lots are offered at or below 161, fewer than the 10 asked, so the whole order
    // is refused and nothing trades.
    EXPECT_EQ(n.result, ErrNotWhole);
    EXPECT_EQ(n.quantity, 10);
    EXPECT_FALSE(n.text.isEmpty());
    // The refused order left the two 4-lot sells untouched: 8 lots. The single lot sold earlier
    // has already traded and is no longer open.
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE part_id = 2 AND issue_id = ? AND "
                     "state IN ('N', 'O')",
                     {Gazp})
                  .toInt(),
              8);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE trader_id = 101 AND issue_id = ? AND state IN ('N', 'O')",
                     {Gazp})
                  .toInt(),
              0);
}

TEST_F(OrderHandlerTest, ServerChecksWhatTheClientOnlyHides)
{
    const int own = send(trader1, orderTx(trader1, 'B', 150.0, 1)).result;
    ASSERT_GT(own, 0);
    TOrderTx otherTrader = orderTx(trader1, 'B', 150.0, 1);
    otherTrader.Trader = 201; // a trader of participant 2
    TOrderTx otherPart = orderTx(trader1, 'B', 150.0, 1);
    otherPart.Participant = 2;
    TOrderTx farOut = orderTx(trader1, 'B', 150.0, 1, 999);
    TOrderTx futures = orderTx(trader2, 'B', 100000.0, 1, 23); // trader2 may not trade sector 3
    // Each case has to be refused with its own code and a non-empty text. The same checks run in
    // one loop over all cases.
    const struct {
        const char *name;
        TradeUser user;
        TOrderTx tx;
        int32_t code;
    } cases[] = {
        {"trader of another participant", trader1, otherTrader, RefWrongTrader},
        {"another participant", trader1, otherPart, RefWrongTrader},
        {"unknown instrument", trader1, farOut, ErrUnknownIssue},
        {"no trading right in the sector", trader2, futures, RefNoTradeRight},
        {"price outside the limits", trader1, orderTx(trader1, 'B', 500.0, 1), ErrPriceLimits},
        {"withdrawal of another participant's order", trader3, withdrawalTx(trader3, own, 0), ErrNotOwner},
        {"withdrawal of another trader's order", trader2, withdrawalTx(trader2, own, 0), RefNotOwnOrder},
        {"limit of a trader by a trader", trader1, commandTx(trader1, -100, 102, 5, 0, 1e6), RefNotAllowed},
        {"client limits without the clearing role", trader1, commandTx(trader1, -1010, 1024, 7, 'g', 10),
         RefNotAllowed},
        {"unknown command", trader1, commandTx(trader1, -77, 0, 0, 0, 0), RefUnknownCommand},
        {"message notice without the firm", trader1, noticeTx(trader1, 0), RefWrongTrader},
        {"message notice in another firm's name", trader1, noticeTx(trader1, 2), RefWrongTrader},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = send(c.user, c.tx);
        EXPECT_EQ(r.result, c.code);
        EXPECT_FALSE(r.text.isEmpty());
    }
    // None of the refused withdrawals touched the order they named, so it is still open.
    EXPECT_EQ(orderState(own).first, QStringLiteral("N"));
    // A zero-filled payload handed straight to `handle` with request code 1 is refused as badly
    // formed.
    EXPECT_EQ(decode(m_handler.handle(trader1, 1, QByteArray(121, '\0'))).result, RefBadFormat);
}

TEST_F(OrderHandlerTest, ChangeAndWithdrawals)
{
    const int a = send(trader1, orderTx(trader1, 'B', 150.0, 4)).result;
    ASSERT_GT(a, 0);
    // A change without a number (main regime): the trader's open order on that side.
    TOrderTx change = orderTx(trader1, 'B', 151.0, 6);
    change.OpLetter = 'M';
    const Reply changed = send(trader1, change);
    // A change with no order number finds trader1's open buy `a`, withdraws it ('W') and places a
    // new order with a higher number at the new price and quantity.
    ASSERT_GT(changed.result, a);
    EXPECT_EQ(changed.quantity, 6);
    EXPECT_EQ(orderState(a).first, QStringLiteral("W"));
    // A chief trader may withdraw a trader's order; with the package flag it
    // stays as a draft.
    const Reply w = send(chief1, withdrawalTx(chief1, changed.result, 0, 'U', 1));
    EXPECT_EQ(w.result, changed.result);
    EXPECT_EQ(w.quantity, 6);
    EXPECT_EQ(scalar("SELECT qty FROM draft_package WHERE order_no = ?", {changed.result}).toInt(), 6);

    // Groups: -3 at a price, -2 of the instrument, -1 of the kind letter.
    for (double p : {150.0, 150.0, 152.0})
        ASSERT_GT(send(trader1, orderTx(trader1, 'B', p, 1)).result, 0);
    ASSERT_GT(send(trader1, orderTx(trader1, 'B', 250.0, 1, 1)).result, 0);
    TOrderTx atPrice = withdrawalTx(trader1, -3, 0);
    atPrice.Price = 150.0;
    // Group withdrawals return how many orders they withdrew. At price 150 that is the two 1-lot
    // buys; then -2 takes the 152 buy on instrument 0, and -1 takes the 250 buy on instrument 1.
    EXPECT_EQ(send(trader1, atPrice).result, 2);
    EXPECT_EQ(send(trader1, withdrawalTx(trader1, -2, 0)).result, 1);
    EXPECT_EQ(send(trader1, withdrawalTx(trader1, -1, 0)).result, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE trader_id = 101 AND kind = 'p' AND state IN ('N','O')").toInt(), 0);
    // The group withdrawals carried no package flag, so the only draft is the one from the chief's
    // 'U' withdrawal.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM draft_package").toInt(), 1);
}

TEST_F(OrderHandlerTest, NonFiniteAmountsAreRefusedWithTheLimitsCode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A valid resting order, so the "change to infinity" case has something to modify and the test
    // can check it is left unchanged.
    const int resting = send(trader1, orderTx(trader1, 'B', 150.0, 1)).result;
    ASSERT_GT(resting, 0);
    TOrderTx change = orderTx(trader1, 'B', inf, 1);
    change.OrderNo = resting;
    change.OpLetter = 'M';
    TOrderTx transfer = commandTx(trader1, -300, 11, 3, '+', 0);
    transfer.Amount = inf;
    transfer.MoneyAccount = 12;
    const struct {
        const char *name;
        TradeUser user;
        TOrderTx tx;
    } cases[] = {
        {"order at no number", trader1, orderTx(trader1, 'B', nan, 1)},
        {"order at minus infinity", trader1, orderTx(trader1, 'S', -inf, 1)},
        {"change to infinity", trader1, change},
        {"money limit", chief1, commandTx(chief1, -100, 102, 5, 0, nan)},
        {"client position limit", chief1, commandTx(chief1, -1010, 1024, 7, 'g', inf)},
        {"transfer between sections", trader1, transfer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = send(c.user, c.tx);
        EXPECT_EQ(r.result, ErrPriceLimits);
        EXPECT_FALSE(r.text.isEmpty());
    }
    // The refused change neither moved the price nor withdrew the order: it is still open with 1
    // lot.
    EXPECT_EQ(orderState(resting), std::make_pair(QString("N"), 1));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM section_transfers").toInt(), 0);

    TOffertTx offer = tradeproto::zeroOffertTx();
    offer.Price = inf;
    offer.IssueIndex = 20; // OTC_GAZP
    offer.Trader = trader1.traderId;
    offer.Volume = 5;
    offer.Side = 'S';
    offer.Kind = 'z';
    EXPECT_EQ(send(trader1, offer).result, ErrPriceLimits);

    // an order of the largest wire quantity is refused with its reason
    const Reply huge = send(trader1, orderTx(trader1, 'B', 150.0, std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(huge.result, ErrBadQuantity);
    EXPECT_FALSE(huge.text.isEmpty());
}

TEST_F(OrderHandlerTest, CommandsByRole)
{
    const struct {
        const char *name;
        TradeUser user;
        TOrderTx tx;
        int32_t result;
        bool secondValue;
    } cases[] = {
        {"add trader", chief1, commandTx(chief1, -200, 102, 5, '+', 0), 1, false},
        {"limit", chief1, commandTx(chief1, -100, 102, 5, 0, 1e6), 1, false},
        {"remove trader", chief1, commandTx(chief1, -200, 101, 1, '-', 0), 1, false},
        {"remove all", chief1, commandTx(chief1, -200, 0, 2, '*', 0), 1, false},
        {"client position limit", chief1, limitTx(chief1, 7001, 10), 1, true},
        {"all clients", chief1, limitTx(chief1, -1, 20), 1, true},
        {"message notice", trader1, noticeTx(trader1, trader1.partId), 1, false},
        {"package of an instrument", trader1, commandTx(trader1, -12, 0, 0, 'p', 0), 0, false},
        {"disconnect a trader", chief1, commandTx(chief1, -1000, 102, 0, 0, 0), 1, false},
    };
    // Cases run in order on one database, so the second client limit (all clients, 20) overwrites
    // the first one set for client 7001.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = send(c.user, c.tx);
        EXPECT_EQ(r.result, c.result) << r.text.toStdString();
        // `secondValue` is true only for the client position limits, the only commands here whose
        // reply carries a nonzero second integer.
        EXPECT_EQ(r.quantity != 0, c.secondValue);
    }
    EXPECT_EQ(scalar("SELECT cur_own FROM proxy_account WHERE proxy_id = 102 AND acc_id = 5").toDouble(), 1e6);
    // 20 rather than 10, because the "all clients" case ran after the 7001 case.
    EXPECT_EQ(scalar("SELECT limit_value FROM client_position_limits WHERE client_id = 7001 AND issue_id = 1024").toDouble(),
              20.0);

    // A transfer between sections carries its amount in the second real:
    // from the trading section (8) of account 1 to its sector-1 section.
    TOrderTx transfer = commandTx(chief1, -300, 8, 1, '+', 0);
    transfer.Amount = 2500.0;
    transfer.MoneyAccount = 1;
    // The argument (8) is stored as `from_entry`, the client field (1) as `to_entry`, and the
    // amount is taken from `Amount` rather than `Price`.
    EXPECT_EQ(send(chief1, transfer).result, 1);
    EXPECT_EQ(scalar("SELECT amount FROM section_transfers WHERE from_entry = 8 AND to_entry = 1").toDouble(), 2500.0);

    // An unknown trader cannot be disconnected: -1 and the client's own text.
    const Reply r = send(chief1, commandTx(chief1, -1000, 201, 0, 0, 0));
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(r.text.isEmpty());
}

TEST_F(OrderHandlerTest, Offers)
{
    // An OTC sell offer of 5 at 150 with CP1251 text. `number` 0 places a new offer; a positive
    // number names an existing own offer to withdraw; a negative one is a group code.
    auto offerTx = [](const TradeUser &u, int number, int partner) {
        TOffertTx t = tradeproto::zeroOffertTx();
        t.Price = 150.0;
        t.OrderNo = number;
        t.IssueIndex = 20; // OTC_GAZP
        t.Trader = u.traderId;
        t.Volume = 5;
        t.PartnerId = partner;
        t.Side = 'S';
        t.Kind = 'z';
        tradeproto::setField(t.OfferText, sizeof t.OfferText, platform::toCp1251(QStringLiteral("Условия")));
        return t;
    };
    const Reply mine = send(trader3, offerTx(trader3, 0, 1)); // addressed to participant 1
    ASSERT_EQ(mine.code, 130);
    ASSERT_GT(mine.result, 0) << mine.text.toStdString();
    // The text sent in CP1251 is stored and read back as the same Unicode string.
    EXPECT_EQ(scalar("SELECT text FROM offers WHERE offer_no = ?", {mine.result}).toString(), QStringLiteral("Условия"));

    TOffertTx wrongTrader = offerTx(trader1, 0, 0);
    wrongTrader.Trader = 201;
    EXPECT_EQ(send(trader1, wrongTrader).result, RefWrongTrader);
    TOffertTx regular = offerTx(trader1, 0, 0);
    regular.IssueIndex = 0;
    // Instrument 0 is a regular book instrument, so an offer on it is refused.
    EXPECT_EQ(send(trader1, regular).result, ErrNotMatchable);

    // Participant 1 refuses it; participant 2 cannot refuse what is not addressed to it.
    TOffertTx refuse = offerTx(trader1, -100, 0);
    refuse.RefOfferNo = mine.result;
    // The refusal comes from trader3 as trader 201 of participant 2, while the offer was addressed
    // to participant 1.
    EXPECT_EQ(send(trader3, [&] { auto t = refuse; t.Trader = 201; return t; }()).result, ErrNotOwner);
    EXPECT_EQ(send(trader1, refuse).result, mine.result);
    EXPECT_EQ(scalar("SELECT state FROM offers WHERE offer_no = ?", {mine.result}).toString(), QStringLiteral("J"));

    // Own offers: one withdrawn by number, the rest by group.
    const int a = send(trader1, offerTx(trader1, 0, 0)).result;
    ASSERT_GT(send(trader1, offerTx(trader1, 0, 0)).result, 0);
    ASSERT_GT(send(trader1, offerTx(trader1, 0, 0)).result, 0);
    // Offer `a` belongs to participant 1, so participant 2 cannot withdraw it by number; the
    // lookup reports it as unknown.
    EXPECT_EQ(send(trader3, [&] { auto t = offerTx(trader3, a, 0); return t; }()).result, ErrUnknownOrder);
    EXPECT_EQ(send(trader1, offerTx(trader1, a, 0)).result, a);
    // After `a` was withdrawn, two of trader1's three offers remain open, and the group withdrawal
    // reports both.
    EXPECT_EQ(send(trader1, offerTx(trader1, -2, 0)).result, 2);
}
