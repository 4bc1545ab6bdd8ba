/*
 * Checks DownloadUrl against the simulator's web service and against raw socket peers that send
 * wrong sizes or trickle bytes. Every failure must return a reason, leave no partial file and keep
 * any earlier file untouched. RawHttpPeer answers each connection on its own thread, choosing the
 * reply by request method. This lets HEAD and GET disagree, which the size checks rely on.
 */
#include "link/pki/web_download.h"
#include "link/loopback_listener.h"
#include "support/loopback_ports.h"
#include "support/sim_fixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using testsupport::TempDir;
using xlink::DownloadUrl;

namespace {

// A peer that answers every HTTP request with what reply(method) returns and
// then closes: a server that lies about its sizes.
class RawHttpPeer {
public:
    // When listening fails, the port stays 0 and no thread starts; each test asserts a nonzero
    // port before use.
    explicit RawHttpPeer(std::function<QByteArray(const QByteArray &method)> reply) : m_reply(std::move(reply))
    {
        const auto l = testsupport::listenOn();
        m_fd = l.fd;
        if (m_fd < 0)
            return;
        m_port = l.port;
        m_thread = std::thread([this] { run(); });
    }
    // The stop flag is seen within one 20 ms poll, plus the time to finish any connection in
    // progress, so join returns promptly.
    ~RawHttpPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    // Reads until the blank line ends the headers, or until the client closes. The method is the
    // text before the first space. Closing the socket right after the send ends the body, which
    // replies without a length depend on. MSG_NOSIGNAL keeps a client that already left from
    // raising SIGPIPE.
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            QByteArray req;
            char buf[1024];
            while (!req.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, n);
            }
            const QByteArray out = m_reply(req.left(req.indexOf(' ')));
            (void)!::send(c, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    // Called on the peer thread. A per-case lambda captures that case by reference, which is valid
    // because each peer is destroyed before the loop moves on.
    std::function<QByteArray(const QByteArray &)> m_reply;
    int m_fd = -1;
    quint16 m_port = 0;
    // Atomic because the test thread writes it and the peer thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// lengthLine must carry its own CRLF, or be empty to send no length at all.
QByteArray headers(const QByteArray &lengthLine)
{
    return "HTTP/1.1 200 OK\r\n" + lengthLine + "Connection: close\r\n\r\n";
}

} // namespace

class WebDownloadTest : public testsupport::SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override
    {
        cfg.pkiDir = dir().file("pki");
        QDir().mkpath(cfg.pkiDir + "/web/ts");
        // Because 7 and 256 share no factor, every 256 consecutive i give every byte value, zero
        // included. The body therefore checks binary handling.
        body = QByteArray(10000, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 7 + 3);
        dir().write("pki/web/ts/root.cer", body);
        // An empty file that the server does serve, used for the empty-body case.
        dir().write("pki/web/ts/empty.chg", QByteArray());
    }
    QString url(const QString &path)
    {
        return QStringLiteral("http://127.0.0.2:%1%2").arg(sim().port(sim::SimCore::Service::Web)).arg(path);
    }

    TempDir out;
    QByteArray body;
};

TEST_F(WebDownloadTest, FetchesAFileWhole)
{
    QString local = out.file("root.cer");
    QString why;
    ASSERT_TRUE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", url("/pki/ts/root.cer"), local, &why)) << why.toStdString();
    EXPECT_EQ(out.read("root.cer"), body);
    // repeated downloads give the same body and replace the file
    out.write("root.cer", "stale");
    ASSERT_TRUE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", url("/pki/ts/root.cer"), local));
    EXPECT_EQ(out.read("root.cer"), body);
}

TEST_F(WebDownloadTest, MissingEmptyOrUnreachableFilesAreNotDownloaded)
{
    // a port that nobody listens on
    const testsupport::RefusingPort dead("127.0.0.2");
    ASSERT_NE(dead.port(), 0);
    struct Case {
        const char *what;
        QString url;
    };
    // Each case must return false with a reason and create no local file, whether the failure is
    // from the server, the path, the body or the scheme.
    const std::vector<Case> cases = {
        {"404", url("/pki/ts/nothing.cer")},
        {"outside /pki", url("/ts/root.cer")},
        {"empty body", url("/pki/ts/empty.chg")},
        {"connection refused", QStringLiteral("http://127.0.0.2:%1/pki/ts/root.cer").arg(dead.port())},
        {"not http", QStringLiteral("file://%1").arg(dir().file("pki/ts/root.cer"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString local = out.file("got");
        QString why;
        EXPECT_FALSE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", c.url, local, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(QFile::exists(local));
    }
}

TEST(WebDownloadPeer, BodiesThatDisagreeWithTheirLengthFail)
{
    struct Case {
        const char *what;
        QByteArray head; // answer to HEAD
        QByteArray get;  // answer to GET
    };
    const QByteArray hundred(100, 'a');
    // Each case has a HEAD answer and a GET answer. Short: 50 of 100 bytes. Long: GET says 150
    // where HEAD said 100. No length at all. Or GET returns 500 despite a correct HEAD.
    const std::vector<Case> cases = {
        {"short body", headers("Content-Length: 100\r\n"), headers("Content-Length: 100\r\n") + hundred.left(50)},
        {"long body", headers("Content-Length: 100\r\n"), headers("Content-Length: 150\r\n") + QByteArray(150, 'a')},
        {"no length", headers(""), headers("") + hundred},
        {"HEAD length, GET error", headers("Content-Length: 100\r\n"),
         "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + hundred},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpPeer peer([&](const QByteArray &method) { return method == "HEAD" ? c.head : c.get; });
        ASSERT_NE(peer.port(), 0);
        TempDir out;
        out.write("f.bin", "previous");
        QString local = out.file("f.bin");
        QString why;
        EXPECT_FALSE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw",
                                 QStringLiteral("http://127.0.0.1:%1/pki/f.bin").arg(peer.port()), local, &why));
        EXPECT_FALSE(why.isEmpty());
        // the earlier file stays as it was and no partial file is left behind
        EXPECT_EQ(out.read("f.bin"), "previous");
        // The Hidden flag would also show a dot-named temporary file, so only f.bin may remain.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.bin"});
    }
    // the same peer telling the truth is downloaded
    RawHttpPeer honest([&](const QByteArray &method) {
        // HEAD gets the headers alone, and GET gets the 100-byte body that matches the stated
        // length.
        return headers("Content-Length: 100\r\n") + (method == "HEAD" ? QByteArray() : hundred);
    });
    TempDir out;
    QString local = out.file("f.bin");
    EXPECT_TRUE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw",
                            QStringLiteral("http://127.0.0.1:%1/pki/f.bin").arg(honest.port()), local));
    EXPECT_EQ(out.read("f.bin"), hundred);
}

// An endpoint that never stalls long enough for the stall limit but never
// finishes either is given up after the overall time limit.
TEST(WebDownloadPeer, ASlowEndpointIsGivenUpAfterTheTimeLimit)
{
    const auto l = testsupport::listenOn();
    ASSERT_GE(l.fd, 0);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (!stop) {
            pollfd p{l.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(l.fd, nullptr, nullptr);
            char buf[1024];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // Only the first four bytes are checked, which is enough to tell HEAD from GET.
            const bool head = n > 4 && QByteArray(buf, 4) == "HEAD";
            const QByteArray h = headers("Content-Length: 1000\r\n");
            (void)!::send(c, h.constData(), size_t(h.size()), MSG_NOSIGNAL);
            // one byte every 100 ms: 100 s for the body
            for (int i = 0; !head && !stop && i < 1000; ++i) {
                if (::send(c, "x", 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(c);
        }
    });
    TempDir out;
    QString local = out.file("f.bin");
    QString why;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", QStringLiteral("http://127.0.0.1:%1/f").arg(l.port),
                             local, &why, 2));
    // The 10 s bound leaves room over the 2 s limit while staying well below the 100 s the body
    // would take.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(why, "загрузка не завершена за 2 с");
    EXPECT_FALSE(QFile::exists(local));
    // The send loop checks stop, so the thread leaves within about 100 ms, and join does not wait
    // for the whole body.
    stop = true;
    peer.join();
    ::close(l.fd);
}
