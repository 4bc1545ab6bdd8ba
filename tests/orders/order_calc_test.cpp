/*
 * Checks the pure order calculations behind the entry dialog. These cover amounts for securities
 * orders under each regime and market, the thousand-grouped number texts, and the key filters of
 * the volume, price and REPO rate fields. They also cover the admission of МКР accounts, own
 * volume and price limits, and the strict readers of volume and number text. Each test builds a
 * table of inputs with expected results and runs it in a loop under SCOPED_TRACE, so a failing row
 * names itself.
 */
#include "orders/order_calc.h"

#include <gtest/gtest.h>

using namespace orders;

TEST(OrderCalc, SecuritiesAmountsFollowTheRegimeAndMarket)
{
    struct Case {
        const char *what;
        SumInput in;
        double sum;
    };
    // The base bond is 10 units at price 100, with face 1000, accrued 5 and 0.1 buy and sell
    // commission. Every other input below is a copy of it with one or two fields changed, so each
    // expected sum differs from the base only by that change.
    SumInput bond;
    bond.Market = 1;
    bond.Sector = 1;
    bond.P = 100;
    bond.V = 10;
    bond.L = 1;
    bond.Face = 1000;
    bond.Accrued = 5;
    bond.BuyCom = 0.1;
    bond.SellCom = 0.1;
    bond.SpecialCom = 0.5;
    SumInput sale = bond;
    sale.Sale = true;
    SumInput off = bond;
    off.OffSystem = true;
    SumInput s5 = bond;
    s5.Sector = 5;
    SumInput m4 = bond;
    m4.Market = 4;
    // RowAccrual 2 appears in both market 4 sums as the +20, that is 2 per unit times the volume
    // 10.
    m4.RowAccrual = 2;
    SumInput m4key5 = m4;
    m4key5.SettleKey = 5;
    SumInput aukA = bond;
    aukA.Regime = 'a';
    SumInput aukNon = aukA;
    aukNon.NonCompetitive = true;
    SumInput aukB = bond;
    aukB.Regime = 'b';
    SumInput aukDBuy = bond;
    aukDBuy.Regime = 'd';
    SumInput aukDSale = aukDBuy;
    aukDSale.Sale = true;
    // The purchase is 10·5 accrued plus 10·100·1000·100.1/10000, which is 50 + 10010 = 10060. The
    // sale uses 99.9 in place of 100.1 and gives 50 + 9990 = 10040. The other rows spell out their
    // own parts, such as the plain amount 10·100 = 1000 raised by 0.5 %, the size of SpecialCom.
    const Case cases[] = {
        {"main purchase", bond, 10060},
        {"main sale", sale, 10040},
        {"off-system purchase", off, 1000 * 1.005},
        {"sector 5 purchase", s5, 1000 * 1.001},
        {"market 4: face percent plus row accrual", m4, 10000 + 10 + 20},
        {"market 4, settlement key 5: the plain amount", m4key5, 1000 + 1 + 20},
        {"auction: special commission", aukA, 50 + 1000000 * 100.5 / 10000},
        {"non-competitive: plain amount", aukNon, 1000},
        {"regime b: volume by lot", aukB, 10},
        {"regime d purchase", aukDBuy, 10 * 1000 * 0.5 / 100 + 10 * 1005},
        {"regime d sale (plus as the rule says)", aukDSale, 10 * 1000 * 1.005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The 1e-6 tolerance absorbs floating rounding in products such as 1000000 · 100.5 /
        // 10000.
        EXPECT_NEAR(SecuritiesSum(c.in), c.sum, 1e-6);
    }
    // NumberText groups thousands with a space and keeps two decimals; CountText groups the same
    // way with no decimals.
    EXPECT_EQ(NumberText(10060), QStringLiteral("10 060.00"));
    EXPECT_EQ(CountText(1000), QStringLiteral("1 000"));
}

TEST(OrderCalc, VolumeAndPriceKeys)
{
    // VolumeKey passes only the ten digits. The next loop shows that the point, comma, minus, a
    // Latin and a Cyrillic letter and the space are all swallowed.
    for (QChar c : QStringLiteral("0123456789"))
        EXPECT_EQ(VolumeKey(c, false), KeyAction::Pass);
    for (QChar c : QStringLiteral("-.,aб "))
        EXPECT_EQ(VolumeKey(c, false), KeyAction::Swallow) << int(c.unicode());
    // Code 8 is backspace, and with the second argument true it passes.
    EXPECT_EQ(VolumeKey(QChar(8), true), KeyAction::Pass);

    struct Case {
        const char *what;
        QString text;
        int caret;
        QString code;
        QChar key;
        KeyAction expected;
    };
    // These rows go to PriceKey with precision 10 and 2 decimals. The comma, '>' and the Cyrillic
    // keys ю and Б type a point. A second point, a third decimal or an eleventh digit is
    // swallowed, and a minus passes only as the first character of a swap code.
    const Case cases[] = {
        {"comma types the point", "12", 2, "GAZP", ',', KeyAction::TypePoint},
        {"Cyrillic ю types the point", "12", 2, "GAZP", QChar(0x044E), KeyAction::TypePoint},
        {"Б types the point", "12", 2, "GAZP", QChar(0x0411), KeyAction::TypePoint},
        {"'>' types the point", "12", 2, "GAZP", '>', KeyAction::TypePoint},
        {"a second point is swallowed", "12.5", 4, "GAZP", ',', KeyAction::Swallow},
        {"a third decimal is swallowed", "12.55", 5, "GAZP", '1', KeyAction::Swallow},
        {"a digit before the point passes", "12.55", 1, "GAZP", '1', KeyAction::Pass},
        {"the precision holds without a point", "1234567890", 10, "GAZP", '1', KeyAction::Swallow},
        {"minus refused outside the swap codes", "", 0, "GAZP", '-', KeyAction::Swallow},
        {"minus first for a swap code", "", 0, "USD_TODTOM", '-', KeyAction::Pass},
        {"minus only once", "-1", 0, "USD_TODTOM", '-', KeyAction::Swallow},
        {"minus only at the front", "1", 1, "EUR_TODTOM", '-', KeyAction::Swallow},
        {"letters are swallowed", "1", 1, "GAZP", 'x', KeyAction::Swallow},
    };
    // Runs one table through one key function, on a field holding the row's text, caret and code
    // with 2 decimals. Only the precision differs between the price and rate tables.
    auto check = [](const auto &table, auto key, int precision) {
        for (const Case &c : table) {
            SCOPED_TRACE(c.what);
            PriceField f;
            f.Text = c.text;
            f.Caret = c.caret;
            f.Code = c.code;
            f.Precision = precision;
            f.Decimals = 2;
            EXPECT_EQ(key(f, c.key, false), c.expected);
        }
    };
    check(cases, PriceKey, 10);
    // The REPO rate (precision 6, 2 decimals): no minus, and a digit before
    // the point only while the whole part leaves room.
    const Case rates[] = {
        {"the rate's point", "14", 2, "RP26207_1D", ',', KeyAction::TypePoint},
        {"no minus in a rate", "", 0, "USD_TODTOM", '-', KeyAction::Swallow},
        {"a third decimal", "14.55", 5, "RP26207_1D", '1', KeyAction::Swallow},
        {"a digit before the point", "14.5", 1, "RP26207_1D", '1', KeyAction::Pass},
        {"the whole part is full", "123456.5", 1, "RP26207_1D", '1', KeyAction::Swallow},
        {"six digits without a point", "123456", 6, "RP26207_1D", '1', KeyAction::Swallow},
    };
    // With precision 6, '123456.5' already holds six whole digits, so a digit typed before the
    // point is refused, and so is a seventh digit with no point.
    check(rates, RateKey, 6);
    // PriceTextTooLong flags text with more decimals than allowed (1.234 against 2) or more digits
    // than the precision (12345 against 4).
    EXPECT_TRUE(PriceTextTooLong("1.234", 10, 2));
    EXPECT_FALSE(PriceTextTooLong("1.23", 10, 2));
    EXPECT_TRUE(PriceTextTooLong("12345", 4, 2));
}

TEST(OrderCalc, MkrAccountAdmission)
{
    const QString plain = "30601810000000006001";     // 20 characters, '6' as 17th
    const QString positions = "POSITIONS0000ABC6001"; // "ABC" at 14 to 16
    const QString shortNumber = "3060181000006";
    struct Case {
        int n;
        const char *code;
        const char *list;
        QString number;
        bool admitted;
    };
    // With first argument 0 and code '-', even a short number is admitted. With 2, '+' admits a
    // number unless its characters 14 to 16 are in the list, and a short number is refused. A
    // three-letter code admits only a number carrying those letters there.
    const Case cases[] = {
        {0, "-", "", shortNumber, true},
        {0, "X", "", plain, false},
        {2, "-", "", plain, false},
        {2, "+", "ABC", plain, true},
        {2, "+", "ABC", positions, false},
        {2, "+", "XYZ", positions, true},
        {2, "+", "", shortNumber, false},
        {2, "ABC", "", positions, true},
        {2, "XYZ", "", positions, false},
        {2, "ABC", "", plain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.n).arg(c.code, c.number).toStdString());
        EXPECT_EQ(MkrAccountAdmitted(c.n, c.code, c.list, c.number), c.admitted);
    }
}

TEST(OrderCalc, OwnLimitsAndVolumes)
{
    // A value of -1 for the volume limit or either price limit means no limit. A volume equal to
    // its limit passes, one above it is reported as Volume, and a price outside either bound is
    // reported as Price.
    EXPECT_EQ(CheckOwnLimits(-1, -1, -1, 1000000, 1e9), LimitFault::None);
    EXPECT_EQ(CheckOwnLimits(10, -1, -1, 11, 1), LimitFault::Volume);
    EXPECT_EQ(CheckOwnLimits(10, -1, -1, 10, 1), LimitFault::None);
    EXPECT_EQ(CheckOwnLimits(-1, 100, -1, 1, 99.99), LimitFault::Price);
    EXPECT_EQ(CheckOwnLimits(-1, -1, 100, 1, 100.01), LimitFault::Price);
    // With the last argument false the price bounds are not checked, so price 0 under a minimum of
    // 100 still passes.
    EXPECT_EQ(CheckOwnLimits(-1, 100, -1, 1, 0, false), LimitFault::None);
    int32_t v = 0;
    // ReadVolume accepts up to 2147483647, the largest int32, and refuses one more as well as the
    // empty text.
    EXPECT_TRUE(ReadVolume("2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_FALSE(ReadVolume("2147483648", v));
    EXPECT_FALSE(ReadVolume("", v));
    double d = 0;
    EXPECT_TRUE(ReadNumber("12.5", d));
    EXPECT_EQ(d, 12.5);
    EXPECT_FALSE(ReadNumber("abc", d));
}
