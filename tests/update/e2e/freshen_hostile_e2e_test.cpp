// The updater's window under a hostile server and a hostile disk: a server
// that trickles a file two bytes a second, and an update folder that fills up.
#include "update/e2e/freshen_fixture.h"

#include "update/file_ops.h"

#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace freshentest;

namespace {

// An update server of our own on a loopback port the system hands out: it
// answers one connection at a time, each request with "Connection: close".
class HostileServer {
public:
    // Answers one request on the connection; stop asks it to end.
    using Handler = std::function<void(int fd, const QByteArray &head, const std::atomic<bool> &stop)>;

    explicit HostileServer(Handler handler) : m_handler(std::move(handler))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    QList<QByteArray> heads() const
    {
        std::lock_guard lock(m_lock);
        return m_heads;
    }

    static bool sendAll(int fd, const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            QByteArray head;
            while (!m_stop && !head.contains("\r\n\r\n") && head.size() < 65536) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 100) <= 0)
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, n);
            }
            {
                std::lock_guard lock(m_lock);
                m_heads << head;
            }
            if (head.contains("\r\n\r\n"))
                m_handler(c, head, m_stop);
            ::close(c);
        }
    }

    Handler m_handler;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    QList<QByteArray> m_heads;
};

QByteArray answerHead(int status, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK") +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n\r\n";
}

} // namespace

class FreshenHostile : public FreshenE2E {
};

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
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });
    writeIni("UpdateDir=" + small + "\r\n");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_FALSE(m_boxes.isEmpty());
    const QString full = QStringLiteral("Файл prog.bin не загружен: %1/prog.bin: %2. Файлы группы \"Программа\" не установлены.")
                             .arg(small, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(m_boxes.first(), full) << m_boxes.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
}
