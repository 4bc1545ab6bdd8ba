// The replacement script, run by the shell the program runs it with: a file
// and its signature move only while both hold what was checked, also when a
// move is tried again, and nothing at their names or at the log's name holds
// the script or is written through.
#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "update/file_ops.h"
#include "update/move_script.h"
#include "update/move_script_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using updatetest::readFile;
using updatetest::writeFile;

// A mv of the script's PATH that runs hook (shell code; $D is the folder,
// "$@" mv's arguments, $5 the place a file goes to) before the real mv, on
// its calls until the hook touches "$D/mv.tried".
bool writeMvHook(const QString &d, const QByteArray &hook)
{
    if (!QDir().mkpath(d + "/bin"))
        return false;
    return writeFile(d + "/bin/mv",
                     "#!/bin/sh\n"
                     "D='" +
                         QFile::encodeName(d) + "'\n"
                                                "if [ ! -e \"$D/mv.tried\" ]; then\n" +
                         hook + "\nfi\n"
                                "exec /bin/mv \"$@\"\n",
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// The script moves the program file and its signature as a pair or not at
// all, and only the bytes that were checked: a writer of the update folder
// who changes either file before or during the moves (between a check and
// the move that follows it, or while the program file's move is tried
// again), or a folder where the signature goes, leaves the installed pair as
// it was.
TEST(MoveScript, MovesAFileAndItsSignatureOnlyAsChecked)
{
    const QByteArray program(4096, 'a');
    const QByteArray signature = "the signature of the program";
    const QByteArray oldSignature = "the signature of the old program";
    const QString changedText = QStringLiteral("его размер или содержимое не те, что были проверены");
    // the first move of the program file fails: its place is busy while the program runs
    auto busyThen = [](const QByteArray &meanwhile) {
        return "if [ \"$5\" = \"$D/prog.bin\" ]; then\n"
               "  : > \"$D/mv.tried\"\n" +
               meanwhile +
               "\n  echo 'mv: cannot move: Device or resource busy' >&2\n"
               "  exit 1\n"
               "fi";
    };
    struct Case {
        const char *name;
        // after the script is written, before it runs; the folder given
        std::function<void(const QString &)> meanwhile;
        QByteArray mvHook; // run by mv before it moves (writeMvHook)
        bool moved;        // both files are in place, the script gone
        QString logged;    // a line of the log
    };
    const Case cases[] = {
        {"nothing changed", {}, {}, true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the program file changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin", QByteArray(program).replace(100, 1, "b")); },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature changed, its size kept",
         [&](const QString &d) { writeFile(d + "/Updates/prog.bin.sig", QByteArray(signature).replace(0, 3, "THE")); },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: ") + changedText + "\r\n"},
        {"the program file changed between the first check and the move tried again", {}, "if [ \"$4\" = \"$D/Updates/prog.bin\" ]; then\n"
                                                                                          "  : > \"$D/mv.tried\"\n"
                                                                                          "  printf b | dd of=\"$4\" bs=1 seek=100 conv=notrunc 2>/dev/null\n"
                                                                                          "  echo 'mv: cannot move: Device or resource busy' >&2\n"
                                                                                          "  exit 1\n"
                                                                                          "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the program file swapped for an unsigned one between its check and its move", {}, "if [ \"$4\" = \"$D/Updates/prog.bin\" ]; then\n"
                                                                                            "  : > \"$D/mv.tried\"\n"
                                                                                            "  printf '#!/bin/sh\\necho taken over\\n' > \"$D/Updates/prog.bin.new\"\n"
                                                                                            "  /bin/mv -f \"$D/Updates/prog.bin.new\" \"$D/Updates/prog.bin\"\n"
                                                                                            "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: ") + changedText + "\r\n"},
        {"the signature changed while the program file's move waits to be tried again", {}, busyThen("  printf 'THE signature of the program' > \"$D/Updates/prog.bin.sig\""), true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the signature removed while the program file's move waits to be tried again", {}, busyThen("  rm -f \"$D/Updates/prog.bin.sig\""), true, QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")},
        {"the signature's move fails after the program file's", {}, "if [ \"$5\" = \"$D/prog.bin.sig\" ]; then\n"
                                                                    "  : > \"$D/mv.tried\"\n"
                                                                    "  echo 'mv: cannot move: Permission denied' >&2\n"
                                                                    "  exit 1\n"
                                                                    "fi",
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: mv: cannot move: Permission denied\r\n")},
        {"a folder where the signature goes",
         [](const QString &d) {
             QFile::remove(d + "/prog.bin.sig");
             ASSERT_TRUE(QDir().mkpath(d + "/prog.bin.sig"));
         },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: на его месте каталог\r\n")},
        {"the signature missing", [](const QString &d) { QFile::remove(d + "/Updates/prog.bin.sig"); }, {}, false, QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: нового файла нет ни в каталоге обновлений, ни на его месте\r\n")},
        {"a FIFO in the program file's place",
         [](const QString &d) {
             QFile::remove(d + "/Updates/prog.bin");
             ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/Updates/prog.bin").constData(), 0600), 0);
         },
         {},
         false,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: не обычный файл\r\n")},
        {"a FIFO at the log's name", [](const QString &d) { ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/freshen.log").constData(), 0600), 0); }, {}, true, QStringLiteral("movefile.sh: файл prog.bin заменен новым\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const QString d = dir.path();
        ASSERT_TRUE(QDir().mkpath(d + "/Updates"));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin", program));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin.sig", signature));
        ASSERT_TRUE(writeFile(d + "/prog.bin", "the old program"));
        ASSERT_TRUE(writeFile(d + "/prog.bin.sig", oldSignature));
        std::vector<freshen::ScriptMove> moves = {
            {"prog.bin", d + "/Updates/prog.bin", d + "/prog.bin", false, freshen::ContentOf(d + "/Updates/prog.bin").value()},
            {"prog.bin.sig", d + "/Updates/prog.bin.sig", d + "/prog.bin.sig", true, freshen::ContentOf(d + "/Updates/prog.bin.sig").value()},
        };
        for (freshen::ScriptMove &m : moves)
            ASSERT_TRUE(freshen::NoteOwnerAndMode(m));
        // the program runs on (this test): a move that fails is tried again a second later
        ASSERT_TRUE(writeFile(d + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 30)));
        if (c.meanwhile)
            c.meanwhile(d);
        QString pathPrefix;
        if (!c.mvHook.isEmpty()) {
            ASSERT_TRUE(writeMvHook(d, c.mvHook));
            pathPrefix = d + "/bin";
        }
        const int rc = updatetest::runMoveScript(d, pathPrefix);
        const QByteArray log = readFile(d + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(c.logged))) << log.toStdString();
        if (!c.mvHook.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(d + "/mv.tried"));
        }
        // the script's own names are gone, whatever came of the moves
        EXPECT_EQ(QDir(d).entryList({".*movefile*"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
        if (c.moved) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(readFile(d + "/prog.bin"), program);
            EXPECT_EQ(readFile(d + "/prog.bin.sig"), signature);
            EXPECT_FALSE(QFileInfo::exists(d + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("не заменен")))) << log.toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(d + "/freshen.log").constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        } else {
            EXPECT_EQ(rc, 1);
            // neither file replaced: the installed pair is the old one
            EXPECT_EQ(readFile(d + "/prog.bin"), "the old program");
            if (!QFileInfo(d + "/prog.bin.sig").isDir()) {
                EXPECT_EQ(readFile(d + "/prog.bin.sig"), oldSignature);
            }
            EXPECT_TRUE(QFileInfo::exists(d + "/Updates/prog.bin"));
            EXPECT_TRUE(QFileInfo::exists(d + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("заменен новым")))) << log.toStdString();
        }
    }
}

// Two copies of the script at once in one folder (the one the program
// started and one started again, or the scripts of two runs): the second
// waits while the first works, then finds the pair in place and says so,
// never that the files were left in the update folder; the same for a copy
// run after the first has put the pair in.
TEST(MoveScript, ASecondCopyOfTheScriptSaysThatThePairIsInAlready)
{
    const QByteArray program(4096, 'a');
    const QByteArray signature = "the signature of the program";
    for (const bool meanwhile : {true, false}) {
        SCOPED_TRACE(meanwhile ? "the second copy started while the first works" : "the second copy run after the first");
        testsupport::TempDir dir;
        const QString d = dir.path();
        ASSERT_TRUE(QDir().mkpath(d + "/Updates"));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin", program));
        ASSERT_TRUE(writeFile(d + "/Updates/prog.bin.sig", signature));
        ASSERT_TRUE(writeFile(d + "/prog.bin", "the old program"));
        ASSERT_TRUE(writeFile(d + "/prog.bin.sig", "the signature of the old program"));
        std::vector<freshen::ScriptMove> moves = {
            {"prog.bin", d + "/Updates/prog.bin", d + "/prog.bin", false, freshen::ContentOf(d + "/Updates/prog.bin").value()},
            {"prog.bin.sig", d + "/Updates/prog.bin.sig", d + "/prog.bin.sig", true, freshen::ContentOf(d + "/Updates/prog.bin.sig").value()},
        };
        for (freshen::ScriptMove &m : moves)
            ASSERT_TRUE(freshen::NoteOwnerAndMode(m));
        const QByteArray text = freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 30);
        ASSERT_TRUE(writeFile(d + "/movefile.sh", text));
        ASSERT_TRUE(writeFile(d + "/second.sh", text));
        QProcess second;
        second.setWorkingDirectory(d);
        if (meanwhile) {
            // the first copy stops at its first move until the test lets it go on
            ASSERT_TRUE(writeMvHook(d, ": > \"$D/mv.tried\"\n"
                                       "i=0\n"
                                       "while [ ! -e \"$D/go\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done"));
            QProcess first;
            first.setWorkingDirectory(d);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PATH", d + "/bin:" + env.value("PATH"));
            first.setProcessEnvironment(env);
            testsupport::startChild(first, "/bin/sh", {"./movefile.sh"});
            // whatever happens, the first copy goes on and ends
            const auto release = qScopeGuard([&] {
                writeFile(d + "/go", {});
                if (first.state() != QProcess::NotRunning)
                    testsupport::finishChild(first, "the first copy of movefile.sh");
            });
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(d + "/mv.tried") && waited.elapsed() < testsupport::kChildBoundMs)
                QThread::msleep(10);
            ASSERT_TRUE(QFileInfo::exists(d + "/mv.tried")) << "the first copy did not come to its first move";
            // the second copy names the first as the holder of the lock
            const auto waitingLine = platform::toCp1251(
                QStringLiteral("movefile.sh: файл блокировки freshen.lock держит movefile.sh (процесс %1), эта копия ждет его освобождения не дольше 120 с\r\n")
                    .arg(first.processId()));
            testsupport::startChild(second, "/bin/sh", {"./second.sh"});
            while (!readFile(d + "/freshen.log").contains(waitingLine) && !second.waitForFinished(10) && waited.elapsed() < testsupport::kChildBoundMs) {
            }
            ASSERT_TRUE(readFile(d + "/freshen.log").contains(waitingLine)) << readFile(d + "/freshen.log").toStdString();
            // nothing of the second copy's before the first ends
            EXPECT_EQ(readFile(d + "/prog.bin"), "the old program");
            ASSERT_TRUE(writeFile(d + "/go", {}));
            ASSERT_TRUE(testsupport::finishChild(first, "the first copy of movefile.sh"));
            EXPECT_EQ(first.exitCode(), 0);
        } else {
            ASSERT_EQ(updatetest::runMoveScript(d), 0) << readFile(d + "/freshen.log").toStdString();
            testsupport::startChild(second, "/bin/sh", {"./second.sh"});
        }
        ASSERT_TRUE(testsupport::finishChild(second, "the second copy of movefile.sh"));
        const QByteArray log = readFile(d + "/freshen.log");
        EXPECT_EQ(second.exitCode(), 0) << log.toStdString();
        EXPECT_EQ(readFile(d + "/prog.bin"), program);
        EXPECT_EQ(readFile(d + "/prog.bin.sig"), signature);
        EXPECT_EQ(QDir(d + "/Updates").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig уже заменены новыми: в каталоге обновлений их нет, на своих местах стоят "
                                                                   "проверенные файлы\r\n"))))
            << log.toStdString();
        for (const char *untrue : {"оставлены в каталоге обновлений", "оставлен в каталоге обновлений", "не заменен"}) {
            EXPECT_FALSE(log.contains(platform::toCp1251(QString::fromUtf8(untrue)))) << untrue << "\n"
                                                                                      << log.toStdString();
        }
    }
}

namespace {

// A writer of the installation folder or of the update folder against the
// script: what it puts at the script's own names, at the files the script
// moves, or at their other names, before or while the script runs.
struct Attack {
    enum Outcome { Moved,
                   Refused,
                   Either };
    const char *name;
    // after the script is written, before it runs: the installation and the
    // folder outside it (holding "victim", a file, and "folder", empty)
    std::function<void(const QString &inst, const QString &outside)> before = {};
    QByteArray mvHook = {}; // run by mv before it moves (writeMvHook, $D the installation)
    // what the writer does over and over while the script runs, from its
    // start until it has ended (a thread of the test's: no program started
    // for each round)
    std::function<void(const QString &inst, const QString &outside)> race = {};
    Outcome outcome = Moved;
    QString logged = {};                                                         // a line of the log, when given
    QStringList foreign = {};                                                    // names the attacker took at the script's own names: they may stay
    bool oldStays = true;                                                        // a set refused leaves the old pair in place (the attacker did not take it away)
    int tries = 1;                                                               // runs of the script, each in a fresh installation
    std::function<void(const QString &inst, const QString &outside)> after = {}; // after the script has run: what the attacker does then, or what the case looks at
    bool newProgramStays = false;                                                // a set refused leaves the new program in place (its old one was taken away)
    QStringList alsoLogged = {};                                                 // further lines of the log
};

const QByteArray kProgram(4096, 'a');
const QByteArray kSignature = "the signature of the program";
const QByteArray kOldProgram = "the old program";
const QByteArray kOldSignature = "the signature of the old program";

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The program file and its signature waiting in the update folder as the
// updater leaves them (the program 0755, the signature 0644), the script
// written for them and run as the system runs it, while the attack goes on.
void play(const Attack &a)
{
    for (int t = 1; t <= a.tries; ++t) {
        SCOPED_TRACE(testing::Message() << a.name << ", try " << t);
        testsupport::TempDir dir;
        const QString inst = dir.path() + "/inst", outside = dir.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(inst + "/Updates"));
        ASSERT_TRUE(QDir().mkpath(outside + "/folder"));
        ASSERT_TRUE(writeFile(outside + "/victim", "victim"));
        const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                         QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        ASSERT_TRUE(writeFile(inst + "/Updates/prog.bin", kProgram, rwx));
        ASSERT_TRUE(writeFile(inst + "/Updates/prog.bin.sig", kSignature, rw));
        ASSERT_TRUE(writeFile(inst + "/prog.bin", kOldProgram, rwx));
        ASSERT_TRUE(writeFile(inst + "/prog.bin.sig", kOldSignature, rw));
        std::vector<freshen::ScriptMove> moves = {
            {"prog.bin", inst + "/Updates/prog.bin", inst + "/prog.bin", false, freshen::ContentOf(inst + "/Updates/prog.bin").value()},
            {"prog.bin.sig", inst + "/Updates/prog.bin.sig", inst + "/prog.bin.sig", true, freshen::ContentOf(inst + "/Updates/prog.bin.sig").value()},
        };
        for (freshen::ScriptMove &m : moves)
            ASSERT_TRUE(freshen::NoteOwnerAndMode(m));
        // the program runs on (this test): a move that fails is tried again, three times in all
        ASSERT_TRUE(writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 3)));
        if (a.before)
            a.before(inst, outside);
        QString pathPrefix;
        if (!a.mvHook.isEmpty()) {
            ASSERT_TRUE(writeMvHook(inst, a.mvHook));
            pathPrefix = inst + "/bin";
        }
        std::atomic<bool> ended{false};
        std::atomic<int> rounds{0};
        std::thread writer;
        if (a.race) {
            writer = std::thread([&] {
                while (!ended.load()) {
                    a.race(inst, outside);
                    ++rounds;
                }
            });
            // the writer is at work when the script starts
            while (rounds.load() == 0)
                std::this_thread::yield();
        }
        const auto stopWriter = [&] {
            ended = true;
            if (writer.joinable())
                writer.join();
        };
        const auto stopped = qScopeGuard(stopWriter);
        const int rc = updatetest::runMoveScript(inst, pathPrefix);
        stopWriter();
        if (a.after)
            a.after(inst, outside);
        const QByteArray log = readFile(inst + "/freshen.log");
        if (!a.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(platform::toCp1251(a.logged))) << log.toStdString();
        }
        for (const QString &line : a.alsoLogged) {
            EXPECT_TRUE(log.contains(platform::toCp1251(line))) << log.toStdString();
        }
        // the update folder gets back nothing but the files the updater left there
        for (const QString &left : entries(inst + "/Updates")) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(inst + "/Updates/" + left).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << left.toStdString();
        }
        // nothing outside the installation written or linked into
        EXPECT_EQ(readFile(outside + "/victim"), "victim");
        EXPECT_EQ(entries(outside), QStringList({"folder", "victim"}));
        EXPECT_EQ(entries(outside + "/folder"), QStringList());
        // the program's place never a folder, and no name of the script's own left but what the attacker holds
        EXPECT_FALSE(QFileInfo(inst + "/prog.bin").isDir() && !QFileInfo(inst + "/prog.bin").isSymLink());
        for (const QString &left : QDir(inst).entryList({".*movefile*"}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
            EXPECT_TRUE(a.foreign.contains(left)) << left.toStdString();
        }
        const bool moved = rc == 0;
        if (a.outcome != Attack::Either) {
            EXPECT_EQ(moved, a.outcome == Attack::Moved) << log.toStdString();
        }
        if (moved) {
            // the pair is in, as the updater left it, and the log says so
            EXPECT_EQ(readFile(inst + "/prog.bin"), kProgram);
            EXPECT_EQ(readFile(inst + "/prog.bin.sig"), kSignature);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(inst + "/prog.bin").constData(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(unsigned(st.st_mode & 07777), moves[0].mode);
            EXPECT_FALSE(QFileInfo::exists(inst + "/movefile.sh"));
            EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n")))) << log.toStdString();
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("не заменен")))) << log.toStdString();
        } else {
            // neither file is in, and the script stays for another run
            EXPECT_EQ(rc, 1);
            if (a.newProgramStays) {
                EXPECT_EQ(readFile(inst + "/prog.bin"), kProgram);
            } else {
                EXPECT_NE(readFile(inst + "/prog.bin"), kProgram);
            }
            EXPECT_NE(readFile(inst + "/prog.bin.sig"), kSignature);
            if (a.oldStays) {
                EXPECT_EQ(readFile(inst + "/prog.bin"), kOldProgram);
                EXPECT_EQ(readFile(inst + "/prog.bin.sig"), kOldSignature);
            }
            EXPECT_TRUE(QFileInfo::exists(inst + "/movefile.sh"));
            EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("заменен новым")))) << log.toStdString();
        }
    }
}

// "EVIL" written over the first bytes of the file at path, through that name.
void writeThrough(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.write("EVIL");
}

// A writer's round against the script: a link to what (in the outside
// folder) made at name in the installation where nothing stands, and again
// in place of what stands there by a rename over it (as ln -sfn puts it);
// each state held a moment (a random span of up to 2 ms, the name empty, then
// holding a link), so that the script meets each at any of its steps.
std::function<void(const QString &, const QString &)> relink(const char *name, const char *what)
{
    return [=](const QString &inst, const QString &outside) {
        thread_local std::minstd_rand spans(91);
        const auto hold = [] { std::this_thread::sleep_for(std::chrono::microseconds(spans() % 2000)); };
        const QByteArray at = QFile::encodeName(inst + "/" + name), to = QFile::encodeName(outside + "/" + what);
        const QByteArray spare = QFile::encodeName(inst + "/../spare");
        ::unlink(at.constData());
        hold();
        ::symlink(to.constData(), at.constData());
        hold();
        ::unlink(spare.constData());
        ::symlink(to.constData(), spare.constData());
        ::rename(spare.constData(), at.constData());
        hold();
    };
}

QString stagedAt(const QString &inst, const char *name)
{
    return inst + "/." + name + ".movefile-new";
}

QString keptAt(const QString &inst, const char *name)
{
    return inst + "/." + name + ".movefile-old";
}

} // namespace

// The script keeps what stood at a target by renaming that name, and puts
// and takes back only what it moved itself: a folder or a link at one of its
// own names, there before it runs, re-created while it runs, or put in place
// of the old file it keeps, is never followed or entered, nothing outside the
// installation is written, and the program's place never gets a folder. A
// file of a second name, or with a mode other than the updater gave it, is
// not moved; a set that is in is reported as moved, whatever comes of its
// kept names.
TEST(MoveScript, WhatAWriterOfItsFoldersPutsAtItsNamesIsNeitherFollowedNorMoved)
{
    // the signature's move fails: the program file put in place is taken back
    const QByteArray signatureFails = "if [ \"$5\" = \"$D/prog.bin.sig\" ] && [ \"$4\" != \"$D/prog.bin.sig\" ]; then\n"
                                      "  : > \"$D/mv.tried\"\n"
                                      "  echo 'mv: cannot move: Permission denied' >&2\n"
                                      "  exit 1\n"
                                      "fi";
    const Attack attacks[] = {
        {"a folder at the program file's kept name, the signature's move failing",
         [](const QString &inst, const QString &) { ASSERT_TRUE(QDir().mkpath(keptAt(inst, "prog.bin") + "/inside")); },
         signatureFails,
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: имя .prog.bin.movefile-old занято\r\n"),
         {".prog.bin.movefile-old"}},
        {"a folder holding a link to an outside file at the signature's staged name",
         [](const QString &inst, const QString &outside) {
             ASSERT_TRUE(QDir().mkpath(stagedAt(inst, "prog.bin.sig")));
             ASSERT_TRUE(QFile::link(outside + "/victim", stagedAt(inst, "prog.bin.sig") + "/prog.bin.sig"));
         },
         {},
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: имя .prog.bin.sig.movefile-new занято\r\n"),
         {".prog.bin.sig.movefile-new"}},
        {"a folder holding a link to an outside file at the program file's staged name",
         [](const QString &inst, const QString &outside) {
             ASSERT_TRUE(QDir().mkpath(stagedAt(inst, "prog.bin")));
             ASSERT_TRUE(QFile::link(outside + "/victim", stagedAt(inst, "prog.bin") + "/prog.bin"));
         },
         {},
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: имя .prog.bin.movefile-new занято\r\n"),
         {".prog.bin.movefile-new"}},
        {"a link to an outside file re-created at the program file's kept name while the script runs",
         {},
         {},
         relink(".prog.bin.movefile-old", "victim"),
         Attack::Either,
         {},
         {".prog.bin.movefile-old"},
         true,
         10},
        {"a link to an outside folder re-created at the program file's kept name while the script runs",
         {},
         {},
         relink(".prog.bin.movefile-old", "folder"),
         Attack::Either,
         {},
         {".prog.bin.movefile-old"},
         true,
         10},
        {"a link to an outside file re-created beside the signature, at a name the script no longer keeps it by, while the script runs",
         {},
         {},
         relink(".prog.bin.sig.movefile-old", "victim"),
         Attack::Moved,
         {},
         {".prog.bin.sig.movefile-old"},
         true,
         10},
        {"the old program file kept by the script swapped for a folder, the signature's move failing", {}, "if [ \"$5\" = \"$D/prog.bin.sig\" ] && [ \"$4\" != \"$D/prog.bin.sig\" ]; then\n"
                                                                                                           "  : > \"$D/mv.tried\"\n"
                                                                                                           "  rm -f \"$D/.prog.bin.movefile-old\"\n"
                                                                                                           "  mkdir -p \"$D/.prog.bin.movefile-old/inside\"\n"
                                                                                                           "  echo 'mv: cannot move: Permission denied' >&2\n"
                                                                                                           "  exit 1\n"
                                                                                                           "fi",
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: mv: cannot move: Permission denied\r\n"),
         {".prog.bin.movefile-old"},
         false,
         1,
         {},
         true,
         {QStringLiteral("movefile.sh: новый файл prog.bin остался на своем месте\r\n"), QStringLiteral("movefile.sh: прежний файл prog.bin не найден: под именем .prog.bin.movefile-old теперь другой файл или ничего\r\n"), QStringLiteral("movefile.sh: новый файл prog.bin.sig оставлен в каталоге обновлений\r\n")}},
        {"a second name of the program file made beforehand, written through after the script",
         [](const QString &inst, const QString &outside) {
             ASSERT_EQ(::link(QFile::encodeName(inst + "/Updates/prog.bin").constData(), QFile::encodeName(outside + "/../hard").constData()), 0);
         },
         {},
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: у него 2 имени (жесткие ссылки)\r\n"),
         {},
         true,
         1,
         [](const QString &, const QString &outside) { writeThrough(outside + "/../hard"); }},
        {"a second name of the program file made as it is staged, written through after the script",
         {},
         "if [ \"$4\" = \"$D/Updates/prog.bin\" ]; then\n"
         "  : > \"$D/mv.tried\"\n"
         "  ln \"$4\" \"$D/../hard\"\n"
         "fi",
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: у него 2 имени (жесткие ссылки)\r\n"),
         {},
         true,
         1,
         [](const QString &, const QString &outside) { writeThrough(outside + "/../hard"); }},
        {"the program file made writable by all",
         [](const QString &inst, const QString &) {
             ASSERT_EQ(::chmod(QFile::encodeName(inst + "/Updates/prog.bin").constData(), 0666), 0);
         },
         {},
         {},
         Attack::Refused,
         QStringLiteral("movefile.sh: файл prog.bin не заменен: владелец, группа и права у него (%1 %2 666) не те, что ему дала программа (%1 %2 755)\r\n")
             .arg(::geteuid())
             .arg(::getegid())},
        {"a folder put at the program file's kept name once the pair is in", {}, "if [ \"$5\" = \"$D/prog.bin.sig\" ] && [ \"$4\" != \"$D/prog.bin.sig\" ]; then\n"
                                                                                 "  : > \"$D/mv.tried\"\n"
                                                                                 "  rm -f \"$D/.prog.bin.movefile-old\"\n"
                                                                                 "  mkdir -p \"$D/.prog.bin.movefile-old/inside\"\n"
                                                                                 "fi",
         {},
         Attack::Moved,
         QStringLiteral("movefile.sh: прежний файл prog.bin не удален (.prog.bin.movefile-old): "),
         {".prog.bin.movefile-old"}},
    };
    for (const Attack &a : attacks)
        play(a);
}

// A staged file of another owner or group than the updater gave it is not
// moved, though it holds the bytes that were checked: its owner could write
// them over once it is in place.
TEST(MoveScript, AFileOfAnotherOwnerOrGroupIsNotMoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner needs root";
    const auto chown = [](uid_t owner, gid_t group) {
        return [=](const QString &inst, const QString &) {
            ASSERT_EQ(::chown(QFile::encodeName(inst + "/Updates/prog.bin").constData(), owner, group), 0);
        };
    };
    const Attack attacks[] = {
        {"the program file of another owner", chown(65534, gid_t(-1)), {}, {}, Attack::Refused, QStringLiteral("movefile.sh: файл prog.bin не заменен: владелец, группа и права у него (65534 %1 755) не те, что ему дала программа (0 %1 755)\r\n").arg(::getegid())},
        {"the program file of another group", chown(uid_t(-1), 65534), {}, {}, Attack::Refused, QStringLiteral("movefile.sh: файл prog.bin не заменен: владелец, группа и права у него (0 65534 755) не те, что ему дала программа (0 %1 755)\r\n").arg(::getegid())},
    };
    for (const Attack &a : attacks)
        play(a);
}

// The second name that keeps the old program file until its signature is in
// is made only where nothing stands, at the moment the file is put: a link
// or a folder put at it after the script looked is neither followed nor
// entered nor taken away, and the pair is refused.
TEST(MoveScript, TheOldFileIsKeptUnderASecondNameOnlyWhereNothingStands)
{
    // as the signature is staged, the last move before the program file is put
    auto plant = [](const QByteArray &what) {
        return "if [ \"$4\" = \"$D/Updates/prog.bin.sig\" ]; then\n"
               "  : > \"$D/mv.tried\"\n  " +
               what + "\nfi";
    };
    const QString refused = QStringLiteral("movefile.sh: файл prog.bin не заменен: имя .prog.bin.movefile-old занято\r\n");
    const auto plantedLinkLeadsTo = [](const QString &where) {
        return [=](const QString &inst, const QString &outside) {
            EXPECT_EQ(QFileInfo(keptAt(inst, "prog.bin")).symLinkTarget(), QFileInfo(outside + where).absoluteFilePath());
        };
    };
    const Attack attacks[] = {
        {.name = "a link to an outside folder",
         .mvHook = plant("ln -s \"$D/../outside/folder\" \"$D/.prog.bin.movefile-old\""),
         .outcome = Attack::Refused,
         .logged = refused,
         .foreign = {".prog.bin.movefile-old"},
         .after = plantedLinkLeadsTo("/folder")},
        {.name = "a link to an outside file",
         .mvHook = plant("ln -s \"$D/../outside/victim\" \"$D/.prog.bin.movefile-old\""),
         .outcome = Attack::Refused,
         .logged = refused,
         .foreign = {".prog.bin.movefile-old"},
         .after = plantedLinkLeadsTo("/victim")},
        {.name = "a folder",
         .mvHook = plant("mkdir \"$D/.prog.bin.movefile-old\""),
         .outcome = Attack::Refused,
         .logged = refused,
         .foreign = {".prog.bin.movefile-old"},
         .after = [](const QString &inst, const QString &) { EXPECT_EQ(entries(keptAt(inst, "prog.bin")), QStringList()); }},
    };
    for (const Attack &a : attacks)
        play(a);
}

// When the signature cannot go in, the program file put before it is taken
// back only while its place holds it, and a staged file only while its
// staged name holds it: what a writer of the installation put there instead
// stays where it is and is never moved into the update folder, and the log
// says where each file is. A link that stood at the program file's place is
// kept by its second name and is back as that link; with the signature in,
// it is replaced as a name.
TEST(MoveScript, TheTakeBackTakesOnlyWhatTheScriptPutAndKeepsALinkAsALink)
{
    const QByteArray signatureFails = "if [ \"$5\" = \"$D/prog.bin.sig\" ] && [ \"$4\" = \"$D/.prog.bin.sig.movefile-new\" ]; then\n"
                                      "  : > \"$D/mv.tried\"\n"
                                      "  echo 'mv: cannot move: Permission denied' >&2\n"
                                      "  exit 1\n"
                                      "fi";
    const QString signatureRefused = QStringLiteral("movefile.sh: файл prog.bin.sig не заменен: mv: cannot move: Permission denied\r\n");
    const QString bothLeft = QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n");
    const auto linkAtTheProgramsPlace = [](const QString &where) {
        return [=](const QString &inst, const QString &outside) {
            QFile::remove(inst + "/prog.bin");
            ASSERT_TRUE(QFile::link(outside + where, inst + "/prog.bin"));
        };
    };
    const auto theProgramsPlaceLeadsTo = [](const QString &where) {
        return [=](const QString &inst, const QString &outside) {
            EXPECT_TRUE(QFileInfo(inst + "/prog.bin").isSymLink());
            EXPECT_EQ(QFileInfo(inst + "/prog.bin").symLinkTarget(), QFileInfo(outside + where).absoluteFilePath());
        };
    };
    const Attack attacks[] = {
        {.name = "the signature's staged file swapped for a link to an outside file while the program file's place is busy",
         .mvHook = "if [ \"$5\" = \"$D/prog.bin\" ] && [ \"$4\" = \"$D/.prog.bin.movefile-new\" ]; then\n"
                   "  : > \"$D/mv.tried\"\n"
                   "  ln -sfn \"$D/../outside/victim\" \"$D/.prog.bin.sig.movefile-new\"\n"
                   "  echo 'mv: cannot move: Device or resource busy' >&2\n"
                   "  exit 1\n"
                   "fi",
         .outcome = Attack::Refused,
         .logged = QStringLiteral("movefile.sh: файл prog.bin не заменен: mv: cannot move: Device or resource busy\r\n"),
         .foreign = {".prog.bin.sig.movefile-new"},
         .alsoLogged = {QStringLiteral("movefile.sh: новый файл prog.bin оставлен в каталоге обновлений\r\n"),
                        QStringLiteral("movefile.sh: новый файл prog.bin.sig не найден: под именем .prog.bin.sig.movefile-new теперь другой файл или ничего\r\n")}},
        {.name = "the program file put in place swapped for a link to an outside file before the signature's move fails",
         .mvHook = "if [ \"$5\" = \"$D/prog.bin.sig\" ] && [ \"$4\" = \"$D/.prog.bin.sig.movefile-new\" ]; then\n"
                   "  : > \"$D/mv.tried\"\n"
                   "  ln -sfn \"$D/../outside/victim\" \"$D/prog.bin\"\n"
                   "  echo 'mv: cannot move: Permission denied' >&2\n"
                   "  exit 1\n"
                   "fi",
         .outcome = Attack::Refused,
         .logged = signatureRefused,
         .foreign = {".prog.bin.movefile-old"},
         .oldStays = false,
         .after =
             [=](const QString &inst, const QString &outside) {
                 theProgramsPlaceLeadsTo("/victim")(inst, outside);
                 EXPECT_EQ(readFile(keptAt(inst, "prog.bin")), kOldProgram);
             },
         .alsoLogged = {QStringLiteral("movefile.sh: новый файл prog.bin не найден: на его месте теперь другой файл или ничего\r\n"),
                        QStringLiteral("movefile.sh: прежний файл prog.bin оставлен под именем .prog.bin.movefile-old\r\n"),
                        QStringLiteral("movefile.sh: новый файл prog.bin.sig оставлен в каталоге обновлений\r\n")}},
        {.name = "a link to an outside file at the program file's place, the signature's move failing",
         .before = linkAtTheProgramsPlace("/victim"),
         .mvHook = signatureFails,
         .outcome = Attack::Refused,
         .logged = signatureRefused,
         .oldStays = false,
         .after = theProgramsPlaceLeadsTo("/victim"),
         .alsoLogged = {bothLeft}},
        {.name = "a link to an outside folder at the program file's place, the signature's move failing",
         .before = linkAtTheProgramsPlace("/folder"),
         .mvHook = signatureFails,
         .outcome = Attack::Refused,
         .logged = signatureRefused,
         .oldStays = false,
         .after = theProgramsPlaceLeadsTo("/folder"),
         .alsoLogged = {bothLeft}},
        {.name = "a link to nothing at the program file's place, the signature's move failing",
         .before = linkAtTheProgramsPlace("/nothing"),
         .mvHook = signatureFails,
         .outcome = Attack::Refused,
         .logged = signatureRefused,
         .oldStays = false,
         .after = theProgramsPlaceLeadsTo("/nothing"),
         .alsoLogged = {bothLeft}},
        {.name = "a link to an outside folder at the program file's place",
         .before = linkAtTheProgramsPlace("/folder"),
         .outcome = Attack::Moved,
         .after = [](const QString &inst, const QString &) { EXPECT_FALSE(QFileInfo(inst + "/prog.bin").isSymLink()); }},
    };
    for (const Attack &a : attacks)
        play(a);
}

namespace {

// The programs of the faulted runs: each says which it is.
const QByteArray kOldRunnable = "#!/bin/sh\necho old\n";
const QByteArray kNewRunnable = "#!/bin/sh\necho new\n";

using updatetest::Fault;

// The folder made writable again, whichever way it was closed.
void reopenFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// One run of the script for the program file and its signature, the old
// pair in place, with the fault coming right before the script's call of mv,
// ln or rm numbered at; with signatureFails the signature's move into place
// fails. True when the fault came (the script made that many calls).
bool playFault(Fault fault, bool signatureFails, int at)
{
    SCOPED_TRACE(testing::Message() << (fault == Fault::Kill ? "killed" : "the folder made read-only") << " before call " << at
                                    << (signatureFails ? ", the signature's move failing" : ""));
    testsupport::TempDir dir;
    const QString inst = dir.path() + "/inst";
    EXPECT_TRUE(QDir().mkpath(inst + "/Updates"));
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_TRUE(writeFile(inst + "/Updates/prog.bin", kNewRunnable, rwx));
    EXPECT_TRUE(writeFile(inst + "/Updates/prog.bin.sig", kSignature, rw));
    EXPECT_TRUE(writeFile(inst + "/prog.bin", kOldRunnable, rwx));
    EXPECT_TRUE(writeFile(inst + "/prog.bin.sig", kOldSignature, rw));
    std::vector<freshen::ScriptMove> moves = {
        {"prog.bin", inst + "/Updates/prog.bin", inst + "/prog.bin", false, freshen::ContentOf(inst + "/Updates/prog.bin").value()},
        {"prog.bin.sig", inst + "/Updates/prog.bin.sig", inst + "/prog.bin.sig", true, freshen::ContentOf(inst + "/Updates/prog.bin.sig").value()},
    };
    for (freshen::ScriptMove &m : moves)
        EXPECT_TRUE(freshen::NoteOwnerAndMode(m));
    // one try: the program has ended
    EXPECT_TRUE(writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1)));
    const auto reopen = qScopeGuard([&] { reopenFolder(inst); });
    const updatetest::FaultedRun r = updatetest::runMoveScriptFaulted(inst, dir.path(), fault, at, signatureFails ? inst + "/prog.bin.sig" : QString());
    const int rc = r.exitCode;
    const bool came = r.calls >= at;
    EXPECT_EQ(rc == -1, came && fault == Fault::Kill) << r.error.toStdString();

    // a program is in place and runs: the old one or the new one
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(inst + "/prog.bin").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const QByteArray program = readFile(inst + "/prog.bin");
    const bool programIsNew = program == kNewRunnable;
    EXPECT_TRUE(programIsNew || program == kOldRunnable) << program.toStdString();
    QProcess run;
    testsupport::startChild(run, inst + "/prog.bin", {});
    EXPECT_TRUE(testsupport::finishChild(run, "the program in place"));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.readAllStandardOutput(), programIsNew ? "new\n" : "old\n");

    // the log says where each file is, and nothing it says is untrue
    const QString log = platform::fromCp1251(readFile(inst + "/freshen.log"));
    const auto said = [&](const QString &line) { return log.contains(QStringLiteral("movefile.sh: ") + line); };
    const auto holds = [](const QString &path, const QByteArray &bytes) {
        struct stat there {};
        return ::lstat(QFile::encodeName(path).constData(), &there) == 0 && S_ISREG(there.st_mode) && readFile(path) == bytes;
    };
    const bool newInUpdates = holds(inst + "/Updates/prog.bin", kNewRunnable), newSigInUpdates = holds(inst + "/Updates/prog.bin.sig", kSignature);
    const bool newStaged = holds(stagedAt(inst, "prog.bin"), kNewRunnable), newSigStaged = holds(stagedAt(inst, "prog.bin.sig"), kSignature);
    const bool sigIsNew = holds(inst + "/prog.bin.sig", kSignature), oldKept = holds(keptAt(inst, "prog.bin"), kOldRunnable);
    const bool allBack = newInUpdates && newSigInUpdates && !programIsNew && !sigIsNew && entries(inst).filter("movefile-").isEmpty();
    const QString bothLeft = QStringLiteral("файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений");
    const QString stagedLine = QStringLiteral("новый файл prog.bin оставлен под именем .prog.bin.movefile-new"),
                  sigStagedLine = QStringLiteral("новый файл prog.bin.sig оставлен под именем .prog.bin.sig.movefile-new"),
                  inPlaceLine = QStringLiteral("новый файл prog.bin остался на своем месте"),
                  inPlaceAndStagedLine = QStringLiteral("новый файл prog.bin остался на своем месте и под именем .prog.bin.movefile-new"),
                  updatesLine = QStringLiteral("новый файл prog.bin оставлен в каталоге обновлений"),
                  sigUpdatesLine = QStringLiteral("новый файл prog.bin.sig оставлен в каталоге обновлений"),
                  keptLine = QStringLiteral("прежний файл prog.bin оставлен под именем .prog.bin.movefile-old"),
                  secondNameLine = QStringLiteral("прежний файл prog.bin остался на своем месте, его второе имя .prog.bin.movefile-old не удалено");
    // what the log says is so
    const std::pair<QString, bool> claims[] = {
        {QStringLiteral("файл prog.bin заменен новым"), programIsNew},
        {QStringLiteral("файл prog.bin.sig заменен новым"), sigIsNew},
        {bothLeft, allBack},
        {updatesLine, newInUpdates},
        {sigUpdatesLine, newSigInUpdates},
        {stagedLine, newStaged},
        {sigStagedLine, newSigStaged},
        {inPlaceLine, programIsNew},
        {inPlaceAndStagedLine, programIsNew && newStaged},
        {keptLine, oldKept},
        {secondNameLine, oldKept && !programIsNew},
    };
    for (const auto &[line, isSo] : claims) {
        if (said(line)) {
            EXPECT_TRUE(isSo) << line.toStdString() << "\n"
                              << log.toStdString();
        }
    }
    // a run that ended says where each file is
    if (rc == 0) {
        EXPECT_TRUE(said(QStringLiteral("файл prog.bin заменен новым")) && said(QStringLiteral("файл prog.bin.sig заменен новым"))) << log.toStdString();
    } else if (rc == 1 && allBack) {
        EXPECT_TRUE(said(bothLeft)) << log.toStdString();
    } else if (rc == 1) {
        const std::pair<bool, QStringList> musts[] = {
            {newInUpdates, {updatesLine}},
            {newSigInUpdates, {sigUpdatesLine}},
            {newStaged, {stagedLine, inPlaceAndStagedLine}},
            {newSigStaged, {sigStagedLine}},
            {programIsNew, {inPlaceLine}},
            {oldKept, {keptLine, secondNameLine}},
        };
        for (const auto &[isSo, lines] : musts)
            if (isSo) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), said)) << lines.join(" | ").toStdString() << "\n"
                                                                           << log.toStdString();
            }
    }
    // whatever the step, every name of the script's own was named before the files moved
    EXPECT_TRUE(said(QStringLiteral("замена файлов prog.bin, prog.bin.sig: новые файлы переносятся из каталога обновлений под имена "
                                    ".prog.bin.movefile-new, .prog.bin.sig.movefile-new и оттуда на свои места; прежний файл prog.bin до конца "
                                    "замены хранится и под именем .prog.bin.movefile-old")))
        << log.toStdString();
    return came;
}

} // namespace

// Killed before any step that changes a name, the script leaves a program
// that runs at the program file's place, the old one or the new one, and
// the log has named every name the files were on their way through; the
// same when the signature's move fails and the program file is being taken
// back.
TEST(MoveScript, AKillAtAnyStepLeavesAProgramInPlaceAndTheLogSaysWhereTheFilesGo)
{
    for (const bool signatureFails : {false, true})
        for (int at = 1; playFault(Fault::Kill, signatureFails, at); ++at)
            ASSERT_LT(at, 40) << "the script should have ended by now";
}

// The installation folder made read-only before any step of the script: a
// program that runs stays at the program file's place, and the log says
// where each new and old file was left, never that a file is where it is
// not.
TEST(MoveScript, AFolderTurnedReadOnlyAtAnyStepLeavesAProgramInPlaceAndTheLogSaysWhereEachFileIs)
{
    testsupport::TempDir probe;
    if (!updatetest::folderCanTurnReadOnly(probe.path()))
        GTEST_SKIP() << "root cannot make a folder read-only here (chattr +i is missing or refused by the file system)";
    for (const bool signatureFails : {false, true})
        for (int at = 1; playFault(Fault::ReadOnly, signatureFails, at); ++at)
            ASSERT_LT(at, 40) << "the script should have ended by now";
}

// A user may not give a second name to a file of another owner that he
// cannot write (where the system protects hard links): with such an old
// program file, the pair is not moved, since a failing signature could not
// be taken back; the old program stays in place and the log says why.
TEST(MoveScript, WithoutASecondNameForTheOldProgramThePairStaysOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case plays a user with a program file of root's, which only root can set up: skipped, not run";
    QFile protection("/proc/sys/fs/protected_hardlinks");
    if (!protection.open(QIODevice::ReadOnly) || protection.readAll().trimmed() != "1")
        GTEST_SKIP() << "the system does not protect hard links here (fs.protected_hardlinks is not 1)";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    testsupport::TempDir dir;
    const QString inst = dir.path() + "/inst";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(inst + "/Updates"));
    // whatever the umask: a folder his group may write to is not his to move files into
    for (const char *name : {"", "/Updates"})
        ASSERT_EQ(::chmod(QFile::encodeName(inst + name).constData(), 0755), 0) << name;
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(writeFile(inst + "/Updates/prog.bin", kNewRunnable, rwx));
    ASSERT_TRUE(writeFile(inst + "/Updates/prog.bin.sig", kSignature, rw));
    // the old program is root's, the rest the user's
    ASSERT_TRUE(writeFile(inst + "/prog.bin", kOldRunnable, rwx));
    ASSERT_TRUE(writeFile(inst + "/prog.bin.sig", kOldSignature, rw));
    for (const char *name : {"", "/Updates", "/Updates/prog.bin", "/Updates/prog.bin.sig", "/prog.bin.sig"})
        ASSERT_EQ(::chown(QFile::encodeName(inst + name).constData(), kNobody, kNogroup), 0) << name;
    std::vector<freshen::ScriptMove> moves = {
        {"prog.bin", inst + "/Updates/prog.bin", inst + "/prog.bin", false, freshen::ContentOf(inst + "/Updates/prog.bin").value()},
        {"prog.bin.sig", inst + "/Updates/prog.bin.sig", inst + "/prog.bin.sig", true, freshen::ContentOf(inst + "/Updates/prog.bin.sig").value()},
    };
    for (freshen::ScriptMove &m : moves)
        ASSERT_TRUE(freshen::NoteOwnerAndMode(m));
    // one try: the program has ended
    ASSERT_TRUE(writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1)));
    QProcess sh;
    sh.setWorkingDirectory(inst);
    sh.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(99);
    });
    testsupport::startChild(sh, "/bin/sh", {"./movefile.sh"});
    ASSERT_TRUE(testsupport::finishChild(sh, "movefile.sh"));
    EXPECT_EQ(sh.exitCode(), 1) << sh.readAllStandardError().toStdString();
    EXPECT_EQ(readFile(inst + "/prog.bin"), kOldRunnable);
    EXPECT_EQ(readFile(inst + "/prog.bin.sig"), kOldSignature);
    EXPECT_EQ(readFile(inst + "/Updates/prog.bin"), kNewRunnable);
    EXPECT_EQ(readFile(inst + "/Updates/prog.bin.sig"), kSignature);
    EXPECT_EQ(QDir(inst).entryList({".*movefile*"}, QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
    const QByteArray log = readFile(inst + "/freshen.log");
    EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin не заменен: ln: ")))) << log.toStdString();
    EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений: они заменяются только вместе\r\n"))))
        << log.toStdString();
}

namespace {

// The program file and its signature waiting in inst/Updates as the updater
// leaves them, the old pair in place, and the script written for them (one
// try: the program has ended).
std::vector<freshen::ScriptMove> writeWaitingPair(const QString &inst)
{
    const auto rwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QDir().mkpath(inst + "/Updates");
    std::vector<freshen::ScriptMove> moves;
    if (!writeFile(inst + "/Updates/prog.bin", kProgram, rwx) || !writeFile(inst + "/Updates/prog.bin.sig", kSignature, rw) ||
        !writeFile(inst + "/prog.bin", kOldProgram, rwx) || !writeFile(inst + "/prog.bin.sig", kOldSignature, rw))
        return moves;
    moves = {
        {"prog.bin", inst + "/Updates/prog.bin", inst + "/prog.bin", false, freshen::ContentOf(inst + "/Updates/prog.bin").value()},
        {"prog.bin.sig", inst + "/Updates/prog.bin.sig", inst + "/prog.bin.sig", true, freshen::ContentOf(inst + "/Updates/prog.bin.sig").value()},
    };
    for (freshen::ScriptMove &m : moves)
        freshen::NoteOwnerAndMode(m);
    writeFile(inst + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1));
    return moves;
}

} // namespace

// A copy of the script that finds the program file gone from the update
// folder (a copy before it moved it, or was killed on the way) says where it
// is only by its bytes: in its place or at its staged name when the file
// there holds the bytes that were checked, and nowhere when another file of
// the same size stands there.
TEST(MoveScript, AFileGoneFromTheUpdateFolderIsFoundOnlyByTheBytesThatWereChecked)
{
    QByteArray other = kProgram;
    other[100] = 'b';
    const QString inPlace = QStringLiteral("movefile.sh: новый файл prog.bin уже стоит на своем месте\r\n");
    const QString staged = QStringLiteral("movefile.sh: новый файл prog.bin оставлен под именем .prog.bin.movefile-new\r\n");
    const QString nowhere = QStringLiteral("movefile.sh: файл prog.bin не заменен: нового файла нет ни в каталоге обновлений, ни на его месте\r\n");
    const struct {
        const char *name;
        const char *at; // where the program file is put, below the installation; the update folder loses it
        bool checkedBytes;
        QString logged; // one of the three
    } cases[] = {
        {"in its place", "prog.bin", true, inPlace},
        {"another file of its size in its place", "prog.bin", false, nowhere},
        {"at its staged name", ".prog.bin.movefile-new", true, staged},
        {"another file of its size at its staged name", ".prog.bin.movefile-new", false, nowhere},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const QString inst = dir.path();
        ASSERT_EQ(writeWaitingPair(inst).size(), 2u);
        ASSERT_TRUE(QFile::remove(inst + "/Updates/prog.bin"));
        ASSERT_TRUE(writeFile(inst + "/" + c.at, c.checkedBytes ? kProgram : other));
        EXPECT_EQ(updatetest::runMoveScript(inst), 1);
        const QByteArray log = readFile(inst + "/freshen.log");
        for (const QString &line : {inPlace, staged, nowhere}) {
            EXPECT_EQ(log.contains(platform::toCp1251(line)), line == c.logged) << line.toStdString() << log.toStdString();
        }
        EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: новый файл prog.bin.sig оставлен в каталоге обновлений\r\n"))))
            << log.toStdString();
        // nothing of the set moved: the signature waits, the old one in place
        EXPECT_EQ(readFile(inst + "/Updates/prog.bin.sig"), kSignature);
        EXPECT_EQ(readFile(inst + "/prog.bin.sig"), kOldSignature);
    }
}

// The script's lock is the updater's lock file, which only the running user
// can open: taken as a regular file of one name of the user's own, made
// 0600 where nothing stands, its mode narrowed to the user's when others
// could open it. Anything else at its name stops the script before it moves
// anything: nothing is made or written through a link there, the log says
// what stands there and where each file is, and the script stays.
TEST(MoveScript, TheLockIsTheUpdatersFileThatOnlyTheUserCanOpen)
{
    constexpr uid_t kNobody = 65534;
    const QString refused = QStringLiteral("movefile.sh: файл блокировки freshen.lock не годится: %1; файлы не заменены\r\n");
    struct Case {
        const char *name;
        std::function<void(const QString &inst, const QString &outside)> put; // what stands at freshen.lock
        QString why;                                                          // empty: the script takes it and moves the pair
        bool rootOnly = false;
    };
    const Case cases[] = {
        {"nothing", [](const QString &, const QString &) {}, QString()},
        {"a file of the user's own that others may read",
         [](const QString &inst, const QString &) {
             ASSERT_TRUE(writeFile(inst + "/freshen.lock", "1 freshen\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
         },
         QString()},
        {"a link to a missing file outside",
         [](const QString &inst, const QString &outside) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside + "/made").constData(), QFile::encodeName(inst + "/freshen.lock").constData()), 0);
         },
         QStringLiteral("на его месте стоит символическая ссылка")},
        {"a FIFO", [](const QString &inst, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(inst + "/freshen.lock").constData(), 0600), 0); },
         QStringLiteral("это не обычный файл")},
        {"a file of a second name",
         [](const QString &inst, const QString &outside) {
             ASSERT_TRUE(writeFile(outside + "/other", {}, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
             ASSERT_EQ(::link(QFile::encodeName(outside + "/other").constData(), QFile::encodeName(inst + "/freshen.lock").constData()), 0);
         },
         QStringLiteral("у него 2 имени (жесткие ссылки)")},
        {"another user's file",
         [](const QString &inst, const QString &) {
             ASSERT_TRUE(writeFile(inst + "/freshen.lock", {}, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
             ASSERT_EQ(::chown(QFile::encodeName(inst + "/freshen.lock").constData(), kNobody, kNobody), 0);
         },
         QStringLiteral("он принадлежит другому пользователю (uid 65534)"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0)
            continue; // only root gives a file another owner

        testsupport::TempDir dir;
        const QString inst = dir.path() + "/inst", outside = dir.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_EQ(writeWaitingPair(inst).size(), 2u);
        c.put(inst, outside);
        if (HasFatalFailure())
            return;
        const int rc = updatetest::runMoveScript(inst);
        const QByteArray log = readFile(inst + "/freshen.log");
        struct stat st {};
        if (c.why.isEmpty()) {
            EXPECT_EQ(rc, 0) << log.toStdString();
            EXPECT_EQ(readFile(inst + "/prog.bin"), kProgram);
            ASSERT_EQ(::lstat(QFile::encodeName(inst + "/freshen.lock").constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
            continue;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(log.contains(platform::toCp1251(refused.arg(c.why)))) << log.toStdString();
        EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: новый файл prog.bin оставлен в каталоге обновлений\r\n")))) << log.toStdString();
        EXPECT_EQ(readFile(inst + "/prog.bin"), kOldProgram);
        EXPECT_EQ(readFile(inst + "/Updates/prog.bin"), kProgram);
        EXPECT_TRUE(QFileInfo::exists(inst + "/movefile.sh"));
        // nothing made or written where the link or the second name leads
        EXPECT_FALSE(QFileInfo::exists(outside + "/made"));
        EXPECT_EQ(readFile(outside + "/other"), QByteArray());
    }
}

// The lock's holder is named by the program its process runs (its own
// file; for the script, /bin/sh running it as its first operand), never by a
// file one of its arguments names: a process that reads a file named freshen
// or movefile.sh, at the number a holder wrote, is another process, for the
// updater's look at the holder and for the script's, which says so as it
// waits.
TEST(MoveScript, TheLocksHolderIsNamedByTheProgramItsProcessRuns)
{
    testsupport::TempDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(writeFile(d + "/freshen", {}));
    ASSERT_TRUE(writeFile(d + "/movefile.sh", "read x\necho \"$x\"\nread x\n"));
    // a program whose own file is named freshen: a copy of cat
    ASSERT_TRUE(QDir().mkpath(d + "/own"));
    ASSERT_TRUE(QFile::copy(QFileInfo("/bin/cat").canonicalFilePath(), d + "/own/freshen"));
    ASSERT_TRUE(QFile::setPermissions(d + "/own/freshen", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const struct {
        const char *name;
        QString program;
        QStringList args; // each process says back the line the test writes to it, then reads on until the test closes its input
        QString holder;   // the name written in the lock
        bool named;
    } cases[] = {
        {"cat reading a file named freshen", "cat", {"-", d + "/freshen"}, "freshen", false},
        {"cat reading a file named movefile.sh", "cat", {"-", d + "/movefile.sh"}, "movefile.sh", false},
        {"a program whose own file is named freshen", d + "/own/freshen", {"-"}, "freshen", true},
        {"/bin/sh running a script named movefile.sh", "/bin/sh", {d + "/movefile.sh"}, "movefile.sh", true},
        {"/bin/sh running a script named movefile.sh with an option before it", "/bin/sh", {"-e", "./movefile.sh"}, "movefile.sh", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess holder;
        holder.setWorkingDirectory(d);
        testsupport::startChild(holder, c.program, c.args);
        const auto end = qScopeGuard([&] {
            holder.closeWriteChannel();
            testsupport::finishChild(holder, "the lock's holder");
        });
        // it runs its program once it says the line back (its start is
        // reported before the system has set out its arguments)
        ASSERT_TRUE(holder.waitForStarted(testsupport::kChildBoundMs));
        holder.write("going\n");
        ASSERT_TRUE(holder.waitForReadyRead(testsupport::kChildBoundMs)) << "the holder did not say the line back";
        EXPECT_EQ(freshen::LockHolderRuns({holder.processId(), c.holder}), c.named);
        // the script finds the lock held with that line and gives up at once
        testsupport::TempDir inst;
        const std::vector<freshen::ScriptMove> moves = writeWaitingPair(inst.path());
        ASSERT_EQ(moves.size(), 2u);
        ASSERT_TRUE(writeFile(inst.path() + "/movefile.sh", freshen::MoveScriptText(moves, QCoreApplication::applicationPid(), 1, 0)));
        const int fd = ::open(QFile::encodeName(inst.path() + "/freshen.lock").constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const auto closeLock = qScopeGuard([fd] { ::close(fd); });
        const QByteArray line = freshen::LockHolderLine(holder.processId(), c.holder);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ASSERT_EQ(::pwrite(fd, line.constData(), size_t(line.size()), 0), line.size());
        EXPECT_EQ(updatetest::runMoveScript(inst.path()), 1);
        const QString who = c.named ? QStringLiteral("%1 (процесс %2)").arg(c.holder).arg(holder.processId()) : QStringLiteral("другой процесс");
        const QString waits = QStringLiteral("movefile.sh: файл блокировки freshen.lock держит %1, эта копия ждет его освобождения не дольше 0 с\r\n").arg(who);
        const QByteArray log = readFile(inst.path() + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(waits))) << waits.toStdString() << "\n"
                                                             << log.toStdString();
        EXPECT_EQ(readFile(inst.path() + "/prog.bin"), kOldProgram);
    }
}

// Another user who can read the installation folder holds a lock on it, as
// the script once locked it, and tries the updater's lock file, which he
// cannot open: the script is held by neither, moves the pair at once and
// never says that another copy of it runs.
TEST(MoveScript, AnotherUserWhoLocksTheFolderHoldsNoCopyOfTheScript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case plays another user, which only root can become: skipped, not run";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    testsupport::TempDir dir;
    const QString inst = dir.path();
    ASSERT_EQ(writeWaitingPair(inst).size(), 2u);
    // the lock file as the updater leaves it
    const int made = ::open(QFile::encodeName(inst + "/freshen.lock").constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    // he has the folder open: he may read it
    const int folder = ::open(QFile::encodeName(inst).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int said[2], hold[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t him = ::fork();
    ASSERT_GE(him, 0);
    if (him == 0) {
        // the test's ends of the pipes are the test's: the hold ends when it closes its own
        ::close(hold[1]);
        ::close(said[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        char got[2] = {::flock(folder, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'l', 'o'};
        const int lock = ::openat(folder, "freshen.lock", O_RDONLY | O_NOFOLLOW);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0)
            got[1] = 'O';
        if (::write(said[1], got, 2) != 2)
            ::_exit(3);
        char c;
        // held until the test closes its end
        while (::read(hold[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(folder);
    ::close(said[1]);
    ::close(hold[0]);
    const auto release = qScopeGuard([&] {
        ::close(hold[1]);
        ::close(said[0]);
        int status = 0;
        ::waitpid(him, &status, 0);
    });
    char got[2] = {};
    ASSERT_EQ(::read(said[0], got, 2), 2);
    ASSERT_EQ(QByteArray(got, 2), "Lo") << "he should hold the folder and not open the lock file";
    EXPECT_EQ(updatetest::runMoveScript(inst), 0);
    const QByteArray log = readFile(inst + "/freshen.log");
    EXPECT_EQ(readFile(inst + "/prog.bin"), kProgram);
    EXPECT_EQ(readFile(inst + "/prog.bin.sig"), kSignature);
    EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("ждет")))) << log.toStdString();
}
