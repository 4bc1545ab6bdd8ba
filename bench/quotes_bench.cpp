// The market windows on a trading stream fed with replies: the instrument
// table's ApplyChanges and its RefreshData after 500 changed rows of 5,000
// and of 20,000 (grouped, sorted on a number column) against a bare model
// given the same 54 cells of the changed rows with the same formatter; a
// full RefreshData of 5,000 rows against a bare fill; a 200-level book
// refreshed while active with a selection against a bare reset of the same
// six cells. A refresh that costs the changed rows keeps its ratio from the
// smaller table to the larger.
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"
#include "market/quotes/quote_context.h"
#include "platform/byte_order.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QApplication>
#include <QAbstractTableModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

using namespace workstation;

namespace {

// Makes one QApplication for the process on the first call and never deletes it.
void ensureApp()
{
    static QApplication *app = [] {
        // Set before the application is built, so the windows can be shown without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps the argc and argv it is given, which must outlive it.
        static int argc = 1;
        static char name[] = "quotes_bench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// A stream that takes its replies from the benchmark.
class FedStream : public TTradeStream {
public:
    FedStream() : TTradeStream(nullptr, QStringLiteral("tarvo_tw")) {}
    void allocate(int n) { AllocateTables(n); }
    // Takes the bytes by value to have a mutable buffer to hand over; the raised flag it returns
    // is ignored.
    void feed(std::uint8_t type, QByteArray data)
    {
        bool raised = false;
        ProcessMarketReply(type, 0, reinterpret_cast<std::uint8_t *>(data.data()), int(data.size()), raised);
    }
};

constexpr int kIssues = 5000; // the full fills
constexpr int kChanged = 500;

// Zeroes the record first so the fields not set here are zero. The prices are random in [10,
// 5000), with Offer = Bid + 0.5, Low and High = Last ∓ 1, and ChangePrev = rng()%7 − 3, so between
// −3 and 3.
TToolsRec toolsOf(int index, std::mt19937 &rng)
{
    TToolsRec t;
    std::memset(&t, 0, sizeof t);
    std::uniform_real_distribution<double> price(10, 5000);
    t.IssueIndex = index;
    t.Bid = price(rng);
    t.Offer = t.Bid + 0.5;
    t.Close = price(rng);
    t.Open = price(rng);
    t.Last = price(rng);
    t.Low = t.Last - 1;
    t.High = t.Last + 1;
    t.Average = t.Last;
    t.ChangePrev = double(int(rng() % 7) - 3);
    t.DealCount = int(rng() % 500);
    t.Quantity = double(rng() % 100000);
    t.Value = t.Quantity * t.Last;
    t.BestBidQty = int(rng() % 1000);
    t.Regime.set(QStringLiteral("t1"));
    t.LastTime.set(QStringLiteral("10:00:00"));
    return t;
}

// Fills the global issue table, session filter and sector rights with n instruments and feeds one
// full tools reply. The destructor clears those globals again, so two Markets alive at once would
// share them.
struct Market {
    explicit Market(int n = kIssues) : count(n)
    {
        ensureApp();
        ClearGlobalData();
        stream.allocate(count);
        TIssueBuf &issues = stream.IssuesForUpdate();
        for (int i = 0; i < count; ++i) {
            TIssueRec &is = issues[i];
            std::memset(&is, 0, sizeof is);
            is.IssueId = 10000 + i;
            is.IssueIndex = i;
            // Spreads the instruments over eight sectors, for example i=9 → sector 2, matching the
            // eight rights rows added below.
            is.SectorId = 1 + i % 8;
            is.Decimals = 2;
            is.Precision = 10;
            is.Mode = 'p';
            is.Active = 1;
            // Six-digit zero-padded codes, for example i=42 → IS000042.
            is.Code.set(QStringLiteral("IS%1").arg(i, 6, 10, QLatin1Char('0')));
            is.Regime.set(QStringLiteral("t1"));
            // Lets every instrument through the instrument table's filter.
            WsSession.IssFilter.SetBit(is.IssueId, fbInstrumentTable, true);
        }
        for (int s = 1; s <= 8; ++s) {
            TPrivRec p;
            p.SectorId = s;
            p.SectorName = QStringLiteral("Сектор %1").arg(s);
            p.TradeRight = 1;
            WsSession.PrivTable.push_back(p);
        }
        SetIssueTable(&stream.Issues());
        // Fixed seed, so every run feeds identical prices and change sets.
        std::mt19937 rng(3);
        QByteArray all;
        for (int i = 0; i < count; ++i)
            all += encodeTools(toolsOf(i, rng));
        stream.feed(rcTools, all);
        // Each set has 500 records at random indexes in [0, count). Repeats are possible, so a set
        // may touch fewer than 500 distinct rows.
        for (QByteArray &c : changed)
            for (int i = 0; i < kChanged; ++i)
                c += encodeTools(toolsOf(int(rng() % std::uint32_t(count)), rng));
        // The lambda captures this, so the destructor resets Quotes() first, before the stream it
        // points to goes away.
        market::Quotes().Stream = [this] { return &stream; };
    }
    ~Market()
    {
        market::Quotes() = market::QuoteContext();
        SetIssueTable(nullptr);
        ClearGlobalData();
    }
    // Receives the next of the two sets of changes (the two move rows in
    // the sort), with the clock stopped.
    void feedChanges(benchmark::State &state)
    {
        // Feeding happens with the clock stopped. Alternating between the two sets makes every
        // iteration change the values, which feeding the same set twice would not.
        state.PauseTiming();
        stream.feed(rcTools, changed[next]);
        next = 1 - next;
        state.ResumeTiming();
    }
    int count;
    FedStream stream;
    QByteArray changed[2];
    int next = 0;
};

// The bare model: a flat table of texts, one dataChanged per changed row,
// a reset for a full fill; no groups, no colours, no sort.
class FlatModel : public QAbstractTableModel {
public:
    std::vector<std::vector<QString>> rows;
    // A valid parent has no rows, which keeps the model flat.
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : market::kTotalColumns; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        // Only display text is served; every other role gets an empty QVariant.
        return role == Qt::DisplayRole ? QVariant(rows[size_t(i.row())][size_t(i.column())]) : QVariant();
    }
    // One signal per changed row, spanning all its columns.
    void rowChanged(int r) { emit dataChanged(index(r, 0), index(r, market::kTotalColumns - 1)); }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
};

// The same 54 cells with the same formatter into the flat model.
void bareFill(FlatModel &m, const TTradeStream &s, const std::vector<int> &rows, bool perRowSignal)
{
    market::TotalFormats f;
    TToolsRec t{};
    for (int r : rows) {
        s.GetTools(r, t);
        std::vector<QString> &texts = m.rows[size_t(r)];
        market::FillTotalCells(s.Issues()[r], t, r, f, texts);
        // False for a full fill, where a reset or the first attach tells the view instead.
        if (perRowSignal)
            m.rowChanged(r);
    }
}

void BM_Baseline_BareUpdate(benchmark::State &state)
{
    const int n = int(state.range(0));
    Market mk(n);
    FlatModel m;
    m.rows.resize(size_t(n));
    std::vector<int> all(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        all[size_t(i)] = i;
    // The full fill happens before the view is attached, so only the updates are timed.
    bareFill(m, mk.stream, all, false);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&m);
    view.resize(800, 600);
    view.show();
    for (auto _ : state) {
        mk.feedChanges(state);
        std::vector<int> rows;
        TToolsRec t{};
        // Records whose lookup fails are skipped. IssueIndex serves as the model row because the
        // Market gives instrument i the index i.
        for (int i = 0; i < mk.stream.ChangedToolsCount(); ++i)
            if (mk.stream.GetChangedTools(i, t))
                rows.push_back(t.IssueIndex);
        bareFill(m, mk.stream, rows, true);
        // Lets the view handle the dataChanged signals and repaint within the timed region.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Baseline_BareUpdate)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The table of n instruments sorted on the last price and shown.
struct TotalsWindow {
    // mk is declared before w, so the Market exists before the form is created. The first refresh,
    // the sort and the first layout happen before any timing.
    explicit TotalsWindow(int n) : mk(n), w(CreateForm<market::TfrmRalTotal>(nullptr))
    {
        w->RefreshData();
        w->ElTree->SetSort(market::tcLast, SortMode::Ascending);
        w->resize(800, 600);
        w->show();
        QCoreApplication::processEvents();
    }
    // The body runs before mk is destroyed, so the form goes before the globals are cleared.
    ~TotalsWindow() { delete w; }
    Market mk;
    market::TfrmRalTotal *w;
};

void BM_ApplyChanges500(benchmark::State &state)
{
    TotalsWindow t(int(state.range(0)));
    for (auto _ : state) {
        t.mk.feedChanges(state);
        t.w->ApplyChanges();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ApplyChanges500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Runs the baseline again after BM_ApplyChanges500. The reporter pairs each case with the nearest
// earlier baseline of the same arguments, so BM_RefreshData500Changed is compared against a fresh
// run.
void BM_Baseline_BareUpdateAgain(benchmark::State &state) { BM_Baseline_BareUpdate(state); }
BENCHMARK(BM_Baseline_BareUpdateAgain)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A refresh of the whole window when 500 rows changed (the filter, the
// formats or a reconnect ask for one).
void BM_RefreshData500Changed(benchmark::State &state)
{
    TotalsWindow t(int(state.range(0)));
    for (auto _ : state) {
        t.mk.feedChanges(state);
        t.w->RefreshData();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshData500Changed)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Baseline_BareFill(benchmark::State &state)
{
    // Uses kIssues and takes no argument, like BM_RefreshData5000, so the two pair with no name
    // suffix.
    Market mk;
    std::vector<int> all(kIssues);
    for (int i = 0; i < kIssues; ++i)
        all[size_t(i)] = i;
    FlatModel m;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&m);
    view.resize(800, 600);
    view.show();
    for (auto _ : state) {
        // Clearing and refilling inside the reset, so the view drops its old indexes.
        m.beginReset();
        m.rows.clear();
        m.rows.resize(kIssues);
        bareFill(m, mk.stream, all, false);
        m.endReset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Baseline_BareFill)->Unit(benchmark::kMillisecond);

void BM_RefreshData5000(benchmark::State &state)
{
    Market mk;
    auto *w = CreateForm<market::TfrmRalTotal>(nullptr);
    w->ElTree->SetSort(market::tcLast, SortMode::Ascending);
    w->resize(800, 600);
    w->show();
    for (auto _ : state) {
        // No refresh precedes the loop, so the first iteration includes the form's first fill.
        w->RefreshData();
        QCoreApplication::processEvents();
    }
    // Deleted before mk leaves scope, so the form never outlives the Market's globals.
    delete w;
}
BENCHMARK(BM_RefreshData5000)->Unit(benchmark::kMillisecond);

QByteArray bookReply(int index)
{
    // The first four bytes hold the instrument index in big-endian order; the book entries follow.
    QByteArray data(4, 0);
    platform::putBE32(reinterpret_cast<std::uint8_t *>(data.data()), std::uint32_t(index));
    for (int l = 0; l < MaxBookLevels; ++l) {
        TQuoteEntry e{};
        // Prices fall by 0.01 per level: level 0 is 100 + MaxBookLevels × 0.01, and the last level
        // is 100.01.
        e.Price = 100 + (MaxBookLevels - l) * 0.01;
        e.Yield = 5;
        // The first half of the levels get negative quantities −1, −2, …; the second half get
        // positive l+1.
        e.Quantity = l < MaxBookLevels / 2 ? -(l + 1) : (l + 1);
        e.OrderCount = 1 + l % 4;
        data += encodeQuoteEntry(e);
    }
    return data;
}

void BM_Baseline_BookReset(benchmark::State &state)
{
    Market mk;
    // Index 0 is subscribed before its book reply is fed.
    mk.stream.SubscribeQuotes(0, true);
    mk.stream.feed(rcOrderBook, bookReply(0));
    QStandardItemModel m;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&m);
    view.resize(400, 600);
    view.show();
    TQuoteLevel q{};
    QString t;
    for (auto _ : state) {
        // Drops every item and rebuilds all six columns on each iteration, the reset the window's
        // refresh is compared against.
        m.clear();
        const int n = mk.stream.QuoteLevelCount(0);
        m.setRowCount(n);
        m.setColumnCount(6);
        for (int l = 0; l < n; ++l) {
            mk.stream.GetQuoteLevel(0, l, q);
            FormatNumber(false, false, t, 0, q.BuyVolume);
            // Volumes show only when positive; column 3 is always empty.
            m.setItem(l, 0, new QStandardItem(q.BuyVolume > 0 ? t : QString()));
            FormatNumber(false, false, t, 2, q.Price);
            m.setItem(l, 1, new QStandardItem(t));
            FormatNumber(false, false, t, 0, q.SellVolume);
            m.setItem(l, 2, new QStandardItem(q.SellVolume > 0 ? t : QString()));
            m.setItem(l, 3, new QStandardItem(QString()));
            FormatNumber(false, false, t, 0, q.OrderCount);
            m.setItem(l, 4, new QStandardItem(t));
            FormatNumber(false, false, t, 2, q.Yield);
            m.setItem(l, 5, new QStandardItem(t));
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Baseline_BookReset)->Unit(benchmark::kMicrosecond);

void BM_BookRefreshActiveSelected(benchmark::State &state)
{
    Market mk;
    mk.stream.SubscribeQuotes(0, true);
    mk.stream.feed(rcOrderBook, bookReply(0));
    auto *w = market::TfrmWn_cn::CreateForIssue(0, nullptr);
    w->resize(400, 600);
    w->show();
    w->RefreshData();
    // Marks this book as the active one before the timed refreshes.
    market::Quotes().ActiveQuoteIndex = 0;
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(150)));
    for (auto _ : state) {
        w->RefreshData();
        QCoreApplication::processEvents();
    }
    // The selection is checked after the loop. If it left row 150, the run is marked errored and
    // left out of the ratios.
    if (w->ElTree->currentIndex().row() != 150)
        state.SkipWithError("the selection moved");
    delete w;
}
BENCHMARK(BM_BookRefreshActiveSelected)->Unit(benchmark::kMicrosecond);

} // namespace
