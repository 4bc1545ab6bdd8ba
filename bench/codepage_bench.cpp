// Code-page conversion of a wire-sized text against a plain byte copy of the same size.
#include "platform/codepage.h"

#include <benchmark/benchmark.h>

#include <cstring>

static const QByteArray kText = platform::toCp866(QString::fromUtf16(u"Газпром, обыкновенные акции; ОФЗ 26238 (1/2)").repeated(8));

static void BM_Baseline_Copy(benchmark::State &state)
{
    QByteArray buf = kText;
    for (auto _ : state) {
        QByteArray copy = buf;
        copy.detach();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Baseline_Copy);

static void BM_OemToAnsiInPlace(benchmark::State &state)
{
    QByteArray buf = kText;
    for (auto _ : state) {
        QByteArray copy = buf;
        copy.detach();
        platform::oemToAnsiInPlace(copy.data(), size_t(copy.size()));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_OemToAnsiInPlace);

static void BM_DecodeCp866(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::fromCp866(kText));
}
BENCHMARK(BM_DecodeCp866);
