// The table windows' grid in virtual mode at 10,000 and 100,000 rows: a
// refresh after 1,000 changed rows and a sort by a number column, each against
// copying the same rows into a plain vector. A refresh costs the changed rows,
// not the table: its ratio falls tenfold from the smaller table to the larger.
#include "workstation/shell/tree_grid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace workstation;

namespace {

// A plain fixed-size record, so the baseline copy of a vector of them is a flat memory copy; code
// holds up to 11 characters plus the terminator.
struct DealRow {
    char code[12];
    std::int32_t id;
    double price;
    std::int64_t volume;
    double time;
};

void ensureApp()
{
    // Created once on the heap and never destroyed; the platform variable is set first, because
    // the platform is chosen when QApplication is constructed.
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "shell_grid_bench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

std::vector<DealRow> makeRows(int n)
{
    // A fixed seed gives every run, and both sizes, the same prices.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> price(10, 1000);
    std::vector<DealRow> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        DealRow &r = rows[size_t(i)];
        // Zeroes all 12 bytes; snprintf then writes at most 11 characters and the terminator, e.g.
        // row 42 gives IS0000042.
        std::memset(r.code, 0, sizeof r.code);
        std::snprintf(r.code, sizeof r.code, "IS%07d", i);
        r.id = i;
        r.price = price(rng);
        // For example i=13 gives 102947 % 100000 = 2947. For i below 100,000 the product stays
        // under 8e8, inside int.
        r.volume = (i * 7919) % 100000;
        r.time = i / 86400.0;
    }
    return rows;
}

class DealSource : public GridSource {
public:
    explicit DealSource(std::vector<DealRow> rows) : rows(std::move(rows)) {}
    std::vector<DealRow> rows;
    int RowCount() const override { return int(rows.size()); }
    // Column 0 is the code, column 1 the price with four decimals, and any other column the
    // volume.
    QString Text(int row, int column) const override
    {
        const DealRow &r = rows[size_t(row)];
        switch (column) {
        case 0:
            return QString::fromLatin1(r.code);
        case 1:
            return QString::number(r.price, 'f', 4);
        default:
            return QString::number(r.volume);
        }
    }
    // Price and volume sort by their numbers; column 0 and any other column go to the base class's
    // SortValue.
    double SortValue(int row, int column, SortKind kind) const override
    {
        const DealRow &r = rows[size_t(row)];
        if (column == 1)
            return r.price;
        if (column == 2)
            return double(r.volume);
        return GridSource::SortValue(row, column, kind);
    }
};

std::vector<GridColumn> dealColumns()
{
    // The three columns match Text's columns 0, 1 and 2; price and volume are declared as Number
    // sorts.
    return {{QStringLiteral("Код"), 90, Qt::AlignLeft, SortKind::Text, {}},
            {QStringLiteral("Цена"), 80, Qt::AlignRight, SortKind::Number, {}},
            {QStringLiteral("Объем"), 80, Qt::AlignRight, SortKind::Number, {}}};
}

// One grid window's worth: the source, the virtual model and a shown view.
struct Grid {
    // source is declared before model, so it exists when model takes its address. Columns and
    // Reset come before the view is attached, and show plus processEvents paint the view before
    // any timing starts.
    explicit Grid(int n) : source(makeRows(n)), model(&source)
    {
        model.SetColumns(dealColumns());
        model.Reset();
        view.SetGridModel(&model);
        view.resize(600, 400);
        view.show();
        QCoreApplication::processEvents();
    }
    DealSource source;
    VirtualGridModel model;
    TreeGrid view;
};

void BM_Baseline_CopyRows(benchmark::State &state)
{
    // Built outside the loop; only the copy of the rows is timed.
    const std::vector<DealRow> rows = makeRows(int(state.range(0)));
    for (auto _ : state) {
        std::vector<DealRow> copy(rows.begin(), rows.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_CopyRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_GridRefresh1000Changed(benchmark::State &state)
{
    ensureApp();
    const int n = int(state.range(0));
    Grid grid(n);
    // Sorted by price before timing, so every refresh runs on a sorted model; the changes touch
    // volume, not the sort column.
    grid.model.SortBy(1, SortMode::Ascending);
    std::mt19937 rng(7);
    std::vector<int> changed(1000);
    // 1,000 row indices from seed 7; indices can repeat, and a repeated row is bumped once per
    // occurrence.
    for (int &r : changed)
        r = int(rng() % std::uint32_t(n));
    // Each iteration changes the volume of the listed rows, then reports them to the model.
    for (auto _ : state) {
        for (int r : changed)
            grid.source.rows[size_t(r)].volume += 1;
        grid.model.RowsChanged(changed);
        QCoreApplication::processEvents(); // the repaint of the shown rows
    }
}
BENCHMARK(BM_GridRefresh1000Changed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_GridSortByNumber(benchmark::State &state)
{
    ensureApp();
    Grid grid(int(state.range(0)));
    for (auto _ : state) {
        // From the second iteration on, this sorts rows that are already in price order.
        grid.model.SortBy(1, SortMode::Ascending);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_GridSortByNumber)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
