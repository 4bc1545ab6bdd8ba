// The instrument table's cell texts and colours and the charts' point rules,
// without windows.

#include "market/quotes/Gr_iss1.h"
#include "market/quotes/NRal_tot.h"
#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/cell_style.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace workstation;
using market::FillTotalCells;
using market::TotalFormats;

namespace {

// Each test fills one row's texts with FillTotalCells from zeroed records; texts keeps its
// contents between fill calls, which is how the cases tell a cell left unchanged from one
// rewritten.
class TotalCells : public ::testing::Test {
protected:
    // Global data and format settings are reset before each test so no earlier test's state leaks
    // in; the decimal separator is set to '.' so expected texts such as "1.00" do not depend on
    // the locale.
    void SetUp() override
    {
        ClearGlobalData();
        platform::formatSettings() = platform::FormatSettings();
        platform::formatSettings().decimalSeparator = '.';
        // Every field starts at zero; only the fields these rules read are then set: 2 decimals,
        // sector 1, mode 'p', code SBER.
        std::memset(&is, 0, sizeof is);
        std::memset(&t, 0, sizeof t);
        is.Decimals = 2;
        is.Precision = 10;
        is.SectorId = 1;
        is.Mode = 'p';
        is.Code.set(QStringLiteral("SBER"));
        f.PriceFixed = true;
        // Today is 14.12.2026; the maturity cases are compared against this date.
        f.Today = platform::encodeDate(2026, 12, 14);
        // One empty string per column, so every column index used below is valid.
        texts.assign(size_t(market::kTotalColumns), QString());
    }
    // formatSettings is global, so its defaults are restored for the tests that follow.
    void TearDown() override
    {
        platform::formatSettings() = platform::FormatSettings();
        ClearGlobalData();
    }
    // The result is true when the row asks for the REPO lists to be reloaded, as
    // RepoRegimeChangeAsksForTheListsOnce checks.
    bool fill() { return FillTotalCells(is, t, -1, f, texts); }

    TIssueRec is;
    TToolsRec t;
    TotalFormats f;
    std::vector<QString> texts;
};

TEST_F(TotalCells, ChangeToCloseBySectorAndKind)
{
    // before is the cell's text ahead of the fill; "x" in before and expected means the fill left
    // the cell alone.
    struct Case {
        int sector, kind;
        double close, last, changeClose;
        bool fixed;
        const char *before, *expected;
    } cases[] = {
        {5, 0, 100, 101, 0, true, "", "1.00%"},
        {5, 0, 100, 101, 0, false, "", "1%"},
        {26, 0, 200, 190, 0, true, "", "-5.00%"},
        {1, 0, 100, 101, 0, true, "", "1.00"},
        // no close price: the change is the last price itself, as the rule reads
        {1, 0, 0, 101, 0, true, "", "101.00"},
        {1, 0, 100, 0, 0, true, "x", "x"},         // no last price: unchanged
        {5, 0, 0, 101, 0, true, "x", "x"},         // no close in sector 5: unchanged
        {1, 4, 100, 101, -0.5, true, "", "-0.50"}, // kinds 4 and 5 show the change to the close
        {1, 5, 100, 101, 0, true, "x", ""},
    };
    // Sector 26 with close 200 and last 190 gives (190 - 200) / 200 = -5%, shown as "-5.00%" with
    // fixed prices; in sector 5, turning PriceFixed off drops the decimals, so "1.00%" becomes
    // "1%".
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sector " << c.sector << " kind " << c.kind << " close " << c.close);
        is.SectorId = c.sector;
        is.IssueClass = c.kind;
        t.Close = c.close;
        t.Last = c.last;
        // The record's CouponRate field carries the change to the close that kinds 4 and 5 show.
        t.CouponRate = c.changeClose;
        f.PriceFixed = c.fixed;
        texts[market::tcChangeClose] = QString::fromLatin1(c.before);
        fill();
        EXPECT_EQ(texts[market::tcChangeClose], QString::fromLatin1(c.expected));
    }
}

// A zero close keeps the old close text, a zero open empties its cell, and a last quantity the
// record does not set stays as it was.
TEST_F(TotalCells, CloseKeptOnZeroOpenEmptied)
{
    texts[market::tcClose] = QStringLiteral("99.00");
    texts[market::tcOpen] = QStringLiteral("98.00");
    texts[market::tcLastQty] = QStringLiteral("7");
    t.Close = 0;
    t.Open = 0;
    t.Bid = 1234.5;
    fill();
    EXPECT_EQ(texts[market::tcClose], QStringLiteral("99.00"));
    EXPECT_EQ(texts[market::tcOpen], QString());
    EXPECT_EQ(texts[market::tcLastQty], QStringLiteral("7"));
    EXPECT_EQ(texts[market::tcBid], QStringLiteral("1234.50"));
    // With triads on, 1234.5 gains a space group separator: "1234.50" becomes "1 234.50".
    f.PriceTriads = true;
    fill();
    EXPECT_EQ(texts[market::tcBid], QStringLiteral("1 234.50"));
}

// The maturity shows as dd.MM.yyyy only from Today onward, and never in sectors 5 and 16 or in
// mode 'b'.
TEST_F(TotalCells, MaturityOnlyFromTodayAndOutsideSpecialSectors)
{
    struct Case {
        double maturity;
        int sector;
        char mode;
        const char *expected;
    } cases[] = {
        {platform::encodeDate(2026, 12, 14), 1, 'p', "14.12.2026"},
        {platform::encodeDate(2027, 3, 1), 1, 'p', "01.03.2027"},
        {platform::encodeDate(2026, 12, 13), 1, 'p', ""}, // yesterday
        {platform::encodeDate(2027, 3, 1), 5, 'p', ""},
        {platform::encodeDate(2027, 3, 1), 16, 'p', ""},
        {platform::encodeDate(2027, 3, 1), 1, 'b', ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        is.Maturity = c.maturity;
        is.SectorId = c.sector;
        is.Mode = c.mode;
        // The cell is seeded with "old" so an empty result proves the fill cleared it.
        texts[market::tcMaturity] = QStringLiteral("old");
        fill();
        EXPECT_EQ(texts[market::tcMaturity], QString::fromLatin1(c.expected));
    }
}

// Sector 3 shows the current price with 4 decimals (1.23456 gives "1.2346") and no value; sector 1
// uses the issue's 2 decimals ("1.23"); in sector 18 the new price 9 leaves "1.23" in place.
TEST_F(TotalCells, SectorRulesOfPriceYieldAndValue)
{
    t.CurrentPrice = 1.23456;
    t.Yield = 7.5;
    t.Value = 1500.25;
    t.DealCount = 3;
    t.Quantity = 40;
    f.VolumeFixed = true;
    is.SectorId = 3;
    fill();
    EXPECT_EQ(texts[market::tcCurrentPrice], QStringLiteral("1.2346"));
    EXPECT_EQ(texts[market::tcValue], QString()); // no value in sector 3
    EXPECT_EQ(texts[market::tcDeals], QStringLiteral("3"));
    EXPECT_EQ(texts[market::tcQuantity], QStringLiteral("40"));
    is.SectorId = 1;
    fill();
    EXPECT_EQ(texts[market::tcCurrentPrice], QStringLiteral("1.23"));
    EXPECT_EQ(texts[market::tcYield], QStringLiteral("7.50"));
    EXPECT_EQ(texts[market::tcValue], QStringLiteral("1500.25"));
    is.SectorId = 18;
    t.CurrentPrice = 9;
    fill();
    EXPECT_EQ(texts[market::tcCurrentPrice], QStringLiteral("1.23")); // kept in sectors 5, 18, 26
}

// The first fill of a REPO row reloads, the same regime text does not, and a new regime text does;
// a row in mode 'p' never reloads, even when its regime changes.
TEST_F(TotalCells, RepoRegimeChangeAsksForTheListsOnce)
{
    // ModeNames maps a regime code to the name shown in the regime column.
    WsSession.ModeNames = {{QStringLiteral("c5"), QStringLiteral("РЕПО")}, {QStringLiteral("c1"), QStringLiteral("РП1")}};
    t.Mode = 'r';
    t.Regime.set(QStringLiteral("c5"));
    EXPECT_TRUE(fill()) << "a new row always reloads";
    EXPECT_FALSE(fill()) << "the same text: no reload";
    t.Regime.set(QStringLiteral("c1"));
    EXPECT_TRUE(fill());
    t.Mode = 'p';
    t.Regime.set(QStringLiteral("c5"));
    EXPECT_FALSE(fill()) << "not a REPO contract";
}

// Kinds 4 and 8 colour by the change to the close (kind 4 falls at -0.5 despite +1 to the previous
// day); kinds 0 and 1 colour by ChangePrev (kind 1 with 0 stays clWindow despite -3 to the close).
TEST(TotalRowColor, KindDecidesTheReference)
{
    TIssueRec is;
    TToolsRec t;
    std::memset(&is, 0, sizeof is);
    std::memset(&t, 0, sizeof t);
    // Any two colours distinct from clWindow let the case show which rule picked the result.
    const std::int32_t rise = 0x00FF00, fall = 0x0000FF;
    struct Case {
        int kind;
        double changePrev, changeClose;
        std::int32_t expected;
    } cases[] = {
        {4, 1.0, -0.5, fall},
        {8, -1.0, 0.3, rise},
        {9, 0, 0, syscolor::clWindow},
        {1, 0, -3, syscolor::clWindow},
        {1, 2, 0, rise},
        {0, -2, 5, fall},
    };
    for (const Case &c : cases) {
        is.IssueClass = c.kind;
        t.ChangePrev = c.changePrev;
        t.CouponRate = c.changeClose;
        EXPECT_EQ(market::TotalRowColor(is, t, rise, fall), c.expected) << "kind " << c.kind;
    }
}

// The table has 54 columns: the first 25 take the listed widths, columns 25 to 52 are 120 wide and
// the last is 100.
TEST(TotalColumns, CaptionsWidthsHintsAndNumberSorts)
{
    const auto columns = market::TotalColumns();
    ASSERT_EQ(columns.size(), 54u);
    EXPECT_EQ(columns[12].Caption, QStringLiteral("Текущая цена/Индекс СК"));
    EXPECT_EQ(columns[39].Caption, QStringLiteral("Кол-во на покупку по лучшей котировке"));
    const int widths[25] = {94, 56, 56, 48, 46, 46, 52, 59, 51, 75, 87, 71, 129, 95, 69, 54, 67, 77, 51, 74, 31, 78, 85, 77, 35};
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(columns[size_t(i)].Width, i < 25 ? widths[i] : i < 53 ? 120
                                                                        : 100)
            << i;
    for (int c : {10, 11, 48})
        EXPECT_EQ(columns[size_t(c)].Sort, SortKind::Number) << c;
    // Column 43 has a hint while column 40 has none, so hints are per column, not per group of
    // columns.
    EXPECT_EQ(market::TotalHeaderHint(43), QStringLiteral("Совокупное предложение"));
    EXPECT_TRUE(market::TotalHeaderHint(40).isEmpty());
    // the percentages of the change columns sort by their numbers
    EXPECT_DOUBLE_EQ(NumberKey(QStringLiteral("-1.50%")), -1.5);
}

// ---- charts ---------------------------------------------------------------------------------

TEST(PriceChartRules, AverageIsVolumeWeighted)
{
    // The average is weighted by quantity: 5 at 100, then 15 at 104, gives (500 + 1560) / 20 =
    // 103; a deal of zero quantity leaves it at 0.
    market::DealAverage a;
    EXPECT_DOUBLE_EQ(a.Add(5, 100), 100);
    EXPECT_DOUBLE_EQ(a.Add(15, 104), 103);
    market::DealAverage none;
    EXPECT_DOUBLE_EQ(none.Add(0, 100), 0);
}

// The deal must belong to the instrument index asked for; its time becomes a fraction of the day,
// so 10:30:15 is 37815 / 86400, about 0.4377.
TEST(PriceChartRules, WhichDealsAreCountedAndDrawn)
{
    TAllTransRec d;
    std::memset(&d, 0, sizeof d);
    d.IssueIndex = 3;
    d.Kind = 't';
    d.Time.set(QStringLiteral("10:30:15"));
    auto p = market::DealPointOf(d, 3, 1);
    ASSERT_TRUE(p.Counted);
    ASSERT_TRUE(p.Time.has_value());
    EXPECT_NEAR(*p.Time, (10 * 3600 + 30 * 60 + 15) / 86400.0, 1e-9);
    EXPECT_FALSE(market::DealPointOf(d, 4, 1).Counted) << "another instrument";
    d.Kind = 'n';
    EXPECT_TRUE(market::DealPointOf(d, 3, 1).Counted);
    EXPECT_FALSE(market::DealPointOf(d, 3, 26).Counted) << "sector 26 draws deals of kind 't' only";
    // An empty time drops the deal altogether, while an unreadable one still counts in the average
    // but puts no point on the chart.
    d.Time.set(QString());
    EXPECT_FALSE(market::DealPointOf(d, 3, 1).Counted) << "an empty time is skipped entirely";
    d.Time.set(QStringLiteral("xx:yy"));
    p = market::DealPointOf(d, 3, 1);
    EXPECT_TRUE(p.Counted) << "an unreadable time counts in the average";
    EXPECT_FALSE(p.Time.has_value()) << "but adds no point";
}

// An active class-1 bond in sector 1 with deals is shown; each change below, made on its own,
// hides it.
TEST(YieldChartRules, BondsWithDealsOutsideSectorsFiveAndSixteen)
{
    TIssueRec is;
    TToolsRec t;
    std::memset(&is, 0, sizeof is);
    std::memset(&t, 0, sizeof t);
    is.Active = 1;
    is.IssueClass = 1;
    is.SectorId = 1;
    t.DealCount = 2;
    EXPECT_TRUE(market::YieldChartShows(is, t));
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { is.IssueClass = 4; }, [&] { is.SectorId = 5; }, [&] { is.SectorId = 16; },
             [&] { t.DealCount = 0; }, [&] { is.Active = 0; }}) {
        // Both records are saved and restored around each change, so only one condition differs
        // from the shown case at a time.
        TIssueRec keepI = is;
        TToolsRec keepT = t;
        change();
        EXPECT_FALSE(market::YieldChartShows(is, t));
        is = keepI;
        t = keepT;
    }
}

} // namespace
