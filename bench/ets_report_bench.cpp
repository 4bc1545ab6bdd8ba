// 100,000 rows of the ETS deal register (the rows of v2_val_dil_nkcff, 40
// columns, groups of 50 deals) through the main-session extract's outputs,
// each as a ratio to a baseline in the same run: the "Vp" text (paired files)
// and the F1UKO DBF table against writing the rows raw; the F1UKO form as a
// PDF against painting the same texts directly onto a QPdfWriter.
// Goals: text and DBF at most 5x, PDF at most 1.5x.
#include "platform/report/report_engine.h"
#include "reports/Ets_files.h"
#include "reports/Ets_forms.h"
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include "report_baselines.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace reportengine;

namespace {

constexpr int kRows = 100000;

QGuiApplication &app()
{
    static int argc = 1;
    static char name[] = "ets_report_bench";
    static char *argv[] = {name, nullptr};
    static QGuiApplication a(argc, argv);
    return a;
}

QString tempPath(const QString &name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

const TableSource &dealRegister()
{
    static const TableSource t = [] {
        TableSource s;
        for (int c = 0; c < 40; ++c)
            s.Columns << (c == 0 ? QStringLiteral("(expression)") : QStringLiteral("(expression)_%1").arg(c));
        s.Rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            QVector<QVariant> r(40, QString());
            const int group = i / 50;
            r[0] = r[15] = QStringLiteral("13.04.2009");
            r[2] = QStringLiteral("ЗАО ЛУРА");
            r[4] = QStringLiteral("Правила ЕТС");
            r[6] = QStringLiteral("MC0001");
            r[7] = QStringLiteral("ДЕМО-БРОКЕР");
            r[8] = QStringLiteral("USD");
            r[12] = r[37] = QStringLiteral("INSTR%1").arg(group, 5, 10, QLatin1Char('0'));
            r[16] = QString::number(10000000 + i);
            r[17] = QTime(10, 0).addSecs(i % 30000).toString(QStringLiteral("hh:mm:ss"));
            r[18] = i % 2 ? QStringLiteral("B") : QStringLiteral("S");
            r[19] = 30.0 + (i % 1000) / 1000.0;
            r[20] = double(1 + i % 100);
            r[21] = (1 + i % 100) * 30000.0;
            r[22] = QString::number(20000000 + i);
            r[23] = QStringLiteral("MC0002");
            r[25] = r[26] = r[27] = r[28] = 1000.0;
            r[29] = group % 3 == 0 ? 0 : 5;
            r[30] = r[31] = r[32] = r[33] = 1.5;
            r[35] = group % 2 ? QStringLiteral("C") : QStringLiteral("W");
            r[38] = QStringLiteral("UKO%1").arg(i);
            r[39] = double(i % 7);
            s.Rows.push_back(std::move(r));
        }
        return s;
    }();
    return t;
}

const int kCols[] = {16, 17, 18, 19, 20, 21, 22, 38, 23, 34};

void BM_Baseline_RawEtsRows(benchmark::State &state)
{
    app();
    for (auto _ : state)
        benchsupport::writeRawRows(dealRegister(), kRows, kCols, tempPath("raw.txt"));
}
BENCHMARK(BM_Baseline_RawEtsRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VpText(benchmark::State &state)
{
    for (auto _ : state) {
        const auto lines = reports::MainSessionExtractLines(dealRegister(), QStringLiteral("понедельник, 13 апреля 2009 г."));
        benchmark::DoNotOptimize(lines.ok() && reportfiles::WriteFormA(tempPath("Vp130409_1"), lines.value()).ok());
    }
}
BENCHMARK(BM_VpText)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_F1UKODbf(benchmark::State &state)
{
    for (auto _ : state) {
        const auto t = reports::EtsRegisterDbf(dealRegister(), reports::EtsDbf::F1UKO);
        benchmark::DoNotOptimize(t.ok() && reportfiles::WriteDbf(tempPath("130409_F1UKO_1.dbf"), t.value().Fields,
                                                                 t.value().Rows, reportfiles::DbfVersion::DBase3)
                                               .ok());
    }
}
BENCHMARK(BM_F1UKODbf)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same texts and rules painted straight onto the writer: the items of
// the laid-out pages, taken before the clock starts, without the engine.
void BM_Baseline_DirectEtsPdf(benchmark::State &state)
{
    app();
    const Document doc = Prepare(reports::TLura_Nkc_rstr_F1UKO::Form(dealRegister(), {}), dealRegister());
    for (auto _ : state) {
        benchsupport::DirectPdf out(tempPath("direct.pdf"), doc.Layout);
        QPdfWriter &pdf = out.pdf;
        QPainter &p = out.p;
        for (qsizetype page = 0; page < doc.Pages.size(); ++page) {
            if (page > 0)
                pdf.newPage();
            for (const PlacedItem &i : doc.Pages[page].Items) {
                if (i.Kind == ItemKind::Line)
                    p.drawLine(i.Rect.topLeft(), i.Rect.topRight());
                else
                    p.drawText(i.Rect, int(i.Align), i.Text);
            }
        }
    }
}
BENCHMARK(BM_Baseline_DirectEtsPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_F1UKOPdf(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(WritePdf(Prepare(reports::TLura_Nkc_rstr_F1UKO::Form(dealRegister(), {}), dealRegister()),
                                          tempPath("f1uko.pdf"))
                                     .ok());
}
BENCHMARK(BM_F1UKOPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
