// The freshen program run unattended, as a subprocess, against the in-process exchange.
#include "update/e2e/freshen_program.h"
#include "update/move_script_run.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace freshentest;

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
        // the files the group left out are named each
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Файлы группы \"Программа\" не установлены.\n"))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("\nfreshen: Файл lib/data.txt не установлен: "))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.endsWith(QStringLiteral("\nfreshen: Обновления выполнены не полностью\n"))) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/lib/data.txt"));
        EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
        // refused bytes are deleted at once; a broken transfer keeps its partial for the next run
        const bool cut = c.knobs.cutAfter >= 0;
        EXPECT_EQ(QFileInfo(m_install + "/Updates/prog.bin").size(), cut ? 70000 : 0);
        EXPECT_EQ(QFileInfo::exists(m_install + "/Updates/prog.bin.cfg"), cut);
        EXPECT_EQ(QFileInfo::exists(m_install + "/Updates/prog.bin.sig"), c.knobs.badSignature.isEmpty());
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

TEST_F(FreshenProgram, AutoRefusesADamagedSignatureOfAnInstalledFile)
{
    sim::UpdateServer::Knobs k;
    k.badSignature = "doc/a.txt";
    setKnobs(k);
    writeFile(m_install + "/doc/a.txt", readFile(served("doc/a.txt")));
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("freshen: Файл doc/a.txt.sig отклонен: подпись не верна")) && r.err.contains("Документы")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/doc/a.txt.sig"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/doc/a.txt.sig"));
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes()); // the other group as usual
}

TEST_F(FreshenProgram, AFileKilledWhileInstallingLeavesNoSidecarAndTheNextRunCompletesIt)
{
    // a group of many files, each replacing an installed one (backed up first)
    constexpr int kFiles = 100;
    QString list;
    QList<std::pair<QString, QByteArray>> content;
    const QByteArray body = programBytes().left(128 * 1024);
    for (int i = 1; i <= kFiles; ++i) {
        const QString path = QStringLiteral("many/f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        list += QStringLiteral("%1=1;many\\f%2.bin;Файл %1;1.0.0.2\r\n").arg(i).arg(i, 3, 10, QLatin1Char('0'));
        content.push_back({path, QByteArray::number(i) + body});
        writeFile(m_install + "/" + path, "old " + QByteArray::number(i));
    }
    serve(QStringLiteral("1=1;Много файлов\r\n"), list, content);
    QProcess p;
    startFreshen(p, {"AUTO"});
    ASSERT_TRUE(p.waitForStarted());
    // killed once the install step has moved a few files
    const QString backup = m_install + "/Backup/many";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && QDir(backup).entryList(QDir::Files).size() < 3)
        QThread::usleep(200);
    p.kill(); // SIGKILL
    p.waitForFinished();
    int fresh = 0;
    for (const auto &[path, bytes] : content)
        fresh += readFile(m_install + "/" + path) == bytes;
    ASSERT_GT(fresh, 0);
    ASSERT_LT(fresh, kFiles) << "the run ended before the kill";
    // each sidecar left beside its file: none of a file already moved
    for (const QString &f : filesBelow(m_install + "/Updates"))
        EXPECT_TRUE(!f.endsWith(".cfg") || QFileInfo::exists(m_install + "/Updates/" + f.chopped(4))) << f.toStdString();

    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const auto &[path, bytes] : content)
        EXPECT_EQ(readFile(m_install + "/" + path), bytes) << path.toStdString();
    EXPECT_EQ(filesBelow(m_install + "/Updates"), QStringList());
    // completed from what the killed run had downloaded
    int fileRequests = 0;
    for (const auto &q : requests())
        fileRequests += q.target.startsWith("/softupdate/?id=");
    EXPECT_EQ(fileRequests, 2 * kFiles);
}

TEST_F(FreshenProgram, ASecondRunInTheSameFolderIsTurnedAway)
{
    sim::UpdateServer::Knobs k;
    k.cutAfter = 100000;
    k.stallAfterCut = true;
    setKnobs(k);
    QProcess first;
    startFreshen(first, {"AUTO"});
    ASSERT_TRUE(first.waitForStarted());
    const QString partialPath = m_install + "/Updates/prog.bin";
    for (int i = 0; i < 1000 && QFileInfo(partialPath).size() < 100000; ++i)
        QThread::msleep(20);
    ASSERT_EQ(QFileInfo(partialPath).size(), 100000);
    const QString held = QStringLiteral("В каталоге %1 уже работает другая копия программы обновления");

    const ProgramRun second = runFreshen({"AUTO"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "freshen: " + held.arg(QDir(m_install).canonicalPath()) + "\n");
    // the window checks, but its update run says so and touches nothing
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], held.arg(QDir(m_install).absolutePath()));
    if (qEnvironmentVariableIsSet("TARVO_SCREENSHOT_DIR")) {
        // the box as it shows, for the record
        const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        const platform::MessageBoxHook hook = platform::setMessageBoxHook(nullptr);
        QTimer::singleShot(300, m_form.get(), [this, shots] {
            m_form->grab().save(shots + "/freshen_busy_window.png");
            if (QWidget *box = QApplication::activeModalWidget()) {
                box->grab().save(shots + "/freshen_busy_box.png");
                QTest::mouseClick(box->findChild<QAbstractButton *>("buttonOk"), Qt::LeftButton);
            }
        });
        click("StartBtn");
        platform::setMessageBoxHook(hook);
    }
    m_form.reset();
    std::vector<sim::UpdateServer::Request> fileReqs;
    for (const auto &q : requests())
        if (q.target.startsWith("/softupdate/?id="))
            fileReqs.push_back(q);
    EXPECT_EQ(fileReqs.size(), 1u);
    EXPECT_EQ(QFileInfo(partialPath).size(), 100000);

    // the folder is free again once the first run has ended, killed or not
    first.kill(); // SIGKILL
    first.waitForFinished();
    setKnobs({});
    const ProgramRun third = runFreshen({"AUTO"});
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
}

namespace {

// A file and its signature left in the update folder of inst for the
// replacement script, the old pair in place, and the script for them,
// written as the updater writes it, its wait for the lock bounded by wait
// seconds.
void leaveForTheScript(const QString &inst, int wait)
{
    writeFile(inst + "/Updates/tool.bin", "the new tool\n");
    writeFile(inst + "/Updates/tool.bin.sig", "the new signature\n");
    writeFile(inst + "/tool.bin", "the old tool\n");
    writeFile(inst + "/tool.bin.sig", "the old signature\n");
    std::vector<freshen::ScriptMove> moves = {
        {"tool.bin", inst + "/Updates/tool.bin", inst + "/tool.bin", false, freshen::ContentOf(inst + "/Updates/tool.bin").value()},
        {"tool.bin.sig", inst + "/Updates/tool.bin.sig", inst + "/tool.bin.sig", true, freshen::ContentOf(inst + "/Updates/tool.bin.sig").value()},
    };
    for (freshen::ScriptMove &m : moves)
        freshen::NoteOwnerAndMode(m);
    QFile::remove(inst + "/movefile.sh");
    writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1, wait));
}

} // namespace

// The updater and its replacement script hold one lock, the updater's lock
// file, so that neither works in the folder while the other does, and each
// names the other: a run started while the script moves files is turned
// away with the script and its process named; a script started while a run
// works waits for it no longer than its bound, then gives up with the run
// and its process named and says where each of its files is, and moves them
// when it is run again.
TEST_F(FreshenProgram, TheUpdaterAndItsScriptHoldOneLockAndNameEachOther)
{
    const QString canonical = QDir(m_install).canonicalPath();
    {
        SCOPED_TRACE("the script holds the lock");
        leaveForTheScript(m_install, 120);
        // the script stops at its first move until the test lets it go on
        writeFile(m_install + "/bin/mv", "#!/bin/sh\n"
                                         ": > \"$D/mv.tried\"\n"
                                         "i=0\n"
                                         "while [ ! -e \"$D/go\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done\n"
                                         "exec /bin/mv \"$@\"\n");
        ASSERT_TRUE(QFile::setPermissions(m_install + "/bin/mv", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcess script;
        script.setWorkingDirectory(m_install);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", m_install + "/bin:" + env.value("PATH"));
        env.insert("D", m_install);
        script.setProcessEnvironment(env);
        testsupport::startChild(script, "/bin/sh", {"./movefile.sh"});
        const auto release = qScopeGuard([&] {
            writeFile(m_install + "/go", {});
            if (script.state() != QProcess::NotRunning)
                testsupport::finishChild(script, "movefile.sh");
        });
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(m_install + "/mv.tried") && waited.elapsed() < testsupport::kChildBoundMs)
            QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(m_install + "/mv.tried")) << "the script did not come to its first move";
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("freshen: В каталоге %1 работает movefile.sh (процесс %2): он заменяет файлы, оставленные прошлым запуском программы обновления\n")
                             .arg(canonical)
                             .arg(script.processId()));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        writeFile(m_install + "/go", {});
        ASSERT_TRUE(testsupport::finishChild(script, "movefile.sh"));
        EXPECT_EQ(script.exitCode(), 0) << readFile(m_install + "/freshen.log").toStdString();
        EXPECT_EQ(installed("tool.bin"), "the new tool\n");
        QDir(m_install + "/bin").removeRecursively();
    }
    {
        SCOPED_TRACE("a run holds the lock");
        QFile::remove(m_install + "/freshen.log");
        sim::UpdateServer::Knobs k;
        k.cutAfter = 100000;
        k.stallAfterCut = true;
        setKnobs(k);
        QProcess first;
        startFreshen(first, {"AUTO"});
        const auto end = qScopeGuard([&] {
            first.kill();
            first.waitForFinished();
        });
        const QString partialPath = m_install + "/Updates/prog.bin";
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(partialPath).size() < 100000 && waited.elapsed() < testsupport::kChildBoundMs)
            QThread::msleep(10);
        ASSERT_EQ(QFileInfo(partialPath).size(), 100000);
        leaveForTheScript(m_install, 1);
        EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
        const QByteArray log = readFile(m_install + "/freshen.log");
        const QString holder = QStringLiteral("freshen (процесс %1)").arg(first.processId());
        for (const QString &line : {QStringLiteral("movefile.sh: файл блокировки freshen.lock держит %1, эта копия ждет его освобождения не дольше 1 с\r\n").arg(holder),
                                    QStringLiteral("movefile.sh: файл блокировки freshen.lock все еще держит %1; эта копия больше не ждет, файлы не заменены "
                                                   "(запустите movefile.sh снова, когда тот закончит)\r\n")
                                        .arg(holder),
                                    QStringLiteral("movefile.sh: новый файл tool.bin оставлен в каталоге обновлений\r\n"),
                                    QStringLiteral("movefile.sh: новый файл tool.bin.sig оставлен в каталоге обновлений\r\n")}) {
            EXPECT_TRUE(log.contains(platform::toCp1251(line))) << line.toStdString() << "\n"
                                                                << log.toStdString();
        }
        EXPECT_EQ(installed("tool.bin"), "the old tool\n");
        EXPECT_TRUE(QFileInfo::exists(m_install + "/movefile.sh"));
        // run again once the run has ended, it moves them
        first.kill();
        first.waitForFinished();
        EXPECT_EQ(updatetest::runMoveScript(m_install), 0) << readFile(m_install + "/freshen.log").toStdString();
        EXPECT_EQ(installed("tool.bin"), "the new tool\n");
        EXPECT_EQ(installed("tool.bin.sig"), "the new signature\n");
    }
}

namespace {

// The number of a process that has ended: a line naming it names no one.
qint64 endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// The lock file of folder held by the test, as another process holds it,
// with line written in it; released with the object.
class HeldLock {
public:
    HeldLock(const QString &folder, const QByteArray &line)
    {
        m_fd = ::open(QFile::encodeName(folder + "/freshen.lock").constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // a copy of the script that is ending may hold it a moment longer
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0 && ::ftruncate(m_fd, 0) == 0 &&
                 ::pwrite(m_fd, line.constData(), size_t(line.size()), 0) == line.size();
    }
    ~HeldLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace

// The lock's holder is named only while it runs: a line left in the lock
// file by a process that has ended (or naming a program the process of that
// number does not run) names no one. A run that finds the lock held so says
// that another process holds it, never that movefile.sh runs; the script
// says so too as it waits and as it gives up.
TEST_F(FreshenProgram, TheLocksHolderIsNamedOnlyWhileItRuns)
{
    const QString canonical = QDir(m_install).canonicalPath();
    // a process that reads files named as the updater and the script (it says
    // back the line the test writes once its program runs)
    QProcess reader;
    testsupport::startChild(reader, "cat", {"-", m_install + "/freshen", m_install + "/movefile.sh"});
    const auto endReader = qScopeGuard([&] {
        reader.closeWriteChannel();
        testsupport::finishChild(reader, "cat");
    });
    ASSERT_TRUE(reader.waitForStarted(testsupport::kChildBoundMs));
    reader.write("going\n");
    ASSERT_TRUE(reader.waitForReadyRead(testsupport::kChildBoundMs));
    const struct {
        const char *name;
        QByteArray line;
    } lines[] = {
        {"a line of a script that has ended", QByteArray::number(endedProcess()) + " movefile.sh\n"},
        {"a running process that is not the script", QByteArray::number(QCoreApplication::applicationPid()) + " movefile.sh\n"},
        {"a running process that reads a file named freshen", QByteArray::number(reader.processId()) + " freshen\n"},
        {"a running process that reads a file named movefile.sh", QByteArray::number(reader.processId()) + " movefile.sh\n"},
    };
    for (const auto &c : lines) {
        SCOPED_TRACE(c.name);
        HeldLock lock(m_install, c.line);
        ASSERT_TRUE(lock.held());
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("freshen: В каталоге %1 файл блокировки freshen.lock держит другой процесс: программа обновления не запускается, "
                                        "пока он его не освободит\n")
                             .arg(canonical));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
    }
    {
        SCOPED_TRACE("the script finds a line of a run that has ended");
        QFile::remove(m_install + "/freshen.log");
        leaveForTheScript(m_install, 1);
        HeldLock lock(m_install, QByteArray::number(endedProcess()) + " freshen\n");
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
        const QByteArray log = readFile(m_install + "/freshen.log");
        for (const QString &line : {QStringLiteral("movefile.sh: файл блокировки freshen.lock держит другой процесс, эта копия ждет его освобождения не дольше 1 с\r\n"),
                                    QStringLiteral("movefile.sh: файл блокировки freshen.lock все еще держит другой процесс; эта копия больше не ждет, файлы не заменены "
                                                   "(запустите movefile.sh снова, когда тот закончит)\r\n")}) {
            EXPECT_TRUE(log.contains(platform::toCp1251(line))) << line.toStdString() << "\n"
                                                                << log.toStdString();
        }
        EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("(процесс ")))) << log.toStdString();
        EXPECT_EQ(installed("tool.bin"), "the old tool\n");
    }
}

// A copy of the script that finds the lock held waits for it up to its
// bound, as the script the unattended run starts must wait for the run that
// holds the lock until it ends: the script freshen left, run again while
// another process holds the lock for a few seconds, says it waits, goes on
// waiting, and moves the pair once the lock is free.
TEST_F(FreshenProgram, TheScriptWaitsForTheLockUpToItsBound)
{
    serve(QStringLiteral("1=1;Программа\r\n"), QStringLiteral("1=1;freshen;Программа обновления;11.1.0.3\r\n"),
          {{"freshen", "#!/bin/sh\necho 'freshen 11.1.0.3'\n"}});
    // a folder in its way: the script that the run starts cannot move it
    QDir().mkpath(m_install + "/freshen/busy");
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    ASSERT_TRUE(logShows(QStringLiteral("movefile.sh: файлы freshen, freshen.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")))
        << readFile(m_install + "/freshen.log").toStdString();
    ASSERT_TRUE(QFileInfo::exists(m_install + "/movefile.sh"));
    QDir(m_install + "/freshen").removeRecursively();
    HeldLock lock(m_install, QByteArray::number(QCoreApplication::applicationPid()) + " freshen\n");
    ASSERT_TRUE(lock.held());
    QProcess script;
    script.setWorkingDirectory(m_install);
    testsupport::startChild(script, "/bin/sh", {"movefile.sh"});
    const auto end = qScopeGuard([&] {
        lock.release();
        if (script.state() != QProcess::NotRunning)
            testsupport::finishChild(script, "movefile.sh");
    });
    ASSERT_TRUE(logShows(QStringLiteral("movefile.sh: файл блокировки freshen.lock держит другой процесс, эта копия ждет его освобождения не дольше %1 с\r\n")
                             .arg(freshen::kMoveScriptLockWaitSeconds)))
        << readFile(m_install + "/freshen.log").toStdString();
    // held a few seconds more, as a run that ends slowly holds it: the script waits on
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 3000 && script.state() != QProcess::NotRunning)
        QThread::msleep(20);
    EXPECT_NE(script.state(), QProcess::NotRunning) << "the script gave up waiting:\n"
                                                    << readFile(m_install + "/freshen.log").toStdString();
    lock.release();
    ASSERT_TRUE(testsupport::finishChild(script, "movefile.sh"));
    EXPECT_EQ(script.exitCode(), 0) << readFile(m_install + "/freshen.log").toStdString();
    EXPECT_EQ(installed("freshen"), "#!/bin/sh\necho 'freshen 11.1.0.3'\n");
    EXPECT_TRUE(QFileInfo(m_install + "/freshen.sig").isFile());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
}

// An installation folder where the lock file cannot be made (immutable, so
// that not even root writes there): the script says so in a line of its own,
// with the folder and the system's reason, never the shell's message with
// the script's line number, and leaves the files where they are.
TEST_F(FreshenProgram, TheScriptSaysInItsOwnLineThatTheLockCannotBeMade)
{
    leaveForTheScript(m_install, 1);
    QFile::remove(m_install + "/freshen.lock");
    writeFile(m_install + "/freshen.log", {});
    const int fd = ::open(QFile::encodeName(m_install).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const auto mutableAgain = qScopeGuard([&] {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    });
    if (!immutable)
        GTEST_SKIP() << "the file system or the user cannot make a folder immutable here";
    EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
    const QByteArray log = readFile(m_install + "/freshen.log");
    const QString line = QStringLiteral("movefile.sh: файл блокировки freshen.lock не создается в каталоге %1: %2; файлы не заменены\r\n")
                             .arg(QDir(m_install).canonicalPath(), QString::fromLocal8Bit(std::strerror(EPERM)));
    EXPECT_TRUE(log.contains(platform::toCp1251(line))) << log.toStdString();
    EXPECT_FALSE(log.contains("movefile.sh: 1") || log.contains("cannot create")) << log.toStdString();
    EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: новый файл tool.bin оставлен в каталоге обновлений\r\n")))) << log.toStdString();
    EXPECT_EQ(installed("tool.bin"), "the old tool\n");
}

TEST_F(FreshenProgram, AutoTakesTheSettingsFileFromOthersAndOnlyWarnsWhenItCannot)
{
    const QString ini = m_install + "/freshen.ini";
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(ini).permissions() & (others | QFile::ReadOwner | QFile::WriteOwner), QFile::ReadOwner | QFile::WriteOwner);

    // a file whose mode cannot change (immutable): a warning, and the run goes on
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const int fd = ::open(QFile::encodeName(ini).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable) {
        ::close(fd);
        GTEST_SKIP() << "the file system or the user cannot make a file immutable here";
    }
    QFile::remove(m_install + "/prog.bin");
    const ProgramRun warned = runFreshen({"AUTO"});
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(warned.exitCode, 0) << warned.err.toStdString();
    EXPECT_TRUE(warned.err.startsWith(QStringLiteral("freshen: Права файла %1/freshen.ini не сужены до владельца (в нем пароль сервера обновлений): ")
                                          .arg(QDir(m_install).canonicalPath())))
        << warned.err.toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
}

TEST_F(FreshenProgram, OwnProgramFileThatCannotBeReplacedEndsWithAnErrorAndTheScriptLogs)
{
    // the server lists the updater's own program file; a folder stands in its way
    serve(QStringLiteral("1=1;Программа\r\n2=1;Документы\r\n"),
          QStringLiteral("1=1;prog.bin;Программа;11.1.0.2\r\n2=1;lib\\data.txt;Данные;11.1.0.2\r\n3=2;doc\\a.txt;Описание;1.0.0.1\r\n"
                         "4=1;freshen;Программа обновления;11.1.0.3\r\n"),
          {{"freshen", "#!/bin/sh\necho 'freshen 11.1.0.3'\n"}});
    QDir().mkpath(m_install + "/freshen/busy");
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("freshen: Файл freshen не установлен: %1/freshen: ").arg(QDir(m_install).canonicalPath())))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("итог будет записан в freshen.log\nfreshen: Обновления выполнены не полностью\n"))) << r.err.toStdString();
    // the rest went in, and no version is recorded for anything
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/freshen.versions"));
    // the script tries once more after the end of the program and logs why it failed
    EXPECT_TRUE(logShows(QStringLiteral("movefile.sh: файл freshen не заменен: "))) << readFile(m_install + "/freshen.log").toStdString();
    // and where it left them, its last line: the script writes nothing after it
    EXPECT_TRUE(logShows(QStringLiteral("movefile.sh: файлы freshen, freshen.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n")))
        << readFile(m_install + "/freshen.log").toStdString();
    // the folder in its way is left as it was, nothing moved into it
    EXPECT_EQ(filesBelow(m_install + "/freshen"), QStringList());
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/freshen"));
    // its signature waits with it: the installed pair never disagrees
    EXPECT_TRUE(r.err.contains(QStringLiteral("freshen: Файл freshen.sig не установлен: ждет замены файла freshen. Его замену после выхода "
                                              "программы попробует movefile.sh, итог будет записан в freshen.log\n")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/freshen.sig"));
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/freshen.sig"));
}

// A list that names a path twice is refused whole at the check, before any
// download: a signature listed again after the genuine one (junk would be
// installed under the name of a checked signature), and a file listed again
// (the old file would be lost from the installation and the backup). So is
// a list naming a path P beside P.cfg, in either order: the download of P
// keeps its sidecar in the update folder as P.cfg, over the download of the
// listed P.cfg (whose sidecar text would be installed as P.cfg).
TEST_F(FreshenProgram, AListNamingAPathTwiceIsRefusedBeforeAnyDownload)
{
    struct Case {
        const char *name;
        QString files;
        QList<std::pair<QString, QByteArray>> content;
        QString reason;
    };
    const Case cases[] = {
        {"a junk entry at the path of a signature",
         QStringLiteral("1=1;doc\\readme.txt;Описание;1.0.0.2\r\n2=1;doc\\readme.txt.sig;Подпись;1.0.0.2\r\n"),
         {{"doc/readme.txt", "new readme\r\n"}, {"doc/readme.txt.sig", "junk, no signature"}},
         QStringLiteral("файл doc/readme.txt.sig указан дважды (номера 2 и 3)")},
        {"a file listed twice",
         QStringLiteral("1=1;doc\\readme.txt;Junk;1.0.0.2\r\n2=1;doc\\readme.txt;Описание;1.0.0.2\r\n"),
         {{"doc/readme.txt", "new readme\r\n"}},
         QStringLiteral("файл doc/readme.txt указан дважды (номера 1 и 3)")},
        {"P.cfg listed before P",
         QStringLiteral("1=1;doc\\readme.txt.cfg;Настройки;1.0.0.2\r\n2=1;doc\\readme.txt;Описание;1.0.0.2\r\n"),
         {{"doc/readme.txt.cfg", "Option=1\r\n"}, {"doc/readme.txt", "new readme\r\n"}},
         QStringLiteral("файлы doc/readme.txt (номер 3) и doc/readme.txt.cfg (номер 1) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
        {"P listed before P.cfg",
         QStringLiteral("1=1;doc\\readme.txt;Описание;1.0.0.2\r\n2=1;doc\\readme.txt.cfg;Настройки;1.0.0.2\r\n"),
         {{"doc/readme.txt.cfg", "Option=1\r\n"}, {"doc/readme.txt", "new readme\r\n"}},
         QStringLiteral("файлы doc/readme.txt (номер 1) и doc/readme.txt.cfg (номер 3) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
        {"P.sig.cfg beside P.sig",
         QStringLiteral("1=1;doc\\readme.txt;Описание;1.0.0.2\r\n2=1;doc\\readme.txt.sig.cfg;Настройки;1.0.0.2\r\n"),
         {{"doc/readme.txt.sig.cfg", "Option=1\r\n"}, {"doc/readme.txt", "new readme\r\n"}},
         QStringLiteral("файлы doc/readme.txt.sig (номер 2) и doc/readme.txt.sig.cfg (номер 3) не могут быть в одном списке: "
                        "сведения о загрузке первого хранятся под именем второго")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        QDir(m_install + "/Backup").removeRecursively();
        writeFile(m_install + "/doc/readme.txt", "old readme\r\n");
        writeFile(m_install + "/doc/readme.txt.sig", "old signature");
        serve(QStringLiteral("1=1;Документация\r\n"), c.files, c.content);
        const QString text = QStringLiteral("Ошибка в списке обновлений: ") + c.reason;

        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "freshen: " + text + "\n");
        // nothing installed changed, nothing was asked for or kept
        EXPECT_EQ(installed("doc/readme.txt"), "old readme\r\n");
        EXPECT_EQ(installed("doc/readme.txt.sig"), "old signature");
        EXPECT_FALSE(QFileInfo::exists(m_install + "/doc/readme.txt.cfg"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/doc/readme.txt.sig.cfg"));
        EXPECT_EQ(filesBelow(m_install + "/Backup"), QStringList());
        EXPECT_EQ(filesBelow(m_install + "/Updates"), QStringList());
        for (const auto &q : requests())
            EXPECT_FALSE(q.target.startsWith("/softupdate/?id=")) << q.target.toStdString();

        // the window shows the reason in its error box and offers nothing
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        EXPECT_EQ(m_boxes, QStringList{text});
        EXPECT_EQ(find<QTreeWidget>("GFTree")->topLevelItemCount(), 0);
        EXPECT_FALSE(find<QAbstractButton>("StartBtn")->isEnabled());
        m_form.reset();
    }
}

// The updater's own files are never install targets, whatever
// RequireSignature says: a list naming one (or a place in the update or the
// backup folder) is refused whole at the check, before any download, and
// nothing changes.
TEST_F(FreshenProgram, AListNamingTheUpdatersOwnFilesIsRefusedWhole)
{
    const QString canonical = QDir(m_install).canonicalPath();
    struct Case {
        QString listed; // as the list writes it
        QString served; // below files/
        QString reason;
    };
    const QString own = QStringLiteral("файл %1 - собственный файл программы обновления (%1), он не устанавливается");
    const Case cases[] = {
        {"freshen.ini", "freshen.ini", own.arg("freshen.ini")},
        {"freshen.lock", "freshen.lock", own.arg("freshen.lock")},
        {"freshen.log", "freshen.log", own.arg("freshen.log")},
        {"movefile.sh", "movefile.sh", own.arg("movefile.sh")},
        {".\\freshen.ini", "freshen.ini", QStringLiteral("файл freshen.ini - собственный файл программы обновления (freshen.ini), он не устанавливается")},
        {"Updates\\prog.bin", "Updates/prog.bin", QStringLiteral("файл Updates/prog.bin лежит в каталоге загрузок %1/Updates").arg(canonical)},
        {"Backup\\doc\\a.txt", "Backup/doc/a.txt", QStringLiteral("файл Backup/doc/a.txt лежит в каталоге резервных копий %1/Backup").arg(canonical)},
    };
    writeIni("RequireSignature=0\r\n");
    writeFile(m_install + "/freshen.log", "");
    const QByteArray ini = readFile(m_install + "/freshen.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listed.toStdString());
        sim::UpdateServer::Knobs k;
        k.omitSignatures = true;
        serve(QStringLiteral("1=1;Программа\r\n"), QStringLiteral("1=1;prog.bin;Программа;11.1.0.2\r\n2=1;%1;Файл;1.0.0.1\r\n").arg(c.listed),
              {{c.served, "[Options]\r\nAppCode=1\r\nHost=elsewhere.example\r\n"}}, k);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("freshen: Ошибка в списке обновлений: ") + c.reason + "\n");
        EXPECT_EQ(readFile(m_install + "/freshen.ini"), ini);
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
        EXPECT_EQ(filesBelow(m_install + "/Updates"), QStringList());
        EXPECT_EQ(filesBelow(m_install + "/Backup"), QStringList());
        for (const auto &q : requests())
            EXPECT_FALSE(q.target.startsWith("/softupdate/?id=")) << q.target.toStdString();
    }
}

// Links planted at the updater's own files are not followed: the log takes
// the place of a link at freshen.log, a link at freshen.lock stops the run
// with the reason and makes nothing where it points, and the mode of a file
// that a link at freshen.ini points at is left as it is.
TEST_F(FreshenProgram, PlantedLinksAtItsOwnFilesAreNotFollowed)
{
    const QString canonical = QDir(m_install).canonicalPath();
    struct Case {
        const char *name;
        QString link;
        bool outsideExists;
        int exitCode;
        QString err; // the standard error, from its start
    };
    const Case cases[] = {
        {"the log", "freshen.log", true, 0, QString()},
        {"the lock", "freshen.lock", false, 1,
         QStringLiteral("freshen: Не могу открыть файл %1/freshen.lock: на его месте стоит символическая ссылка\n").arg(canonical)},
        {"the settings", "freshen.ini", true, 0,
         QStringLiteral("freshen: Права файла %1/freshen.ini не сужены до владельца (в нем пароль сервера обновлений): "
                        "на его месте стоит символическая ссылка\n")
             .arg(canonical)},
    };
    const QString outside = dir().file("outside.txt");
    const QByteArray ini = readFile(m_install + "/freshen.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *f : {"prog.bin", "freshen.log", "freshen.lock"})
            QFile::remove(m_install + "/" + f);
        QDir(m_install + "/Updates").removeRecursively();
        QFile::remove(outside);
        writeIni();
        // the settings are read through their link: it points at a copy of them
        const QByteArray precious = c.link == "freshen.ini" ? ini : QByteArray("not the updater's to write\n");
        if (c.outsideExists) {
            writeFile(outside, precious);
            QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        QFile::remove(m_install + "/" + c.link);
        ASSERT_TRUE(QFile::link(outside, m_install + "/" + c.link));

        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(outside), c.outsideExists);
        if (c.outsideExists) {
            EXPECT_EQ(readFile(outside), precious);
            EXPECT_EQ(QFileInfo(outside).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
        }
        EXPECT_EQ(QFileInfo::exists(m_install + "/prog.bin"), c.exitCode == 0);
        if (c.link == "freshen.log") {
            EXPECT_FALSE(QFileInfo(m_install + "/freshen.log").isSymLink());
            EXPECT_TRUE(readFile(m_install + "/freshen.log").contains(platform::toCp1251(QStringLiteral("На месте файла freshen.log стояла символическая ссылка"))));
        }
    }
}

// An update server with [Groups] and [Files] and nothing under them has no
// updates: no error, exit code 0.
TEST_F(FreshenProgram, AnEmptyListHasNoUpdates)
{
    serve(QString(), QString());
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(filesBelow(m_install + "/Updates"), QStringList());

    openForm();
    click("CheckBtn");
    EXPECT_EQ(m_boxes, QStringList());
    EXPECT_EQ(panel(), QStringLiteral("Обновлений нет - все файлы имеют последнюю версию"));
    EXPECT_FALSE(find<QAbstractButton>("StartBtn")->isEnabled());
}

namespace {

// The dates of a revocation list as the run names them.
QString listDates(const QString &crlFile)
{
    auto crl = platform::crypto::Crl::fromFile(crlFile);
    if (!crl.ok())
        return QString();
    const auto text = [](const QDateTime &t) { return t.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); };
    return QStringLiteral("с %1 по %2 (UTC)").arg(text(crl.value().thisUpdate()), text(crl.value().nextUpdate()));
}

} // namespace

// Revocation is checked against the lists of the ROOT store in force: a
// signer that its root's list revokes is refused, whatever the list's
// dates; without a list of that root in force (none, or only one expired or
// not yet in force, which does not name him) the file installs, and the run
// says once, on the standard error and in the log, that revocation was not
// checked, naming the dates of a list out of them.
TEST_F(FreshenProgram, WithoutARevocationListInForceTheRunSaysSoOnce)
{
    const auto &pki = testsupport::demoPki();
    const QString head = QStringLiteral("Отзыв сертификата подписи файла prog.bin не проверен: в хранилище корневых сертификатов (ROOT) ");
    const QString tail = QStringLiteral(". Файлы устанавливаются без этой проверки.");
    const QString common = QStringLiteral(" не проверен: в хранилище корневых сертификатов (ROOT) ");
    const QString none = QStringLiteral("нет списка отзыва его корневого центра");
    const QString stale = QStringLiteral("нет действующего списка отзыва его корневого центра: список в хранилище действует ");
    struct Case {
        const char *name;
        QString crl; // the list in ROOT; empty: none
        int exitCode;
        bool installed;
        QString noticed; // what the run says of the list; empty: nothing
    };
    const Case cases[] = {
        {"no list", QString(), 0, true, none},
        {"a list that revokes the signer", pki.dir + "/notary/root.crl", 1, false, QString()},
        {"a list that does not", pki.rootCrl(), 0, true, QString()},
        {"an expired list that does not", pki.dir + "/notary/expired.crl", 0, true, stale + listDates(pki.dir + "/notary/expired.crl")},
        {"a list not yet in force that does not", pki.dir + "/notary/future.crl", 0, true, stale + listDates(pki.dir + "/notary/future.crl")},
        {"an expired list that revokes the signer", pki.dir + "/notary/expired-revoking.crl", 1, false, QString()},
    };
    sim::UpdateServer::Knobs k;
    k.signer = "softrevoked";
    setKnobs(k);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install + "/Updates").removeRecursively();
        for (const char *f : {"prog.bin", "prog.bin.sig", "lib/data.txt", "lib/data.txt.sig", "doc/a.txt", "doc/a.txt.sig", "freshen.log"})
            QFile::remove(m_install + "/" + f);
        const QString stores = dir().file(QStringLiteral("stores-%1").arg(&c - cases));
        m_stores = testsupport::copyStores(pki, stores);
        QFile::remove(m_stores + "/ROOT/root.crl");
        if (!c.crl.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.crl, m_stores + "/ROOT/root.crl"));
        }

        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(readFile(m_install + "/prog.bin") == programBytes(), c.installed);
        // once for the run, whichever file it names
        const int times = c.noticed.isEmpty() ? 0 : 1;
        EXPECT_EQ(r.err.count(common), times) << r.err.toStdString();
        EXPECT_EQ(readFile(m_install + "/freshen.log").count(platform::toCp1251(common)), times);
        if (times) {
            EXPECT_TRUE(r.err.contains(head + c.noticed + tail)) << r.err.toStdString();
        }
        if (!c.installed) {
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("freshen: Файл prog.bin отклонен: сертификат подписавшего отозван"))) << r.err.toStdString();
        }
    }
}

// freshen.ini, freshen.lock and freshen.log are opened without waiting and
// taken only as regular files of one name: a FIFO at the settings or the
// lock stops the run at once and says so (it held the run for good), a file
// of two names at the lock stops it too, the settings of two names are read
// but the other name's rights are not narrowed, and the log of two names or
// a FIFO in its place is replaced, never written through.
TEST_F(FreshenProgram, FifosAndSecondNamesAtItsOwnFilesAreNotTakenAsItsFiles)
{
    const QString canonical = QDir(m_install).canonicalPath();
    enum Kind { Fifo,
                HardLink };
    struct Case {
        const char *name;
        QString file;
        Kind kind;
        int exitCode;
        QString err; // the standard error, from its start
    };
    const Case cases[] = {
        {"a FIFO at the settings", "freshen.ini", Fifo, 1,
         QStringLiteral("freshen: Файл конфигурации %1/freshen.ini не читается: на его месте стоит FIFO\n").arg(canonical)},
        {"a FIFO at the lock", "freshen.lock", Fifo, 1, QStringLiteral("freshen: Не могу открыть файл %1/freshen.lock: на его месте стоит FIFO\n").arg(canonical)},
        {"a second name at the lock", "freshen.lock", HardLink, 1,
         QStringLiteral("freshen: Не могу открыть файл %1/freshen.lock: у него 2 имени (жесткие ссылки)\n").arg(canonical)},
        {"a second name at the settings", "freshen.ini", HardLink, 0,
         QStringLiteral("freshen: Права файла %1/freshen.ini не сужены до владельца (в нем пароль сервера обновлений): у него 2 имени (жесткие ссылки)\n")
             .arg(canonical)},
        {"a second name at the log", "freshen.log", HardLink, 0, QString()},
        {"a FIFO at the log", "freshen.log", Fifo, 0, QString()}, // each line goes to the standard error instead
    };
    const QString outside = dir().file("outside.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *f : {"prog.bin", "freshen.log", "freshen.lock"})
            QFile::remove(m_install + "/" + f);
        QDir(m_install + "/Updates").removeRecursively();
        QFile::remove(outside);
        writeIni();
        const QString name = m_install + "/" + c.file;
        const QByteArray precious = c.file == "freshen.ini" ? readFile(name) : QByteArray("not the updater's to write\n");
        int reader = -1;
        if (c.kind == Fifo) {
            QFile::remove(name);
            ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
            // someone reads the FIFO: a write to it would go through
            reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else {
            writeFile(outside, precious);
            ASSERT_TRUE(QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            QFile::remove(name);
            ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(name).constData()), 0);
        }
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(m_install + "/prog.bin"), c.exitCode == 0);
        if (reader >= 0) {
            char buf[256];
            EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "written into the FIFO";
            ::close(reader);
        } else {
            EXPECT_EQ(readFile(outside), precious);
            EXPECT_EQ(QFileInfo(outside).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
        }
        if (c.file == "freshen.log" && c.kind == HardLink) {
            // the run's lines went into a log of its own, which says what it replaced
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            const QByteArray log = readFile(name);
            EXPECT_TRUE(log.contains(platform::toCp1251(freshen::AllInstalledText()))) << log.toStdString();
            EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("У файла freshen.log было другое имя (жесткая ссылка), он заменен журналом"))))
                << log.toStdString();
        } else if (c.file == "freshen.log") {
            // the FIFO is left as it stands, and the standard error says why the log is not written
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_TRUE(r.err.contains(QStringLiteral("freshen.log: a FIFO stands at its name"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(freshen::AllInstalledText())) << r.err.toStdString();
        }
        QFile::remove(name);
    }
}

// An update or backup folder that other users can write into, or that is
// the installation folder, or that both settings name, is refused at the
// start with which and why, before anything is downloaded.
TEST_F(FreshenProgram, SharedOrMisplacedFoldersAreRefusedAtTheStart)
{
    const QString shared = dir().file("shared");
    const QString theirs = dir().file("theirs");
    struct Case {
        const char *name;
        QString settings;
        QString err;
        bool anotherUser = false; // only root gives a folder to another user
    };
    const Case cases[] = {
        {"an update folder others can write to", "UpdateDir=" + shared + "\r\n",
         QStringLiteral("freshen: Каталог загрузок %1 (UpdateDir в файле freshen.ini) не годится: в него могут писать другие пользователи (права 1777)\n").arg(shared)},
        {"a backup folder of another user", "BackupDir=" + theirs + "\r\n",
         QStringLiteral("freshen: Каталог резервных копий %1 (BackupDir в файле freshen.ini) не годится: он принадлежит другому пользователю (uid 65534)\n").arg(theirs), true},
        {"the installation folder for downloads", "UpdateDir=.\r\n",
         QStringLiteral("freshen: Каталог загрузок %1 (UpdateDir в файле freshen.ini) не годится: это каталог установки\n").arg(QDir(m_install).canonicalPath())},
        {"the installation folder for backups", "BackupDir=" + m_install + "\r\n",
         QStringLiteral("freshen: Каталог резервных копий %1 (BackupDir в файле freshen.ini) не годится: это каталог установки\n").arg(m_install)},
        {"one folder for both", "BackupDir=Updates\r\n",
         QStringLiteral("freshen: Каталоги загрузок (UpdateDir) и резервных копий (BackupDir) в файле freshen.ini совпадают: %1/Updates\n")
             .arg(QDir(m_install).canonicalPath())},
    };
    QDir().mkpath(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QDir().mkpath(theirs);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }
    for (const Case &c : cases) {
        if (c.anotherUser && !root)
            continue;
        SCOPED_TRACE(c.name);
        writeIni(c.settings);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        for (const auto &req : requests())
            EXPECT_FALSE(req.target.contains("?id=")) << req.target.toStdString();
    }
}

// A name from the disk with control characters in it (a line end, a tab),
// that of the installation folder or of a folder an administrator's link
// leads to, is written on one line in the run's messages, each control
// character as "?", as movefile.sh writes the names it gives: no message is
// cut in two by a folder's name.
TEST_F(FreshenProgram, FolderNamesAreWrittenOnOneLine)
{
    serve("1=1;Данные\r\n", "1=1;data\\x.txt;Данные;1.0.0.1\r\n", {{"data/x.txt", "new x\n"}});
    const QString base = QDir(dir().path()).canonicalPath();
    const QString install = QDir(m_install).canonicalPath();
    // the user's link data -> a folder all may write to, and an installation folder all may write to
    const QString open = base + "/all\nmay\twrite";
    const QString shared = base + "/in\nst";
    for (const QString &folder : {open, shared}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(open).constData(), QFile::encodeName(m_install + "/data").constData()), 0);
    const QString shown = base + "/all?may?write";
    const struct {
        const char *name;
        QString folder; // the one freshen runs in
        QString said;   // a line of its own
    } cases[] = {
        {"a link and the folder it leads to", m_install,
         QStringLiteral("freshen: Файл data/x.txt не установлен: каталог %1/data не годится: на его месте стоит символическая ссылка на %2; каталог %2, "
                        "куда она ведет, не годится: в него могут писать другие пользователи (права 0777). Файлы группы \"Данные\" не установлены.\n")
             .arg(install, shown)},
        {"the installation folder", shared,
         QStringLiteral("freshen: Каталог установки %1/in?st не годится: в него могут писать другие пользователи (права 0777)\n").arg(base)},
    };
    const QString home = m_install;
    const auto back = qScopeGuard([&] { m_install = home; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_install = c.folder;
        writeIni();
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith(c.said) || r.err.contains("\n" + c.said)) << r.err.toStdString();
        const QByteArray log = readFile(c.folder + "/freshen.log");
        const QByteArray logged = platform::toCp1251(c.said.mid(QStringLiteral("freshen: ").size()).chopped(1) + "\r\n");
        EXPECT_TRUE(log.contains(logged)) << log.toStdString();
    }
}

// A download is resumed or taken as whole only from a file the program left
// itself: a regular file of the user's own with one name. A second name of
// another file planted as a partial is not filled in place, and a whole file
// of another user is not installed: each is replaced by a new download.
TEST_F(FreshenProgram, ADownloadIsTakenOnlyFromAFileOfItsOwn)
{
    openForm();
    click("CheckBtn");
    const freshen::TFileInfo *prog = listed("prog.bin");
    ASSERT_NE(prog, nullptr);
    QStringList side;
    freshen::SetSidecarValue(side, "Version", freshen::VersionToStr(prog->Version));
    freshen::SetSidecarValue(side, "DateTime", freshen::DateTimeText(prog->Date));
    freshen::SetSidecarValue(side, "CRC", prog->CrcText());
    m_form.reset();
    const QString download = m_install + "/Updates/prog.bin";
    const QString outside = dir().file("someone-elses.bin");
    struct Case {
        const char *name;
        bool hardLink; // else a whole file of another user, writable by all
    };
    const Case cases[] = {{"a second name of another file as a partial", true}, {"a whole file of another user", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_install + "/prog.bin");
        QDir(m_install + "/Updates").removeRecursively();
        QDir().mkpath(m_install + "/Updates");
        QFile::remove(outside);
        if (c.hardLink) {
            writeFile(outside, programBytes().left(1000));
            ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(download).constData()), 0);
        } else {
            writeFile(download, programBytes());
            ASSERT_EQ(::chown(QFile::encodeName(download).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(download).constData(), 0666), 0);
        }
        ASSERT_TRUE(freshen::WriteSidecar(download + ".cfg", side).ok());
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(m_install + "/prog.bin").constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 022, 0u);
        if (c.hardLink) {
            EXPECT_EQ(readFile(outside), programBytes().left(1000));
        }
    }
}

// A refused group names on the standard error, and in the log, every file it
// left out and why, not only the first failure.
TEST_F(FreshenProgram, ARefusedGroupNamesEveryFileItLeftOut)
{
    sim::UpdateServer::Knobs k;
    k.flippedInTransit = "prog.bin";
    setKnobs(k);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1);
    const QString waits = QStringLiteral("не установлен: группа отклонена, загруженный файл ждет следующего запуска\n");
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("freshen: Файл prog.bin отклонен: контрольная сумма CRC-32 "))) << r.err.toStdString();
    const QByteArray log = readFile(m_install + "/freshen.log");
    for (const char *path : {"prog.bin.sig", "lib/data.txt", "lib/data.txt.sig"}) {
        const QString line = QStringLiteral("Файл %1 ").arg(QLatin1String(path)) + waits;
        EXPECT_TRUE(r.err.contains("\nfreshen: " + line)) << path << "\n"
                                                          << r.err.toStdString();
        EXPECT_EQ(log.count(platform::toCp1251(line.chopped(1) + "\r\n")), 1) << path << "\n"
                                                                              << log.toStdString();
    }
    EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
}

// The log holds one line for each outcome of a check: a check that finds
// nothing to update says so, and a check that fails is logged once.
TEST_F(FreshenProgram, TheLogHoldsOneLineForEachOutcomeOfACheck)
{
    struct Case {
        const char *name;
        QString password;
        QString line;
        int exitCode;
    };
    const Case cases[] = {
        {"no updates", "update", QStringLiteral("Обновлений нет - все файлы имеют последнюю версию"), 0},
        {"a refused password", "wrong", QStringLiteral("HTTP/1.1 401"), 1},
    };
    serve(QStringLiteral("1=1;Программа\r\n"), QString());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_install + "/freshen.log");
        writeIni(QString(), c.password);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_EQ(log.count(platform::toCp1251(c.line)), 1) << log.toStdString();
    }
}

// Under a umask that lets others write (000; 002 for the group), what a run
// makes is written by the user alone all the same: the folders it makes
// below the update folder, in the backup folder and in the installation,
// the files it installs new (a program made executable), the download and
// the signature that wait for the script, the script and the log. A file it
// replaces keeps its own mode.
TEST_F(FreshenProgram, WhatARunMakesIsWrittenByTheUserAloneWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(0000), mode_t(0002)}) {
        SCOPED_TRACE(mask);
        QDir(m_install).removeRecursively();
        writeIni("UpdateDir=upd/deep\r\n");
        writeFile(m_install + "/doc/a.txt", "old description\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(m_install + "/doc/a.txt").constData(), 0640), 0);
        // the updater's own file cannot be replaced now: it waits for the script
        QDir().mkpath(m_install + "/freshen/busy");
        // a file of a third group cannot be moved in: its download and sidecar wait for the next run
        QDir().mkpath(m_install + "/extra/blocked.txt/busy");
        serve(QStringLiteral("1=1;Программа\r\n2=1;Документы\r\n3=1;Прочее\r\n"),
              QStringLiteral("1=1;prog.bin;Программа;11.1.0.2\r\n2=1;lib\\deep\\data.txt;Данные;11.1.0.2\r\n3=1;tools\\run.sh;Запуск;1.0.0.1\r\n"
                             "4=2;doc\\a.txt;Описание;1.0.0.1\r\n5=1;freshen;Программа обновления;11.1.0.3\r\n"
                             "6=3;extra\\blocked.txt;Прочее;1.0.0.1\r\n"),
              {{"lib/deep/data.txt", "data of the program\r\n"}, {"tools/run.sh", "#!/bin/sh\necho run\n"}, {"freshen", "#!/bin/sh\necho new\n"}, {"extra/blocked.txt", "blocked\r\n"}});
        QProcess p;
        p.setChildProcessModifier([mask] { ::umask(mask); });
        startFreshen(p, {"AUTO"});
        ASSERT_TRUE(testsupport::finishChild(p, "freshen"));
        EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardError().toStdString();
        // the script has ended once it has logged
        ASSERT_TRUE(logShows(QStringLiteral("movefile.sh: файл freshen не заменен: "))) << readFile(m_install + "/freshen.log").toStdString();
        const struct {
            const char *path;
            mode_t mode;
        } made[] = {
            {"upd", 0755},
            {"upd/deep", 0755},
            {"Backup", 0755},
            {"Backup/doc", 0755},
            {"lib", 0755},
            {"lib/deep", 0755},
            {"tools", 0755},
            {"prog.bin", 0644},
            {"lib/deep/data.txt", 0644},
            {"tools/run.sh", 0755},
            {"doc/a.txt", 0640},
            {"Backup/doc/a.txt", 0640},
            {"upd/deep/freshen.sig", 0644},
            {"upd/deep/extra/blocked.txt.cfg", 0600},
            {"movefile.sh", 0700},
            {"freshen.log", 0644},
            {"freshen.lock", 0600},
            {"freshen.ini", 0600},
        };
        for (const auto &m : made) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(m_install + "/" + m.path).constData(), &st), 0) << m.path;
            EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path << ": " << std::oct << (st.st_mode & 07777);
        }
        // the program file carries the mode it is to be installed with, never writable by others
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(m_install + "/upd/deep/freshen").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0022, 0u) << std::oct << (st.st_mode & 07777);
        // the log the script makes itself, when there is none, is written by the user alone too
        ASSERT_TRUE(QFile::remove(m_install + "/freshen.log"));
        QDir(m_install + "/freshen").removeRecursively();
        const mode_t was = ::umask(mask);
        const int rc = updatetest::runMoveScript(m_install);
        ::umask(was);
        EXPECT_EQ(rc, 0) << readFile(m_install + "/freshen.log").toStdString();
        EXPECT_EQ(readFile(m_install + "/freshen"), "#!/bin/sh\necho new\n");
        ASSERT_EQ(::lstat(QFile::encodeName(m_install + "/freshen.log").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << (st.st_mode & 07777);
    }
}
