// "Все сделки" over the trading stream's tape of 10,000 and 300,000 deals:
// appending 1,000 new deals, a full rebuild of the tape, and one screen
// painted, each against a bare loop in the same run that copies the same
// deals out of the stream's table through the same filter (or, for the
// paint, the same screen over a tape of 1,000).
//
// Two appends are measured: with another row selected (the view stays; the
// window's own work), and following the last row, where the tree view lays
// out all its rows again before it can scroll to the bottom.
#include "market/deals/NSh_dl.h"

#include "logged_in_stream.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace workstation;

namespace {

constexpr int kIssues = 200;
constexpr int kNew = 1000;

void ensureApp()
{
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "deals_bench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// The session's stream with its instruments and a tape fed as reply frames.
class TapeStream : public benchsupport::LoggedInStream {
public:
    explicit TapeStream(int deals) : LoggedInStream("deals_bench", kIssues)
    {
        SetWant(wtAllDeals, true);
        QVector<QByteArray> issues, tape;
        for (int i = 0; i < kIssues; ++i) {
            TIssueRec is = zeroRow<TIssueRec>();
            is.IssueIndex = i;
            is.IssueId = 1000 + i;
            is.Mode = i % 10 == 0 ? 'r' : 'p';
            is.Decimals = 2;
            is.Code.setBytes(QByteArray("ISS") + QByteArray::number(i));
            issues << encodeIssue(is);
        }
        feed(tradeproto::rcIssues, issues, 30);
        for (int i = 0; i < deals; ++i) {
            TAllTransRec t = zeroRow<TAllTransRec>();
            t.DealNo = i + 1;
            t.IssueIndex = i % kIssues;
            t.Price = 100 + i % 50;
            t.Quantity = 1 + i % 20;
            t.Amount = t.Price * t.Quantity;
            t.Yield = 7.5;
            t.Kind = t.IssueIndex % 10 == 0 ? 'R' : 't';
            t.RepoState = t.Kind == 'R' ? (i % 2 ? '+' : '-') : 0;
            t.Time.setBytes("12:34:56");
            tape << ('S' + encodeAllTrans(t));
        }
        feed(tradeproto::rcAllDeals, tape, 200);
        TIssueBuf &rows = IssuesForUpdate();
        for (int i = 0; i < rows.Count(); ++i)
            rows[i].Active = i % 7 == 3 ? 0 : 1; // some instruments of sectors the user has no role in
    }

private:
    void feed(uint8_t code, const QVector<QByteArray> &items, int perRecord)
    {
        QByteArray frames, payload;
        auto flush = [&] {
            frames += tradeproto::encodeReplyFrame({0, 0, tradeproto::sfNothingMore}, payload, false);
            payload.clear();
        };
        for (int i = 0; i < items.size(); i += perRecord) {
            QByteArray data;
            for (int j = i; j < std::min<int>(i + perRecord, int(items.size())); ++j)
                data += items[j];
            if (payload.size() + 4 + data.size() > tradeproto::kMaxPayload)
                flush();
            tradeproto::appendSubRecord(payload, code, 0, data);
        }
        flush();
        dispatchRecorded(reinterpret_cast<const uint8_t *>(frames.constData()), std::size_t(frames.size()));
    }
};

// The stream's tables as the window reads them, up to a number of deals:
// the deals after it are the ones that "arrive".
class CappedTables : public market::TStreamDealTables {
public:
    explicit CappedTables(const TTradeStream *s) : TStreamDealTables([s] { return s; }) {}
    int cap = 0;
    int DealCount() const override { return std::min(cap, TStreamDealTables::DealCount()); }
};

// One tape of a size: the stream holding it and kNew more deals.
struct Tape {
    explicit Tape(int n) : stream(n + kNew), tables(&stream) { tables.cap = n; }
    TapeStream stream;
    CappedTables tables;
};

Tape &tape(int n)
{
    static std::map<int, std::unique_ptr<Tape>> tapes;
    auto &t = tapes[n];
    if (!t)
        t = std::make_unique<Tape>(n);
    SetIssueTable(&t->stream.Issues());
    return *t;
}

// A shown window over the first n deals of the tape, laid out.
std::unique_ptr<market::TfrmSh_dl> window(Tape &t, int n)
{
    auto w = std::make_unique<market::TfrmSh_dl>(nullptr);
    w->Tables = &t.tables;
    w->FormCreate();
    w->resize(520, 420);
    w->show();
    t.tables.cap = n;
    w->RefreshData();
    QCoreApplication::processEvents();
    w->ElTree->viewport()->setUpdatesEnabled(true);
    QCoreApplication::processEvents();
    return w;
}

// The same filter as the window's, over the same rows of the stream's table.
void copyThroughFilter(const TTradeStream &s, int from, int to, std::vector<int> &out)
{
    TAllTransRec d;
    for (int i = from; i < to; ++i)
        if (s.GetDeal(i, d) && market::AllDealShown(d))
            out.push_back(i);
}

// The window back at n deals of the tape, laid out, with the first row or
// the last one selected; the deals after n are the ones that arrive. The
// baseline and the window start every measured step from this same state
// (the same rows in the caches, the same timer calls around it).
void resetTo(Tape &t, market::TfrmSh_dl &w, int n, bool following)
{
    t.tables.cap = n;
    w.SetRebuildFlag(1);
    w.RefreshData();
    if (!following)
        w.ElTree->setCurrentIndex(w.VirtualRows()->index(0, 0));
    QCoreApplication::processEvents();
    w.ElTree->viewport()->setUpdatesEnabled(true);
    w.ElTree->doItemsLayout();
    t.tables.cap = n + kNew;
}

// kind 0: the bare loop; 1: the window's refresh, another row selected (the
// view keeps its place); 2: the refresh following the last row, with what
// the view does before its next paint.
void appendNewDeals(benchmark::State &state, int kind)
{
    ensureApp();
    const int n = int(state.range(0));
    Tape &t = tape(n);
    auto w = window(t, n);
    std::vector<int> out;
    out.reserve(size_t(n + kNew));
    for (auto _ : state) {
        state.PauseTiming();
        resetTo(t, *w, n, kind == 2);
        out.assign(size_t(w->RowCount()), 0);
        state.ResumeTiming();
        if (kind == 0) {
            copyThroughFilter(t.stream, n, n + kNew, out);
            benchmark::DoNotOptimize(out.data());
            continue;
        }
        w->RefreshData();
        if (kind == 2)
            QCoreApplication::processEvents();
    }
    if (kind != 0 && w->RowCount() <= int(out.size()))
        state.SkipWithError("no deal was appended");
}

void BM_Baseline_CopyNewDeals(benchmark::State &state) { appendNewDeals(state, 0); }
BENCHMARK(BM_Baseline_CopyNewDeals)->Arg(10000)->Arg(300000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_AllDeals_Append1000(benchmark::State &state) { appendNewDeals(state, 1); }
BENCHMARK(BM_AllDeals_Append1000)->Arg(10000)->Arg(300000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_AllDeals_Append1000Following(benchmark::State &state) { appendNewDeals(state, 2); }
BENCHMARK(BM_AllDeals_Append1000Following)->Arg(10000)->Arg(300000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_Baseline_CopyWholeTape(benchmark::State &state)
{
    ensureApp();
    const int n = int(state.range(0));
    Tape &t = tape(n);
    std::vector<int> out;
    for (auto _ : state) {
        out.clear();
        copyThroughFilter(t.stream, 0, n, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Baseline_CopyWholeTape)->Arg(300000)->Unit(benchmark::kMillisecond);

// A filter change over the tape of state.range(0) deals: the whole tape read
// again and the model reset; withView: the view laid out each time too (else
// once, after the measured runs).
void rebuild(benchmark::State &state, bool withView)
{
    ensureApp();
    const int n = int(state.range(0));
    Tape &t = tape(n);
    auto w = window(t, n);
    for (auto _ : state) {
        w->SetRebuildFlag(1);
        w->RefreshData();
        if (withView)
            QCoreApplication::processEvents();
    }
    if (!withView)
        QCoreApplication::processEvents();
}

// A filter change: the whole tape read again, the model reset, the view laid out.
void BM_AllDeals_Rebuild(benchmark::State &state) { rebuild(state, true); }
BENCHMARK(BM_AllDeals_Rebuild)->Arg(300000)->Unit(benchmark::kMillisecond);

// The same without the view's turn: the tape read again and the model reset.
void BM_AllDeals_RebuildModel(benchmark::State &state) { rebuild(state, false); }
BENCHMARK(BM_AllDeals_RebuildModel)->Arg(300000)->Unit(benchmark::kMillisecond);

// One screen painted at the end of the tape.
void paintScreen(benchmark::State &state, int n)
{
    ensureApp();
    Tape &t = tape(n);
    auto w = window(t, n);
    w->ElTree->scrollToBottom();
    QCoreApplication::processEvents();
    for (auto _ : state)
        w->ElTree->viewport()->repaint();
}

void BM_Baseline_PaintScreenOf1000(benchmark::State &state) { paintScreen(state, 1000); }
BENCHMARK(BM_Baseline_PaintScreenOf1000)->Unit(benchmark::kMicrosecond);

void BM_AllDeals_PaintScreenOf300000(benchmark::State &state) { paintScreen(state, 300000); }
BENCHMARK(BM_AllDeals_PaintScreenOf300000)->Unit(benchmark::kMicrosecond);

} // namespace
