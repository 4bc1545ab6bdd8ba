// Packet encoding of a 122-byte order and a 16 KB reply (sign, compress, encrypt,
// armour) against the bare provider sign and encrypt calls on the same bytes.
// The demo PKI is made into a temporary folder by scripts/make_demo_pki.sh.
#include "link/crypto/Psw_cryptopro.h"

#include "demo_pki_made.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace pc = platform::crypto;

namespace {

// Built once through pki(). Makes the demo PKI in its own temporary folder, points the provider at
// its containers and stores, opens each key with its PIN and keeps its certificate. The program
// ends if any key cannot be opened, since no case can run without it.
struct Pki {
    QTemporaryDir tmp;
    QString dir;
    QString trader;
    QString exchange;
    pc::Certificate traderCert;
    pc::Certificate exchangeCert;

    Pki()
    {
        dir = tmp.filePath("pki");
        benchsupport::makeDemoPki(dir);
        pc::setRoots({dir + "/containers", dir + "/stores"});
        for (const auto &[name, pin] : {std::pair<QString, QByteArray>{"trader1", "12345678"}, {"exchange", "00000000"}}) {
            auto ctx = pc::ProviderContext::acquire(name, 0);
            if (!ctx || !ctx.value()->setPin(pin)) {
                std::fprintf(stderr, "cannot open the key of %s\n", qPrintable(name));
                std::exit(1);
            }
            auto cert = ctx.value()->certificate();
            (name == "trader1" ? traderCert : exchangeCert) = cert.value();
        }
        // The two strings EncodeBuffer takes: the trader's name with its certificate serial, and
        // the exchange's bare serial.
        trader = "trader1 (SN=`" + traderCert.serialHex() + "`)";
        exchange = exchangeCert.serialHex();
    }
};

Pki &pki()
{
    static Pki p;
    return p;
}

// Deterministic bytes from i·31 + 7, truncated to char. For example, i = 1 gives 38, and i = 9
// gives 286, which wraps to 30.
QByteArray payload(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 31 + 7);
    return b;
}

void BM_Baseline_BareSignEncrypt(benchmark::State &state)
{
    Pki &p = pki();
    const QByteArray data = payload(int(state.range(0)));
    for (auto _ : state) {
        // Signs with the trader's certificate, then encrypts the signed result to the exchange's
        // certificate.
        auto s = pc::cmsSign(data, p.traderCert);
        auto e = pc::cmsEncrypt(s.value(), p.exchangeCert);
        benchmark::DoNotOptimize(e.value().data());
    }
}
BENCHMARK(BM_Baseline_BareSignEncrypt)->Arg(122)->Arg(3000)->Unit(benchmark::kMicrosecond);

void BM_EncodeBuffer(benchmark::State &state)
{
    Pki &p = pki();
    xlink::TCryptoPro cp;
    const QByteArray data = payload(int(state.range(0)));
    for (auto _ : state) {
        qint32 len = 0;
        auto w = cp.EncodeBuffer(data.constData(), data.size(), 0x0F, p.exchange, p.trader, len);
        // A null result marks a failed encoding.
        if (!w)
            state.SkipWithError("EncodeBuffer gave no block");
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_EncodeBuffer)->Arg(122)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace
