// The banded report engine on a test form: the band dump (groups, a hidden
// item, page numbers, the summary, a landscape page break), the PDF's page
// count, and the preview opening and closing offscreen.
#include "platform/report/report_engine.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace reportengine;

namespace {

TableSource deals(int perGroup)
{
    TableSource t({"sector", "code", "qty", "price"});
    for (const char *sector : {"ГЦБ", "ФР"})
        for (int i = 0; i < perGroup; ++i)
            t.Rows.push_back({QString::fromUtf8(sector), QStringLiteral("C%1").arg(i + 1), i + 1, 10.5 * (i + 1)});
    return t;
}

ReportForm testForm(QPageLayout::Orientation orientation)
{
    ReportForm f;
    f.Title = "Реестр сделок";
    f.Orientation = orientation;
    f.AddBand(BandKind::Title, "Title", 10).Items = {ReportForm::Text("Caption", {0, 0, 150, 8}, "Реестр сделок")};
    f.AddBand(BandKind::ColumnHeader, "ColumnHeader", 6).Items = {ReportForm::Text("HCode", {0, 0, 30, 5}, "Код"),
                                                                  ReportForm::Text("HQty", {30, 0, 30, 5}, "Кол-во")};
    // the bands live in a list that grows with every AddBand: a band's
    // reference holds only until the next one is added
    const auto bySector = [](const Context &c) { return c.Text("sector"); };
    Band &gh = f.AddBand(BandKind::GroupHeader, "GroupHeader", 6);
    gh.GroupKey = bySector;
    gh.Items = {ReportForm::Field("Sector", {0, 0, 60, 5}, "sector")};
    Band &d = f.AddBand(BandKind::Detail, "Detail", 5);
    Item hidden = ReportForm::Text("Secret", {100, 0, 20, 5}, "never");
    hidden.Visible = false;
    Item odd = ReportForm::Field("OddPrice", {60, 0, 30, 5}, "price");
    odd.PrintIf = [](const Context &c) { return c.Field("qty").toInt() % 2 == 1; };
    d.Items = {ReportForm::Field("Code", {0, 0, 30, 5}, "code"), ReportForm::Field("Qty", {30, 0, 30, 5}, "qty"),
               odd, hidden};
    Band &gf = f.AddBand(BandKind::GroupFooter, "GroupFooter", 6);
    gf.GroupKey = bySector;
    gf.Items = {ReportForm::Calc("GroupQty", {30, 0, 30, 5},
                                 [](const Context &c) { return QString::number(c.GroupSum("qty")); })};
    f.AddBand(BandKind::Summary, "Summary", 6).Items = {ReportForm::Calc(
        "TotalQty", {30, 0, 30, 5}, [](const Context &c) { return QString::number(c.TotalSum("qty")); })};
    f.AddBand(BandKind::PageFooter, "PageFooter", 6).Items = {ReportForm::Calc(
        "PageNo", {0, 0, 60, 5},
        [](const Context &c) { return QStringLiteral("Стр. %1 из %2").arg(c.Page).arg(c.PageCount); })};
    return f;
}

QByteArray golden(const QString &name)
{
    QFile f(qEnvironmentVariable("TARVO_SOURCE_DIR") + "/tests/reports/golden/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void expectGolden(const QByteArray &bytes, const QString &name)
{
    if (qEnvironmentVariableIsSet("TARVO_UPDATE_GOLDEN")) {
        QFile f(qEnvironmentVariable("TARVO_SOURCE_DIR") + "/tests/reports/golden/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return;
    }
    EXPECT_EQ(QString::fromUtf8(bytes).toStdString(), QString::fromUtf8(golden(name)).toStdString());
}

} // namespace

TEST(ReportEngine, BandDumpOfAGroupedFormOnOnePage)
{
    const TableSource data = deals(3);
    const Document doc = Prepare(testForm(QPageLayout::Portrait), data);
    ASSERT_EQ(doc.Pages.size(), 1);
    const QByteArray dump = BandDump(doc);
    expectGolden(dump, "band_dump_portrait.txt");
    EXPECT_FALSE(dump.contains("never"));
    EXPECT_TRUE(dump.contains("1\tGroupFooter\tGroupQty\t6\n"));
    EXPECT_TRUE(dump.contains("1\tSummary\tTotalQty\t12\n"));
}

TEST(ReportEngine, LandscapePagesBreakAndCountThemselves)
{
    const TableSource data = deals(30);
    const Document doc = Prepare(testForm(QPageLayout::Landscape), data);
    ASSERT_GT(doc.Pages.size(), 1);
    const QByteArray dump = BandDump(doc);
    expectGolden(dump, "band_dump_landscape.txt");
    // every page repeats the column header and ends with its number of the total
    const int pages = int(doc.Pages.size());
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(dump.contains(QStringLiteral("%1\tColumnHeader\tHCode\tКод\n").arg(p).toUtf8()));
        EXPECT_TRUE(dump.contains(QStringLiteral("%1\tPageFooter\tPageNo\tСтр. %1 из %2\n").arg(p).arg(pages).toUtf8()));
    }
    EXPECT_EQ(dump.count("\tTitle\t"), 1);
    // no band crosses the page footer
    for (const Page &page : doc.Pages) {
        const double footerTop = doc.Layout.paintRect(QPageLayout::Millimeter).height() - 6;
        for (const PlacedItem &i : page.Items)
            if (i.Band != BandKind::PageFooter) {
                EXPECT_LE(i.Rect.bottom(), footerTop + 1e-6) << i.Name.toStdString();
            }
    }
}

TEST(ReportEngine, PdfHasThePagesOfTheDocument)
{
    testsupport::TempDir dir;
    const TableSource data = deals(30);
    const Document doc = Prepare(testForm(QPageLayout::Landscape), data);
    const QString path = dir.file("deals.pdf");
    ASSERT_TRUE(WritePdf(doc, path).ok());
    if (const QString keep = qEnvironmentVariable("TARVO_KEEP_PDF"); !keep.isEmpty())
        QFile::copy(path, keep);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_EQ(QString::fromLatin1(pdf).count(page), doc.Pages.size());
    // the printer without a printer: a PDF in the folder named by the setting
    qputenv("TARVO_PRINT_PDF_DIR", dir.path().toUtf8());
    QString printed;
    EXPECT_TRUE(Print(doc, nullptr, &printed).ok());
    qunsetenv("TARVO_PRINT_PDF_DIR");
    EXPECT_TRUE(printed.startsWith(dir.path()));
    EXPECT_TRUE(QFile::exists(printed));
}

TEST(ReportEngine, PreviewOpensAndClosesOffscreen)
{
    const TableSource data = deals(3);
    const Document doc = Prepare(testForm(QPageLayout::Portrait), data);
    bool seen = false;
    QTimer::singleShot(50, [&] {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        seen = dlg && dlg->objectName() == "ReportPreview";
        if (dlg)
            dlg->reject();
    });
    Preview(doc);
    EXPECT_TRUE(seen);
}
