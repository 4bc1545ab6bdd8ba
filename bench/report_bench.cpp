// 100,000 deal-register rows through the report outputs, each as a ratio to a
// baseline in the same run: the band dump, text form A and the DBF table
// against writing the rows raw; the engine's PDF against painting the same
// texts directly onto a QPdfWriter. Then the real deal register of the common
// reports (the rows of v1_r_all_tr3): its "inf" text and "t" DBF against the
// raw write of its rows, its form TR_retr_tr as a PDF against direct painting.
#include "platform/report/report_engine.h"
#include "reports/Arep_files.h"
#include "reports/Arep_forms.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include "report_baselines.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace reportengine;

namespace {

// Shared by both generated tables and every case, so each output and its baseline handle the same
// 100,000 rows.
constexpr int kRows = 100000;

QGuiApplication &app()
{
    // argc and argv are static because QGuiApplication keeps references to them for its whole
    // life.
    static int argc = 1;
    static char name[] = "report_bench";
    static char *argv[] = {name, nullptr};
    // no display is needed: the reports are drawn off-screen
    static const bool offscreen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qputenv("QT_QPA_PLATFORM", "offscreen");
    // The flag only makes the environment check and set run once, before the application object
    // below is built; Q_UNUSED keeps the unused variable from warning.
    Q_UNUSED(offscreen);
    // Built on the first call only; the platform variable must already be set here, since the
    // platform plugin is chosen when the application is constructed.
    static QGuiApplication a(argc, argv);
    return a;
}

const TableSource &deals()
{
    // Built once by a lambda in a static initialiser and then returned by reference. Row i holds
    // deal 100000+i, code SEC(i%40), side alternating between the two letters, qty 10+i%1000,
    // price 100.25+i%50 and sum qty*price; e.g. i=41 gives SEC1, "К", qty 51, price 141.25, sum
    // 7203.75.
    static const TableSource t = [] {
        TableSource s({"deal", "code", "side", "qty", "price", "sum"});
        // Reserving kRows up front avoids reallocating the row vector while 100,000 rows are
        // pushed.
        s.Rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            s.Rows.push_back({100000 + i, QStringLiteral("SEC%1").arg(i % 40), i % 2 ? "К" : "П", 10 + i % 1000,
                              100.25 + i % 50, (10 + i % 1000) * (100.25 + i % 50)});
        return s;
    }();
    return t;
}

// Passed to writeRawRows, so the raw baseline writes the same six columns that the form, form A
// and the DBF carry.
const int kDealCols[] = {0, 1, 2, 3, 4, 5}; // every column of deals()

// Every column of row r as text, in column order; form A and the direct PDF baseline both build
// their rows from it, so they format values the same way.
QStringList rowTexts(int r)
{
    QStringList l;
    for (int c = 0; c < deals().ColumnCount(); ++c)
        l << deals().Value(r, c).toString();
    return l;
}

ReportForm dealForm()
{
    // Three bands: an 8-high page header with the caption, a 4.5-high detail band with one field
    // per column and a 6-high page footer whose item computes the page number from the context
    // when it is laid out.
    ReportForm f;
    f.Title = "Реестр сделок";
    f.AddBand(BandKind::PageHeader, "PageHeader", 8).Items = {ReportForm::Text("Caption", {0, 0, 150, 6}, "Реестр сделок")};
    Band &d = f.AddBand(BandKind::Detail, "Detail", 4.5);
    const char *cols[] = {"deal", "code", "side", "qty", "price", "sum"};
    // Field c sits at x = c*30 with width 29, leaving a gap of 1 between neighbours; e.g. qty
    // (c=3) spans 90 to 119. The direct baseline paints into the same rectangles.
    for (int c = 0; c < 6; ++c)
        d.Items.push_back(ReportForm::Field(QString::fromLatin1(cols[c]), {c * 30.0, 0, 29, 4}, QString::fromLatin1(cols[c])));
    f.AddBand(BandKind::PageFooter, "PageFooter", 6).Items = {
        ReportForm::Calc("PageNo", {0, 0, 60, 5}, [](const Context &c) { return QString::number(c.Page); })};
    return f;
}

QString tempPath(const QString &name)
{
    // One temporary directory, made on the first call and removed with its files when the static
    // is destroyed at exit; each case overwrites only its own file name.
    static QTemporaryDir dir;
    return dir.filePath(name);
}

// What every case needs before its timing starts: the application (fonts and
// the PDF writer need it) and the generated tables, so that each case runs
// alone (a filter may pick any of them) and measures only its own work.
const TableSource &register3();

void prepare()
{
    app();
    deals();
    register3();
}

// The baseline for the band dump, form A and the DBF: the same rows and columns written as piped
// text with no formatting engine in between.
void BM_Baseline_RawRows(benchmark::State &state)
{
    prepare();
    for (auto _ : state)
        benchsupport::writeRawRows(deals(), kRows, kDealCols, tempPath("raw.txt"));
}
// Each case runs exactly one timed iteration, reported in milliseconds.
BENCHMARK(BM_Baseline_RawRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BandDump(benchmark::State &state)
{
    prepare();
    for (auto _ : state) {
        // Prepare lays the form out over every row and BandDump turns the result into bytes, so
        // both are timed; the file write that follows keeps disk output in the comparison with the
        // raw write.
        const QByteArray dump = BandDump(Prepare(dealForm(), deals()));
        QFile f(tempPath("dump.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(dump);
    }
}
BENCHMARK(BM_BandDump)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FormA(benchmark::State &state)
{
    prepare();
    // Six columns, each a header and a width (8, 8, 1, 6, 8, 12); PipeRule, PipeHeader and PipeRow
    // all lay out text from these widths.
    const QList<reportfiles::TextColumn> cols = {{{"Сделка"}, 8}, {{"Код"}, 8}, {{"Н"}, 1}, {{"Кол-во"}, 6}, {{"Цена"}, 8}, {{"Сумма"}, 12}};
    for (auto _ : state) {
        // The whole file is built in memory first: a heading line, a rule, the header row, then
        // one piped row per data row. WriteFormA only writes it.
        QStringList lines{"АО ДОРН", reportfiles::PipeRule(cols)};
        lines << reportfiles::PipeHeader(cols);
        for (int r = 0; r < kRows; ++r)
            lines << reportfiles::PipeRow(cols, rowTexts(r));
        benchmark::DoNotOptimize(reportfiles::WriteFormA(tempPath("forma"), lines).ok());
    }
}
BENCHMARK(BM_FormA)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Dbf(benchmark::State &state)
{
    prepare();
    for (auto _ : state) {
        // A fresh writer each iteration, so creating the file, appending every row and finishing
        // are all inside the timing.
        reportfiles::DbfWriter w;
        (void)w.Create(tempPath("deals.dbf"),
                       {"DEAL;N;10;0", "CODE;C;8;0", "SIDE;C;1;0", "QTY;N;8;0", "PRICE;F;12;4", "SUM;N;16;2"},
                       reportfiles::DbfVersion::DBase3);
        // The field specs follow the six columns of deals() in order, so each row's values go in
        // by position. The results of Create and Append are dropped; only Finish's result is kept.
        for (int r = 0; r < kRows; ++r)
            (void)w.Append(deals().Rows[r]);
        benchmark::DoNotOptimize(w.Finish().ok());
    }
}
BENCHMARK(BM_Dbf)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same pages painted straight onto the writer, without the engine.
void BM_Baseline_DirectPdf(benchmark::State &state)
{
    prepare();
    // Prepared once, outside the timing, only for its page layout; the loop below times painting
    // alone.
    const Document doc = Prepare(dealForm(), deals());
    for (auto _ : state) {
        benchsupport::DirectPdf out(tempPath("direct.pdf"), doc.Layout);
        QPdfWriter &pdf = out.pdf;
        QPainter &p = out.p;
        // Rows per page: the paint height less 14 (the 8 header plus the 6 footer), divided by the
        // 4.5 detail height and truncated; e.g. a 277 mm paint height gives (277-14)/4.5 = 58.4,
        // so 58 rows.
        const int perPage = int((doc.Layout.paintRect(QPageLayout::Millimeter).height() - 14) / 4.5);
        for (int r = 0; r < kRows; ++r) {
            // A new page only when a page is full; r > 0 stops an empty first page, since the
            // writer already starts on one.
            if (r > 0 && r % perPage == 0)
                pdf.newPage();
            // Rows start below the 8-high header band, at 4.5 steps.
            const double y = 8 + (r % perPage) * 4.5;
            const QStringList t = rowTexts(r);
            for (int c = 0; c < t.size(); ++c)
                p.drawText(QRectF(c * 30.0, y, 29, 4), Qt::AlignLeft | Qt::AlignVCenter, t[c]);
        }
    }
}
BENCHMARK(BM_Baseline_DirectPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EnginePdf(benchmark::State &state)
{
    prepare();
    // Unlike the direct baseline, this times Prepare together with WritePdf, so layout counts in
    // the ratio.
    for (auto _ : state)
        benchmark::DoNotOptimize(WritePdf(Prepare(dealForm(), deals()), tempPath("engine.pdf")).ok());
}
BENCHMARK(BM_EnginePdf)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the real deal register -------------------------------------------------------------

const TableSource &register3()
{
    // 33 columns named by reports::ColumnName and 100,000 rows, built once; columns not set below
    // stay invalid QVariants. Rows come in groups of 50 sharing code, issuer and group number;
    // e.g. row 120 is in group 2 and gets RU0000000002.
    static const TableSource t = [] {
        TableSource s;
        for (int c = 0; c < 33; ++c)
            s.Columns << reports::ColumnName(c);
        s.Rows.reserve(kRows);
        const QDate day(2013, 1, 15);
        for (int i = 0; i < kRows; ++i) {
            QVector<QVariant> r(33);
            const int group = i / 50;
            r[0] = 100000 + i;
            r[1] = i % 2 ? QStringLiteral("К") : QStringLiteral("П");
            // 10:00 plus i%30000 seconds, so the times repeat every 30,000 rows and stay below
            // 18:20.
            r[2] = QTime(10, 0).addSecs(i % 30000);
            r[3] = 10 + i % 1000;
            r[4] = 100.25 + i % 50;
            r[5] = (10 + i % 1000) * (100.25 + i % 50);
            r[16] = QStringLiteral("RU%1").arg(group, 10, 10, QLatin1Char('0'));
            r[24] = day;
            r[25] = QStringLiteral("Эмитент %1").arg(group);
            r[27] = QStringLiteral("T0");
            // The chained assignment sets columns 28 to 31 to 0.0.
            r[28] = r[29] = r[30] = r[31] = 0.0;
            r[32] = group;
            s.Rows.push_back(std::move(r));
        }
        return s;
    }();
    return t;
}

// The register's columns for the raw baseline and direct painting: code (16), then deal number,
// time, quantity, price and sum.
const int kRegisterCols[] = {16, 0, 2, 3, 4, 5};

void BM_Baseline_RawRegisterRows(benchmark::State &state)
{
    prepare();
    for (auto _ : state)
        benchsupport::writeRawRows(register3(), kRows, kRegisterCols, tempPath("raw-register.txt"));
}
BENCHMARK(BM_Baseline_RawRegisterRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RegisterInfText(benchmark::State &state)
{
    prepare();
    // RetrTrLines builds the text lines from the table and WriteFormB writes them; both are timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(reportfiles::WriteFormB(tempPath("inf150113"), reports::RetrTrLines(register3())).ok());
}
BENCHMARK(BM_RegisterInfText)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RegisterTDbf(benchmark::State &state)
{
    prepare();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            reports::WriteDbfLayout(tempPath("t150113.dbf"), reports::RetrTrDbf(register3())).ok());
}
BENCHMARK(BM_RegisterTDbf)->Iterations(1)->Unit(benchmark::kMillisecond);

// The register's row texts painted straight onto the writer.
void BM_Baseline_DirectRegisterPdf(benchmark::State &state)
{
    prepare();
    // Prepared outside the timing; only doc.Layout is used below.
    const Document doc = Prepare(reports::TR_retr_tr::Form({}), register3());
    for (auto _ : state) {
        benchsupport::DirectPdf out(tempPath("direct-register.pdf"), doc.Layout);
        QPdfWriter &pdf = out.pdf;
        QPainter &p = out.p;
        // Rows per page: the paint height over the 5 row step, truncated, less 2; e.g. 190 mm
        // gives 38 - 2 = 36 rows.
        const int perPage = int(doc.Layout.paintRect(QPageLayout::Millimeter).height() / 5) - 2;
        for (int r = 0; r < kRows; ++r) {
            if (r > 0 && r % perPage == 0)
                pdf.newPage();
            const double y = 8 + (r % perPage) * 5;
            double x = 0;
            // The values are read straight from the table, one 29-wide box every 30 units from x =
            // 0, the same geometry as the deal form's fields.
            for (int c : kRegisterCols) {
                p.drawText(QRectF(x, y, 29, 4), Qt::AlignLeft | Qt::AlignVCenter, register3().Value(r, c).toString());
                x += 30;
            }
        }
    }
}
BENCHMARK(BM_Baseline_DirectRegisterPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RegisterTR_retr_trPdf(benchmark::State &state)
{
    prepare();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            WritePdf(Prepare(reports::TR_retr_tr::Form({}), register3()), tempPath("register.pdf")).ok());
}
BENCHMARK(BM_RegisterTR_retr_trPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
