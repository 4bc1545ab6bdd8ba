// Reply frames of a busy session fed to the trading stream (frame parsing,
// sub-record dispatch, table updates) against copying the same bytes, with
// 2,000 and 20,000 deals. Items are the table rows the replies carry:
// instruments, trading-data rows, book entries and deals.
#include "workstation/TradeStream.h"

#include "logged_in_stream.h"
#include "platform/byte_order.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

using namespace workstation;

namespace {

// 200 instruments: each gets one trading-data row and one 20-level book, and deals are spread over
// them by deal number.
constexpr int kIssues = 200;

class BenchStream : public benchsupport::LoggedInStream {
public:
    BenchStream() : LoggedInStream("bench", kIssues)
    {
        // Sets the want flags for orders, all deals, tools and books before anything is fed.
        SetWant(wtOrders | wtAllDeals | wtTools | wtBooks, true);
    }
    int feed(const QByteArray &frames)
    {
        // Hands the whole buffer of recorded frames to dispatchRecorded; the count it returns is
        // compared with Recorded::frameCount.
        return dispatchRecorded(reinterpret_cast<const uint8_t *>(frames.constData()), std::size_t(frames.size()));
    }
};

struct Recorded {
    // Encoded reply frames back to back; rows counts the table rows they carry, and frameCount the
    // frames that frame() added.
    QByteArray frames;
    int64_t rows = 0;
    int frameCount = 0;
};

void frame(Recorded &r, uint8_t code, const QVector<QByteArray> &records, int perRecord)
{
    // perRecord records are joined into one sub-record of the given code; sub-records fill a
    // payload until the next one, plus 4 bytes, would pass kMaxPayload, and the full payload then
    // becomes one frame flagged sfNothingMore. E.g. 200 issues at 30 per sub-record give seven
    // sub-records: six of 30 and one of 20.
    QByteArray payload;
    auto flush = [&] {
        r.frames += tradeproto::encodeReplyFrame({0, 0, tradeproto::sfNothingMore}, payload, false);
        ++r.frameCount;
        payload.clear();
    };
    for (int i = 0; i < records.size(); i += perRecord) {
        QByteArray data;
        for (int j = i; j < std::min<int>(i + perRecord, records.size()); ++j)
            data += records[j];
        if (payload.size() + 4 + data.size() > tradeproto::kMaxPayload)
            flush();
        tradeproto::appendSubRecord(payload, code, 0, data);
    }
    // A last frame is always written, even when the payload is empty.
    flush();
}

// Instruments, then per instrument its trading data and a 20-level book,
// then deals: what the initial load and the first polls of a session bring.
Recorded record(int dealCount)
{
    Recorded out;
    {
        QVector<QByteArray> issues, tools, deals;
        for (int i = 0; i < kIssues; ++i) {
            TIssueRec is = zeroRow<TIssueRec>();
            is.IssueIndex = i;
            is.IssueId = 1000 + i;
            is.Mode = 't';
            is.Code.setBytes(QByteArray("ISS") + QByteArray::number(i));
            is.Name.set(QStringLiteral("Инструмент %1").arg(i));
            is.MaturityText.setBytes("15.05.2030");
            issues << encodeIssue(is);
            TToolsRec t = zeroRow<TToolsRec>();
            t.IssueIndex = i;
            t.Last = 100 + i;
            tools << encodeTools(t);
        }
        frame(out, rcIssues, issues, 30);
        frame(out, rcTools, tools, 50);
        for (int i = 0; i < kIssues; ++i) {
            // Each book starts with the instrument index as 4 big-endian bytes, then 20 entries
            // whose third value is 5.0 for levels 0 to 9 and -5.0 for levels 10 to 19; each book
            // goes in a frame of its own.
            QByteArray book(4, '\0');
            platform::putBE32(reinterpret_cast<uint8_t *>(book.data()), uint32_t(i));
            for (int l = 0; l < 20; ++l)
                book += encodeQuoteEntry(TQuoteEntry{100.0 + l, 0, l < 10 ? 5.0 : -5.0, 1});
            frame(out, rcOrderBook, {book}, 1);
        }
        for (int i = 0; i < dealCount; ++i) {
            TAllTransRec d = zeroRow<TAllTransRec>();
            d.DealNo = i + 1;
            d.IssueIndex = i % kIssues;
            d.Price = 100;
            // Each deal record is the byte 'S' followed by the encoded deal.
            deals << ('S' + encodeAllTrans(d));
        }
        frame(out, rcAllDeals, deals, 200);
        // Issue and trading-data rows (2 per instrument), 20 book entries per instrument, then the
        // deals; e.g. 2,000 deals give 400 + 4000 + 2000 = 6,400 rows.
        out.rows = kIssues * 2 + kIssues * 20 + dealCount;
    }
    return out;
}

const Recorded &recorded(int dealCount)
{
    // Frames per deal count, built on first use outside the timing; map nodes never move, so the
    // references stay valid.
    static std::map<int, Recorded> cache;
    auto it = cache.find(dealCount);
    if (it == cache.end())
        it = cache.emplace(dealCount, record(dealCount)).first;
    return it->second;
}

void BM_Baseline_CopyFrames(benchmark::State &state)
{
    const Recorded &r = recorded(int(state.range(0)));
    // Allocated once outside the loop, so only the memcpy is timed.
    QByteArray buf(r.frames.size(), '\0');
    for (auto _ : state) {
        std::memcpy(buf.data(), r.frames.constData(), std::size_t(r.frames.size()));
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r.rows);
    state.SetBytesProcessed(state.iterations() * r.frames.size());
}
BENCHMARK(BM_Baseline_CopyFrames)->Arg(2000)->Arg(20000);

void BM_TradeStream_Replies(benchmark::State &state)
{
    const int dealCount = int(state.range(0));
    const Recorded &r = recorded(dealCount);
    BenchStream s;
    // One untimed feed fills the tables and checks that every frame was applied and every deal
    // stored; the timed feeds then replay the same frames onto tables that already hold them.
    const int frames = s.feed(r.frames);
    if (frames != r.frameCount || s.DealCount() != dealCount) {
        state.SkipWithError(("the recorded frames were not all applied: " + QString::number(frames) + " frames, error " + QString::number(s.LastErrorCode()) + ", deals " + QString::number(s.DealCount())).toStdString().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.feed(r.frames));
    state.SetItemsProcessed(state.iterations() * r.rows);
    state.SetBytesProcessed(state.iterations() * r.frames.size());
}
BENCHMARK(BM_TradeStream_Replies)->Arg(2000)->Arg(20000);

// Late in a busy day: 200,000 deals in the table, then replies that correct
// 1,000 of them spread over the table; each correction finds its row by the
// deal's number and instrument.
void BM_TradeStream_DealCorrectionsInALargeTable(benchmark::State &state)
{
    // Corrections hit deals 1, 201, 401, up to 199,801: one every 200, at price 101 instead of the
    // loaded 100.
    constexpr int kDeals = 200000, kCorrections = 1000;
    auto deal = [](int no, double price) {
        TAllTransRec d = zeroRow<TAllTransRec>();
        d.DealNo = no;
        d.IssueIndex = no % kIssues;
        d.Price = price;
        return 'S' + encodeAllTrans(d);
    };
    Recorded load, corrections;
    QVector<QByteArray> deals;
    for (int i = 0; i < kDeals; ++i)
        deals << deal(i + 1, 100);
    frame(load, tradeproto::rcAllDeals, deals, 200);
    deals.clear();
    for (int i = 0; i < kCorrections; ++i)
        deals << deal(1 + i * (kDeals / kCorrections), 101);
    frame(corrections, tradeproto::rcAllDeals, deals, 200);
    BenchStream s;
    s.feed(load.frames);
    // Reset after the load and after every timed feed, so each iteration starts from the same
    // mark.
    s.SetDealsMark(-1);
    if (s.DealCount() != kDeals) {
        state.SkipWithError("the deals were not all applied");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.feed(corrections.frames));
        s.SetDealsMark(-1);
    }
    // Items count only the corrections, not the 200,000 loaded deals.
    state.SetItemsProcessed(state.iterations() * kCorrections);
}
BENCHMARK(BM_TradeStream_DealCorrectionsInALargeTable);

} // namespace
