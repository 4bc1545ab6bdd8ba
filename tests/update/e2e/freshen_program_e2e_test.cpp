// The freshen program run unattended, as a subprocess, against the in-process exchange.
#include "update/e2e/freshen_fixture.h"

#include <QProcess>
#include <QThread>

using namespace freshentest;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

} // namespace

class FreshenProgram : public FreshenE2E {
protected:
    ProgramRun runFreshen(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(m_install);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVO_STORES_DIR", testsupport::demoPki().stores());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("TARVO_BINARY_DIR") + "/update/freshen", args);
        ProgramRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "freshen did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The RUN command runs detached: wait for its mark.
    bool ranMark()
    {
        for (int i = 0; i < 250 && !QFileInfo::exists(m_install + "/ran.txt"); ++i)
            QThread::msleep(20);
        return QFileInfo::exists(m_install + "/ran.txt");
    }
};

TEST_F(FreshenProgram, AutoInstallsEverythingThenRunsTheCommand)
{
    const ProgramRun r = runFreshen({"/auto", "RUN=echo Done > ran.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
    ASSERT_TRUE(ranMark());
    EXPECT_EQ(installed("ran.txt"), "Done\n"); // the command keeps its case
}

TEST_F(FreshenProgram, AutoEndsWithAnErrorCodeAndStillRunsTheCommand)
{
    sim::UpdateServer::Knobs k;
    k.badSignature = "prog.bin";
    setKnobs(k);
    const ProgramRun refused = runFreshen({"-AUTO"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Файл prog.bin отклонен"))) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));

    QFile::remove(m_install + "/freshen.ini");
    const ProgramRun noIni = runFreshen({"AUTO", "run=touch ran.txt"});
    EXPECT_EQ(noIni.exitCode, 1);
    EXPECT_TRUE(noIni.err.contains(QStringLiteral("Не найден файл конфигурации freshen.ini"))) << noIni.err.toStdString();
    EXPECT_TRUE(ranMark());
}
