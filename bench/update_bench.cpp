// The whole unattended update of one large file from the simulated exchange's
// update server (`freshen AUTO`: the list, the download, the size and CRC-32
// checks, the signature check, the installation), each as a ratio to the
// `curl` program fetching the same file in the same run, at 16 and 64 MB.
// Both run as child processes; the counter peak_MB is the child's peak
// resident memory, which should not grow with the file.
#include "link/pki/pki_trust.h"
#include "sim/sim_core.h"
#include "support/demo_pki.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// All file sizes and the peak_MB conversion are in whole MiB.
constexpr qint64 kMiB = 1024 * 1024;

// Built once by world() and shared by all cases: the temporary folder with the simulator's data
// and the install folder, the running simulator, its update port, the root certificate's pin, the
// stores folder and the path of freshen.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<sim::SimCore> sim;
    int port = 0;
    QString rootPin;
    QString stores;
    QString freshen;
};

void writeBig(const QString &path, qint64 size)
{
    // The size is rounded down to whole MiB. Each byte is derived from the block number i and the
    // offset k, so the blocks differ; e.g. byte 0 of block 1 is 131.
    QFile big(path);
    big.open(QIODevice::WriteOnly);
    QByteArray block(int(kMiB), Qt::Uninitialized);
    for (qint64 i = 0; i < size / kMiB; ++i) {
        for (qsizetype k = 0; k < block.size(); ++k)
            block[k] = char((i * 131 + k * 7 + (k >> 9)) & 0xff);
        big.write(block);
    }
}

// Creates the core application and the shared world on the first call; later calls return the same
// world.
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
        // application 16 lists the 16 MB file, application 64 the 64 MB one
        QFile ini(sw + "/softupdate.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Apps]\r\n16=small\r\n64=large\r\n[Groups]\r\n1=16;big16\r\n2=64;big64\r\n"
                  "[Files]\r\n1=1;big16.bin;big16;1.0.0.0\r\n2=2;big64.bin;big64;1.0.0.0\r\n");
        ini.close();
        writeBig(sw + "/files/big16.bin", 16 * kMiB);
        writeBig(sw + "/files/big64.bin", 64 * kMiB);
        sim::SimConfig cfg;
        cfg.dataDir = x.dir.filePath("sim-data");
        cfg.pkiDir = pki.dir;
        x.sim = std::make_unique<sim::SimCore>(cfg);
        // A failed start is only reported on stderr; the run goes on, and the cases then record
        // their failures themselves.
        if (!x.sim->start().ok())
            std::fprintf(stderr, "update_bench: the simulator did not start\n");
        x.port = x.sim->port(sim::SimCore::Service::Update);
        QFile root(pki.rootCer());
        root.open(QIODevice::ReadOnly);
        // The SHA-256 fingerprint of the root certificate's bytes, passed to freshen as RootPins
        // in its ini.
        x.rootPin = xlink::Sha256Fingerprint(root.readAll());
        x.stores = pki.stores();
        // freshen is looked up relative to the directory of this benchmark's executable.
        x.freshen = QCoreApplication::applicationDirPath() + "/../update/freshen";
        return x;
    }();
    return w;
}

// Runs the program in dir to its end; its peak resident memory in kB, or -1.
long runChild(const QString &dir, const QStringList &args, const World &w)
{
    // The encoded arguments are kept in bytes so the char pointers in argv stay valid until execv.
    // execv does no PATH search, so args[0] must be a full path.
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(dir);
    const QByteArray stores = QFile::encodeName(w.stores);
    const pid_t pid = fork();
    // In the child: change to dir, drop the display variables, point TARVO_STORES_DIR at the
    // stores, then exec. Exit codes 126 and 127 mark a failed chdir or exec; the parent turns any
    // non-zero exit into -1.
    if (pid == 0) {
        if (chdir(where.constData()) != 0)
            _exit(126);
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("TARVO_STORES_DIR", stores.constData(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 reaps only this child and fills its resource use; ru_maxrss is its peak resident size,
    // in kB on Linux.
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_maxrss;
}

void BM_Baseline_Curl(benchmark::State &state)
{
    World &w = world();
    const qint64 mb = state.range(0);
    const QString url = QStringLiteral("http://127.0.0.2:%1/softupdate/?id=%2").arg(w.port).arg(mb == 16 ? 1 : 3);
    long peak = 0;
    for (auto _ : state) {
        const long kb = runChild(w.dir.path(), {"/usr/bin/curl", "-s", "-f", "-u", "su_user:update", "-o", "curl.bin", url}, w);
        if (kb < 0)
            state.SkipWithError("curl failed");
        // The counter keeps the highest peak over all iterations, not the last one.
        peak = std::max(peak, kb);
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    state.SetBytesProcessed(state.iterations() * mb * kMiB);
}

void BM_FreshenAuto(benchmark::State &state)
{
    World &w = world();
    const qint64 mb = state.range(0);
    const QString install = w.dir.filePath("install");
    long peak = 0;
    for (auto _ : state) {
        // Clearing the install folder and writing freshen.ini happen with the timer paused, so
        // only the child run is measured.
        state.PauseTiming();
        QDir(install).removeRecursively();
        QDir().mkpath(install);
        QFile ini(install + "/freshen.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Options]\r\nAppCode=%1\r\nHost=127.0.0.2\r\nPort=%2\r\nPassword=update\r\nRootPins=%3\r\n")
                      .arg(mb)
                      .arg(w.port)
                      .arg(w.rootPin)
                      .toUtf8());
        ini.close();
        state.ResumeTiming();
        const long kb = runChild(install, {w.freshen, "AUTO"}, w);
        // Success needs a zero exit and an installed file of exactly the downloaded size, e.g. 16
        // * 1 MiB for the small case.
        if (kb < 0 || QFileInfo(install + QStringLiteral("/big%1.bin").arg(mb)).size() != mb * kMiB)
            state.SkipWithError("freshen AUTO failed");
        peak = std::max(peak, kb);
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    state.SetBytesProcessed(state.iterations() * mb * kMiB);
}

} // namespace

// Registered at file scope in this order, so curl and freshen alternate per size. Each runs five
// iterations in real time, since the work happens in child processes that CPU time of this process
// would not count.
BENCHMARK(BM_Baseline_Curl)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FreshenAuto)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Baseline_Curl)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FreshenAuto)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
