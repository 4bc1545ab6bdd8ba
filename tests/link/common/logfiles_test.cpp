#include "link/common/Logfiles.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace xlink;

namespace {

QByteArray lineAt(double day, const char *text)
{
    return (QStringLiteral("i K ") + platform::formatDateTime("dd-mm-yyyy hh:nn:ss", day) + ' ' + text + "\r\n")
        .toLatin1();
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Runs fn on a thread of its own: true when it ends within a generous
// deadline. Else the FIFO is opened from both sides, which ends an open of it
// waiting for the other side (and a read of it waiting for its end), and the
// result is false.
bool endsWithoutWaitingOn(const QString &fifo, const std::function<void()> &fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = done;
    if (!ended) {
        const QByteArray name = QFile::encodeName(fifo);
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK));
        t.join();
        ::close(reader);
    } else {
        t.join();
    }
    return ended;
}

} // namespace

TEST(LogFile, LineFormatAndOpenLines)
{
    testsupport::TempDir dir;
    TLogFile log;
    log.SetActive(true);
    log.SetFileName(dir.file("c_gate.log"));
    const double t = platform::encodeDate(2024, 3, 5) + platform::encodeTime(10, 15, 0, 0);
    ASSERT_TRUE(log.LogAt(lmtInfo, 'K', "Gate started.", t).ok());
    EXPECT_EQ(dir.read("c_gate.log"), "i K 05-03-2024 10:15:00 Gate started.\r\n");

    // type 3 then type 4: one line; type 3 then type 2: two lines
    ASSERT_TRUE(log.LogAt(lmtStart, 'T', "Connecting...", t).ok());
    ASSERT_TRUE(log.LogAt(lmtContinue, 'T', " done", t).ok());
    ASSERT_TRUE(log.LogAt(lmtStart, 'T', "Again...", t).ok());
    ASSERT_TRUE(log.LogAt(lmtInfo, 'G', "next", t).ok());
    EXPECT_EQ(dir.read("c_gate.log"), "i K 05-03-2024 10:15:00 Gate started.\r\n"
                                      "s T 05-03-2024 10:15:00 Connecting... done\r\n"
                                      "s T 05-03-2024 10:15:00 Again...\r\n"
                                      "i G 05-03-2024 10:15:00 next\r\n");

    const char letters[] = "ewisfo";
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        const QString line = log.FormatLine(TLogMessageType(type), 'X', "t", t);
        EXPECT_EQ(line, type == 4 ? QString("t") : QString(letters[type]) + " X 05-03-2024 10:15:00 t");
    }
    log.SetFieldSeparator('|');
    EXPECT_EQ(log.FormatLine(lmtWarning, 'G', "w", t), "w|G|05-03-2024|10:15:00|w");

    // inactive: nothing written, the handler not called
    int calls = 0;
    log.OnLog = [&](QChar, TLogMessageType, const QString &) { ++calls; };
    log.SetActive(false);
    ASSERT_TRUE(log.Log(lmtInfo, 'K', "hidden").ok());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(dir.read("c_gate.log").contains("hidden"));
}

TEST(LogFile, DailyTrim)
{
    testsupport::TempDir dir;
    const double now = platform::nowDateTime();
    const double today = std::floor(now);
    const QByteArray old = lineAt(today - 3 + 0.5, "three days old") + lineAt(today - 3 + 0.6, "also old");
    const QByteArray keep = lineAt(today - 1 + 0.5, "yesterday");

    struct Case {
        quint16 days;
        bool trimmed;
    } cases[] = {{2, true}, {0, false}, {3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        const QString name = dir.write(QStringLiteral("t%1.log").arg(c.days), old + keep);
        // a copy left by an interrupted trim is overwritten and goes with the rename
        dir.write(QStringLiteral("t%1~$1").arg(c.days), "stale copy");
        TLogFile log;
        log.SetActive(true);
        log.SetDaysToStore(c.days);
        log.SetFileName(name);
        ASSERT_TRUE(log.Log(lmtInfo, 'K', "today").ok());
        const QByteArray got = dir.read(QStringLiteral("t%1.log").arg(c.days));
        EXPECT_EQ(got.startsWith(keep), c.trimmed);
        EXPECT_EQ(got.contains("three days old"), !c.trimmed);
        EXPECT_TRUE(got.contains("yesterday"));
        EXPECT_TRUE(got.endsWith("today\r\n"));
        EXPECT_EQ(QFile::exists(dir.file(QStringLiteral("t%1~$1").arg(c.days))), !c.trimmed);
        EXPECT_FALSE(got.contains("stale copy"));
        if (c.days == 2) {
            // no second trim on the same day
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old + keep);
            f.close();
            ASSERT_TRUE(log.Log(lmtInfo, 'K', "again").ok());
            EXPECT_TRUE(dir.read(QStringLiteral("t%1.log").arg(c.days)).contains("three days old"));
        }
    }

    // every line old: the last one stays
    const QString allOld = dir.write("old.log", old);
    TLogFile log;
    log.SetActive(true);
    log.SetDaysToStore(2);
    log.SetFileName(allOld); // an existing file is trimmed at once
    EXPECT_EQ(dir.read("old.log"), lineAt(today - 3 + 0.6, "also old"));

    // a line without a date ends the scan: nothing after it is lost
    const QString odd = dir.write("odd.log", lineAt(today - 5, "old") + "garbage line\r\n" + lineAt(today - 5, "x"));
    TLogFile log2;
    log2.SetActive(true);
    log2.SetDaysToStore(1);
    log2.SetFileName(odd);
    EXPECT_TRUE(dir.read("odd.log").startsWith("garbage line\r\n"));
}

// A log of the program's own, as an attacker who can write into its folder
// meets it: a link planted at its name (or at the name of the trim's copy)
// is replaced by the log and what it led to stays as it was, its mode and
// its bytes; nothing of the other file ends up in the log.
TEST(LogFile, NotFollowingLinksALinkAtItsNameIsReplacedNeverWrittenThrough)
{
    const double today = std::floor(platform::nowDateTime());
    const QByteArray victimBytes = lineAt(today - 9, "the other file's old line") + lineAt(today, "the other file");
    struct Case {
        const char *what;
        bool hard;     // a hard link, else a symbolic one
        bool dangling; // a symbolic link to a file not there yet
        const char *notice;
    } cases[] = {
        {"symbolic link", false, false, "c_gate.log was a symbolic link"},
        {"dangling symbolic link", false, true, "c_gate.log was a symbolic link"},
        {"hard link", true, false, "c_gate.log had another hard link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const QString victim = dir.file("victim");
        if (!c.dangling) {
            dir.write("victim", victimBytes);
            ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
        }
        const QString name = dir.file("c_gate.log");
        ASSERT_EQ(c.hard ? ::link(QFile::encodeName(victim).constData(), QFile::encodeName(name).constData())
                         : ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(name).constData()),
                  0);
        TLogFile log;
        log.SetActive(true);
        log.SetFollowLinks(false);
        log.SetDaysToStore(2); // the trim finds the link first
        log.SetFileName(name);
        ASSERT_TRUE(log.Active());
        ASSERT_TRUE(log.Log(lmtInfo, 'K', "own line").ok());
        ASSERT_TRUE(log.Log(lmtInfo, 'K', "second line").ok());

        if (c.dangling) {
            EXPECT_FALSE(QFile::exists(victim)) << "made through the link";
        } else {
            EXPECT_EQ(dir.read("victim"), victimBytes);
            EXPECT_EQ(statOf(victim).st_mode & 07777, mode_t(0666));
        }
        const struct stat st = statOf(name);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        const QList<QByteArray> lines = dir.read("c_gate.log").split('\n');
        ASSERT_EQ(lines.size(), 4) << dir.read("c_gate.log").toStdString();
        EXPECT_TRUE(lines[0].startsWith("w K ") && lines[0].contains(c.notice)) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(" own line\r"));
        EXPECT_TRUE(lines[2].endsWith(" second line\r"));
    }

    // a regular log of one link is trimmed in its place, keeping its mode; a
    // link at the name of a copy is no way into another file
    testsupport::TempDir dir;
    const QString name = dir.write("c_gate.log", lineAt(today - 5, "old") + lineAt(today, "kept"));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    dir.write("victim", "other");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("victim")).constData(), QFile::encodeName(dir.file("c_gate~$1")).constData()), 0);
    TLogFile log;
    log.SetActive(true);
    log.SetFollowLinks(false);
    log.SetDaysToStore(2);
    log.SetFileName(name);
    ASSERT_TRUE(log.Log(lmtInfo, 'K', "today").ok());
    EXPECT_TRUE(dir.read("c_gate.log").startsWith(lineAt(today, "kept")));
    EXPECT_TRUE(dir.read("c_gate.log").endsWith(" today\r\n"));
    EXPECT_FALSE(dir.read("c_gate.log").contains("old"));
    EXPECT_EQ(statOf(name).st_mode & 07777, mode_t(0640));
    EXPECT_EQ(dir.read("victim"), "other");
}

// A FIFO, or anything else that is not a file, at the log's name: neither the
// trim nor a line waits on it (with or without a reader at its other end),
// nothing is written into it, and the line is refused saying what stands
// there and why.
TEST(LogFile, NotFollowingLinksAFifoAtItsNameIsRefusedWithoutWaiting)
{
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a reader at the other end" : "no reader");
        testsupport::TempDir dir;
        const QString name = dir.file("c_gate.log");
        ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        const int readerFd = reader ? ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK) : -1;
        platform::Status st;
        TLogFile log;
        ASSERT_TRUE(endsWithoutWaitingOn(name, [&] {
            log.SetActive(true);
            log.SetFollowLinks(false);
            log.SetDaysToStore(2);
            log.SetFileName(name);
            st = log.Log(lmtInfo, 'K', "line");
        })) << "waited on the FIFO";
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, "cannot open " + name + ": a FIFO stands at its name, and a log is written only to a regular file");
        EXPECT_TRUE(S_ISFIFO(statOf(name).st_mode));
        if (reader) {
            char buf[16];
            EXPECT_LE(::read(readerFd, buf, sizeof buf), 0) << "written into the FIFO";
            ::close(readerFd);
        }
    }
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("c_gate.log"));
    TLogFile log;
    log.SetActive(true);
    log.SetFollowLinks(false);
    log.SetFileName(dir.file("c_gate.log"));
    const auto st = log.Log(lmtInfo, 'K', "line");
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().text.endsWith(": a folder stands at its name, and a log is written only to a regular file"));
}

TEST(LogFile, OemLinesAndTheirTrim)
{
    testsupport::TempDir dir;
    const double today = std::floor(platform::nowDateTime());
    const QString oldLine = QStringLiteral("i K ") + platform::formatDateTime("dd-mm-yyyy hh:nn:ss", today - 4) + QStringLiteral(" Шлюз запущен\r\n");
    const QString name = dir.write("oem.log", platform::toCp866(oldLine + oldLine + "last\r\n"));
    TLogFile log;
    log.SetActive(true);
    log.SetANSI(false);
    log.SetDaysToStore(1);
    log.SetFileName(name);
    ASSERT_TRUE(log.Log(lmtInfo, 'K', QStringLiteral("Сессия")).ok());
    const QByteArray got = dir.read("oem.log");
    EXPECT_FALSE(got.contains(platform::toCp866(QStringLiteral("запущен"))));
    EXPECT_TRUE(got.startsWith("last\r\n"));
    EXPECT_TRUE(got.endsWith(platform::toCp866(QStringLiteral(" Сессия\r\n"))));
}

TEST(Logger, QueueHandlerAndInactiveDrops)
{
    testsupport::TempDir dir;
    std::atomic<int> handled{0};
    {
        TLogger logger;
        logger.SetHandler([&](TLogEvent &e) {
            if (e.What == "throw")
                throw std::runtime_error("bad event");
            ++handled;
        });
        // inactive: dropped unhandled
        logger.Enqueue(std::make_unique<TLogEvent>("", 0, lmtInfo, 'K', "early", true));
        logger.Log("", lmtInfo, true, "early too", 'K');
        EXPECT_EQ(logger.Dropped(), 1u); // Log does not even build the event
        logger.SetActive(true);
        logger.Flush();
        EXPECT_EQ(handled.load(), 0);
        logger.Log("", lmtInfo, false, "throw", 'K'); // the thread survives this
        for (int i = 0; i < 100; ++i)
            logger.Log("", lmtInfo, false, "x", 'K');
        logger.Flush();
        EXPECT_EQ(handled.load(), 100);
    }

    // without a handler only flagged events are written to their file
    {
        TLogger logger;
        logger.SetActive(true);
        logger.Log(dir.file("f.log"), lmtWarning, true, "flagged", 'G');
        logger.Log(dir.file("f.log"), lmtInfo, false, "plain", 'G');
        logger.Flush();
    }
    const QByteArray f = dir.read("f.log");
    EXPECT_TRUE(f.startsWith("w G "));
    EXPECT_TRUE(f.contains("flagged"));
    EXPECT_FALSE(f.contains("plain"));
}

// The programs change the process-wide formats after log-on (the decimal point,
// the separators) while the logger thread writes lines: the logs format with
// settings of their own, so every line keeps its form and the thread reads
// nothing the window thread writes.
TEST(Logger, LinesKeepTheirFormWhileTheProgramChangesItsFormats)
{
    testsupport::TempDir dir;
    const platform::FormatSettings saved = platform::formatSettings();
    TLogFile log;
    log.SetActive(true);
    log.SetFileName(dir.file("c_gate.log"));
    log.SetLogDateFormat("dd/mm/yyyy");
    const double t = platform::encodeDate(2024, 3, 5) + platform::encodeTime(10, 15, 0, 0);
    {
        TLogger logger;
        logger.SetHandler([&](TLogEvent &e) { ASSERT_TRUE(log.LogAt(e.EvType, e.Who, e.What, t).ok()); });
        logger.SetActive(true);
        for (int i = 0; i < 200; ++i) {
            logger.Log("", lmtInfo, false, QString::number(i), 'K');
            platform::FormatSettings changed;
            changed.dateSeparator = i % 2 ? '-' : '.';
            changed.timeSeparator = i % 2 ? '.' : '_';
            changed.decimalSeparator = '.';
            platform::formatSettings() = changed;
        }
        logger.Flush();
    }
    platform::formatSettings() = saved;
    const QList<QByteArray> lines = dir.read("c_gate.log").split('\n');
    ASSERT_EQ(lines.size(), 201);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("i K 05.03.2024 10:15:00 %1\r").arg(i).toLatin1()); // the default separators
}
