// The exchange's side of offers, swaps and bunches: what each participant may
// do, and what each of them is sent. Attackers name another firm, answer an
// offer or a bunch not addressed to them, or withdraw what is not theirs.
#include "sim/negotiated/negotiated_orders.h"
#include "sim/order_handler.h"

#include "link/trading/order_tx.h"
#include "link/trading/trade_codes.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "sim/market_fixture.h"
#include "workstation/TradeTables.h"

#include <gtest/gtest.h>

using namespace sim;
using tradeproto::TOffertTx;
using tradeproto::TOrderTx;

namespace {

constexpr int OtcGazp = 20;         // index of OTC_GAZP (sector 19)
constexpr int Bond1 = 8, Bond2 = 9; // SU26207RMFS, SU26212RMFS (sector 1)
constexpr int Bond1Id = 1009, Bond2Id = 1010;
constexpr int Bunch = 35, Futures = 23; // BNDL_LURA, RIZ6 (sector 3)

class NegotiatedExchangeTest : public MarketFixture {
protected:
    const TradeUser trader1{101, 1}, trader2{102, 1}, trader3{201, 2};

    struct Reply {
        int32_t result = 0, quantity = 0;
        QString text;
    };
    Reply decode(const TradeRecord &r)
    {
        const auto *d = reinterpret_cast<const uint8_t *>(r.data.constData());
        return {int32_t(platform::getBE32(d)), int32_t(platform::getBE32(d + 4)),
                platform::fromCp866(r.data.mid(9, uint8_t(r.data[8])))};
    }
    Reply send(const TradeUser &u, const TOrderTx &t)
    {
        return decode(m_handler.handle(u, tradeproto::cg_SetOrder, tradeproto::toWire(t)));
    }
    Reply send(const TradeUser &u, const TOffertTx &t)
    {
        return decode(m_handler.handle(u, tradeproto::cg_SetOffert, tradeproto::toWire(t)));
    }
    static TOffertTx offer(const TradeUser &u, int32_t partner, char side)
    {
        TOffertTx t = tradeproto::zeroOffertTx();
        t.Price = 150;
        t.IssueIndex = OtcGazp;
        t.Trader = u.traderId;
        t.Volume = 5;
        t.PartnerId = partner;
        t.Side = side;
        t.Kind = 'z';
        return t;
    }
    static TOrderTx tx(const TradeUser &u, int index)
    {
        TOrderTx t = tradeproto::zeroOrderTx();
        t.IssueIndex = index;
        t.Trader = u.traderId;
        t.Participant = u.partId;
        return t;
    }
    static TOrderTx swap(const TradeUser &u, int saleIndex, int32_t buyId)
    {
        TOrderTx t = tx(u, saleIndex);
        t.Side = 'W';
        t.Kind = 'p';
        t.OrderType = 'S';
        t.Price = 99.5;
        t.Price2 = 97.2;
        t.Volume = 10;
        t.LinkedIssue = buyId;
        return t;
    }
    static TOrderTx bunchTx(const TradeUser &u, char type, int32_t bunch)
    {
        TOrderTx t = tx(u, Bunch);
        t.Side = 'X';
        t.Kind = 'b';
        t.OrderType = type;
        t.LinkedIssue = bunch;
        return t;
    }
    static TOrderTx withdrawal(const TradeUser &u, int32_t number, char side, char kind)
    {
        TOrderTx t = tx(u, Bond1);
        t.OrderNo = number;
        t.Side = side;
        t.Kind = kind;
        t.OpLetter = 'D';
        return t;
    }
    QString offerState(int32_t n) { return scalar("SELECT state FROM offers WHERE offer_no = ?", {n}).toString(); }
    QString swapState(int32_t n) { return scalar("SELECT state FROM swap_orders WHERE order_no = ?", {n}).toString(); }
    QString bunchState(int32_t n) { return scalar("SELECT state FROM bunch_orders WHERE order_no = ?", {n}).toString(); }

    // The rows the feed sends a participant now: number -> state letter.
    std::map<int32_t, char> feed(quintptr connection, int32_t part, qint64 since)
    {
        std::map<int32_t, char> out;
        for (const QByteArray &item : m_feed.items(connection, part, since)) {
            workstation::TOrderRec r = workstation::zeroRow<workstation::TOrderRec>();
            EXPECT_EQ(item[0], 'L');
            EXPECT_TRUE(workstation::decodeOrder(reinterpret_cast<const uint8_t *>(item.constData()) + 1,
                                                 std::size_t(item.size() - 1), r));
            out[+r._id] = r.stat;
        }
        return out;
    }
    qint64 seq() { return scalar("SELECT seq FROM market_seq WHERE id = 1").toLongLong(); }

    OrderHandler m_handler{m_db};
    NegotiatedFeed m_feed{m_db};
};

} // namespace

TEST_F(NegotiatedExchangeTest, OffersAreAnsweredOnlyByTheirAddressee)
{
    // participant 2 offers to participant 23; participant 1 is a third party
    const Reply toOther = send(trader3, offer(trader3, 23, 'S'));
    ASSERT_GT(toOther.result, 0) << toOther.text.toStdString();
    TOffertTx accept = offer(trader1, 0, 'B');
    accept.RefOfferNo = toOther.result;
    EXPECT_EQ(send(trader1, accept).result, ErrNotOwner);
    TOffertTx refuse = offer(trader1, 0, 'B');
    refuse.OrderNo = tradeproto::txRefuseOffer;
    refuse.RefOfferNo = toOther.result;
    EXPECT_EQ(send(trader1, refuse).result, ErrNotOwner);
    // a non-owner cannot withdraw it, neither by number nor as "all"
    TOffertTx take = offer(trader1, 0, 'S');
    take.OrderNo = toOther.result;
    EXPECT_EQ(send(trader1, take).result, ErrUnknownOrder);
    EXPECT_EQ(offerState(toOther.result), "N");

    // the addressee accepts: the other side, the same instrument
    const Reply mine = send(trader3, offer(trader3, 1, 'S'));
    ASSERT_GT(mine.result, 0);
    accept.RefOfferNo = mine.result;
    TOffertTx sameSide = accept;
    sameSide.Side = 'S';
    EXPECT_EQ(send(trader1, sameSide).result, ErrNotMatchable);
    const Reply accepted = send(trader1, accept);
    EXPECT_EQ(accepted.result, mine.result);
    EXPECT_EQ(accepted.quantity, 5);
    EXPECT_EQ(offerState(mine.result), "M");
    // answered once only; the owner cannot accept its own offer
    EXPECT_EQ(send(trader1, accept).result, ErrOrderClosed);
    TOffertTx own = offer(trader3, 0, 'B');
    own.RefOfferNo = toOther.result;
    EXPECT_EQ(send(trader3, own).result, ErrNotOwner);

    // a refusal keeps the offer with state 'J' for both firms to see
    const Reply third = send(trader3, offer(trader3, 1, 'B'));
    refuse.RefOfferNo = third.result;
    EXPECT_EQ(send(trader1, refuse).result, third.result);
    EXPECT_EQ(offerState(third.result), "J");

    // an irrevocable offer whose time has passed expires for both firms and
    // can no longer be accepted
    TOffertTx timed = offer(trader3, 1, 'S');
    tradeproto::setField(timed.ValidTime, sizeof timed.ValidTime, "00:00");
    const Reply late = send(trader3, timed);
    ASSERT_GT(late.result, 0);
    accept.RefOfferNo = late.result;
    EXPECT_EQ(send(trader1, accept).result, ErrOrderClosed);
    m_feed.expireOffers(QTime(12, 0));
    EXPECT_EQ(offerState(late.result), "R");
    EXPECT_TRUE(NegotiatedFeed::offerExpired("11:59", QTime(12, 0, 30)));
    EXPECT_TRUE(NegotiatedFeed::offerExpired("12:00", QTime(12, 0, 30)));
    EXPECT_FALSE(NegotiatedFeed::offerExpired("12:01", QTime(12, 0, 30)));
    EXPECT_FALSE(NegotiatedFeed::offerExpired("", QTime(12, 0, 30)));

    // a transaction naming another trader is refused whatever it asks
    TOffertTx forged = offer(trader3, 1, 'S');
    forged.Trader = trader1.traderId;
    EXPECT_EQ(send(trader3, forged).result, RefWrongTrader);
}

TEST_F(NegotiatedExchangeTest, SwapsAreEnteredAcceptedAndWithdrawnByTheirOwners)
{
    const Reply mine = send(trader1, swap(trader1, Bond1, Bond2Id));
    ASSERT_GT(mine.result, 0) << mine.text.toStdString();
    EXPECT_EQ(mine.quantity, 10);
    // both legs are checked, each refusal naming its reason: the same
    // instrument twice, legs of two sectors, no such buy leg
    const struct {
        const char *what;
        int saleIndex;
        int32_t buyId;
        int32_t result;
        const char *text;
    } legs[] = {
        {"the same instrument twice", Bond1, Bond1Id, ErrNotMatchable, "Инструменты своп-заявки совпадают"},
        {"a bond against a share", Bond1, 1001, ErrNotMatchable, "Инструменты своп-заявки из разных секторов"},
        {"no such buy leg", Bond1, 999999, ErrUnknownIssue, "Инструмент не найден"},
    };
    for (const auto &l : legs) {
        SCOPED_TRACE(l.what);
        const Reply refused = send(trader1, swap(trader1, l.saleIndex, l.buyId));
        EXPECT_EQ(refused.result, l.result);
        EXPECT_EQ(refused.text.toStdString(), l.text);
    }

    // every participant is sent every open swap order; others' traders stay hidden
    const auto seen2 = feed(2, 2, 0);
    ASSERT_TRUE(seen2.count(mine.result));
    EXPECT_EQ(seen2.at(mine.result), 'N');
    EXPECT_TRUE(seen2.count(700001)); // the demo's own

    // another trader of the firm may not withdraw it; another firm neither
    EXPECT_EQ(send(trader2, withdrawal(trader2, mine.result, 'W', 'p')).result, RefNotOwnOrder);
    EXPECT_EQ(send(trader3, withdrawal(trader3, mine.result, 'W', 'p')).result, ErrNotOwner);
    // a transaction naming another firm is refused before anything else
    TOrderTx forged = withdrawal(trader3, mine.result, 'W', 'p');
    forged.Participant = 1;
    EXPECT_EQ(send(trader3, forged).result, RefWrongTrader);

    // nor may a swap name another firm's money account or deponent
    TOrderTx foreignAccount = swap(trader3, Bond1, Bond2Id);
    foreignAccount.MoneyAccount = 1; // participant 1's
    EXPECT_EQ(send(trader3, foreignAccount).result, RefNotOwnAccount);
    TOrderTx foreignClient = swap(trader3, Bond1, Bond2Id);
    foreignClient.ClientId = 108; // participant 1's swap deponent
    EXPECT_EQ(send(trader3, foreignClient).result, RefNotOwnAccount);

    // participant 2 accepts it: it sells the order's buy leg and buys its sale leg
    TOrderTx accept = swap(trader3, Bond2, Bond1Id);
    accept.OrderType = 'A';
    accept.Amount = mine.result;
    const int32_t restSwap = scalar("SELECT rest_swap FROM swap_orders WHERE order_no = ?", {mine.result}).toInt();
    accept.Volume = restSwap;
    TOrderTx wrongLegs = accept;
    wrongLegs.LinkedIssue = Bond2Id;
    EXPECT_EQ(send(trader3, wrongLegs).result, ErrNotMatchable);
    TOrderTx ownAccept = swap(trader1, Bond2, Bond1Id);
    ownAccept.OrderType = 'A';
    ownAccept.Amount = mine.result;
    EXPECT_EQ(send(trader1, ownAccept).result, ErrNotMatchable);
    const qint64 before = seq();
    const Reply accepted = send(trader3, accept);
    EXPECT_EQ(accepted.result, mine.result);
    EXPECT_EQ(swapState(mine.result), "M");
    // the client that holds it is told it left; a client that never held it is not
    const auto after = feed(2, 2, before);
    ASSERT_TRUE(after.count(mine.result));
    EXPECT_EQ(after.at(mine.result), 'M');
    EXPECT_TRUE(feed(3, 1, before).empty());

    // the owner withdraws its own
    const Reply second = send(trader1, swap(trader1, Bond1, Bond2Id));
    EXPECT_EQ(send(trader1, withdrawal(trader1, second.result, 'W', 'p')).result, second.result);
    EXPECT_EQ(swapState(second.result), "W");
}

TEST_F(NegotiatedExchangeTest, BunchKeepsOneStateInTwoSessions)
{
    // trader1 (participant 1) proposes a bunch to participant 2
    TOrderTx create = bunchTx(trader1, 'X', 0);
    create.MoneyAccount = 2;
    create.ClientId = 7001;
    create.OpLetter = 'h';
    tradeproto::setField(create.ClientCode, sizeof create.ClientCode, "25.12.2026");
    const Reply bunch = send(trader1, create);
    ASSERT_GT(bunch.result, 0) << bunch.text.toStdString();
    const int32_t b = bunch.result;
    TOrderTx foreign = create;
    foreign.ClientId = 7004; // participant 2's futures client
    EXPECT_EQ(send(trader1, foreign).result, RefNotOwnAccount);
    auto contract = [&](const TradeUser &u, char side) {
        TOrderTx t = tx(u, Futures);
        t.Kind = 'g';
        t.OrderType = 'X';
        t.Side = side;
        t.Price = 110000;
        t.Volume = 2;
        t.LinkedIssue = b;
        return send(u, t);
    };
    const Reply c1 = contract(trader1, 'B');
    ASSERT_GT(c1.result, 0) << c1.text.toStdString();
    // the counterparty cannot add to it, nor post it
    EXPECT_EQ(contract(trader3, 'S').result, ErrNotOwner);
    EXPECT_EQ(send(trader1, bunchTx(trader1, 'Y', b)).result, ErrBadQuantity); // one contract only
    const Reply c2 = contract(trader1, 'S');
    ASSERT_GT(c2.result, 0);
    EXPECT_EQ(send(trader3, bunchTx(trader3, 'Y', b)).result, ErrNotOwner);

    // not posted yet: only the proposer sees it
    EXPECT_EQ(feed(1, 1, 0).count(b), 1u);
    EXPECT_EQ(feed(2, 2, 0).count(b), 0u);
    // only the addressee answers, and only a posted bunch
    EXPECT_EQ(send(trader3, bunchTx(trader3, 'A', b)).result, ErrOrderClosed);
    qint64 before = seq();
    ASSERT_EQ(send(trader1, bunchTx(trader1, 'Y', b)).result, b);
    auto mine = feed(1, 1, before);
    auto theirs = feed(2, 2, before);
    EXPECT_EQ(mine[b], 'Y');
    EXPECT_EQ(theirs[b], 'I');
    EXPECT_EQ(theirs[c1.result], 'I');
    EXPECT_EQ(theirs[c2.result], 'I');
    EXPECT_EQ(send(trader1, bunchTx(trader1, 'A', b)).result, ErrNotOwner);
    // the addressee cannot withdraw it; a transaction naming the proposer's firm is refused
    EXPECT_EQ(send(trader3, withdrawal(trader3, b, 'X', 'b')).result, ErrNotOwner);
    TOrderTx forged = bunchTx(trader3, 'A', b);
    forged.Participant = 1;
    EXPECT_EQ(send(trader3, forged).result, RefWrongTrader);

    // the refusal: 'R' for the proposer, gone for the addressee
    before = seq();
    ASSERT_EQ(send(trader3, bunchTx(trader3, 'R', b)).result, b);
    mine = feed(1, 1, before);
    theirs = feed(2, 2, before);
    EXPECT_EQ(mine[b], 'R');
    EXPECT_EQ(theirs[b], 'D');
    // the proposer withdraws the refused bunch with its contracts
    before = seq();
    ASSERT_EQ(send(trader1, withdrawal(trader1, b, 'X', 'b')).result, b);
    EXPECT_EQ(bunchState(c1.result), "D");
    mine = feed(1, 1, before);
    EXPECT_EQ(mine[b], 'D');
    EXPECT_EQ(mine[c2.result], 'D');
    EXPECT_TRUE(feed(2, 2, before).empty()); // it holds nothing of it any more
}

// A forged client adds to its bunch an order of another market, with the
// bunch's type 'X' and number: a share or bond order under any kind letter,
// the bunch instrument itself. Each is refused by its number, and neither the
// bunch nor a book takes it; a futures contract is taken.
TEST_F(NegotiatedExchangeTest, ABunchTakesOnlyFuturesContracts)
{
    TOrderTx create = bunchTx(trader1, 'X', 0);
    create.MoneyAccount = 2;
    const Reply bunch = send(trader1, create);
    ASSERT_GT(bunch.result, 0) << bunch.text.toStdString();
    const auto orders = [&] { return scalar("SELECT COUNT(*) FROM orders").toInt(); };
    const auto contracts = [&] {
        return scalar("SELECT COUNT(*) FROM bunch_orders WHERE bunch_no = ?", {bunch.result}).toInt();
    };
    const int ordersBefore = orders();
    constexpr int Gazp = 0; // GAZP's index (sector 5)
    const struct {
        const char *name;
        int index;
        char kind;
        int32_t result; // 0: taken
    } cases[] = {
        {"a share order", Gazp, 'p', RefNotContract},
        {"a share as a contract", Gazp, 'g', RefNotContract},
        {"a bond order", Bond1, 'p', RefNotContract},
        {"an off-system order", OtcGazp, 'z', RefNotContract},
        {"the bunch instrument", Bunch, 'g', RefNotContract},
        {"a futures contract", Futures, 'g', 0},
    };
    int taken = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TOrderTx t = tx(trader1, c.index);
        t.Kind = c.kind;
        t.OrderType = 'X';
        t.Side = 'B';
        t.Price = 150;
        t.Volume = 1;
        t.LinkedIssue = bunch.result;
        const Reply r = send(trader1, t);
        if (c.result == 0) {
            EXPECT_GT(r.result, 0) << r.text.toStdString();
            ++taken;
        } else {
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.text.toStdString(), "В связку добавляется только фьючерсный контракт");
            EXPECT_EQ(r.quantity, 1) << "the quantity asked, for the dialog shown again";
        }
        EXPECT_EQ(contracts(), taken);
        EXPECT_EQ(orders(), ordersBefore);
    }
}

TEST_F(NegotiatedExchangeTest, ViewerStates)
{
    struct Case {
        char bunch, row;
        bool contract, owner;
        char seen;
    };
    const Case cases[] = {
        {'X', 'X', false, true, 'X'},
        {'X', 'X', false, false, 0},
        {'Y', 'X', false, true, 'Y'},
        {'Y', 'X', true, false, 'I'},
        {'R', 'X', false, true, 'R'},
        {'R', 'X', false, false, 'D'},
        {'A', 'X', false, true, 'E'},
        {'A', 'X', true, false, 'E'},
        {'X', 'D', true, true, 'D'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((std::string{c.bunch, c.row, c.contract ? 'c' : 'b', c.owner ? 'o' : 'a'}));
        EXPECT_EQ(NegotiatedFeed::viewerState(c.bunch, c.row, c.contract, c.owner), c.seen);
    }
}
