// The freshen program run unattended, as a subprocess, against the in-process exchange.
#include "update/e2e/freshen_fixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    ProgramRun runFreshen(const QStringList &args, int timeoutMs = 60000)
    {
        QProcess p;
        startFreshen(p, args);
        ProgramRun r;
        if (!p.waitForFinished(timeoutMs)) {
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
    // The files below the folder, relative to it.
    static QStringList filesBelow(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // Waits for the text to appear in freshen.log.
    bool logShows(const QString &text)
    {
        const QByteArray bytes = platform::toCp1251(text);
        for (int i = 0; i < 500 && !readFile(m_install + "/freshen.log").contains(bytes); ++i)
            QThread::msleep(20);
        return readFile(m_install + "/freshen.log").contains(bytes);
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

    const ProgramRun second = runFreshen({"AUTO"}, 15000);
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
    // the folder in its way is left as it was, nothing moved into it
    EXPECT_EQ(filesBelow(m_install + "/freshen"), QStringList());
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/freshen"));
}

// A list that names a path twice is refused whole at the check, before any
// download: a signature listed again after the genuine one (junk would be
// installed under the name of a checked signature), and a file listed again
// (the old file would be lost from the installation and the backup).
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
