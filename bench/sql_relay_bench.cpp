// Parsing a 10,000- and a 100,000-row SQL relay result into the dataset's
// storage, against a baseline that only scans the same bytes for their token ends.
#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

namespace {

// Every token is followed by a NUL byte: the field specs between the <fields> markers, then seven
// values per row between the <data> markers, in the specs' order.
QByteArray makeReply(int rows)
{
    QByteArray out;
    auto tok = [&](const QByteArray &t) {
        out += t;
        out += '\0';
    };
    tok("<fields>");
    for (const char *f : {"id|2|4", "code|0|12", "issuer|0|40", "price|3|8", "qty|1|2", "day|7|4", "stamp|10|13"})
        tok(f);
    tok("</fields>");
    tok("<data>");
    // Converted to CP866 once and shared by every row.
    const QByteArray issuer = platform::toCp866(QString::fromUtf8("ПАО \"Демо-Энерго\""));
    for (int r = 0; r < rows; ++r) {
        tok(QByteArray::number(r));
        tok("RU000DEMO" + QByteArray::number(r % 100));
        tok(issuer);
        // 100 + r*0.01 with up to 15 significant digits; e.g. r=250 gives 102.5.
        tok(QByteArray::number(100 + r * 0.01, 'g', 15));
        tok(QByteArray::number(r % 1000));
        tok("2024-03-05");
        tok("2024-03-05 10:15:00.123");
    }
    tok("</data>");
    return out;
}

const QByteArray &reply(int rows)
{
    // One reply per row count, built on first use outside the timing; std::map never moves its
    // nodes, so the returned references stay valid after later insertions.
    static std::map<int, QByteArray> cache;
    auto it = cache.find(rows);
    if (it == cache.end())
        it = cache.emplace(rows, makeReply(rows)).first;
    return it->second;
}

void BM_Baseline_ScanTokens(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QByteArray &r = reply(rows);
    for (auto _ : state) {
        std::size_t tokens = 0;
        // Walks the reply in 2048-byte chunks, the same chunking the parser gets, counting every
        // NUL; the last chunk is just the remainder.
        for (qsizetype at = 0; at < r.size(); at += 2048) {
            const char *p = r.constData() + at;
            const char *e = p + std::min<qsizetype>(2048, r.size() - at);
            while ((p = static_cast<const char *>(std::memchr(p, 0, std::size_t(e - p))))) {
                ++tokens;
                ++p;
            }
        }
        benchmark::DoNotOptimize(tokens);
    }
    // A rate counter: rows times iterations, divided by the run's time, gives rows per second.
    state.counters["rows/s"] = benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_ScanTokens)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseIntoDataset(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QByteArray &r = reply(rows);
    for (auto _ : state) {
        // A fresh storage each iteration, so every iteration parses the whole reply from empty.
        xlink::TZAQDataStorage storage;
        xlink::TZAQReplyParser parser(storage, xlink::zaq_wire::DescribeAndFetch, false, true);
        // Fed in 2048-byte pieces, so tokens crossing a piece boundary are part of the work, as in
        // the baseline's scan.
        for (qsizetype at = 0; at < r.size(); at += 2048)
            parser.Feed(r.constData() + at, std::size_t(std::min<qsizetype>(2048, r.size() - at)));
        // A short parse would make the timing meaningless, so the case is marked as failed
        // instead.
        if (storage.RecordCount != rows)
            state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(storage.RecordPtr(0));
    }
    state.counters["rows/s"] = benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseIntoDataset)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
