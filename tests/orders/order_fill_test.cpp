/*
 * Table-driven tests for the pure helpers that decide how an auction order form starts and which
 * account or deponent rows a list offers. Each case feeds one set of inputs to AuctionEntryFor,
 * OfferedAccounts or OfferedDeponents and checks every returned field. The inputs are streamed
 * into each failure message, so a failing row can be found inside the loop.
 */
#include "orders/order_fill.h"

#include <gtest/gtest.h>

using namespace orders;
using workstation::TDeponentRec;
using workstation::TMoneyAccountRec;

TEST(OrderFill, AuctionOrdersStartByPriceOrByAmount)
{
    // One regime letter with a price and amount, and the AuctionEntry fields it must produce; kind
    // is the expected KindIndex, and two rows expect -1.
    struct Case {
        char regime;
        double price, amount;
        int kind;
        bool showAmount, clearPrice, clearSum, recalc, side;
    };
    const Case cases[] = {
        // an auction order with an amount is by amount; without, its sum is worked out
        {'a', 0, 500, 1, true, false, false, false, false},
        {'a', 99.5, 0, -1, false, false, false, true, false},
        // by offer: a price keeps it by price, else by amount with both fields empty
        {'o', 99.5, 500, 0, false, false, true, false, false},
        {'o', 0, 500, 1, false, true, true, false, false},
        {'b', 99.5, 500, 0, false, false, false, false, false},
        {'c', 0, 0, 0, false, false, false, false, false},
        // a dealer's order by price drops its amount; by amount it keeps it
        {'d', 99.5, 500, 0, false, false, true, false, true},
        {'d', 0, 500, 1, true, true, false, false, true},
        {'d', 0, 0, 1, false, true, true, false, true},
        {'t', 99.5, 500, -1, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        const AuctionEntry e = AuctionEntryFor(c.regime, c.price, c.amount);
        // Regime, price and amount identify the row; without them a loop of EXPECTs would name
        // only the field that failed.
        const std::string what = std::string(1, c.regime) + " " + std::to_string(c.price) + " " + std::to_string(c.amount);
        EXPECT_EQ(e.KindIndex, c.kind) << what;
        EXPECT_EQ(e.ShowAmount, c.showAmount) << what;
        EXPECT_EQ(e.ClearPrice, c.clearPrice) << what;
        EXPECT_EQ(e.ClearSum, c.clearSum) << what;
        EXPECT_EQ(e.RecalcSum, c.recalc) << what;
        EXPECT_EQ(e.SideEnabled, c.side) << what;
    }
}

TEST(OrderFill, ListsOfferTheirRowsWithTheDefaultChosen)
{
    auto account = [](const char *type, const char *number) {
        TMoneyAccountRec a;
        a.Type = type;
        a.Number = number;
        return a;
    };
    // Row 1 has type K and is never offered, while row 2's padded lowercase " j " is, so the type
    // test trims and ignores case. Row 4 repeats row 0's number, which makes the expected current
    // row show which duplicate wins.
    const std::vector<TMoneyAccountRec> accounts = {
        account("J", "40701810000000000001"), account("K", "40701810000000000002"),
        account(" j ", "40701810000000000003 "), account("J", "POSITIONS00000000001"),
        account("J", "40701810000000000001")};
    const auto all = [](const QString &) { return true; };
    // Rejects only 20-character numbers containing POSITIONS, which drops row 3.
    const auto noPositions = [](const QString &n) { return !(n.size() == 20 && n.contains("POSITIONS")); };
    struct Case {
        std::function<bool(const QString &)> admit;
        QString trade;
        std::vector<int> rows;
        int current;
    };
    const Case cases[] = {
        // the last account that matches the default, numbers compared trimmed
        {all, "40701810000000000001", {0, 2, 3, 4}, 3},
        {noPositions, " 40701810000000000003", {0, 2, 4}, 1},
        // no default: the first
        {noPositions, "", {0, 2, 4}, 0},
        {[](const QString &) { return false; }, "40701810000000000001", {}, -1},
    };
    for (const Case &c : cases) {
        const Offered o = OfferedAccounts(accounts, c.admit, c.trade);
        EXPECT_EQ(o.Rows, c.rows) << c.trade.toStdString();
        EXPECT_EQ(o.Current, c.current) << c.trade.toStdString();
    }

    auto deponent = [](const char *letter, const char *code) {
        TDeponentRec d;
        d.TypeLetter = letter;
        d.Code = code;
        return d;
    };
    // With the flag set only "j" letters pass, giving rows {0, 2}. "D3" then matches the padded
    // "D3 " at Rows[1]. "D2" is not offered, so Current falls back to 0, and an empty list gives
    // -1.
    const std::vector<TDeponentRec> deponents = {deponent("j", "D1"), deponent("f", "D2"), deponent("j ", "D3 ")};
    EXPECT_EQ(OfferedDeponents(deponents, true, "D3").Rows, (std::vector<int>{0, 2}));
    EXPECT_EQ(OfferedDeponents(deponents, true, "D3").Current, 1);
    EXPECT_EQ(OfferedDeponents(deponents, true, "D2").Current, 0);
    EXPECT_EQ(OfferedDeponents(deponents, false, "D2").Rows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(OfferedDeponents(deponents, false, "D2").Current, 1);
    EXPECT_EQ(OfferedDeponents({}, false, "D2").Current, -1);
}
