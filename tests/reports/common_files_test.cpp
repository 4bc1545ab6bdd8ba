// Text lines of the common reports on hand-made rows: the cases the
// exchange's demo rows do not reach.
#include "reports/Arep_files.h"
#include "reports/Arep_forms.h"

#include <gtest/gtest.h>

using namespace reports;
using reportengine::TableSource;

namespace {

// Builds one hand-made row of 13 columns for RepOnDilLines, with the columns named by ColumnName.
// Only the date in the third column varies between callers, and the next test lengthens the text
// in column 5.
TableSource obligations(const QVariant &firstDate)
{
    TableSource t;
    for (int c = 0; c < 13; ++c)
        t.Columns << ColumnName(c);
    t.Rows = {{"ДЕМО", "MC0001", firstDate, 1, "RUR", "Собственные", "Т", 1.5, 2.0, 3.0, 0.25, "Торг", 1}};
    return t;
}

} // namespace

TEST(CommonReportLines, ObligationsWithoutADateShowTodayAndNoVatNote)
{
    const QDate today(2014, 3, 5);
    const QStringList null = RepOnDilLines(obligations(QVariant()), QString(), today);
    ASSERT_GT(null.size(), 6);
    EXPECT_EQ(null[3], "05.03.2014");
    EXPECT_TRUE(null[6].endsWith("|   Комиссия         |")); // a null date counts as before 2013
    EXPECT_NE(null.last(), "*) НДС не облагается");
    // On 01.01.2013 the commission heading gets the "*)" mark and the last line becomes the VAT
    // note, unlike the null date above.
    const QStringList dated = RepOnDilLines(obligations(QDate(2013, 1, 1)), "Код клиента : К1", today);
    EXPECT_EQ(dated[1], "ДЕМО     MC0001     Код клиента : К1");
    EXPECT_EQ(dated[3], "01.01.2013");
    EXPECT_TRUE(dated[6].endsWith("|   Комиссия  *)     |"));
    EXPECT_EQ(dated.last(), "*) НДС не облагается");
}

TEST(CommonReportLines, ValuesLongerThanTheirColumnShiftTheLine)
{
    TableSource t = obligations(QDate(2012, 5, 4));
    // Thirty characters overflow column 5. The expected line keeps the value whole and pushes the
    // later columns right rather than cutting them.
    t.Rows[0][5] = QString(30, 'x');
    const QStringList l = RepOnDilLines(t, QString(), QDate());
    EXPECT_TRUE(l.contains("|      |" + QString(30, 'x') + "| Т               1.5|                   2|                   3|"
                                                           "                0.25|"));
}

TEST(CommonReportLines, NullDatesInTablesAndNumbersWithThousands)
{
    TableSource t;
    t.Columns = {ColumnName(0)};
    t.Rows = {{QVariant()}, {QDate(2013, 1, 15)}};
    // A null date is written as 30.12.1899 unless the last argument is true, which gives an empty
    // string instead.
    EXPECT_EQ(ColDate(t, 0, 0, "dd.mm.yyyy"), "30.12.1899");
    EXPECT_EQ(ColDate(t, 0, 0, "dd.mm.yyyy", true), "");
    EXPECT_EQ(ColDate(t, 1, 0, "ddmmyy"), "150113");
    EXPECT_EQ(ColText(t, 0, 0), "");
    // Thousands groups the digits with spaces and rounds to the given places: 1234.56789 with 4
    // places gives 1 234.5679.
    EXPECT_EQ(Thousands(-7665000, 2), "-7 665 000.00");
    EXPECT_EQ(Thousands(1234.56789, 4), "1 234.5679");
}
