#include "link/gate/CGKernel.h"
#include "link/gate/TransPackets.h"
#include "platform/format.h"

#include "link/gate_test_util.h"
#include "link/loopback_listener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace xlink;
using gatetest::Client;
using gatetest::EchoPeer;

namespace {

// A relay without protection towards the peer, so the cutting, the limits and
// the logging can be seen without keys.
class PlainRelay : public ::testing::Test {
protected:
    TCGate *makeGate(const QString &addresses, quint16 port, TPacketFactory local = &TTSPacket::Create,
                     TPacketFactory remote = &TTSPacket::Create, int maxConnections = 1, int maxPacket = 0)
    {
        kernel = std::make_unique<TCGKernel>(dir.path() + "/log", 0, 192, 22);
        kernel->SetLogLevel(2);
        auto g = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(local, 0, 0, 0, "127.0.0.1", 0, 2048, maxPacket, QString()),
            std::make_unique<TConnectionInfo>(remote, 0, 0, 0, addresses, port, 0, 0, QString()), maxConnections);
        TCGate *gate = kernel->AddGate(std::move(g));
        kernel->SetActive(true);
        return gate;
    }
    QString log() { return gatetest::gateLog(*kernel); }
    // True as soon as cond holds (it is not asked again).
    bool waitFor(const std::function<bool()> &cond)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (cond())
                return true;
            if (t.elapsed() >= 5000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    testsupport::TempDir dir;
    EchoPeer echo;
    std::unique_ptr<TCGKernel> kernel;
};

const QByteArray kPoll = QByteArray::fromHex("03000003616263");
// as the peer sees it: the provider code (192) added to the flag byte
const QByteArray kPollWire = QByteArray::fromHex("03C00003616263");

} // namespace

TEST_F(PlainRelay, RelaysRecordsAndLogsTheSession)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port());
    ASSERT_TRUE(gate->Active());
    Client c("127.0.0.1", gate->ListenPort());
    ASSERT_TRUE(c.ok());
    // a frame cut in three writes comes back whole
    c.send(kPoll.left(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.send(kPoll.mid(2, 3));
    c.send(kPoll.mid(5) + kPoll);
    EXPECT_EQ(c.read(2 * kPoll.size()), kPoll + kPoll);
    EXPECT_EQ(echo.received(), kPollWire + kPollWire);
    EXPECT_EQ(kernel->Stats().ClientRcvPkt(), 2u);
    EXPECT_EQ(kernel->Stats().ServerSndPkt(), 2u);
    EXPECT_EQ(kernel->Stats().ClientRcvByte(), 14u);
    ASSERT_EQ(kernel->Stats().SessionList().size(), 1);
    c.close();
    ASSERT_TRUE(waitFor([&] { return kernel->Stats().SessionList().isEmpty(); }));
    const QString text = log();
    EXPECT_TRUE(text.contains(QRegularExpression(R"(^i K \d\d-\d\d-\d{4} \d\d:\d\d:\d\d Gate started\.\r$)",
                                                 QRegularExpression::MultilineOption)));
    EXPECT_TRUE(text.contains("-- session started (TS)"));
    EXPECT_TRUE(text.contains(QStringLiteral("-- connected to: 127.0.0.1:%1 (TS)").arg(echo.port())));
    EXPECT_TRUE(text.contains(">> cg_Refresh [None,Raw]; 7 bytes"));
    EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1:%1 << cg_Refresh [CryptoPro,Raw]; 7 bytes").arg(echo.port())));
    EXPECT_TRUE(text.contains("-- session finished (TS)"));
    // the session's thread, not flagged
    EXPECT_TRUE(gatetest::hasLogLine(text, 'i', 'T', "Thread created\\."));
    EXPECT_TRUE(gatetest::hasLogLine(text, 'i', 'T', "Thread destroyed\\."));
    EXPECT_LT(text.indexOf("Thread created."), text.indexOf("session started"));
    EXPECT_GT(text.indexOf("Thread destroyed."), text.indexOf("session finished"));
    EXPECT_FALSE(text.contains("abc")); // payloads never reach the log
}

// Frames far longer than a read and than the local side's chunk, several in
// one write, come back whole and in order, every byte counted; a frame the
// client sends just before it closes still reaches the exchange's side.
TEST_F(PlainRelay, LargeFramesInOneBurstComeBackWholeAndTheLastBeforeACloseIsDelivered)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port());
    Client c("127.0.0.1", gate->ListenPort());
    ASSERT_TRUE(c.ok());
    const auto frame = [](int payload, char fill) {
        QByteArray f(4 + payload, fill);
        f[0] = 3;
        f[1] = 0;
        f[2] = char(payload >> 8);
        f[3] = char(payload & 0xFF);
        return f;
    };
    const QByteArray burst = frame(20000, 'a') + frame(21000, 'b') + frame(9, 'c') + frame(22000, 'd');
    ASSERT_TRUE(c.send(burst));
    EXPECT_EQ(c.read(int(burst.size())), burst);
    EXPECT_EQ(kernel->Stats().ClientRcvPkt(), 4u);
    EXPECT_EQ(kernel->Stats().ClientRcvByte(), quint64(burst.size()));
    // the reply's bytes are counted once its write returns, which may be just after the client has them
    EXPECT_TRUE(waitFor([&] { return kernel->Stats().ClientSndByte() == quint64(burst.size()); }));
    const QList<TSessionInfo> sessions = kernel->Stats().SessionList();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_NEAR(sessions[0].LastTransferTime, platform::nowDateTime(), 5.0 / 86400);

    const QByteArray last = frame(5000, 'e');
    ASSERT_TRUE(c.send(last));
    c.close();
    EXPECT_TRUE(waitFor([&] { return echo.received().size() == burst.size() + last.size(); }));
    EXPECT_EQ(echo.received().right(4000), last.right(4000));
}

// The limit is on one packet: many small ones in one write pass, one longer
// packet ends the session before any of it is relayed.
TEST_F(PlainRelay, MaximumPacketSizeIsPerPacket)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port(), &TTSPacket::Create, &TTSPacket::Create, 1, 100);
    Client c("127.0.0.1", gate->ListenPort());
    ASSERT_TRUE(c.ok());
    const QByteArray many = kPoll.repeated(40);
    ASSERT_TRUE(c.send(many));
    EXPECT_EQ(c.read(int(many.size())), many);
    QByteArray big(4 + 200, 'z');
    big[0] = 3;
    big[1] = 0;
    big[2] = 0;
    big[3] = char(200);
    ASSERT_TRUE(c.send(big));
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(gatetest::hasSessionError(log(), "127\\.0\\.0\\.1:\\d+ -- Maximum packet size \\(100\\) exceeded\\. "
                                                 "Local port - \\d+"))
        << log().toStdString();
    EXPECT_EQ(echo.received().size(), kPollWire.size() * 40);
}

TEST_F(PlainRelay, SecondConnectionIsRefusedButAnImmediateReconnectIsNot)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port());
    auto first = std::make_unique<Client>("127.0.0.1", gate->ListenPort());
    first->send(kPoll);
    ASSERT_EQ(first->read(kPoll.size()), kPoll);
    Client second("127.0.0.1", gate->ListenPort());
    EXPECT_TRUE(second.closedByPeer());
    first->send(kPoll);
    EXPECT_EQ(first->read(kPoll.size()), kPoll);
    EXPECT_TRUE(log().contains(QRegularExpression(R"(^w G .* 127\.0\.0\.1:\d+ -- connected and closed: MaxConnections limit exceeded)",
                                                  QRegularExpression::MultilineOption)));
    // the SQL client's pattern: close and connect again at once
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        first.reset();
        first = std::make_unique<Client>("127.0.0.1", gate->ListenPort());
        ASSERT_TRUE(first->send(kPoll));
        ASSERT_EQ(first->read(kPoll.size()), kPoll);
    }
}

TEST_F(PlainRelay, FailoverStaysOnTheAddressReached)
{
    // 127.0.0.3 refuses (the echo peer listens on 127.0.0.1 only)
    TCGate *gate = makeGate("127.0.0.3,127.0.0.1,127.0.0.4", echo.port());
    {
        Client c("127.0.0.1", gate->ListenPort());
        c.send(kPoll);
        EXPECT_EQ(c.read(kPoll.size()), kPoll);
    }
    EXPECT_EQ(gate->Remote().CurrentAddress(), "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return gate->LiveSessions() == 0; }));
    {
        Client c("127.0.0.1", gate->ListenPort());
        c.send(kPoll);
        EXPECT_EQ(c.read(kPoll.size()), kPoll);
    }
    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("Trying to connect to 127.0.0.3")), 1);
    EXPECT_EQ(text.count(QStringLiteral("Trying to connect to 127.0.0.1")), 2);
}

TEST_F(PlainRelay, OnlyTheSameUserMayConnect)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port());
    // the default check finds this very socket owned by this user
    {
        Client c("127.0.0.1", gate->ListenPort());
        c.send(kPoll);
        EXPECT_EQ(c.read(kPoll.size()), kPoll);
    }
    // a foreign user (the check says no): closed and logged, nothing relayed
    ASSERT_TRUE(waitFor([&] { return gate->LiveSessions() == 0; }));
    gate->PeerCheck = [](const QString &, quint16, const QString &, quint16) { return false; };
    Client c("127.0.0.1", gate->ListenPort());
    c.send(kPoll);
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_EQ(echo.received(), kPollWire);
    EXPECT_TRUE(log().contains(QRegularExpression(
        R"(^e G .* 127\.0\.0\.1:\d+ -- connected and closed: The Connection is forbidden!)", QRegularExpression::MultilineOption)));
    EXPECT_EQ(echo.connections(), 1);
}

// The local-peer check's lookup: the owner of exactly the socket named by
// both ends, and nobody for a socket that does not exist.
TEST(SocketOwner, FindsTheConnectedSocketOnly)
{
    const auto l = testsupport::listenOn("127.0.0.1");
    ASSERT_GE(l.fd, 0);
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(l.port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ASSERT_EQ(::getsockname(c, reinterpret_cast<sockaddr *>(&from), &len), 0);
    const quint16 port = ntohs(from.sin_port);
    EXPECT_EQ(TCGate::SocketOwnerUid("127.0.0.1", port, "127.0.0.1", l.port), int(::geteuid()));
    // another far end, another near end, another address: no such socket
    EXPECT_EQ(TCGate::SocketOwnerUid("127.0.0.1", port, "127.0.0.1", quint16(l.port + 1)), -1);
    EXPECT_EQ(TCGate::SocketOwnerUid("127.0.0.1", quint16(port + 1), "127.0.0.1", l.port), -1);
    EXPECT_EQ(TCGate::SocketOwnerUid("127.0.0.3", port, "127.0.0.1", l.port), -1);
    ::close(c);
    ::close(l.fd);
}

TEST_F(PlainRelay, UnknownSqlRequestEndsTheSession)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port(), &TZAQClientPacket::Create, &TUntypedLargeTransmitPacket::Create);
    Client c("127.0.0.1", gate->ListenPort());
    c.send(QByteArray("x\x00"
                      "000000",
                      8));
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(gatetest::hasSessionError(log(), "127\\.0\\.0\\.1:\\d+ -- malformed packet received, session ended"))
        << log().toStdString();
    EXPECT_TRUE(echo.received().isEmpty());
}

TEST_F(PlainRelay, SqlRequestsTravelInLargePackets)
{
    TCGate *gate = makeGate("127.0.0.1", echo.port(), &TZAQClientPacket::Create, &TUntypedLargeTransmitPacket::Create);
    Client c("127.0.0.1", gate->ListenPort());
    const QByteArray req("2\x0C"
                         "000003abc",
                         11);
    c.send(req);
    // the peer sees [flags][len BE32][request]: answer wanted encrypted and signed, provider 192
    const QByteArray wire = QByteArray::fromHex("F00000000B") + req;
    ASSERT_TRUE(waitFor([&] { return echo.received().size() >= wire.size(); }));
    EXPECT_EQ(echo.received(), wire);
    // and the echo of it comes back as its payload, which is the request again
    EXPECT_EQ(c.read(req.size()), req);
}

TEST_F(PlainRelay, LogLevels)
{
    struct Case {
        quint8 level;
        bool started, packets;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.level);
        QFile::remove(dir.path() + "/log/c_gate.log");
        TCGate *gate = makeGate("127.0.0.1", echo.port());
        kernel->SetLogLevel(cs.level);
        {
            Client c("127.0.0.1", gate->ListenPort());
            c.send(kPoll);
            EXPECT_EQ(c.read(kPoll.size()), kPoll);
        }
        ASSERT_TRUE(waitFor([&] { return gate->LiveSessions() == 0; }));
        const QString text = log();
        EXPECT_EQ(text.contains("session started"), cs.started);
        EXPECT_EQ(text.contains("cg_Refresh"), cs.packets);
        EXPECT_EQ(text.contains("Trying to connect"), cs.packets);
        kernel.reset();
    }
}

// Every program's gate log (the workstation's, the reports', the simulated
// exchange's) is a file of the program's own: a link planted at c_gate.log
// before the program starts is replaced by the log, and the file it led to
// keeps its bytes.
TEST(GateLog, ALinkPlantedAtItsNameIsReplacedNotWrittenThrough)
{
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        testsupport::TempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("log"));
        const QByteArray victim = QFile::encodeName(dir.write("victim", "another user's file\r\n"));
        const QByteArray name = QFile::encodeName(dir.file("log/c_gate.log"));
        ASSERT_EQ(hard ? ::link(victim.constData(), name.constData()) : ::symlink(victim.constData(), name.constData()), 0);
        {
            TCGKernel kernel(dir.path() + "/log", 0, 192, 22);
            kernel.SetLogLevel(1);
            kernel.Log(lmtInfo, 'K', true, "Gate started.");
            kernel.FlushLog();
        }
        EXPECT_EQ(dir.read("victim"), "another user's file\r\n");
        struct stat st {};
        ASSERT_EQ(::lstat(name.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const QString log = QString::fromLatin1(dir.read("log/c_gate.log"));
        EXPECT_TRUE(gatetest::hasLogLine(log, 'i', 'K', "Gate started\\.")) << log.toStdString();
        EXPECT_FALSE(log.contains("another user's file"));
    }
}

namespace {

// An exchange that answers the key identifier at once, with extra bytes
// behind it in the same write, then echoes.
class KeyAnsweringPeer {
public:
    explicit KeyAnsweringPeer(QByteArray extra) : m_extra(std::move(extra))
    {
        const auto l = testsupport::listenOn("127.0.0.1", 4);
        m_fd = l.fd;
        m_port = l.port;
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            QByteArray in;
            TTSPacket k;
            qint32 n = 0;
            while (true) {
                const ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                in.append(buf, r);
                n = qint32(in.size());
                if (k.IsComplete(in.constData(), n, false))
                    break;
            }
            m_keyPacket = in.left(n);
            TTSPacket answer;
            answer.SetData("2b000001", 8);
            answer.SetFlag(4, true);
            answer.SetCryptoProvider(128);
            answer.SetCryptoProvider(64);
            const QByteArray out = answer.Bytes() + m_extra;
            ::send(c, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            for (;;) {
                const ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                ::send(c, buf, size_t(r), MSG_NOSIGNAL);
            }
            ::close(c);
        });
    }
    ~KeyAnsweringPeer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    QByteArray keyPacket() const { return m_keyPacket; }

private:
    QByteArray m_extra;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QByteArray m_keyPacket;
};

} // namespace

TEST_F(PlainRelay, KeyExchangeAndWhatFollowsTheKey)
{
    struct Case {
        const char *name;
        QByteArray extra;
    } cases[] = {{"nothing behind the key", QByteArray()},
                 {"a time record behind the key", QByteArray::fromHex("8f000002aabb")}};
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        KeyAnsweringPeer peer(cs.extra);
        kernel = std::make_unique<TCGKernel>(dir.path() + "/log", 0, 192, 22);
        kernel->SetLogLevel(2);
        kernel->AddKey(192, TCryptoKeyInfo{"trader1 (SN=`1a2b3c01`)", QString()});
        QStringList checked;
        kernel->PeerKeyCheck = [&](const QString &id) {
            checked << id;
            return platform::Status();
        };
        auto g = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 1, 1, 1, "127.0.0.1", peer.port(), 0, 0, QString()),
            1);
        g->Remote().RequiredBy = &TTSPacket::Create;
        TCGate *gate = kernel->AddGate(std::move(g));
        kernel->SetActive(true);
        Client c("127.0.0.1", gate->ListenPort());
        if (!cs.extra.isEmpty()) { // relayed before the client says anything
            EXPECT_EQ(c.read(cs.extra.size()), cs.extra);
        }
        // the session lives on: a poll goes out plain and comes back
        c.send(kPoll);
        EXPECT_EQ(c.read(kPoll.size()), kPoll);
        EXPECT_EQ(peer.keyPacket(), QByteArray::fromHex("00C80017") + "trader1 (SN=`1a2b3c01`)");
        EXPECT_EQ(checked, QStringList{"2b000001"});
        EXPECT_TRUE(log().contains(QStringLiteral("127.0.0.1:%1 >> remote key id received : \"2b000001\"").arg(peer.port())));
        c.close();
        kernel.reset();
    }
}
