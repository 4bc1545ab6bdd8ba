// The rules of the ETS reports that do not need the server: the register
// forms' header and footer states, the edit masks of the deal and order
// numbers, the grouping walk of the extracts, the date caption and the
// writers' edge cases.
#include "reports/Ets_files.h"
#include "reports/Ets_forms.h"

#include <gtest/gtest.h>

using namespace reports;

namespace {

// The rows pin RegisterFooterOn case by case: kinds "W" and the empty kind show the footer in
// every listed row; "C" hides it only in the rows where previous is true with id 0 or 77; "K"
// shows it with id 5, while with id 0 or 77 the result equals previous.
TEST(EtsRules, FooterByKindIdAndPreviousGroup)
{
    // previous is whether the group before had its footer on (the trace prints it as "after on" or
    // "after off"), and want is the expected result.
    struct Case {
        const char *kind;
        int id;
        bool previous, want;
    } cases[] = {
        {"W", 0, false, true},
        {"W", 77, false, true},
        {"W", 5, false, true},
        {"C", 0, true, false},
        {"C", 77, true, false},
        {"C", 5, false, true},
        {"K", 5, false, true},
        {"K", 0, false, false},
        {"K", 0, true, true},
        {"K", 77, true, true},
        {"K", 77, false, false},
        {"", 1, false, true},
    };
    for (const Case &c : cases) {
        // One loop checks every row, so the trace names the failing one, for example "K/77 after
        // on".
        SCOPED_TRACE(std::string(c.kind) + "/" + std::to_string(c.id) + (c.previous ? " after on" : " after off"));
        EXPECT_EQ(RegisterFooterOn(QString::fromLatin1(c.kind), c.id, c.previous), c.want);
    }
}

// For "W" with id 77 the header shows only when first and captionAfter are both true; id 3 under
// "W", or kind "C" with 77, shows it even with both false.
TEST(EtsRules, SwapGroupHidesItsHeaderExceptFirstGroupOfOlderSettledForm)
{
    struct Case {
        const char *kind;
        int id;
        bool first, captionAfter, want;
    } cases[] = {
        {"W", 77, true, false, false},
        {"W", 77, false, false, false},
        {"W", 77, true, true, true},
        {"W", 77, false, true, false},
        {"W", 3, false, false, true},
        {"C", 77, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "/" + std::to_string(c.id));
        EXPECT_EQ(RegisterHeaderShown(QString::fromLatin1(c.kind), c.id, c.first, c.captionAfter), c.want);
    }
    // RegisterCaption keeps the swap caption for "W" and blanks it for "C".
    EXPECT_EQ(RegisterCaption("W", "Сделки, входящие в сделку своп"), "Сделки, входящие в сделку своп");
    EXPECT_EQ(RegisterCaption("C", "Сделки, входящие в сделку своп"), "");
}

// Digits fill the mask's digit places from the left and the separators stay put. F1 with "2345"
// gives "23 45* ***", with unfilled places shown as '*'. A ninth digit is dropped, so "123456789"
// prints like eight digits. The custom mask shows '_' instead of '*' in its unfilled places.
TEST(EtsRules, EditMasksFillDigitsFromTheLeft)
{
    struct Case {
        QString mask, digits, want;
    } cases[] = {
        {kF1NumberMask, "12345678", "12 345 678"},
        {kF2NumberMask, "12345678", "123 45 678"},
        {kF1NumberMask, "2345", "23 45* ***"},
        {kF2NumberMask, "", "*** ** ***"},
        {kF1NumberMask, "123456789", "12 345 678"},
        {QStringLiteral("00-00;0;_"), "7", "7_-__"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask.toStdString() + " " + c.digits.toStdString());
        EXPECT_EQ(EditMaskText(c.mask, c.digits), c.want);
    }
}

// The caption is weekday, day, month, year and "г."; 13 April 2009 fell on a Monday and the 12th
// on a Sunday. CheckMinDate accepts the 13th and rejects the 12th.
TEST(EtsRules, DateCaptionUsesTheFixedWeekdayNames)
{
    EXPECT_EQ(EtsDateCaption(QDate(2009, 4, 13)), "понедельник, 13 апреля 2009 г.");
    EXPECT_EQ(EtsDateCaption(QDate(2009, 4, 12)), "воскресенье, 12 апреля 2009 г.");
    EXPECT_TRUE(CheckMinDate(QDate(2009, 4, 13)));
    EXPECT_FALSE(CheckMinDate(QDate(2009, 4, 12)));
}

// Each event is written as a letter picked by the integer value of Step, then the row and a '!'
// when Last. For example, a group opened at row 0 that holds row 0 and closes with a last total at
// row 1 reads "G0 R0 T1! ". Step's values must stay 0 to 3, in the order G, S, R, T, because they
// index the array.
std::string walkText(const std::vector<ExtractEvent> &events)
{
    std::string s;
    for (const auto &e : events) {
        const char *step[] = {"G", "S", "R", "T"};
        s += step[int(e.Step)] + std::to_string(e.Row) + (e.Last ? "!" : "") + " ";
    }
    return s;
}

// Keys are compared trimmed, so "A " and " 13.04" stay in row 0's group. A change of the first
// field, or of the date when current is true, closes the group with T at the previous row and
// opens G at the new one. When current is false the date and swap mark are ignored. Rows named
// Итого are never split by date and get no swap part. A mark appearing inside a group adds S at
// that row, but a group that starts already marked gets none. Only the final T carries '!', and
// empty input gives no events.
TEST(EtsRules, ExtractWalk)
{
    const QString sw = QStringLiteral("Сделки, входящие в сделку своп");
    struct Case {
        const char *name;
        std::vector<ExtractKey> rows;
        bool current;
        const char *want;
    } cases[] = {
        {"one group", {{"A", "13.04", ""}, {"A ", " 13.04", ""}}, true, "G0 R0 R1 T1! "},
        {"new instrument", {{"A", "13.04", ""}, {"B", "13.04", ""}}, true, "G0 R0 T0 G1 R1 T1! "},
        {"new session date", {{"A", "13.04", ""}, {"A", "14.04", ""}}, true, "G0 R0 T0 G1 R1 T1! "},
        {"date ignored by the older extracts", {{"A", "13.04", ""}, {"A", "14.04", ""}}, false, "G0 R0 R1 T1! "},
        {"Итого keeps its dates together", {{"Итого", "13.04", ""}, {"Итого", "14.04", ""}}, true, "G0 R0 R1 T1! "},
        {"swap mark changes inside", {{"A", "13.04", ""}, {"A", "13.04", sw}, {"A", "13.04", sw}}, true, "G0 R0 S1 R1 R2 T2! "},
        {"swap group from its first row", {{"A", "13.04", sw}, {"A", "13.04", sw}}, true, "G0 R0 R1 T1! "},
        {"no swap part in the older extracts", {{"A", "13.04", ""}, {"A", "13.04", sw}}, false, "G0 R0 R1 T1! "},
        {"no swap part in Итого", {{"Итого", "13.04", ""}, {"Итого", "13.04", sw}}, true, "G0 R0 R1 T1! "},
        {"empty", {}, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walkText(ExtractWalk(c.rows, c.current)), c.want);
    }
}

// Builds n rows of 40 columns, named "(expression)" and then "(expression)_1" onward. Each row
// holds an instrument in column 12, a time in 17, "1" in 16 and 22, and 1.0 in the listed columns.
// Every other cell is an empty string.
reportengine::TableSource registerRows(int n)
{
    reportengine::TableSource t;
    for (int k = 0; k < 40; ++k)
        t.Columns << (k == 0 ? QStringLiteral("(expression)") : QStringLiteral("(expression)_%1").arg(k));
    for (int r = 0; r < n; ++r) {
        QVector<QVariant> row(40, QStringLiteral(""));
        row[12] = QStringLiteral("USDRUB_TOD");
        row[17] = QStringLiteral("10:00:00");
        row[16] = row[22] = QStringLiteral("1");
        for (int k : {19, 20, 21, 25, 26, 27, 28, 30, 31, 32, 33, 39})
            row[k] = 1.0;
        t.Rows << row;
    }
    return t;
}

// The first call shows untouched rows pass, so the later failures come from the one null cell.
// Each of the four writers must stop with the same message, and the null appears in it as ''.
TEST(EtsWriters, NullInAMoneyColumnStopsTheWriter)
{
    auto rows = registerRows(2);
    EXPECT_TRUE(MainSessionExtractLines(rows, "x").ok());
    rows.Rows[1][21] = QVariant();
    // Taking the four writers' addresses in one list requires that they share a signature.
    for (auto fn : {&MainSessionExtractLines, &SessionExtractLines, &ConcludedExtractLines, &SettledExtractLines}) {
        const auto l = fn(rows, "x");
        ASSERT_FALSE(l.ok());
        EXPECT_EQ(l.error().text, "'' не является числом");
    }
}

// With F1UKO the price in column 19 lands in DBF column 6, rounded by the decimals in column 39: 2
// gives 33.46, while 7 gives 33.456789, six places. A swap caption in column 36 makes the
// instrument trimmed and suffixed "_SWAP" in DBF column 1. An unreadable time "25:99" in column 17
// fails the whole table.
TEST(EtsWriters, PriceDecimalsAndSwapSuffixInTheDbf)
{
    auto rows = registerRows(3);
    rows.Rows[0][19] = 33.456789123;
    rows.Rows[0][39] = 2.0;
    rows.Rows[1][19] = 33.456789123;
    rows.Rows[1][39] = 7.0;
    rows.Rows[2][36] = QStringLiteral("Сделки, входящие в сделку своп");
    rows.Rows[2][12] = QStringLiteral("  LONGINSTRUMENT_TOD ");
    const auto t = EtsRegisterDbf(rows, EtsDbf::F1UKO);
    ASSERT_TRUE(t.ok());
    EXPECT_DOUBLE_EQ(t.value().Rows[0][6].toDouble(), 33.46);
    EXPECT_DOUBLE_EQ(t.value().Rows[1][6].toDouble(), 33.456789);
    EXPECT_EQ(t.value().Rows[2][1].toString(), "LONGINSTRUMENT_TOD_SWAP");
    rows.Rows[0][17] = QStringLiteral("25:99");
    EXPECT_FALSE(EtsRegisterDbf(rows, EtsDbf::F1UKO).ok());
}

// EtsNow is replaced so the print stamp is fixed. With no rows the head's rule appears exactly
// once and the note stays. The stamp line comes second to last, with the date as dd.MM.yyyy and
// the time as hh.mm.ss, and the final line is empty.
TEST(EtsWriters, BlockedFundsWithoutRowsKeepsHeadNotesAndFoot)
{
    EtsNow = [] { return QDateTime(QDate(2009, 4, 14), QTime(9, 8, 7)); };
    reportengine::TableSource empty;
    const auto l = BlockedFundsLines(empty, "понедельник, 13 апреля 2009 г.");
    ASSERT_TRUE(l.ok());
    const QStringList lines = l.value();
    EXPECT_EQ(lines.filter("|_____________________|").size(), 1); // the head's rule, no row
    EXPECT_TRUE(lines.contains(" на момент окончания торгов по инструментц со сроком исполнения обязательств в первый"));
    EXPECT_EQ(lines.value(lines.size() - 2), " Дата печати: 14.04.2009 г.       Время : 09.08.07");
    EXPECT_EQ(lines.last(), "");
    // EtsNow is a global, so the real clock is put back for the tests that follow.
    EtsNow = [] { return QDateTime::currentDateTime(); };
}

// Text from the server that carries separators and ".." must end up inside one name component. The
// name ends with "_", the date as ddMMyy, "SVID_NKCUKOFD" and the number passed in (1 here).
TEST(EtsWriters, AdditionalCertificateNameKeepsServerTextInOneComponent)
{
    reportengine::TableSource t(QStringList{"(expression)"});
    t.Rows << QVector<QVariant>{QStringLiteral("../../etc/passwd")};
    const QString name = AdditionalCertificateName(t, QDate(2009, 4, 14), 1);
    EXPECT_FALSE(name.contains('/'));
    EXPECT_FALSE(name.contains(".."));
    EXPECT_TRUE(name.endsWith("_140409SVID_NKCUKOFD1"));
}

} // namespace
