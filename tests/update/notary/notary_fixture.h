#pragma once

// The console signer run as a subprocess over a temporary folder: its own
// copy of the demo stores (with the software-signing and correspondent
// certificates added to "СЭД ДОРН"), a containers folder holding only the
// containers a case names, and the demo root-identifier file.

#include "platform/crypto_provider.h"
#include "support/child_process.h"
#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace notarytest {

struct Outcome {
    QString line; // standard output, the line end removed
    QString err;  // standard error
    int exitCode = -1;
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString program() { return qEnvironmentVariable("TARVO_BINARY_DIR") + "/update/notary/notary"; }

// Where a demo container comes from: the users', the signing keys', the
// correspondents' or the forged one.
inline QString containerSource(const QString &name)
{
    const QString dir = testsupport::demoPki().dir;
    for (const QString &base : {dir + "/containers/", dir + "/signing/", dir + "/notary/containers/", dir + "/notary/forged/"})
        if (QFileInfo::exists(base + name + "/cert.der"))
            return base + name;
    return QString();
}

inline QByteArray pinOf(const QString &container)
{
    if (container.startsWith("soft") || container == "selfmade")
        return "66666666";
    if (container.startsWith("corr"))
        return "77777777";
    return testsupport::DemoPki::pin(container);
}

class NotaryRunner {
public:
    void prepare()
    {
        const auto &pki = testsupport::demoPki();
        ASSERT_FALSE(pki.dir.isEmpty());
        m_stores = testsupport::copyStores(pki, m_tmp.path());
        for (const char *c : {"softsign", "corr1", "corr1new"})
            addToStore(c);
        // the root's list that also revokes a software-signing key
        QFile::remove(m_stores + "/ROOT/root.crl");
        QFile::copy(pki.dir + "/notary/root.crl", m_stores + "/ROOT/root.crl");
        m_rid = pki.dir + "/notary/notary.rid";
        m_tmp.write("data.txt", "the program's bytes\r\n");
    }

    QString path(const QString &name) const { return m_tmp.file(name); }
    QString dorn() const { return m_stores + QStringLiteral("/СЭД ДОРН"); }
    void addToStore(const QString &container) const
    {
        QFile::copy(containerSource(container) + "/cert.der", dorn() + "/" + container + ".cer");
    }
    void removeFromStore(const QString &container) const { QFile::remove(dorn() + "/" + container + ".cer"); }

    // A containers folder holding just these containers.
    QString containers(const QStringList &names) const
    {
        const QString dir = m_tmp.file("containers-" + names.join('-'));
        QDir().mkpath(dir);
        for (const QString &n : names) {
            QDir().mkpath(dir + "/" + n);
            for (const char *f : {"cert.der", "key.p8.pem"})
                QFile::copy(containerSource(n) + "/" + QLatin1String(f), dir + "/" + n + "/" + QLatin1String(f));
        }
        return dir;
    }

    // Runs notary in the temporary folder with the containers named; the PIN,
    // when given, goes through the descriptor TARVO_PIN_FD names (here stdin).
    Outcome run(const QStringList &args, const QStringList &withContainers = {}, const QByteArray &pin = {},
                const QString &rid = QString()) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVO_CONTAINERS_DIR", containers(withContainers));
        env.insert("TARVO_STORES_DIR", m_stores);
        env.insert("TARVO_NOTARY_RID", rid.isEmpty() ? m_rid : rid);
        env.insert("TARVO_PIN_FD", "0");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_tmp.path());
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
        testsupport::startChild(p, program(), args);
        p.waitForStarted();
        if (!pin.isEmpty())
            p.write(pin + "\n");
        p.closeWriteChannel();
        Outcome r;
        if (!p.waitForFinished(-1)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.line = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (r.line.endsWith('\n'))
            r.line.chop(1);
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    // The lines name the program by the path it was started with.
    static QString lineOf(QString text) { return text.replace("{P}", program()); }

    // Where the standard output goes instead of the runner (a full device, say).
    QString stdoutFile;

    testsupport::TempDir m_tmp;
    QString m_stores;
    QString m_rid;
};

class NotaryTest : public ::testing::Test, public NotaryRunner {
protected:
    void SetUp() override { prepare(); }
};

} // namespace notarytest
