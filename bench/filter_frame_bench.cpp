// The instrument chooser's setup over 5,000 instruments (20 sectors, 500
// issuers, half of the instruments visible) against filling two plain trees
// with the same sector, issuer and instrument rows in the same run.
#include "market/filters/kwFilterFrame.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times the instrument chooser's setup against building two plain trees from the same rows. data()
// builds everything once per process: an offscreen application, 20 sectors, 5,000 instrument
// records with their issuer map and filter, and the matching text rows. It then hands the table
// and the issuer source to the workstation and the frame. Both benchmarks share that data, and the
// frame one checks its row count after timing.
constexpr int Instruments = 5000;
constexpr int SectorCount = 20;
constexpr int PerIssuer = 10;
constexpr int Code = 2;

struct Data {
    workstation::TIssueBuf table;
    market::TFilterFrame::IssuerList issuers;
    xlink::TIssFilter filter;
    // the same rows as texts: sector, issuer, instrument
    struct Row {
        QString sector, issuer, code;
    };
    std::vector<Row> rows;
};

Data &data()
{
    static Data *d = [] {
        // The offscreen platform is set before the QApplication is made. argc and argv are static
        // because QApplication needs them for its whole life, and neither it nor Data is ever
        // deleted.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "filter_frame_bench";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        auto *x = new Data;
        for (int s = 1; s <= SectorCount; ++s) {
            workstation::TPrivRec p;
            p.SectorId = s;
            p.SectorName = QStringLiteral("Сектор %1").arg(s, 2, 10, QLatin1Char('0'));
            workstation::WsSession.PrivTable.push_back(p);
            workstation::WsSession.Sectors.push_back({1, s});
        }
        for (int i = 0; i < Instruments; ++i) {
            workstation::TIssueRec r;
            // Zeroed first so every field not set below starts at zero.
            std::memset(&r, 0, sizeof r);
            r.IssueIndex = i;
            r.IssueId = 100000 + i;
            r.SectorId = 1 + i % SectorCount;
            r.Code.set(QStringLiteral("IS%1").arg(i, 6, 10, QLatin1Char('0')));
            r.TypeText.set(QStringLiteral("Облигация"));
            r.Active = 1;
            x->table.Append(r);
            // The issuer number is block * 20 + sector, with blocks of 200 instruments: i = 0
            // gives 1, i = 199 (sector 20) gives 20, i = 200 gives 21. That makes 500 issuers of
            // 10 instruments each, none spanning two sectors.
            const QString issuer = QStringLiteral("Эмитент %1").arg(i / (SectorCount * PerIssuer) * SectorCount + r.SectorId);
            x->issuers.insert(r.IssueId, issuer);
            // Odd instruments go into the filter with Bits 0; even ones stay out of it.
            if (i % 2)
                x->filter.Add(r.IssueId).Bits = 0;
            QString sector;
            workstation::SectorName(r.SectorId, sector);
            x->rows.push_back({sector, issuer, r.Code.str()});
        }
        // Handed over only once the table and the issuer map are full.
        workstation::SetIssueTable(&x->table);
        market::TFilterFrame::SetIssuerSource([x] { return x->issuers; });
        return x;
    }();
    return *d;
}

// Two plain trees with the same rows: sector and issuer rows found by text,
// instrument rows under them.
void BM_Baseline_TwoPlainTrees(benchmark::State &state)
{
    Data &d = data();
    QTreeWidget left, right;
    for (auto _ : state) {
        for (QTreeWidget *t : {&left, &right}) {
            // clear() drops the last iteration's items so each pass builds from empty.
            t->clear();
            QHash<QString, QTreeWidgetItem *> sectors;
            QHash<QString, QTreeWidgetItem *> issuers;
            QList<QTreeWidgetItem *> top;
            for (const Data::Row &r : d.rows) {
                QTreeWidgetItem *&s = sectors[r.sector];
                if (!s) {
                    s = new QTreeWidgetItem(QStringList{r.sector});
                    top << s;
                }
                // Keyed per sector-issuer pair; the separator keeps distinct pairs from joining
                // into the same text.
                QTreeWidgetItem *&is = issuers[r.sector + QLatin1Char('\x1f') + r.issuer];
                if (!is)
                    is = new QTreeWidgetItem(s, QStringList{r.issuer});
                new QTreeWidgetItem(is, QStringList{r.code});
            }
            t->addTopLevelItems(top);
        }
        benchmark::DoNotOptimize(left.topLevelItemCount() + right.topLevelItemCount());
    }
}
BENCHMARK(BM_Baseline_TwoPlainTrees)->Unit(benchmark::kMillisecond);

void BM_FilterFrameSetup(benchmark::State &state)
{
    Data &d = data();
    market::TFilterFrame frame;
    for (auto _ : state) {
        frame.Setup(&d.filter, Code, {});
        benchmark::DoNotOptimize(frame.Model().RowCount());
    }
    // Checked after the loop, untimed: 5,000 instruments + 20 sectors + 500 issuers = 5,520 rows.
    if (frame.Model().RowCount() != Instruments + SectorCount + Instruments / PerIssuer)
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_FilterFrameSetup)->Unit(benchmark::kMillisecond);

} // namespace
