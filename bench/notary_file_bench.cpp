// The console signer's commands on large files, run as programs: `notary
// -signDORN <file>` against `openssl cms -sign` of the same file with a key of
// the same kind, and `notary -chk <file> <file>.sig` against `openssl cms
// -verify` of that signature, at 16 MiB and 64 MiB. Each run reports the peak
// resident memory of the program (peak_MiB): it stays flat as the file grows,
// since both sides read the file as a stream. The programs' start alone is
// measured too: notary loads many more shared libraries than openssl, a fixed
// cost that weighs on the smaller file.
// The demo PKI is made into a temporary folder by scripts/make_demo_pki.sh.
#include "demo_pki_made.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kPin[] = "66666666"; // the demo software-signing key's PIN

struct World {
    QTemporaryDir tmp;
    QString pki;
    QString containers;
    QString stores;
    QString notary;
    QString key; // the software-signing key and its certificate
    QString cert;

    static void fail(const char *what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

    World()
    {
        pki = tmp.filePath("pki");
        benchsupport::makeDemoPki(pki);
        // one container, the software-signing key; its certificate in the user's store
        containers = tmp.filePath("containers");
        QDir().mkpath(containers + "/softsign");
        key = containers + "/softsign/key.p8.pem";
        cert = containers + "/softsign/cert.der";
        if (!QFile::copy(pki + "/signing/softsign/key.p8.pem", key) || !QFile::copy(pki + "/signing/softsign/cert.der", cert))
            fail("no software-signing key in the demo PKI");
        stores = pki + "/stores";
        QFile::copy(cert, stores + QStringLiteral("/СЭД ДОРН/softsign.cer"));
        const QString bin = qEnvironmentVariable("TARVO_BINARY_DIR");
        notary = (bin.isEmpty() ? QFileInfo(QFile::symLinkTarget("/proc/self/exe")).dir().filePath("..") : bin) +
                 "/update/notary/notary";
        if (!QFileInfo(notary).isExecutable())
            fail("notary is not built beside the benchmark");
    }

    QString file(qint64 size)
    {
        const QString path = tmp.filePath(QStringLiteral("file-%1.bin").arg(size));
        if (QFileInfo(path).size() == size)
            return path;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            fail("cannot write the test file");
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 1;
        for (qint64 done = 0; done < size; done += block.size()) {
            for (char &c : block) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            f.write(block.constData(), qMin<qint64>(block.size(), size - done));
        }
        return path;
    }
};

World &world()
{
    static World w;
    return w;
}

// Runs a program to its end with the PIN readable on the descriptor that
// TARVO_PIN_FD names; returns its peak resident memory in KiB, or -1 when it
// did not end with exit code 0.
long runProgram(const QStringList &args, const QStringList &env)
{
    int pin[2];
    if (::pipe(pin) != 0)
        return -1;
    const std::string pinLine = std::string(kPin) + "\n";
    if (::write(pin[1], pinLine.data(), pinLine.size()) != ssize_t(pinLine.size()))
        return -1;
    ::close(pin[1]);
    std::vector<std::string> a, e;
    for (const QString &s : args)
        a.push_back(QFile::encodeName(s).toStdString());
    for (const QString &s : env)
        e.push_back(s.toLocal8Bit().toStdString());
    e.push_back("TARVO_PIN_FD=" + std::to_string(pin[0]));
    for (char **p = environ; *p; ++p)
        e.emplace_back(*p);
    std::vector<char *> argv, envp;
    for (auto &s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto &s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pin[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

QString opensslPath()
{
    for (const char *p : {"/usr/bin/openssl", "/usr/local/bin/openssl"})
        if (QFileInfo(p).isExecutable())
            return QString::fromLatin1(p);
    return QStringLiteral("openssl");
}

void runCase(benchmark::State &state, const QStringList &args, const QStringList &env = {})
{
    long peak = 0;
    for (auto _ : state) {
        const long kb = runProgram(args, env);
        if (kb < 0) {
            state.SkipWithError(qPrintable("failed: " + args.join(' ')));
            return;
        }
        peak = qMax(peak, kb);
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

QStringList notaryEnv()
{
    World &w = world();
    return {"TARVO_CONTAINERS_DIR=" + w.containers, "TARVO_STORES_DIR=" + w.stores};
}

void BM_Baseline_OpensslSign(benchmark::State &state)
{
    World &w = world();
    const QString file = w.file(state.range(0));
    runCase(state, {opensslPath(), "cms", "-sign", "-engine", "gost", "-binary", "-md", "md_gost12_256", "-signer",
                    w.cert, "-inkey", w.key, "-passin", QStringLiteral("pass:") + kPin, "-in", file, "-outform", "DER",
                    "-out", file + ".os.sig"});
}

void BM_SignDorn(benchmark::State &state)
{
    World &w = world();
    runCase(state, {w.notary, "-signDORN", w.file(state.range(0))}, notaryEnv());
}

void BM_Baseline_OpensslVerify(benchmark::State &state)
{
    World &w = world();
    const QString file = w.file(state.range(0));
    if (runProgram({w.notary, "-signDORN", file}, notaryEnv()) < 0) {
        state.SkipWithError("cannot sign the file");
        return;
    }
    runCase(state, {opensslPath(), "cms", "-verify", "-engine", "gost", "-binary", "-noverify", "-inform", "DER", "-in",
                    file + ".sig", "-content", file, "-out", "/dev/null"});
}

void BM_Check(benchmark::State &state)
{
    World &w = world();
    const QString file = w.file(state.range(0));
    runCase(state, {w.notary, "-chk", file, file + ".sig"}, notaryEnv());
}

// The programs' start alone (no file): what a small file's ratio is made of.
void BM_Baseline_OpensslStart(benchmark::State &state) { runCase(state, {opensslPath(), "version"}); }

void BM_NotaryStart(benchmark::State &state) { runCase(state, {world().notary, "-h"}, notaryEnv()); }

// Each case right after its baseline, so that the ratio compares like with like.
BENCHMARK(BM_Baseline_OpensslStart)->Arg(0)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotaryStart)->Arg(0)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_OpensslSign)->Arg(16 << 20)->Arg(64 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignDorn)->Arg(16 << 20)->Arg(64 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_OpensslVerify)->Arg(16 << 20)->Arg(64 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(16 << 20)->Arg(64 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
