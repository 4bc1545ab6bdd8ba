// The freshen program run unattended, as a subprocess, against the in-process exchange.
#include "update/e2e/freshen_fixture.h"

#include <QProcess>
#include <QThread>

#include <csignal>

using namespace freshentest;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

} // namespace

class FreshenProgram : public FreshenE2E {
protected:
    // No display of any kind: the unattended run needs none.
    void startFreshen(QProcess &p, const QStringList &args)
    {
        p.setWorkingDirectory(m_install);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("TARVO_STORES_DIR", testsupport::demoPki().stores());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("TARVO_BINARY_DIR") + "/update/freshen", args);
    }
    ProgramRun runFreshen(const QStringList &args)
    {
        QProcess p;
        startFreshen(p, args);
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
    struct Case {
        const char *name;
        sim::UpdateServer::Knobs knobs;
        QString line;
    } cases[3];
    cases[0] = {"damaged signature", {}, QStringLiteral("freshen: Файл prog.bin отклонен: подпись не верна")};
    cases[0].knobs.badSignature = "prog.bin";
    cases[1] = {"a byte changed on the way", {}, QStringLiteral("freshen: Файл prog.bin отклонен: контрольная сумма CRC-32 ")};
    cases[1].knobs.flippedInTransit = "prog.bin";
    cases[2] = {"connection broken", {}, QStringLiteral("freshen: Файл prog.bin не загружен: ")};
    cases[2].knobs.cutAfter = 70000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        setKnobs(c.knobs);
        const ProgramRun refused = runFreshen({"-AUTO"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.startsWith(c.line)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Файлы группы \"Программа\" не установлены.\nfreshen: Обновления выполнены не полностью\n")))
            << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/lib/data.txt"));
        EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
        QFile::remove(m_install + "/doc/a.txt");
    }

    QFile::remove(m_install + "/freshen.ini");
    const ProgramRun noIni = runFreshen({"AUTO", "run=touch ran.txt"});
    EXPECT_EQ(noIni.exitCode, 1);
    EXPECT_TRUE(noIni.err.contains(QStringLiteral("Не найден файл конфигурации freshen.ini"))) << noIni.err.toStdString();
    EXPECT_TRUE(ranMark());
}

TEST_F(FreshenProgram, DownloadKilledHalfWayIsResumed)
{
    sim::UpdateServer::Knobs k;
    k.cutAfter = 100000;
    k.stallAfterCut = true;
    setKnobs(k);
    QProcess p;
    startFreshen(p, {"AUTO"});
    ASSERT_TRUE(p.waitForStarted());
    // killed while the server holds the transfer half way
    const QString partialPath = m_install + "/Updates/prog.bin";
    for (int i = 0; i < 1000 && QFileInfo(partialPath).size() < 100000; ++i)
        QThread::msleep(20);
    ASSERT_EQ(QFileInfo(partialPath).size(), 100000);
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    EXPECT_TRUE(QFileInfo::exists(partialPath + ".cfg"));

    setKnobs({});
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    std::vector<sim::UpdateServer::Request> reqs; // prog.bin is the first listed file
    for (const auto &q : requests())
        if (q.target == "/softupdate/?id=1")
            reqs.push_back(q);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].contentRange, "bytes 100000-" + QByteArray::number(programBytes().size()) + "/*");
    EXPECT_EQ(reqs[1].status, 206);
}
