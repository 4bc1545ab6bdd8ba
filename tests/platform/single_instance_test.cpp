#include "platform/single_instance.h"

#include <QWidget>

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;

namespace {
const QString kName = QString::fromUtf8("!!! Торговая система ДОРН - v.11.1 &&& Торговая система ДОРН - v.11.1 !!!");
}

// In a folder of any depth: a socket path longer than a socket address holds
// (a deep runtime folder, a long TMPDIR) is the same socket in the same folder.
// (Before, the first copy of a deep folder could not listen, and the second
// could not bring it to the front.)
TEST(SingleInstance, SecondCopyFindsFirstAndBringsItToFront)
{
    testsupport::TempDir dir;
    const QString deep = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkdir(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString &folder : {dir.path(), deep}) {
        SCOPED_TRACE(folder.toStdString());
        SingleInstance first(kName, folder);
        ASSERT_FALSE(first.anotherRunning());
        EXPECT_TRUE(first.holdsLock());
        EXPECT_FALSE(first.anotherRunning()); // asking again changes nothing
        // the socket stands in the folder, for its user alone
        const QFileInfo socket(folder + QLatin1Char('/') + SingleInstance::hashedName(kName) + ".sock");
        EXPECT_TRUE(socket.exists());
        EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());

        SingleInstance second(kName, folder);
        EXPECT_TRUE(second.anotherRunning());
        EXPECT_FALSE(second.holdsLock());

        QSignalSpy spy(&first, &SingleInstance::bringToFrontRequested);
        EXPECT_TRUE(second.bringRunningToFront());
        EXPECT_TRUE(spy.count() == 1 || spy.wait(3000));

        // another name is another guard
        SingleInstance other(kName + "x", folder);
        EXPECT_FALSE(other.anotherRunning());
    }
}

TEST(SingleInstance, NamesAreHashedAndSafe)
{
    const QString h = SingleInstance::hashedName(kName);
    EXPECT_EQ(h, SingleInstance::hashedName(kName));
    EXPECT_NE(h, SingleInstance::hashedName(kName + " "));
    for (QChar c : h)
        EXPECT_TRUE(c.isLetterOrNumber() || c == '-') << h.toStdString();
}

TEST(SingleInstance, ReleasedWithItsHolder)
{
    testsupport::TempDir dir;
    {
        SingleInstance first(kName, dir.path());
        ASSERT_FALSE(first.anotherRunning());
    }
    SingleInstance next(kName, dir.path());
    EXPECT_FALSE(next.anotherRunning());
}

TEST(SingleInstance, DeadHoldersLockAndSocketDoNotBlock)
{
    testsupport::TempDir dir;
    const pid_t pid = fork();
    if (pid == 0) {
        // a copy that takes the guard and dies without cleaning up
        SingleInstance dying(kName, dir.path());
        _exit(dying.anotherRunning() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    SingleInstance next(kName, dir.path());
    EXPECT_FALSE(next.anotherRunning());
    SingleInstance late(kName, dir.path());
    EXPECT_TRUE(late.anotherRunning());
    QSignalSpy spy(&next, &SingleInstance::bringToFrontRequested);
    EXPECT_TRUE(late.bringRunningToFront());
    EXPECT_TRUE(spy.count() == 1 || spy.wait(3000));
}

TEST(SingleInstance, NobodyToBringToFront)
{
    testsupport::TempDir dir;
    SingleInstance alone(kName, dir.path());
    EXPECT_FALSE(alone.bringRunningToFront(200));
}

TEST(SingleInstance, UnusableFolderDoesNotBlockTheStart)
{
    testsupport::TempDir dir;
    SingleInstance guard(kName, dir.file("missing/folder"));
    EXPECT_FALSE(guard.anotherRunning());
    EXPECT_FALSE(guard.holdsLock());
}

namespace {
QStringList *g_warnings = nullptr;
}

// A copy whose guard cannot listen (a folder stands at the socket's name)
// runs, and says so in the log with the socket's path as it stands in its
// folder and the reason, in a short folder and in one whose socket path is
// longer than a socket address holds. (Before, it ran unheard and silent,
// and a second copy waited in its box for a user; then the deep folder's log
// named the process's own open folder, "/proc/self/fd/N/...", not the path.)
TEST(SingleInstance, AGuardThatCannotListenSaysSo)
{
    testsupport::TempDir dir;
    const QString deep = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkdir(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString &folder : {dir.path(), deep}) {
        SCOPED_TRACE(folder.toStdString());
        const QString socket = folder + QLatin1Char('/') + SingleInstance::hashedName(kName) + ".sock";
        ASSERT_TRUE(QDir().mkpath(socket + "/inside")); // not removable as a dead copy's socket
        QStringList warnings;
        g_warnings = &warnings;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
                if (g_warnings)
                    *g_warnings << m;
            });
        SingleInstance first(kName, folder);
        const bool another = first.anotherRunning();
        qInstallMessageHandler(previous);
        g_warnings = nullptr;
        EXPECT_FALSE(another);
        EXPECT_TRUE(first.holdsLock());
        EXPECT_EQ(first.socketPath(), socket);
        ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
        const QString head = "single-instance guard: cannot listen on " + socket + ": ";
        EXPECT_TRUE(warnings[0].startsWith(head)) << warnings[0].toStdString();
        EXPECT_GT(warnings[0].size(), head.size());
        EXPECT_FALSE(warnings[0].contains("/proc/")) << warnings[0].toStdString();
    }
}

// A second start brings the first copy back as the user left it.
TEST(BringWindowBack, RestoresTheStateBeforeMinimising)
{
    struct Case {
        const char *name;
        Qt::WindowStates before;
        Qt::WindowStates expected;
    } cases[] = {
        {"maximised", Qt::WindowMaximized | Qt::WindowMinimized, Qt::WindowMaximized},
        {"normal", Qt::WindowMinimized, Qt::WindowNoState},
        {"maximised, not minimised", Qt::WindowMaximized, Qt::WindowMaximized},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        w.show();
        w.setWindowState(c.before);
        platform::bringWindowBack(&w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.windowState() & ~Qt::WindowActive, c.expected);
    }
}
