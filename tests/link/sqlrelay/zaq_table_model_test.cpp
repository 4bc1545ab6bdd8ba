/*
 * Checks that ZAQTableModel shows a TZAQDataSet's records as a Qt table and follows the dataset's
 * own events. The model is empty before Open, gets rows and columns after it, and follows the
 * filter's row count. Refresh causes exactly one modelReset, and Close empties the model again.
 * Display text is formatted with the session's format settings, while raw values come through
 * RawValueRole. QAbstractItemModelTester in Fatal mode checks the model's consistency after every
 * change.
 */
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "link/sqlrelay_fixtures.h"
#include "platform/codepage.h"
#include "platform/format.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace xlink;
using testsupport::CannedDataSet;
using testsupport::tokens;

TEST(ZAQTableModel, ShowsTheDatasetInPlace)
{
    CannedDataSet ds;
    ds.fields = tokens({"<fields>", "ID|2|4", "NAME|0|12", "PRICE|3|8", "DAY|7|4", "</fields>"});
    ds.data = tokens({"<data>", "1", "Альфа", "1.5", "2024-03-05", "2", "Бета", "", "", "3", "Гамма", "1e20",
                      "1999-12-31", "</data>"});
    // the workstation's session settings: '.' as decimal separator
    platform::FormatSettings saved = platform::formatSettings();
    // The decimal separator is fixed to '.' so the expected "1.5" holds; Restore puts the saved
    // settings back when the scope ends, even after a failed ASSERT.
    platform::formatSettings().decimalSeparator = QLatin1Char('.');
    struct Restore {
        platform::FormatSettings s;
        ~Restore() { platform::formatSettings() = s; }
    } restore{saved};
    ZAQTableModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);

    ds.Open();
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(model.index(0, 1).data().toString(), "Альфа");
    EXPECT_EQ(model.index(0, 2).data().toString(), "1.5");
    // 1e20 is shown as "1E20".
    EXPECT_EQ(model.index(2, 2).data().toString(), "1E20");
    // Dates are shown day.month.year, while RawValueRole gives back the QDate.
    EXPECT_EQ(model.index(0, 3).data().toString(), "05.03.2024");
    EXPECT_EQ(model.index(0, 3).data(ZAQTableModel::RawValueRole).toDate(), QDate(2024, 3, 5));
    // A NULL price has a null raw value and an empty display string.
    EXPECT_TRUE(model.index(1, 2).data(ZAQTableModel::RawValueRole).isNull());
    EXPECT_EQ(model.index(1, 2).data().toString(), "");

    ds.OnFilterRecord = [](TZAQDataSet &d, bool &accept) { accept = d.FieldByName("ID")->AsInteger() != 2; };
    ds.SetFiltered(true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 1).data().toString(), "Гамма");
    // RecordRole gives the filtered record number: record 3 becomes 2 once ID 2 is hidden.
    EXPECT_EQ(model.index(1, 0).data(ZAQTableModel::RecordRole).toInt(), 2);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    ds.data = tokens({"<data>", "7", "Дельта", "2", "2020-01-01", "</data>"});
    ds.Refresh();
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), "Дельта");

    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}
