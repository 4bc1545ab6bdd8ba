// A 64 MB file from the simulated exchange's update server, each case as a
// ratio to a plain libcurl GET of the same file in the same run: the download
// through the updater's HTTP client (worker thread, local event loop,
// progress posted to the window thread), and, reported apart, the checks made
// before installation: the file's CRC-32 and its signature.
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "reports/files/RepUtils.h"
#include "sim/sim_core.h"
#include "support/demo_pki.h"
#include "update/http_client.h"
#include "update/soft_signature.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kSize = 64LL * 1024 * 1024;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<sim::SimCore> sim;
    QString url;
    QByteArray signature;
    freshen::SignatureTrust trust;
};

World &world()
{
    static int argc = 1;
    static char name[] = "update_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World w = [] {
        World x;
        const auto &pki = testsupport::demoPki();
        const QString sw = x.dir.filePath("sim-data/softupdate");
        QDir().mkpath(sw + "/files");
        QFile ini(sw + "/softupdate.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Apps]\r\n1=bench\r\n[Groups]\r\n1=1;big\r\n[Files]\r\n1=1;big.bin;big;1.0.0.0\r\n");
        ini.close();
        QFile big(sw + "/files/big.bin");
        big.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < kSize / block.size(); ++i) {
            for (qsizetype k = 0; k < block.size(); ++k)
                block[k] = char((i * 131 + k * 7) & 0xff);
            big.write(block);
        }
        big.close();
        sim::SimConfig cfg;
        cfg.dataDir = x.dir.filePath("sim-data");
        cfg.pkiDir = pki.dir;
        x.sim = std::make_unique<sim::SimCore>(cfg);
        if (!x.sim->start().ok())
            std::fprintf(stderr, "update_bench: the simulator did not start\n");
        x.url = QStringLiteral("http://127.0.0.2:%1/softupdate/?id=1").arg(x.sim->port(sim::SimCore::Service::Update));
        platform::crypto::setRoots({pki.containers(), pki.stores()});
        QFile root(pki.rootCer());
        root.open(QIODevice::ReadOnly);
        x.trust.rootPins = {xlink::Sha256Fingerprint(root.readAll())};
        // the signature the server lists beside the file
        freshen::HttpClient c;
        freshen::HttpSettings s;
        s.userName = "su_user";
        s.password = "update";
        c.SetSettings(s);
        auto sig = c.Get(QStringLiteral("http://127.0.0.2:%1/softupdate/?id=2").arg(x.sim->port(sim::SimCore::Service::Update)), 1 << 20);
        x.signature = sig.valueOr({});
        return x;
    }();
    return w;
}

size_t toFile(char *data, size_t size, size_t n, void *f)
{
    return std::fwrite(data, size, n, static_cast<FILE *>(f)) * size;
}

void BM_Baseline_PlainGet(benchmark::State &state)
{
    World &w = world();
    const QByteArray path = QFile::encodeName(w.dir.filePath("plain.bin"));
    const QByteArray url = w.url.toUtf8();
    for (auto _ : state) {
        FILE *f = std::fopen(path.constData(), "wb");
        CURL *c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERPWD, "su_user:update");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
        if (curl_easy_perform(c) != CURLE_OK)
            state.SkipWithError("plain GET failed");
        curl_easy_cleanup(c);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_FreshenDownload(benchmark::State &state)
{
    World &w = world();
    freshen::HttpClient client;
    freshen::HttpSettings s;
    s.userName = "su_user";
    s.password = "update";
    client.SetSettings(s);
    QObject window;
    qint64 shown = 0;
    for (auto _ : state) {
        QFile out(w.dir.filePath("freshen.bin"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        freshen::FileSink sink;
        sink.file = &out;
        sink.limit = kSize;
        sink.progress = [&](qint64 pos) { QMetaObject::invokeMethod(
                                              &window, [&shown, pos] { shown = pos; }, Qt::QueuedConnection); };
        if (!client.GetToFile(w.url, {}, sink).ok() || out.size() != kSize)
            state.SkipWithError("download failed");
        out.close();
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_CrcCheck(benchmark::State &state)
{
    World &w = world();
    const QString file = w.dir.filePath("sim-data/softupdate/files/big.bin");
    for (auto _ : state)
        benchmark::DoNotOptimize(reportfiles::GetFileCRC32(file));
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_SignatureCheck(benchmark::State &state)
{
    World &w = world();
    QFile f(w.dir.filePath("sim-data/softupdate/files/big.bin"));
    for (auto _ : state) {
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        f.close();
        if (!freshen::CheckSoftwareSignature(data, w.signature, w.trust, QDateTime::currentDateTimeUtc()).ok())
            state.SkipWithError("signature refused");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

} // namespace

BENCHMARK(BM_Baseline_PlainGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_FreshenDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_CrcCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_SignatureCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
