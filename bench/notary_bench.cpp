// The console signer's message operations (signing, verification with the
// signer's checks, encryption with the recipient's checks, decryption with the
// own certificate's checks) on 1 MB and 16 MB, each against the bare provider
// call on the same bytes with the same key.
// The demo PKI is made into a temporary folder by scripts/make_demo_pki.sh.
#include "update/notary/notary.h"
#include "update/notary/notary_cryptopro.h"

#include "demo_pki_made.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace pc = platform::crypto;

namespace {

// Holds the demo PKI for the whole process: the temporary folder it lives in, the two unlocked
// keys' certificates, the container texts the notary calls take, and the root ids read from the
// notary's file.
struct Pki {
    // Removed with everything under it when the Pki is destroyed, which for the static instance
    // happens at program exit.
    QTemporaryDir tmp;
    QString dir;
    QString signer;    // trader1's container text
    QString recipient; // corr1new's container text
    pc::Certificate signerCert;
    pc::Certificate recipientCert;
    // Parsed once from notary.rid and passed as both root id lists in every notary call.
    QStringList rootIds;

    // Ends the process rather than letting one benchmark fail, since no case can run without the
    // PKI.
    static void fail(const char *what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

    Pki()
    {
        dir = tmp.filePath("pki");
        benchsupport::makeDemoPki(dir);
        // the correspondent's container beside the users', its certificate in their store
        QDir().mkpath(dir + "/containers/corr1new");
        // The copy results are not checked; a missing file shows up later, when acquiring that key
        // fails.
        for (const char *f : {"cert.der", "key.p8.pem"})
            QFile::copy(dir + "/notary/containers/corr1new/" + f, dir + "/containers/corr1new/" + f);
        QFile::copy(dir + "/notary/containers/corr1new/cert.der", dir + QStringLiteral("/stores/СЭД ДОРН/corr1new.cer"));
        // Set before any provider context is acquired below, so the corr1new copies made above are
        // found.
        pc::setRoots({dir + "/containers", dir + "/stores"});
        QFile rid(dir + "/notary/notary.rid");
        if (!rid.open(QIODevice::ReadOnly))
            fail("no notary.rid");
        rootIds = notary::ParseRootCertIds(rid.readAll());
        // Opens each key by container name, unlocks it with its PIN and keeps its certificate; an
        // unopenable key or a rejected PIN ends the run.
        for (const auto &[name, pin] : {std::pair<QString, QByteArray>{"trader1", "12345678"}, {"corr1new", "77777777"}}) {
            auto ctx = pc::ProviderContext::acquire(name, 0);
            if (!ctx || !ctx.value()->setPin(pin))
                fail("cannot open a key");
            (name == "trader1" ? signerCert : recipientCert) = ctx.value()->certificate().value();
        }
        // The container text form the notary calls take: the name, the certificate's serial in hex
        // between backticks, then a fixed suffix.
        signer = "trader1 (SN=`" + signerCert.serialHex() + "`) TARVO";
        recipient = "corr1new (SN=`" + recipientCert.serialHex() + "`) TARVO";
    }
};

// Built on the first call, so each benchmark's first pki() before its timed loop pays the setup
// and later calls only return the reference.
Pki &pki()
{
    static Pki p;
    return p;
}

// Deterministic bytes, the low byte of i*31+7: i=0 gives 7, i=1 gives 38, i=9 gives 286, which is
// stored as 30.
QByteArray payload(qint64 n)
{
    QByteArray b(n, '\0');
    for (qint64 i = 0; i < n; ++i)
        b[i] = char(i * 31 + 7);
    return b;
}

// Passed as both usage lists in every notary call.
const QStringList kUsages{QStringLiteral("1.3.6.1.5.5.7.3.2")};

void BM_Baseline_Sign(benchmark::State &state)
{
    Pki &p = pki();
    const QByteArray data = payload(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::cmsSign(data, p.signerCert).value().data());
}

// The notary object and the empty store handles are made once per run and reused; the output and
// the message are fresh in each iteration.
void BM_SignData(benchmark::State &state)
{
    Pki &p = pki();
    notary::TCryptoPro cp;
    xlink::HCertStore store, roots;
    const QByteArray data = payload(state.range(0));
    for (auto _ : state) {
        QByteArray out;
        QString msg;
        if (!cp.SignData(data, p.signer, out, xlink::kDornStoreName, store, roots, p.rootIds, p.rootIds, kUsages,
                         kUsages, 0, msg, false))
            state.SkipWithError(qPrintable(msg));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Baseline_Verify(benchmark::State &state)
{
    // Signed once before the loop with the same certificate the notary checks, so both sides
    // verify identical bytes and only verification is timed.
    const QByteArray message = pc::cmsSign(payload(state.range(0)), pki().signerCert).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::cmsVerify(message, pki().signerCert).value().content.data());
}

void BM_VerifyAndExtract(benchmark::State &state)
{
    Pki &p = pki();
    notary::TCryptoPro cp;
    xlink::HCertStore store, roots;
    // The same bare signature as the baseline uses, so the notary's extra checks are all that
    // differs.
    const QByteArray message = pc::cmsSign(payload(state.range(0)), p.signerCert).value();
    for (auto _ : state) {
        QByteArray out;
        QString msg, serial;
        xlink::PCertContext signer;
        if (!cp.VerifyAndExtract(message, msg, signer, roots, store, xlink::kDornStoreName, out, serial, p.signer))
            state.SkipWithError(qPrintable(msg));
        benchmark::DoNotOptimize(out.data());
    }
}

// Encryption and decryption use 1 KiB and 4 KiB inputs, timed in microseconds.
void BM_Baseline_Encrypt(benchmark::State &state)
{
    const QByteArray data = payload(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::cmsEncrypt(data, pki().recipientCert).value().data());
}

void BM_EncryptData(benchmark::State &state)
{
    Pki &p = pki();
    notary::TCryptoPro cp;
    xlink::HCertStore store, roots;
    const QByteArray data = payload(state.range(0));
    // Computed outside the loop so the hex conversion is not timed.
    const QString serial = p.recipientCert.serialHex();
    for (auto _ : state) {
        QByteArray out;
        QString msg;
        if (!cp.EncryptData(data, serial, p.signer, out, xlink::kDornStoreName, store, roots, p.rootIds, p.rootIds,
                            kUsages, kUsages, 0, msg))
            state.SkipWithError(qPrintable(msg));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Baseline_Decrypt(benchmark::State &state)
{
    // Encrypted once before the loop, so only decryption is timed.
    const QByteArray message = pc::cmsEncrypt(payload(state.range(0)), pki().recipientCert).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::cmsDecrypt(message, pki().recipientCert).value().data());
}

void BM_DecryptData(benchmark::State &state)
{
    Pki &p = pki();
    notary::TCryptoPro cp;
    xlink::HCertStore store, roots;
    // Made by the bare encryption to the recipient's certificate, which the notary then decrypts
    // with the recipient's container.
    const QByteArray message = pc::cmsEncrypt(payload(state.range(0)), p.recipientCert).value();
    for (auto _ : state) {
        QByteArray out;
        QString msg, serial;
        if (!cp.DecryptData(message, p.recipient, serial, out, xlink::kDornStoreName, store, roots, p.rootIds,
                            p.rootIds, kUsages, kUsages, 0, msg))
            state.SkipWithError(qPrintable(msg));
        benchmark::DoNotOptimize(out.data());
    }
}

// Each case right after its baseline, so that the ratio compares like with like.
BENCHMARK(BM_Baseline_Sign)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
// Registered right after its baseline with the same arguments: 1<<20 is 1048576 and 16<<20 is
// 16777216, and the reporter pairs runs by the name suffix such as /1048576.
BENCHMARK(BM_SignData)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Verify)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyAndExtract)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Encrypt)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptData)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Decrypt)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptData)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
