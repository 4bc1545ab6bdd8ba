/*
 * Tests the session-wide lookups over an instrument table installed with SetIssueTable: ids,
 * indexes, sectors, modes and texts. They also cover the global filters and their defaults, the
 * error catalogue, the rights table, deponents, accounts and the number formatting helpers. The
 * fixture installs a four-row table and a handler that counts desyncs. TearDown removes both and
 * calls ClearGlobalData, so session state does not pass from one test to the next. The number
 * tests set "." as the decimal separator and restore the old one afterwards.
 */
#include "workstation/GlobalData.h"

#include "platform/format.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

using namespace workstation;

namespace {

TIssueRec makeIssue(int index, int id, int sector, char mode, int type, const char *code)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = id;
    r.SectorId = sector;
    r.Mode = mode;
    r.IssueType = type;
    r.Code.set(QString::fromUtf8(code));
    return r;
}

class GlobalDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_issues.Append(makeIssue(0, 100, 1, 't', 0, "GAZP"));
        m_issues.Append(makeIssue(1, 200, 2, 'r', 0, "SU26207RMFS"));
        m_issues.Append(makeIssue(2, 300, 3, 'g', 3, "RIZ6"));
        m_issues.Append(makeIssue(3, 400, 1, 'z', 0, "OTC1"));
        // Index 2 gets the mode text that TradeModeText shows for type 3. Index 3 is the only
        // active instrument. Index 0's maturity text is what IssueText kind 2 returns.
        m_issues[2].ModeText.set(QStringLiteral("СР"));
        m_issues[3].Active = 1;
        m_issues[0].MaturityText.set("05.03.2024");
        fillIssueDerived(m_issues[0]);
        SetIssueTable(&m_issues);
        // IssueIndex on an unknown id must call this handler exactly once.
        SetDesyncHandler([this] { ++m_desyncs; });
    }
    void TearDown() override
    {
        // The table pointer is cleared first because it points into m_issues, which dies with the
        // fixture.
        SetIssueTable(nullptr);
        SetDesyncHandler({});
        ClearGlobalData();
    }

    TIssueBuf m_issues;
    int m_desyncs = 0;
};

} // namespace

TEST_F(GlobalDataTest, IssueIndexNeverHandsOutMinusOne)
{
    EXPECT_EQ(IssueIndex(300), 2);
    // Id 0 maps to index 0 while a table is installed, even though no row has id 0.
    EXPECT_EQ(IssueIndex(0), 0); // id 0 without an instrument of id 0
    EXPECT_EQ(m_desyncs, 0);
    platform::BoxRequest box;
    // The hook answers the box at once so the test never blocks. It keeps the caption and text for
    // the checks, and the previous hook is put back afterwards.
    const auto old = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        box = r;
        return platform::BoxButton::Ok;
    });
    EXPECT_EQ(IssueIndex(999), std::nullopt);
    platform::setMessageBoxHook(old);
    EXPECT_EQ(m_desyncs, 1);
    EXPECT_EQ(box.caption, QString::fromUtf8("Внимание"));
    EXPECT_EQ(box.text, DesyncText());
    EXPECT_EQ(FindIssueIndex(999), -1);

    // Without a table, id 0 has no index either and gives nullopt.
    SetIssueTable(nullptr); // no instruments yet: id 0 has no index either
    platform::setMessageBoxHook([](const platform::BoxRequest &) { return platform::BoxButton::Ok; });
    EXPECT_EQ(IssueIndex(0), std::nullopt);
    platform::setMessageBoxHook(old);
    EXPECT_EQ(DesyncText(), QString::fromUtf8("Программа выполнила недопустимую операцию, произошла "
                                              "рассинхронизация связи с сервером."));
}

TEST_F(GlobalDataTest, GlobalFiltersStartWithTheirDefaults)
{
    EXPECT_EQ(WsSession.IssFilter.DefaultBits(), 0xFFFF3BFEu);
    // an instrument without an item: out of the table, totals export, price
    // files and charts; in every other list
    for (int bit = 0; bit < 32; ++bit) {
        // Id 100 has no item of its own, so it reads the default bits.
        const bool off = bit == fbInstrumentTable || bit == fbTotalsExport || bit == fbPriceFiles || bit == fbCharts;
        EXPECT_EQ(WsSession.IssFilter.GetBit(100, bit), !off) << bit;
    }
    EXPECT_TRUE(WsSession.AccountFilter.GetBit(5, 1, 3));
    EXPECT_TRUE(WsSession.ClientFilter.GetBit(5, 1, 31));
    WsSession.IssFilter.SetBit(100, fbInstrumentTable, true);
    WsSession.IssFilter.SetDefaultBits(0);
    WsSession.AccountFilter.SetDefaultBits(0);
    WsSession.ClientFilter.SetDefaultBits(0);
    WsSession.TraderListMode = 1;
    WsWindows.OpenQuoteWindows = 2;
    // ClearGlobalData empties all three filters and restores their default bits, even after they
    // were set to 0. It also resets the trader list mode and the count of open quote windows.
    ClearGlobalData();
    EXPECT_EQ(WsSession.IssFilter.Count(), 0);
    EXPECT_EQ(WsSession.IssFilter.DefaultBits(), 0xFFFF3BFEu);
    EXPECT_EQ(WsSession.AccountFilter.Count(), 0);
    EXPECT_EQ(WsSession.AccountFilter.DefaultBits(), 0xFFFFFFFFu);
    EXPECT_EQ(WsSession.ClientFilter.DefaultBits(), 0xFFFFFFFFu);
    EXPECT_EQ(WsSession.TraderListMode, 0);
    EXPECT_EQ(WsWindows.OpenQuoteWindows, 0);
}

TEST_F(GlobalDataTest, InstrumentLookups)
{
    // IsIssueActive takes an index and gives false outside the table, for 4 and -1 alike.
    EXPECT_EQ(FindIssueIdByCode("RIZ6"), 300);
    EXPECT_EQ(FindIssueIdByCode("NONE"), -1);
    EXPECT_TRUE(IsIssueActive(3));
    EXPECT_FALSE(IsIssueActive(0));
    EXPECT_FALSE(IsIssueActive(4));
    EXPECT_FALSE(IsIssueActive(-1));
    EXPECT_TRUE(IsIssueIdActive(400));
    EXPECT_FALSE(IsIssueIdActive(999));
    // FirstActiveIssueOfMode returns an id, with 0 when none is active. FindActiveIssueOfMode
    // returns an index, with -1 when none is found.
    EXPECT_EQ(FirstActiveIssueOfMode('z'), 400);
    EXPECT_EQ(FirstActiveIssueOfMode('t'), 0);
    EXPECT_EQ(FindActiveIssueOfMode('z'), 3);
    EXPECT_EQ(FindActiveIssueOfMode('t'), -1);
    EXPECT_EQ(FindIssueOfSector(1), 0);
    EXPECT_EQ(FindIssueOfSector(9), -1);
    EXPECT_EQ(SectorOfIssue(200), 2);
    EXPECT_EQ(SectorOfIssue(999), -1);

    // For kind 0, SU26207RMFS gives 26207; kind 1 gives the code itself. An unknown id leaves the
    // text as it was.
    QString t = "keep";
    IssueText(200, 0, t);
    EXPECT_EQ(t, "26207");
    IssueText(200, 1, t);
    EXPECT_EQ(t, "SU26207RMFS");
    IssueText(100, 2, t);
    EXPECT_EQ(t, "05.03.2024");
    t = "keep";
    IssueText(999, 1, t);
    EXPECT_EQ(t, "keep");
}

TEST_F(GlobalDataTest, TradeModeTexts)
{
    struct Case {
        int index;
        char letter, second;
        int optionKey;
        int type;
        const char *expected;
    } cases[] = {
        {1, 'r', 0, 0, 0, "Репо"},
        {1, 'r', 's', 0, 0, "Своп"},
        {1, 0, 0, 0, 0, "Репо"}, // the instrument's own letter
        {0, 'g', 0, 2, 0, "Opt"},
        {0, 'g', 0, 0, 0, "Fut"},
        {0, 'l', 0, 0, 0, "T+3"},
        {0, 'z', 0, 0, 0, "Внеб"},
        {0, 'c', 0, 0, 0, "Внес"},
        {0, 't', 0, 0, 4, "T"},
        {0, 't', 0, 0, 0, ""},
        {0, 'x', 0, 0, 0, "Перевод"},
        {0, 'q', 0, 0, 0, "was"}, // unknown letter leaves the text
        {0, 'q', 's', 0, 0, "Своп"},
        {2, 'r', 's', 0, 3, "СР"}, // type 3: the instrument's mode text
        {2, 'r', 0, 0, 4, "Репо"}, // type 4 is not among them
    };
    // Each case sets OptionKey and IssueType and puts IssueType back afterwards. A zero letter
    // uses the instrument's own mode. A second letter 's' gives "Своп" unless the type is 3. "Fut"
    // becomes "Opt" only with option key 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << c.letter << int(c.second) << c.type);
        m_issues[c.index].OptionKey = c.optionKey;
        const int keepType = m_issues[c.index].IssueType;
        m_issues[c.index].IssueType = c.type;
        QString t = "was";
        TradeModeText(c.index, c.letter, c.second, t);
        EXPECT_EQ(t, QString::fromUtf8(c.expected));
        m_issues[c.index].IssueType = keepType;
    }
}

TEST_F(GlobalDataTest, SideAndModeNames)
{
    // SideText leaves the text unchanged for an unknown letter.
    const std::pair<char, const char *> sides[] = {{'B', "К"}, {'S', "П"}, {'I', "КП"}, {'W', "Своп"}, {'X', "was"}};
    for (auto [letter, expected] : sides) {
        QString t = "was";
        SideText(letter, t);
        EXPECT_EQ(t, QString::fromUtf8(expected)) << letter;
    }
    WsSession.ModeNames.push_back({"t4", QString::fromUtf8("Т+0")});
    WsSession.ModeNames.push_back({"c", QString::fromUtf8("Кред")});
    // Session names are tried before the built-in letters. Unlike SideText, an unknown code clears
    // the text to empty.
    const std::pair<const char *, const char *> modes[] = {
        {"t4", "Т+0"}, {"c", "Кред"}, {"a", "A"}, {"t", "Т"}, {"p", "П"}, {"q", ""}, {"zz", ""}};
    for (auto [code, expected] : modes) {
        QString t = "was";
        ModeName(code, t);
        EXPECT_EQ(t, QString::fromUtf8(expected)) << code;
    }
}

TEST_F(GlobalDataTest, ErrorCatalogue)
{
    // Add trims both the module and the text, and cuts the text to 120 characters.
    WsSession.ErrorList.Add(-1200, "  mcx ", QString::fromUtf8(" Нет денег ") + QString(200, 'x'));
    WsSession.ErrorList.Add(-600, "dem", QString::fromUtf8("Демо"));
    WsSession.ErrorList.Add(-10, "add", QString::fromUtf8("Добавление"));
    WsSession.ErrorList.Add(-10, "chg", QString::fromUtf8("Изменение"));
    EXPECT_EQ(WsSession.ErrorList[0].Module, "mcx");
    EXPECT_EQ(WsSession.ErrorList[0].Text.size(), 120);
    struct Case {
        const char *module;
        int code;
        const char *text;
    } cases[] = {
        {"add", -1200, "Нет денег"}, // below -999: module "mcx"
        {"add", -600, "Демо"},       // below -499: module "dem"
        {"chg", -10, "Изменение"},
        {"", -10, "Добавление"}, // any module
        {"add", -1300, "Обратитесь к администратору! Код ошибки: -1300"},
        {"new", -10, "Обратитесь к администратору! Код ошибки: -10"},
    };
    // The code chooses the module: below -999 it is "mcx", below -499 it is "dem", otherwise the
    // given one. An empty module matches the first entry of that code. Codes that are not found
    // give the administrator message with the code. startsWith is used because the "mcx" text is
    // longer than the expected prefix.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        QString t = "stale";
        WsSession.ErrorList.GetText(c.module, c.code, t);
        EXPECT_TRUE(t.startsWith(QString::fromUtf8(c.text))) << t.toStdString();
    }
    // After Clear, every code falls back to the administrator message.
    WsSession.ErrorList.Clear();
    QString t;
    WsSession.ErrorList.GetText("add", -1200, t);
    EXPECT_EQ(t, QString::fromUtf8("Обратитесь к администратору! Код ошибки: -1200"));
}

TEST_F(GlobalDataTest, RightsAndSectors)
{
    // Sector 10 belongs to markets 1 and 3, and the first pair wins.
    WsSession.Sectors = {{1, 10}, {2, 20}, {3, 10}};
    EXPECT_EQ(MarketOfSector(10), 1);
    EXPECT_EQ(MarketOfSector(99), -1);

    TPrivRec a;
    a.SectorId = 1;
    a.Role = 2;
    a.TradeRight = 0;
    a.SectorName = "Фондовый";
    a.ShortName = "ФР";
    a.DefaultDepo = "D1";
    a.DefaultTrade = "T1";
    a.Pairs[0] = {"D1", "T1"};
    a.Pairs[1] = {"D2", "T2"};
    a.Pairs[2] = {"D2", "T3"};
    TPrivRec stop;
    stop.SectorId = 5;
    stop.Role = 0;
    TPrivRec b;
    b.SectorId = 3;
    b.Role = 1;
    b.TradeRight = 1;
    // The scan stops at the role-0 row. Row b, after it, is invisible to SectorTradeAllowed, yet
    // PrivIndex(3) still finds it at 2.
    WsSession.PrivTable = {a, stop, b};
    EXPECT_EQ(PrivIndex(3), 2);
    EXPECT_EQ(RoleInSector(1), 2);
    EXPECT_EQ(RoleInSector(9), -1);
    EXPECT_FALSE(SectorTradeAllowed(1));
    EXPECT_FALSE(SectorTradeAllowed(3)); // the scan ends at the role-0 row
    WsSession.PrivTable = {b, stop};
    EXPECT_TRUE(SectorTradeAllowed(3));
    WsSession.PrivTable = {a, stop, b};

    QString s = "x";
    SectorName(1, s);
    EXPECT_EQ(s, QString::fromUtf8("Фондовый"));
    SectorShortName(9, s);
    EXPECT_EQ(s, "");
    QString d, t;
    DefaultAccounts(1, d, t);
    EXPECT_EQ(d + t, "D1T1");
    DefaultAccounts(9, d, t);
    EXPECT_TRUE(d.isEmpty() && t.isEmpty());

    // instrument 0 lies in sector 1
    QString r;
    // Instrument 0 lies in sector 1. An exact depo–trade pair keeps the trade account. Otherwise
    // the first pair of that depo is used. An unknown depo keeps the typed account. With the last
    // argument true the lookup runs from trade to depo: T3 gives D2, and the unknown T8 keeps D9.
    PairedAccount(0, "D2", "T3", r, false);
    EXPECT_EQ(r, "T3"); // an exact pair
    PairedAccount(0, "D2", "T9", r, false);
    EXPECT_EQ(r, "T2"); // the first pair of that depo account
    PairedAccount(0, "D9", "T9", r, false);
    EXPECT_EQ(r, "T9");
    PairedAccount(0, "D9", "T3", r, true);
    EXPECT_EQ(r, "D2");
    PairedAccount(0, "D9", "T8", r, true);
    EXPECT_EQ(r, "D9");
}

TEST_F(GlobalDataTest, DealTradersShown)
{
    WsSession.TraderId = 101;
    WsSession.TraderList = {{101, '-', "", ""}, {102, '+', "", ""}};
    // In mode 0 the own trader 101 is shown and 102 is not, although 102 is marked '+'. In mode 1
    // only ids marked '+' are shown; 103 is missing from the list and gives 0.
    EXPECT_EQ(DealTraderShown(101), 101);
    EXPECT_EQ(DealTraderShown(102), 0);
    WsSession.TraderListMode = 1;
    EXPECT_EQ(DealTraderShown(101), 0);
    EXPECT_EQ(DealTraderShown(102), 102);
    EXPECT_EQ(DealTraderShown(103), 0);
}

TEST_F(GlobalDataTest, DeponentsAccountsAndLists)
{
    WsSession.Deponents[1] = {{7, "DEP7", QString::fromUtf8("Клиент 7"), 1, "A", "K", ""},
                              {8, "DEP8", QString::fromUtf8("Клиент 8"), 1, "A", "L", ""}};
    TDeponentRec row;
    // The second argument is a position in the market's list. Position 2 is past the end and
    // market 41 is empty, and both give an Id of 0.
    GetDeponent(1, 1, row);
    EXPECT_EQ(row.Id, 8);
    GetDeponent(1, 2, row);
    EXPECT_EQ(row.Id, 0);
    GetDeponent(41, 0, row);
    EXPECT_EQ(row.Id, 0);
    FindDeponent(1, 7, row);
    EXPECT_EQ(row.Code, "DEP7");
    // instrument 100 lies at index 0, sector 1
    EXPECT_EQ(FindDeponentIdByCode("DEP8", 100), 8);
    EXPECT_EQ(FindDeponentIdByCode("DEP8", 999), 0);
    QString t = "keep";
    DeponentCode(9, 100, t);
    EXPECT_EQ(t, "keep");
    DeponentCode(7, 400, t);
    EXPECT_EQ(t, "DEP7");
    // The code by name adds the type letter: DEP8 and L give "DEP8L".
    EXPECT_EQ(DeponentCodeByName(QString::fromUtf8("Клиент 8"), 100), "DEP8L");
    EXPECT_EQ(DeponentTypeByName(QString::fromUtf8("Клиент 8"), 100), "L");
    EXPECT_EQ(DeponentCodeByName("nobody", 100), "");

    WsSession.MoneyAccounts[2] = {{55, "ACC", "", 2, "40701810", "", ""}};
    t = "keep";
    // Market -1 clears the text. An unknown id leaves it unchanged. Kind 1 gives the code and kind
    // 2 the account number.
    MoneyAccountText(-1, 55, 1, t);
    EXPECT_EQ(t, "");
    t = "keep";
    MoneyAccountText(2, 56, 1, t);
    EXPECT_EQ(t, "keep");
    MoneyAccountText(2, 55, 1, t);
    EXPECT_EQ(t, "ACC");
    MoneyAccountText(2, 55, 2, t);
    EXPECT_EQ(t, "40701810");
    TMoneyAccountRec acc;
    GetMoneyAccount(2, 1, acc);
    EXPECT_EQ(acc.Id, 0);

    WsSession.OtcParts = {{5, 0, "OTC"}};
    WsSession.BunchParts = {{6, 0, "Bunch"}};
    // OTC and bunch participants are separate lists, so id 5 has no bunch name.
    OtcPartName(5, t);
    EXPECT_EQ(t, "OTC");
    BunchPartName(5, t);
    EXPECT_EQ(t, "");
    EXPECT_EQ(FindBunchPartId("Bunch"), 6);
    EXPECT_EQ(FindBunchPartId("x"), -1);
    WsSession.CalcConditions = {{3, 1, "T0", "", "", QChar(' ')}};
    CalcConditionName(3, t);
    EXPECT_EQ(t, "T0");
    EXPECT_EQ(FindCalcConditionId("T1"), -1);
    WsSession.GoLists = {{100, 1, "first"}, {100, 1, "last"}, {100, 2, "other"}};
    // Of two rows for the same instrument and kind, the later one wins.
    GoListText(100, 1, t);
    EXPECT_EQ(t, "last");
    GoListText(100, 3, t);
    EXPECT_EQ(t, "");
}

// Numbers as the session formats them: decimal point ".", blank thousands.
class NumberFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old separator is kept so that TearDown can restore it for other tests.
        m_saved = platform::formatSettings().decimalSeparator;
        platform::formatSettings().decimalSeparator = '.';
    }
    void TearDown() override { platform::formatSettings().decimalSeparator = m_saved; }
    QChar m_saved;
};

TEST_F(NumberFormatTest, FormatNumberMasks)
{
    const struct {
        bool fixed, triads;
        int decimals;
        double value;
        const char *text;
    } cases[] = {
        {true, true, 2, 1234567.891, "1 234 567.89"},
        {true, false, 2, 1234567.891, "1234567.89"},
        {false, false, 3, 12.5, "12.5"},
        {true, false, 3, 12.5, "12.500"},
        {false, true, 2, 1000, "1 000"},
        {true, false, 0, 7, "7"},
        {true, false, 2, -0.004, "0.00"},
    };
    // Triads are separated by blanks. Fixed mode pads to the given decimals. -0.004 rounds to
    // "0.00" with no minus sign.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString t;
        FormatNumber(c.fixed, c.triads, t, c.decimals, c.value);
        EXPECT_EQ(t, QString::fromUtf8(c.text));
    }
}

TEST_F(NumberFormatTest, GeneralFormatAndRounding)
{
    const struct {
        double value;
        int precision, expDigits;
        const char *text;
    } general[] = {
        {1e20, 15, 0, "1E20"},
        {123456.789, 4, 0, "1.235E5"},
        {123456.789, 15, 0, "123456.789"},
        {0.0001, 15, 0, "0.0001"},
        {0.000015, 15, 0, "1.5E-5"},
        {0.000015, 15, 4, "1.5E-0005"},
        {-2.5, 15, 0, "-2.5"},
        {0, 15, 2, "0"},
        {99.96, 3, 0, "100"},
    };
    // The precision counts significant digits: 99.96 at 3 gives "100". expDigits pads the exponent
    // with zeros, so 4 gives "E-0005". Small values switch to exponent form below 0.0001.
    for (const auto &c : general) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStrGeneral(c.value, c.precision, c.expDigits), QString::fromUtf8(c.text));
    }

    const struct {
        int precision, digits;
        double value;
        const char *text;
    } rounded[] = {
        {15, 2, 0.125, "0.12"}, // a half goes to the even neighbour
        {15, 2, 0.375, "0.38"},
        {15, 0, 2.5, "2"},
        {15, 0, 3.5, "4"},
        {15, 2, 98.456, "98.46"},
        {10, 6, 0.000015, "1.5E-0005"},
    };
    for (const auto &c : rounded) {
        SCOPED_TRACE(c.text);
        QString t;
        // A value too small for the requested digits keeps its exponent form: 0.000015 at 6 digits
        // gives "1.5E-0005".
        FormatRounded(c.precision, c.digits, t, c.value);
        EXPECT_EQ(t, QString::fromUtf8(c.text));
    }
}

TEST_F(NumberFormatTest, ExpToPlain)
{
    const std::pair<const char *, const char *> cases[] = {
        {"1.5E-5", "0.000015"},
        {"1.5E-0005", "0.000015"},
        {"-2.5e-3", "-0.0025"},
        {"123.4", "123.4"},
        {"1E20", "1E20"},
        {"12.5E-3", "0"},
        {"E-5", "E-5"},
    };
    // Negative exponents are expanded to plain decimals, zero-padded exponents included. Plain
    // numbers and the positive exponent in 1E20 pass through unchanged. "E-5", with no mantissa,
    // also stays as it is. The result always replaces the old text.
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        QString r = "stale";
        ExpToPlain(in, r);
        EXPECT_EQ(r, QString::fromUtf8(out));
    }
}
