// The banded report engine on a test form: the band dump (groups, a hidden
// item, page numbers, the summary, a landscape page break), the PDF's page
// count, and the preview opening and closing offscreen.
#include "platform/report/report_engine.h"

#include "support/golden.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

using namespace reportengine;

namespace {

// Builds a table with the columns sector, code, qty and price: each of the two sectors gets
// perGroup rows with codes C1..Cn, qty 1..n and price 10.5 times qty. For example, deals(3) gives
// qty 1, 2, 3 in each sector, so each sector sums to 6 and the whole table to 12.
TableSource deals(int perGroup)
{
    TableSource t({"sector", "code", "qty", "price"});
    // The outer loop pushes all rows of one sector before the next, so each sector's rows lie next
    // to each other, one run per sector.
    for (const char *sector : {"ГЦБ", "ФР"})
        for (int i = 0; i < perGroup; ++i)
            t.Rows.push_back({QString::fromUtf8(sector), QStringLiteral("C%1").arg(i + 1), i + 1, 10.5 * (i + 1)});
    return t;
}

// Builds one form used by most tests here: a title, a column header, a group header and footer
// both keyed on sector, a detail band, a summary and a page footer. Only the orientation varies,
// and it is passed straight through.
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
    // This item is never visible and its text "never" appears nowhere else, so the band dump test
    // can check that hidden items are left out.
    Item hidden = ReportForm::Text("Secret", {100, 0, 20, 5}, "never");
    hidden.Visible = false;
    // The price prints only on rows with an odd qty: with deals(3), qty 1 and 3 show a price and
    // qty 2 does not.
    Item odd = ReportForm::Field("OddPrice", {60, 0, 30, 5}, "price");
    odd.PrintIf = [](const Context &c) { return c.Field("qty").toInt() % 2 == 1; };
    d.Items = {ReportForm::Field("Code", {0, 0, 30, 5}, "code"), ReportForm::Field("Qty", {30, 0, 30, 5}, "qty"),
               odd, hidden};
    Band &gf = f.AddBand(BandKind::GroupFooter, "GroupFooter", 6);
    gf.GroupKey = bySector;
    // The footer shows the qty sum of the group just closed; the summary below shows the sum over
    // all rows.
    gf.Items = {ReportForm::Calc("GroupQty", {30, 0, 30, 5},
                                 [](const Context &c) { return QString::number(c.GroupSum("qty")); })};
    f.AddBand(BandKind::Summary, "Summary", 6).Items = {ReportForm::Calc(
        "TotalQty", {30, 0, 30, 5}, [](const Context &c) { return QString::number(c.TotalSum("qty")); })};
    // The page footer reads both Page and PageCount, so a page's text needs the total number of
    // pages.
    f.AddBand(BandKind::PageFooter, "PageFooter", 6).Items = {ReportForm::Calc(
        "PageNo", {0, 0, 60, 5},
        [](const Context &c) { return QStringLiteral("Стр. %1 из %2").arg(c.Page).arg(c.PageCount); })};
    return f;
}

} // namespace

// Three rows per sector, six detail rows in all, are few enough that the whole portrait form fits
// on one page.
TEST(ReportEngine, BandDumpOfAGroupedFormOnOnePage)
{
    const TableSource data = deals(3);
    const Document doc = Prepare(testForm(QPageLayout::Portrait), data);
    ASSERT_EQ(doc.Pages.size(), 1);
    const QByteArray dump = BandDump(doc);
    EXPECT_GOLDEN(dump, "reports", "band_dump_portrait.txt");
    EXPECT_FALSE(dump.contains("never"));
    // The group footer of sector one reads 1+2+3 = 6, and the summary reads 12 for both sectors
    // together.
    EXPECT_TRUE(dump.contains("1\tGroupFooter\tGroupQty\t6\n"));
    EXPECT_TRUE(dump.contains("1\tSummary\tTotalQty\t12\n"));
}

TEST(ReportEngine, LandscapePagesBreakAndCountThemselves)
{
    // Thirty rows per sector, sixty detail rows in all, are enough to spread the landscape form
    // over several pages.
    const TableSource data = deals(30);
    const Document doc = Prepare(testForm(QPageLayout::Landscape), data);
    ASSERT_GT(doc.Pages.size(), 1);
    const QByteArray dump = BandDump(doc);
    EXPECT_GOLDEN(dump, "reports", "band_dump_landscape.txt");
    // every page repeats the column header and ends with its number of the total
    const int pages = int(doc.Pages.size());
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(dump.contains(QStringLiteral("%1\tColumnHeader\tHCode\tКод\n").arg(p).toUtf8()));
        EXPECT_TRUE(dump.contains(QStringLiteral("%1\tPageFooter\tPageNo\tСтр. %1 из %2\n").arg(p).arg(pages).toUtf8()));
    }
    // The title band prints once on the first page, unlike the column header and page footer,
    // which repeat on every page.
    EXPECT_EQ(dump.count("\tTitle\t"), 1);
    // no band crosses the page footer
    for (const Page &page : doc.Pages) {
        // The footer top is the printable height minus 6 mm, the PageFooter band height set in
        // testForm. The 1e-6 tolerance allows for floating-point rounding.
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
    // When TARVO_KEEP_PDF names a path, the PDF is copied there so it can be looked at after the
    // temporary folder is gone.
    if (const QString keep = qEnvironmentVariable("TARVO_KEEP_PDF"); !keep.isEmpty())
        QFile::copy(path, keep);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // The "[^s]" after "/Page" keeps the "/Pages" tree node out of the count, so only page objects
    // are matched.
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
    // The timer fires while Preview is running its modal dialog. Rejecting that dialog lets
    // Preview return; if no such dialog is up, seen stays false and the test fails.
    QTimer::singleShot(50, [&] {
        auto *dlg = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        seen = dlg && dlg->objectName() == "ReportPreview";
        if (dlg)
            dlg->reject();
    });
    Preview(doc);
    EXPECT_TRUE(seen);
}

// The child of the next test: writes the PDF named by TARVO_PDF_CHILD over and
// over until it is killed.
TEST(ReportEngine, PdfWriterChild)
{
    // Runs only when the parent test sets TARVO_PDF_CHILD; in a normal run of the suite it is
    // skipped.
    const QString path = qEnvironmentVariable("TARVO_PDF_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by KilledPdfWriterLeavesTheOldFileOrAWholeOne";
    // Two thousand rows per sector make each write long enough for the parent's kills to land in
    // the middle of one.
    const TableSource data = deals(2000);
    const Document doc = Prepare(testForm(QPageLayout::Portrait), data);
    // A marker file next to the PDF, created once after the first complete write succeeds.
    QFile started(path + ".started");
    for (;;) {
        ASSERT_TRUE(WritePdf(doc, path).ok());
        if (!started.exists()) {
            started.open(QIODevice::WriteOnly);
            started.close();
        }
    }
}

TEST(ReportEngine, KilledPdfWriterLeavesTheOldFileOrAWholeOne)
{
    testsupport::TempDir dir;
    const QString path = dir.file("deals.pdf");
    // The old file's content is unique, so an exact match shows that the killed writer left the
    // file untouched.
    const QByteArray old = "%PDF-1.4 the report of yesterday\n%%EOF\n";
    dir.write("deals.pdf", old);
    // kills at several moments of the writing: none leaves a broken file
    for (int killAfterMs : {150, 400, 900}) {
        SCOPED_TRACE(killAfterMs);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVO_PDF_CHILD", path);
        // the killed child never removes its temporary home: it makes it in this test's folder
        env.insert("TMPDIR", dir.path());
        child.setProcessEnvironment(env);
        // Starts this same test binary again, with a filter so that only the child test runs.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ReportEngine.PdfWriterChild"});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(killAfterMs);
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        // Either the old bytes are still there, or the file is a whole PDF: it starts with %PDF
        // and, after trimming, ends with %%EOF.
        EXPECT_TRUE(now == old || (now.startsWith("%PDF") && now.trimmed().endsWith("%%EOF")))
            << now.size() << " bytes, ending " << now.right(16).toStdString();
    }
}

TEST(ReportEngine, PrintingProgressCountsPagesAndCanStop)
{
    testsupport::TempDir dir;
    const TableSource data = deals(30);
    const Document doc = Prepare(testForm(QPageLayout::Landscape), data);
    ASSERT_GT(doc.Pages.size(), 1);
    QList<int> seen;
    // The callback gets the page just written and the page count; returning true lets writing go
    // on.
    ASSERT_TRUE(WritePdf(doc, dir.file("all.pdf"), [&](int page, int count) {
                    EXPECT_EQ(count, doc.Pages.size());
                    seen << page;
                    return true;
                }).ok());
    EXPECT_EQ(seen.size(), doc.Pages.size());
    // The last reported page equals the page count, so the pages are numbered from 1.
    EXPECT_EQ(seen.last(), doc.Pages.size());
    // stopped on the second page: an error, and the old file stays
    dir.write("stopped.pdf", "old");
    // The callback returns true for page 1 and false for page 2, so writing stops at the second
    // page.
    const auto st = WritePdf(doc, dir.file("stopped.pdf"), [](int page, int) { return page < 2; });
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "Печать прервана");
    QFile f(dir.file("stopped.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

TEST(ReportEngine, TextsFitTheirCellsAndFormsTheirPage)
{
    TableSource data({"title", "qty", "price", "isin"});
    data.Rows.push_back({"Информация по итогам торгов на фондовом рынке за день", 1250, 1200.25, "RU000A0JX0J2"});
    data.Rows.push_back({"Короткий", 123456789012LL, 98765432.125, "RU000A0JX0J2"});
    struct Case {
        const char *name;
        double width; // of the form, mm
        QPageLayout::Orientation orientation;
        // For example, a 380 mm form is wider than the 277 mm width of a landscape page, so its
        // texts are scaled by 277/380, about 0.73. A 190 mm form fits portrait, and a 260 mm form
        // needs landscape but no scaling.
        double scale; // expected of the page: the texts' size to the form's
    } cases[] = {
        {"portrait", 190, QPageLayout::Portrait, 1.0},
        {"wider than portrait", 260, QPageLayout::Landscape, 1.0},
        {"wider than landscape", 380, QPageLayout::Landscape, 277.0 / 380},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportForm f;
        f.Title = "Проба";
        f.AddBand(BandKind::ColumnHeader, "ColumnHeader", 8).Items = {
            ReportForm::Text("HCode", {0, 0, 14, 8}, "Биржевой код"),     // two lines fit: wraps
            ReportForm::Text("HQty", {17, 0, 14, 4}, "Количество, шт.")}; // a low cell: smaller
        Band &d = f.AddBand(BandKind::Detail, "Detail", 10);
        Item title = ReportForm::Field("Title", {0, 0, 60, 10}, "title");
        title.FontSize = 10;
        title.Bold = true;
        Item qty = ReportForm::Field("Qty", {60, 0, 14, 5}, "qty");
        qty.Align = Qt::AlignRight | Qt::AlignVCenter;
        Item price = ReportForm::Field("Price", {77, 0, 14, 5}, "price");
        price.Align = Qt::AlignRight | Qt::AlignVCenter;
        // The ISIN cell ends exactly at c.width, so this cell sets the form's width for each case.
        Item isin = ReportForm::Field("Isin", {c.width - 16, 0, 16, 5}, "isin");
        d.Items = {title, qty, price, isin};
        const Document doc = Prepare(f, data);
        EXPECT_EQ(doc.Layout.orientation(), c.orientation);
        const QStringList problems = LayoutProblems(doc);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        // Returns the n-th item with that name on page 1, or an empty PlacedItem if there is none.
        // n counts down only on matches, so item("Qty", 1) is the second row's qty.
        const auto item = [&](const QString &name, int n = 0) {
            for (const PlacedItem &i : doc.Pages[0].Items)
                if (i.Name == name && n-- == 0)
                    return i;
            return PlacedItem{};
        };
        EXPECT_TRUE(item("HCode").WordWrap);
        // The HQty cell is only 4 mm high, so its text must be drawn smaller than the scaled
        // default of 8.
        EXPECT_LT(item("HQty").FontSize, 8 * c.scale);
        EXPECT_TRUE(item("Title").WordWrap);
        EXPECT_EQ(item("Qty", 1).Text, "123456789012"); // never cut: smaller
        EXPECT_LT(item("Qty", 1).FontSize, 8 * c.scale);
        // The first row's qty cell keeps its 14 mm width times the page scale.
        EXPECT_NEAR(item("Qty").Rect.width(), 14 * c.scale, 1e-6);
        // the page's texts are written as they are: the dump does not change
        EXPECT_TRUE(BandDump(doc).contains("1\tDetail\tPrice\t98765432.125\n"));
    }
    // a cell off the page is reported
    Document off = Prepare(ReportForm{}, data);
    // An empty form only supplies a layout. The page added by hand holds one cell at x = 300 mm,
    // beyond the page width, which gives exactly one problem.
    off.Pages.push_back(Page{{PlacedItem{BandKind::Detail, "Detail", "Far", ItemKind::Text, QRectF(300, 0, 10, 5), "x",
                                         Qt::AlignLeft, 8, false, false}}});
    EXPECT_EQ(LayoutProblems(off).size(), 1);
}

// Neighbouring texts of one line keep a gap: a number against its unit, a
// name against the next column, or two columns one blank apart run together.
TEST(ReportEngine, TextsOfOneLineThatRunTogetherAreReported)
{
    // Builds a detail text cell on the given line, vertically centred, at font size 8, with the
    // horizontal alignment passed in.
    const auto text = [](const char *name, const QRectF &r, const QString &t, Qt::Alignment a) {
        return PlacedItem{BandKind::Detail, "Detail", name, ItemKind::Text, r, t, a | Qt::AlignVCenter, 8, false, false};
    };
    const Qt::Alignment left = Qt::AlignLeft, right = Qt::AlignRight;
    // For example, a right-aligned sum ending at 50 mm next to a unit starting at 50 mm touch,
    // which is one problem. Moving the unit to 52 mm leaves a gap. One leading blank between two
    // columns is too little, and three are enough. Texts at y 10 and y 15 are on different lines,
    // so they are never compared.
    struct Case {
        const char *name;
        QVector<PlacedItem> items;
        int problems;
    } cases[] = {
        {"a sum against its unit", {text("Sum", {20, 10, 30, 5}, "1 250.50", right), text("Rub", {50, 10, 10, 5}, "руб.", left)}, 1},
        {"the unit a few blanks on", {text("Sum", {20, 10, 30, 5}, "1 250.50", right), text("Rub", {52, 10, 10, 5}, "руб.", left)}, 0},
        {"a name against the next column",
         {text("Name", {20, 10, 30, 5}, "ООО Ромашка", right), text("Sect", {50, 10, 20, 5}, "Торг", left)},
         1},
        {"two columns one blank apart", {text("A", {20, 10, 14, 5}, "1250", right), text("B", {34, 10, 20, 5}, " 1200.25", left)}, 1},
        {"two columns three blanks apart", {text("A", {20, 10, 14, 5}, "1250", right), text("B", {34, 10, 20, 5}, "   1200.25", left)}, 0},
        {"texts of two lines", {text("A", {20, 10, 30, 5}, "1 250.50", right), text("B", {50, 15, 10, 5}, "руб.", left)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty form and table only provide a layout; the pages are then replaced by the
        // case's own items.
        Document doc = Prepare(ReportForm{}, TableSource{});
        doc.Pages = {Page{c.items}};
        const QStringList problems = LayoutProblems(doc);
        EXPECT_EQ(problems.size(), c.problems) << problems.join("\n").toStdString();
        if (c.problems) {
            EXPECT_TRUE(problems.value(0).contains("run together")) << problems.value(0).toStdString();
        }
    }
}
