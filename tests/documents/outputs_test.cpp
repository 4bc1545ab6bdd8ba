// The file outputs of Report: proposed names, the DBF table (read back by an
// independent reader) and the tab-separated text.
#include "documents/report_outputs.h"
#include "platform/codepage.h"
#include "support/dbf_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace documents;

TEST(ReportOutputs, ProposedNamesFollowTheTemplateTheDateAndTheClock)
{
    const QDateTime at(QDate(2026, 12, 13), QTime(20, 32, 10));
    EXPECT_EQ(PdfExportName("/home/u/ral_rep/", "/cache/FReports/kazna_trd.fr3", at),
              "/home/u/ral_rep/kazna_trd_13122026_203210.pdf");
    EXPECT_EQ(CsvFileName("/cache/FReports/kazna_trd.fr3", QDate(2026, 12, 13), at),
              "kazna_trd_131226-13122026-2032.csv");
    EXPECT_EQ(DbfFileName("rep", QDate(2026, 12, 13)), "rep131226.dbf");
    // a report without TradeDate
    EXPECT_EQ(CsvFileName("kazna_trd.fr3", std::nullopt, at), "kazna_trd_-13122026-2032.csv");
    EXPECT_EQ(DbfFileName("rep", std::nullopt), "rep.dbf");
    EXPECT_EQ(PdfExportName("/home/u/ral_rep/", "/cache/FReports/kazna_trd.fr3", QDateTime()),
              "/home/u/ral_rep/kazna_trd.pdf");
}

TEST(ReportOutputs, DbfIsDBaseFourInCp866WithDateAndLogicalFieldsAndReadsBackIndependently)
{
    testsupport::TempDir dir;
    reportengine::TableSource data({"trade_date", "issue_code", "issue_name", "qty", "amount", "listed"});
    data.Rows = {{QDate(2026, 12, 13), "GAZP", "Газпром ао", 100, 16250.0, true},
                 {QDate(2026, 12, 13), "SBER", "Сбербанк ао", 50, 14265.5, false},
                 {QVariant(), "VTBR", "ВТБ ао", 1, 0.5, QVariant()}};
    const QVector<DbfLayoutField> layout = {{"ISSUE", 'C', 12, 0, 1}, {"NAME", 'C', 30, 0, 2}, {"DAY", 'D', 8, 0, 0}, {"QTY", 'N', 12, 0, 3}, {"AMOUNT", 'N', 16, 2, 4}, {"LISTED", 'L', 1, 0, 5}};
    const QString path = dir.file("rep131226.dbf");
    {
        const auto st = WriteReportDbf(path, layout, data, QDate(2026, 12, 13));
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
    }
    const QByteArray bytes = dir.read("rep131226.dbf");
    ASSERT_GT(bytes.size(), 32);
    EXPECT_EQ(quint8(bytes[29]), 0x26);
    EXPECT_TRUE(bytes.contains(platform::toCp866("Газпром ао")));
    // the table is the only file left in the folder, with the user's usual mode
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rep131226.dbf"});
    EXPECT_EQ(QFileInfo(path).permissions(), QFileInfo(dir.write("plain", "x")).permissions());
    QFile::remove(dir.file("plain"));

    const testsupport::DbfBytes table{bytes};
    EXPECT_EQ(table.version(), 0x03);
    EXPECT_EQ(table.languageDriver(), 0x26);
    ASSERT_EQ(table.records(), 3);
    const QStringList fields = table.fields();
    ASSERT_EQ(fields.size(), 6) << fields.join("\n").toStdString();
    EXPECT_EQ(fields[0], "ISSUE C 12 0");
    EXPECT_EQ(fields[2], "DAY D 8 0");
    EXPECT_EQ(fields[5], "LISTED L 1 0");
    EXPECT_EQ(table.values(0).join('\t'), "GAZP\tГазпром ао\t20261213\t100\t16250.00\tT");
    EXPECT_EQ(table.values(1).join('\t'), "SBER\tСбербанк ао\t20261213\t50\t14265.50\tF");
    EXPECT_EQ(table.values(2).join('\t'), "VTBR\tВТБ ао\t\t1\t0.50\t?");

    // a layout column the dataset lacks ends the export with an error and leaves no file
    EXPECT_FALSE(WriteReportDbf(dir.file("bad.dbf"), {{"X", 'C', 5, 0, 9}}, data).ok());
    EXPECT_FALSE(QFile::exists(dir.file("bad.dbf")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rep131226.dbf"});
}

TEST(ReportOutputs, CsvHoldsOneTabSeparatedLinePerBandRowInWindows1251)
{
    reportengine::ReportForm form;
    auto &title = form.AddBand(reportengine::BandKind::Title, "Title", 8);
    title.Items << reportengine::ReportForm::Text("T", {0, 0, 100, 8}, "Сделки");
    auto &detail = form.AddBand(reportengine::BandKind::Detail, "Detail", 5);
    detail.Items << reportengine::ReportForm::Field("A", {0, 0, 30, 5}, "a")
                 << reportengine::ReportForm::Field("B", {30, 0, 30, 5}, "b");
    reportengine::TableSource data({"a", "b"});
    data.Rows = {{"GAZP", 100}, {"SBER", 50}};
    const QByteArray csv = CsvBytes(reportengine::Prepare(form, data));
    EXPECT_EQ(platform::fromCp1251(csv), "Сделки\r\nGAZP\t100\r\nSBER\t50\r\n");
}
