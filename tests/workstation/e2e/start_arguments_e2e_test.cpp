// The programs' first argument as a user gives it: "ALLOW_MULTIPLY_START"
// starts a second copy beside a running one; without it the second copy asks
// the first to come to the front and ends. The runtime folder lies deep, as
// under a long TMPDIR: the guard's socket path is longer than a socket
// address holds.
#include "link/common/ConfigDef.h"
#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class StartArgumentsE2E : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        folder = runtime.path() + QLatin1Char('/') + QString(100, QLatin1Char('r'));
        ASSERT_TRUE(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString socket = folder + QLatin1Char('/') + platform::SingleInstance::hashedName(name()) + ".sock";
        ASSERT_GE(QFile::encodeName(socket).size(), 108); // more than a socket address holds
        // the copy that runs already: this test holds the programs' guard
        running = std::make_unique<platform::SingleInstance>(name(), folder);
        ASSERT_FALSE(running->anotherRunning());
    }
    void TearDown() override
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    static QString name() { return QString::fromUtf8(xlink::kSingleInstanceName); }
    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(qEnvironmentVariable("TARVO_BINARY_DIR") + QLatin1Char('/') + QString::fromLatin1(GetParam()), args);
        ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    }

    QTemporaryDir runtime; // made for the owner only, as a runtime folder must be
    QString folder;        // the runtime folder, deep inside it
    testsupport::TempDir work;
    std::unique_ptr<platform::SingleInstance> running;
    QProcess p;
};

} // namespace

TEST_P(StartArgumentsE2E, ASecondCopyEndsUnlessAllowedByTheFirstArgument)
{
    QSignalSpy broughtToFront(running.get(), &platform::SingleInstance::bringToFrontRequested);
    start({});
    // Until the second copy ends, a minute at most (a copy that could not
    // reach the first one waits in its box for a user); the event loop runs
    // meanwhile, so the running copy hears the request.
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
    ASSERT_TRUE(ended) << "the second copy still runs: " << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    // the request reached the running copy before the second one ended; its
    // signal comes when the event loop turns
    EXPECT_TRUE(QTest::qWaitFor([&] { return broughtToFront.count() == 1; }, 5000));

    start({QStringLiteral("ALLOW_MULTIPLY_START")});
    // the second copy goes on to its start-up dialogs and waits there
    QTest::qWait(3000);
    EXPECT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    EXPECT_EQ(broughtToFront.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, StartArgumentsE2E,
                         ::testing::Values("workstation/tarvo_tw", "reports/tarvo_rp"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).section(QLatin1Char('/'), 1).toStdString();
                         });
