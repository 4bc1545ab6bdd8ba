// The programs' first argument as a user gives it: "ALLOW_MULTIPLY_START"
// starts a second copy beside a running one; without it the second copy asks
// the first to come to the front and ends.
#include "link/common/ConfigDef.h"
#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QEventLoop>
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
        // the copy that runs already: this test holds the programs' guard
        running = std::make_unique<platform::SingleInstance>(QString::fromUtf8(xlink::kSingleInstanceName),
                                                             runtime.path());
        ASSERT_FALSE(running->anotherRunning());
    }
    void TearDown() override
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(qEnvironmentVariable("TARVO_BINARY_DIR") + QLatin1Char('/') + QString::fromLatin1(GetParam()), args);
        ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    }

    QTemporaryDir runtime; // made for the owner only, as a runtime folder must be
    testsupport::TempDir work;
    std::unique_ptr<platform::SingleInstance> running;
    QProcess p;
};

} // namespace

TEST_P(StartArgumentsE2E, ASecondCopyEndsUnlessAllowedByTheFirstArgument)
{
    QSignalSpy broughtToFront(running.get(), &platform::SingleInstance::bringToFrontRequested);
    start({});
    // Until the second copy ends, however long a loaded machine takes (the
    // test's own time limit bounds it); the event loop runs meanwhile, so the
    // running copy hears the request.
    QEventLoop ended;
    QObject::connect(&p, &QProcess::finished, &ended, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        ended.exec();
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
