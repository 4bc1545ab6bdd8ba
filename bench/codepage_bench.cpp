// Code-page conversion of wire-sized texts (about 360 and 3,600 bytes) against
// a plain byte copy of the same size.
#include "platform/codepage.h"

#include <benchmark/benchmark.h>

#include <cstring>

// The sample line is repeated state.range(0) times (8 or 80) and encoded as CP866. All cases then
// work on the same bytes.
static QByteArray text(benchmark::State &state)
{
    return platform::toCp866(
        QString::fromUtf16(u"Газпром, обыкновенные акции; ОФЗ 26238 (1/2)").repeated(int(state.range(0))));
}

static void BM_Baseline_Copy(benchmark::State &state)
{
    const QByteArray buf = text(state);
    for (auto _ : state) {
        QByteArray copy = buf;
        // Assignment only shares the buffer; detach forces the real byte copy that each conversion
        // case also pays.
        copy.detach();
        benchmark::DoNotOptimize(copy.data());
    }
    // Reports throughput, so the cases compare by bytes per second.
    state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_Baseline_Copy)->Arg(8)->Arg(80);

static void BM_OemToAnsiInPlace(benchmark::State &state)
{
    const QByteArray buf = text(state);
    for (auto _ : state) {
        QByteArray copy = buf;
        copy.detach();
        // Converts a fresh copy on each pass, so every pass starts from the original CP866 bytes
        // rather than already converted ones.
        platform::oemToAnsiInPlace(copy.data(), size_t(copy.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_OemToAnsiInPlace)->Arg(8)->Arg(80);

static void BM_DecodeCp866(benchmark::State &state)
{
    const QByteArray buf = text(state);
    // Decodes to a QString on each iteration.
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::fromCp866(buf));
    state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_DecodeCp866)->Arg(8)->Arg(80);
