// The updater under a hostile server and a hostile disk: a server that
// trickles a file two bytes a second, lists that carry control characters or
// lines that cannot be read, files that never come, and an update folder
// that fills up.
#include "update/e2e/freshen_program.h"
#include "update/e2e/hostile_server.h"

#include "support/mount_namespace.h"
#include "update/file_ops.h"

#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

using namespace freshentest;

class FreshenHostile : public FreshenProgram {
protected:
    // freshen.ini for the server of our own, signatures off.
    void pointAt(const HostileServer &server)
    {
        QFile::remove(m_install + "/freshen.ini");
        writeFile(m_install + "/freshen.ini",
                  QStringLiteral("[Options]\r\nAppCode=1\r\nHost=127.0.0.1\r\nPort=%1\r\nPassword=x\r\nRequireSignature=0\r\n").arg(server.port()).toUtf8());
    }
};

namespace {

// The folders below folder, relative to it.
QStringList foldersBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    return out;
}

// The bytes below 0x20 of a text, but the line ends given.
QByteArray controlBytes(const QByteArray &text, const QByteArray &lineEnd)
{
    QByteArray rest = text;
    rest.replace(lineEnd, "");
    QByteArray out;
    for (char c : rest)
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            out += c;
    return out;
}

} // namespace

// A server that sends a file two bytes a second: the transfer is ended once
// it has stayed below the speed floor for the floor's time (a minute; two
// seconds here), the partial file waits with its sidecar, and the next run
// resumes it.
TEST_F(FreshenHostile, ATricklingTransferIsEndedAndResumedByTheNextRun)
{
    const QByteArray data = programBytes().left(20000);
    const QString path = "data/big.bin";
    std::atomic<bool> trickle{true};
    HostileServer server([&](int fd, const QByteArray &head, const std::atomic<bool> &stop) {
        if (head.contains("?ac=")) {
            const QString files = freshen::FormatFileLine(1, 1, path, QStringLiteral("Данные"), {1, 0, 0, 1}, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                                          std::int32_t(data.size()), freshen::UpdateListCrc(freshen::kListCrcStart, data.constData(), data.size()));
            const QByteArray list = platform::toCp1251(QStringLiteral("[Groups]\r\n1=Данные\r\n[Files]\r\n") + files + "\r\n");
            HostileServer::sendAll(fd, answerHead(200, list.size()) + list);
            return;
        }
        qint64 from = 0;
        for (const QByteArray &l : head.split('\n'))
            if (l.toLower().startsWith("content-range: bytes "))
                from = l.mid(21, l.indexOf('-') - 21).toLongLong();
        if (!HostileServer::sendAll(fd, answerHead(from > 0 ? 206 : 200, data.size() - from)))
            return;
        if (!trickle) {
            HostileServer::sendAll(fd, data.mid(from));
            return;
        }
        // two bytes a second, for a quarter of a minute at most
        for (qint64 pos = from; pos < data.size() && pos < from + 30 && !stop; ++pos) {
            if (!HostileServer::sendAll(fd, data.mid(pos, 1)))
                return;
            for (int i = 0; i < 5 && !stop; ++i)
                ::usleep(100 * 1000);
        }
    });
    ASSERT_NE(server.port(), 0);
    QFile::remove(m_install + "/freshen.ini");
    writeFile(m_install + "/freshen.ini",
              QStringLiteral("[Options]\r\nAppCode=1\r\nHost=127.0.0.1\r\nPort=%1\r\nPassword=x\r\nRequireSignature=0\r\n").arg(server.port()).toUtf8());
    openForm();
    m_form->Engine().SetLowSpeedFloor(1024, 2);
    click("CheckBtn");
    ASSERT_EQ(find<QTreeWidget>("GFTree")->topLevelItemCount(), 1) << m_boxes.join('\n').toStdString();
    m_boxes.clear();
    click("StartBtn");
    const QString ended = QStringLiteral("Файл data/big.bin не загружен: передача медленнее 1024 байт/с дольше 2 с прервана. Файлы группы \"Данные\" не установлены.");
    EXPECT_TRUE(m_boxes.contains(ended)) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(statusOf(path), QStringLiteral("ошибка при загрузке"));
    const qint64 partial = QFileInfo(m_install + "/Updates/" + path).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, data.size());
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/" + path + ".cfg"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/" + path));

    trickle = false;
    m_boxes.clear();
    click("StartBtn");
    EXPECT_EQ(readFile(m_install + "/" + path), data) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(server.heads().last().contains("Content-Range: bytes " + QByteArray::number(partial) + "-")) << server.heads().last().toStdString();
}

// A download into an update folder that fills up names the reason and the
// file, as any other failed transfer does.
TEST_F(FreshenHostile, AFullDiskNamesTheReasonAndThePath)
{
    const QString small = dir().file("small");
    QDir().mkpath(small);
    // mounted in a namespace of the test's own: nothing of it outlives the test
    if (const QString why = testsupport::enterOwnMountNamespace(); !why.isEmpty())
        GTEST_SKIP() << "no mount namespace of the test's own can be made here: " << why.toStdString();
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });
    writeIni("UpdateDir=" + small + "\r\n");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_FALSE(m_boxes.isEmpty());
    const QString full = QStringLiteral("Файл prog.bin не загружен: %1/prog.bin: %2. Файлы группы \"Программа\" не установлены.")
                             .arg(small, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_TRUE(m_boxes.first().startsWith(full + "\n")) << m_boxes.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
}

// Control characters that a hostile list carries in its names, its refused
// lines or its error line reach neither the terminal nor the log raw: each
// is written "\xHH"; a refused line is quoted with the reason it is refused.
TEST_F(FreshenHostile, ControlCharactersOfAListReachNoMessageRaw)
{
    struct Case {
        const char *name;
        QByteArray list;
        QStringList said; // in the standard error
    };
    const Case cases[] = {
        {"a line refused for its path", "[Groups]\r\n1=G\r\n[Files]\r\n1=1;..\\\x1b[31mred\\..\\evil.txt;N;1.0.0.1;2020-01-01 00:00:00;10;1\r\n", {QStringLiteral("freshen: Ошибка в списке обновлений: путь \"..\\\\x1B[31mred\\..\\evil.txt\" выходит за пределы каталога установки: "
                                                                                                                                                                  "1=1;..\\\\x1B[31mred\\..\\evil.txt;N;1.0.0.1;2020-01-01 00:00:00;10;1\n")}},
        {"the names of a file and its group", "[Groups]\r\n1=G\x01\rX\r\n[Files]\r\n1=1;dir\\a\x01"
                                              "b\x1b[2J.txt;N\x1b;1.0.0.1;2020-01-01 00:00:00;10;123\r\n",
         {QStringLiteral("freshen: Файл dir/a\\x01b\\x1B[2J.txt не загружен: "), QStringLiteral("Файлы группы \"G\\x01\\x0DX\" не установлены.\n")}},
        {"the server's error line", "Error: \x1b[2J\x07gone\r\n", {QStringLiteral("freshen: Ошибка сервера : Error: \\x1B[2J\\x07gone\n")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server([&](int fd, const QByteArray &head, const std::atomic<bool> &) {
            if (head.contains("?ac="))
                HostileServer::sendAll(fd, answerHead(200, c.list.size()) + c.list);
            else
                HostileServer::sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        ASSERT_NE(server.port(), 0);
        pointAt(server);
        QFile::remove(m_install + "/freshen.log");
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        for (const QString &said : c.said)
            EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
        const QByteArray err = r.err.toUtf8();
        EXPECT_EQ(controlBytes(err, "\n"), QByteArray()) << r.err.toStdString();
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_FALSE(log.isEmpty());
        EXPECT_EQ(controlBytes(log, "\r\n"), QByteArray()) << log.toStdString();
    }
}

// A hostile list of many entries that all fail leaves nothing for them in
// the update folder, neither a file nor a folder; a download that holds
// bytes waits there with its sidecar, to be resumed.
TEST_F(FreshenHostile, DownloadsThatReceivedNothingLeaveNothingBehind)
{
    constexpr int kEntries = 40;
    QByteArray list = "[Groups]\r\n1=G\r\n[Files]\r\n";
    for (int i = 1; i <= kEntries; ++i)
        list += platform::toCp1251(freshen::FormatFileLine(i, 1, QStringLiteral("sub%1/deep/f%1.bin").arg(i), QStringLiteral("Файл"), {1, 0, 0, 1},
                                                           QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), 10, 123)) +
                "\r\n";
    HostileServer server([&](int fd, const QByteArray &head, const std::atomic<bool> &) {
        if (head.contains("?ac="))
            HostileServer::sendAll(fd, answerHead(200, list.size()) + list);
        else if (head.contains("?id=1 "))
            HostileServer::sendAll(fd, answerHead(200, 10) + "12345"); // half, then the connection ends
        else
            HostileServer::sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    ASSERT_NE(server.port(), 0);
    pointAt(server);
    const ProgramRun r = runFreshen({"AUTO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("\nfreshen: Файл sub1/deep/f1.bin не загружен: "))) << r.err.toStdString();
    EXPECT_EQ(server.heads().size(), kEntries + 1);
    EXPECT_EQ(filesBelow(m_install + "/Updates"), (QStringList{"sub1/deep/f1.bin", "sub1/deep/f1.bin.cfg"}));
    EXPECT_EQ(QFileInfo(m_install + "/Updates/sub1/deep/f1.bin").size(), 5);
    QStringList folders = foldersBelow(m_install + "/Updates");
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"sub1", "sub1/deep"}));
}

// A body sent without a length and without an end is cut where it passes
// the listed size; what came is no part of the listed file (such a partial
// is never resumed), so it is deleted with its sidecar, however much of it
// reached the disk, and the run says why.
TEST_F(FreshenHostile, ABodyLongerThanListedIsNotKept)
{
    const QByteArray data = programBytes().left(1000);
    struct Case {
        const char *name;
        qint64 first; // sent before a pause, then more without end
    };
    const Case cases[] = {{"less than listed first", 600}, {"exactly as listed first", 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server([&](int fd, const QByteArray &head, const std::atomic<bool> &stop) {
            if (head.contains("?ac=")) {
                const QString files = freshen::FormatFileLine(1, 1, "data/big.bin", QStringLiteral("Данные"), {1, 0, 0, 1},
                                                              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), std::int32_t(data.size()),
                                                              freshen::UpdateListCrc(freshen::kListCrcStart, data.constData(), data.size()));
                const QByteArray list = platform::toCp1251(QStringLiteral("[Groups]\r\n1=Данные\r\n[Files]\r\n") + files + "\r\n");
                HostileServer::sendAll(fd, answerHead(200, list.size()) + list);
                return;
            }
            if (!HostileServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + data.left(c.first)))
                return;
            ::usleep(300 * 1000);
            const QByteArray more(4096, 'x');
            while (!stop && HostileServer::sendAll(fd, more))
                ;
        });
        ASSERT_NE(server.port(), 0);
        pointAt(server);
        QDir(m_install + "/Updates").removeRecursively();
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("\nfreshen: Файл data/big.bin не загружен: получено больше 1000 байт."))) << r.err.toStdString();
        EXPECT_EQ(filesBelow(m_install + "/Updates"), QStringList());
        EXPECT_FALSE(QFileInfo::exists(m_install + "/data/big.bin"));
    }
}

// A redirect that is not followed says that it was refused and why: a
// redirect to another scheme, and one redirect too many.
TEST_F(FreshenHostile, ARefusedRedirectSaysWhy)
{
    struct Case {
        const char *name;
        QByteArray location; // empty: back to the request itself
        QString said;
    };
    const Case cases[] = {
        {"to another scheme", "ftp://127.0.0.1/softupdate/list",
         QStringLiteral("freshen: переадресация на ftp://127.0.0.1/softupdate/list отклонена: допустимы только адреса http и https (ответ \"HTTP/1.1 302 Found\")\n")},
        {"round and round", QByteArray(),
         QStringLiteral("freshen: переадресация отклонена: больше 10 переадресаций подряд (последняя - на /softupdate/?ac=1, ответ \"HTTP/1.1 302 Found\")\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server([&](int fd, const QByteArray &head, const std::atomic<bool> &) {
            const QByteArray target = head.split(' ').value(1);
            const QByteArray location = c.location.isEmpty() ? target : c.location;
            HostileServer::sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        ASSERT_NE(server.port(), 0);
        pointAt(server);
        const ProgramRun r = runFreshen({"AUTO"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith(c.said)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("su_user")) << r.err.toStdString();
    }
}
