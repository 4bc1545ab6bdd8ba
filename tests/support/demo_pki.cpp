/*
 * Makes the demo PKI once per run and per day, shares it between parallel test programs, and reads
 * what it holds. demoPki runs makeShared once per process. makeShared reuses a folder named by the
 * script's hash, the user and today's date when its .complete marker exists; otherwise it runs the
 * script under an exclusive file lock. serial reads users.txt, and the copy functions give a test
 * its own changeable trees.
 */
#include "support/demo_pki.h"

#include "support/child_process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace testsupport {

namespace {

// TARVO_SOURCE_DIR wins; otherwise this is the first folder at or above the executable's that
// holds the script. When none does the result is empty, and makeShared then reports the script it
// cannot read.
QString sourceDir()
{
    const QString env = qEnvironmentVariable("TARVO_SOURCE_DIR");
    if (!env.isEmpty())
        return env;
    // run by hand from the build folder: look upwards for the script
    QDir d(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(d.filePath("scripts/make_demo_pki.sh")))
            return d.path();
    } while (d.cdUp());
    return QString();
}

QString makeShared(QString &error)
{
    // A given folder is used only once its .complete marker exists; otherwise the usual folder is
    // made or reused.
    const QString given = qEnvironmentVariable("TARVO_DEMO_PKI");
    if (!given.isEmpty() && QFileInfo::exists(given + "/.complete"))
        return given;
    const QString script = sourceDir() + "/scripts/make_demo_pki.sh";
    QFile f(script);
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + script;
        return QString();
    }
    // A new script or a new day gives a new folder, so validity never runs out under a test.
    const QByteArray key = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().left(12);
    // For uid 1000 the name is <tmp>/tarvo-demo-pki-1000-<yyyyMMdd>-<12 hex digits of the script's
    // hash>.
    const QString dir = QStringLiteral("%1/tarvo-demo-pki-%2-%3-%4")
                            .arg(QDir::tempPath())
                            .arg(getuid())
                            .arg(QDate::currentDate().toString("yyyyMMdd"), QString::fromLatin1(key));
    if (QFileInfo::exists(dir + "/.complete"))
        return dir;
    const QByteArray lockPath = QFile::encodeName(dir + ".lock");
    const int fd = ::open(lockPath.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        error = "cannot lock " + QString::fromLocal8Bit(lockPath);
        if (fd >= 0)
            ::close(fd);
        return QString();
    }
    // Checked again under the lock, because another program may have finished the folder while
    // this one waited.
    if (!QFileInfo::exists(dir + "/.complete")) {
        QProcess p;
        startChild(p, "bash", {script, dir});
        // A timeout after 120 s, a crash or a nonzero exit sets error and gives an empty result;
        // the lock is released either way.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            error = "make_demo_pki.sh failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return error.isEmpty() ? dir : QString();
}

} // namespace

QString DemoPki::serial(const QString &container) const
{
    QFile f(dir + "/users.txt");
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Each line is "container serial"; the first matching line wins, and a missing file or name
    // gives an empty serial.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && QString::fromUtf8(parts[0]) == container)
            return QString::fromLatin1(parts[1]);
    }
    return QString();
}

QString DemoPki::containerText(const QString &container) const
{
    return container + " (SN=`" + serial(container) + "`)";
}

QByteArray DemoPki::pin(const QString &container)
{
    static const std::map<QString, QByteArray> pins = {
        {"trader1", "12345678"},
        {"trader2", "87654321"},
        {"chief1", "11111111"},
        {"trader3", "33333333"},
        {"exchange", "00000000"},
        {"revoked1", "44444444"},
        {"expired1", "55555555"},
    };
    auto it = pins.find(container);
    // An unknown container gets an empty PIN.
    return it == pins.end() ? QByteArray() : it->second;
}

const DemoPki &demoPki()
{
    static std::once_flag once;
    static DemoPki pki;
    static QString error;
    // call_once makes the folder at most once per process, and the error is kept so that every
    // test calling later fails too, not only the first.
    std::call_once(once, [] { pki.dir = makeShared(error); });
    if (!error.isEmpty())
        ADD_FAILURE() << error.toStdString();
    return pki;
}

namespace {

// Copies the tree below from into to.
void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        // dst keeps src's path relative to from: from /a and src /a/x/y.cer give <to>/x/y.cer.
        const QString dst = to + src.mid(from.size());
        if (QFileInfo(src).isDir())
            QDir().mkpath(dst);
        else
            QFile::copy(src, dst);
    }
}

} // namespace

QString copyStores(const DemoPki &pki, const QString &toDir)
{
    const QString target = toDir + "/stores";
    copyTree(pki.stores(), target);
    return target;
}

QString copyContainers(const DemoPki &pki, const QString &toDir)
{
    const QString target = toDir + "/containers";
    copyTree(pki.containers(), target);
    return target;
}

} // namespace testsupport
