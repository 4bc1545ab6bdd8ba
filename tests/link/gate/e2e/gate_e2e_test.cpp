// The gate end to end: the workstation's relay, the simulator's gate side with
// the demo PKI, and a plain peer behind it.
#include "link/gate/CGKernel.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "sim/GateServer.h"

#include "link/gate_attacker.h"
#include "link/gate_test_util.h"
#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace xlink;
using gatetest::Client;
using gatetest::EchoPeer;

namespace {

QString serialOf(const QString &, const QString &container) { return testsupport::demoPki().serial(container); }

QByteArray frame(int type, const QByteArray &payload)
{
    TTSPacket p;
    p.SetData(payload.constData(), qint32(payload.size()));
    p.SetPacketType(type);
    return p.Bytes();
}

// One address of the exchange's gates. Its port is held from the start, but
// while the gate is down nothing listens there and a connection is refused;
// once up, it relays every connection to the exchange's gate.
class GateAddress {
public:
    explicit GateAddress(const char *host)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, host, &a.sin_addr);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~GateAddress()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_accept.joinable())
            m_accept.join();
        for (auto &t : m_relays)
            t.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    int connections() const { return m_count; }
    // The gate comes up: what connects is relayed to host:port.
    bool up(const char *host, quint16 port)
    {
        if (::listen(m_fd, 8) != 0)
            return false;
        m_accept = std::thread([this, host, port] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                ++m_count;
                m_relays.emplace_back([this, c, host, port] { relay(c, host, port); });
            }
        });
        return true;
    }

private:
    void relay(int c, const char *host, quint16 port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, host, &a.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            char buf[4096];
            while (!m_stop) {
                const int n = ::poll(p, 2, 200);
                if (n < 0)
                    break;
                bool open = true;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!p[i].revents)
                        continue;
                    const ssize_t r = ::recv(p[i].fd, buf, sizeof buf, 0);
                    open = r > 0 && ::send(p[1 - i].fd, buf, size_t(r), MSG_NOSIGNAL) == r;
                }
                if (!open)
                    break;
            }
        }
        ::close(s);
        ::close(c);
    }
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_accept;
    std::vector<std::thread> m_relays;
};

class GateE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        pki = testsupport::demoPki().dir;
        ASSERT_FALSE(pki.isEmpty()) << "demo PKI not available";
        namespace pc = platform::crypto;
        auto ctx = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent, pki + "/containers");
        ASSERT_TRUE(ctx.ok());
        ASSERT_TRUE(ctx.value()->setPin("12345678").ok());
        clientCrypto = std::make_unique<TCryptoPro>(nullptr);
        clientCrypto->StoresRoot = pki + "/stores";
        ownKey = "trader1 (SN=`" + serialOf(pki, "trader1") + "`)";

        sim::SimConfig cfg;
        cfg.host = "127.0.0.2";
        cfg.dataDir = dir.file("sim");
        cfg.pkiDir = pki;
        QDir().mkpath(cfg.dataDir);
        exchange = std::make_unique<sim::GateServer>(cfg, sim::GateServer::Kind::Trade, [this] { return echo.port(); });
        ASSERT_TRUE(exchange->listen(QHostAddress("127.0.0.2"), 0).ok());
        ASSERT_FALSE(exchange->keyId().isEmpty());
    }

    void TearDown() override
    {
        kernel.reset();
        exchange.reset();
        // Unlocked keys must go while the library is still up (not at exit).
        platform::crypto::forgetAllKeys();
    }

    TCGate *startClient(quint16 exchangePort = 0, const QString &exchangeAddresses = QStringLiteral("127.0.0.2"))
    {
        kernel = std::make_unique<TCGKernel>(dir.file("client"), 0, 192, 22);
        kernel->SetLogLevel(2);
        kernel->CryptoObject = clientCrypto.get();
        kernel->AddKey(192, TCryptoKeyInfo{ownKey, QString()});
        auto g = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 1, 1, 1, exchangeAddresses,
                                              exchangePort ? exchangePort : exchange->port(), 0, 0, QString()),
            1);
        g->Remote().RequiredBy = &TTSPacket::Create;
        TCGate *gate = kernel->AddGate(std::move(g));
        kernel->SetActive(true);
        return gate;
    }

    QString clientLog() { return gatetest::gateLog(*kernel); }
    platform::crypto::Certificate demoCert(const QString &container)
    {
        return platform::crypto::Certificate::fromFile(pki + "/containers/" + container + "/cert.der").value();
    }
    // Opens a session at the exchange's gate as a client that names keyText;
    // false when the exchange does not answer with its key identifier.
    bool keyedSession(Client &c, const QString &keyText)
    {
        c.send(gatetest::tsKeyId(keyText));
        const QByteArray head = c.read(4);
        if (head.size() != 4)
            return false;
        const QByteArray id = c.read(int(quint8(head[2]) << 8 | quint8(head[3])));
        return QString::fromUtf8(id) == exchange->keyId();
    }
    // The workstation's relay against a fake exchange that answers with
    // reply: true when the relay ended the session and nothing reached the
    // trading client.
    bool clientRefuses(const QByteArray &reply)
    {
        gatetest::FakeExchange fake(exchange->keyId(), reply);
        TCGate *gate = startClient(fake.port());
        Client c("127.0.0.1", gate->ListenPort());
        c.send(frame(3, "p"));
        const bool closed = c.closedByPeer();
        fake.waitDone();
        return closed && fake.closedByRelay() && c.read(1, 200).isEmpty();
    }
    QString exchangeLog() { return gatetest::gateLog(exchange->kernel()); }

    // A packet as the workstation's relay would send it to the exchange.
    QByteArray protectedPacket(int type, const QByteArray &payload, bool encrypt, bool sign)
    {
        TTSPacket p;
        p.SetCryptoObject(clientCrypto.get());
        p.SetData(payload.constData(), qint32(payload.size()));
        p.SetPacketType(type);
        p.SetCryptoProvider(192);
        EXPECT_EQ(p.Encode(exchange->keyId(), ownKey, "", encrypt, sign, false), 0);
        return p.Bytes();
    }
    QByteArray keyIdPacket()
    {
        TTSPacket k;
        const QByteArray t = ownKey.toUtf8();
        k.SetData(t.constData(), qint32(t.size()));
        k.SetFlag(4, true);
        k.SetCryptoProvider(192);
        return k.Bytes();
    }

    testsupport::TempDir dir;
    EchoPeer echo{"127.0.0.2"};
    QString pki;
    QString ownKey;
    std::unique_ptr<TCryptoPro> clientCrypto;
    std::unique_ptr<sim::GateServer> exchange;
    std::unique_ptr<TCGKernel> kernel;
};

} // namespace

TEST_F(GateE2E, OrdersAndPollsThroughBothGates)
{
    qint32 n = 0;
    if (!clientCrypto->EncodeBuffer("probe", 5, TCryptoPro::efEncrypt, exchange->keyId(), ownKey, n))
        GTEST_SKIP() << "the crypto provider cannot encrypt to the exchange certificate: "
                     << platform::crypto::lastErrorReason().toStdString();
    TCGate *gate = startClient();
    Client c("127.0.0.1", gate->ListenPort());
    const QByteArray order = frame(1, QByteArray(118, 'o')); // a 122-byte order transaction
    const QByteArray poll = frame(3, "p");
    const QByteArray reply = frame(16 /* unknown type: plain */, QByteArray(16 * 1024, 'r'));
    c.send(order + poll + reply);
    EXPECT_EQ(c.read(order.size() + poll.size() + reply.size()), order + poll + reply);
    // the plain peer behind the exchange's gate saw the plain stream (provider bits aside)
    QByteArray seen = echo.received();
    ASSERT_EQ(seen.size(), order.size() + poll.size() + reply.size());
    seen[1] = 0;
    seen[order.size() + 1] = 0;
    seen[order.size() + poll.size() + 1] = 0;
    EXPECT_EQ(seen, order + poll + reply);

    const QString text = clientLog();
    EXPECT_TRUE(text.contains(QStringLiteral(">> remote key id received : \"%1\"").arg(exchange->keyId())));
    EXPECT_TRUE(text.contains("<< cg_SetOrder [CryptoPro,Crypted,Signed]"));
    EXPECT_TRUE(text.contains("<< cg_Refresh [CryptoPro,Raw]"));
    EXPECT_TRUE(text.contains(">> cg_SetOrder [CryptoPro,Crypted,Signed]")); // the echo, signed by the exchange
    EXPECT_TRUE(text.contains("[CryptoPro,Compressed]"));                    // the 16 KB reply
    EXPECT_FALSE(text.contains("oooo"));
    // the statistics know the session and its key
    // read as a const copy: the session thread still counts bytes
    const QList<TSessionInfo> sessions = kernel->Stats().SessionList();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.at(0).Key, exchange->keyId());
    EXPECT_EQ(kernel->Stats().ClientRcvPkt(), 3u);
    EXPECT_EQ(kernel->Stats().ServerRcvPkt(), 3u);
    // the archive holds the signed packet received from the exchange, as it travelled
    const QString base = dir.file("client/") + TPacketLogger::BaseName(exchange->keyId());
    EXPECT_TRUE(QFileInfo::exists(base + ".pld"));
    QFile pld(base + ".pld");
    ASSERT_TRUE(pld.open(QIODevice::ReadOnly));
    EXPECT_FALSE(pld.readAll().contains("oooo"));
    EXPECT_TRUE(exchangeLog().contains("session started (TS)"));
}

TEST_F(GateE2E, TamperedAndStrippedPacketsAreRefused)
{
    struct Case {
        const char *name;
        bool tamper;
        bool encrypt, sign;
        const char *line;
    } cases[] = {
        {"tampered", true, false, true, "rcv packet decode error : 1"},
        {"encryption stripped", false, false, true, "unprotected packet refused : cg_SetOrder \\[None,Raw\\]"},
        {"plain order", false, false, false, "unprotected packet refused : cg_SetOrder \\[None,Raw\\]"},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        Client c("127.0.0.2", exchange->port());
        c.send(keyIdPacket());
        TTSPacket answer;
        const QByteArray head = c.read(4);
        ASSERT_EQ(head.size(), 4);
        const QByteArray id = c.read(int(quint8(head[2]) << 8 | quint8(head[3])));
        EXPECT_EQ(QString::fromUtf8(id), exchange->keyId());
        EXPECT_EQ(quint8(head[1]), 0xC8);
        QByteArray p = protectedPacket(1, QByteArray(118, 'o'), cs.encrypt, cs.sign);
        if (cs.tamper)
            p[p.size() - 20] = char(p[p.size() - 20] ^ 0x01);
        c.send(p);
        EXPECT_TRUE(c.closedByPeer());
        EXPECT_TRUE(gatetest::hasSessionError(exchangeLog(), QStringLiteral("\\S+ -- ") + cs.line))
            << exchangeLog().toStdString();
    }
    EXPECT_TRUE(echo.received().isEmpty() || !echo.received().contains("oooo"));
}

// A packet whose flags claim protection but whose provider code is not ours
// was once taken as opened: now it is a decode error on both sides.
TEST_F(GateE2E, ProtectionClaimedWithoutProviderIsRefusedOnBothSides)
{
    const QByteArray order(118, 'o');
    const quint8 claims = kFlagCrypted | kFlagSigned; // provider bits 0
    {
        SCOPED_TRACE("fake client to the exchange");
        Client c("127.0.0.2", exchange->port());
        ASSERT_TRUE(keyedSession(c, ownKey));
        c.send(gatetest::rawTsPacket(1, claims, order));
        EXPECT_TRUE(c.closedByPeer());
        EXPECT_TRUE(gatetest::hasSessionError(exchangeLog(), "\\S+ -- rcv packet decode error : 3"));
        EXPECT_FALSE(echo.received().contains("ooo"));
    }
    {
        SCOPED_TRACE("fake exchange to the client");
        EXPECT_TRUE(clientRefuses(gatetest::rawTsPacket(128, claims, QByteArray(40, 'r'))));
        EXPECT_TRUE(gatetest::hasSessionError(clientLog(), "127\\.0\\.0\\.2:\\d+ -- rcv packet decode error : 3"));
    }
}

// A copy of a real certificate around the attacker's key, carried in the
// message, was once enough: only the stored certificate verifies now.
TEST_F(GateE2E, ForgedSignerCertificatesAreRefused)
{
    qint32 n = 0;
    if (!clientCrypto->EncodeBuffer("probe", 5, TCryptoPro::efEncrypt, exchange->keyId(), ownKey, n))
        GTEST_SKIP() << "the crypto provider cannot encrypt to the exchange certificate";
    auto attacker = testpki::newKey();
    ASSERT_TRUE(attacker);
    const quint8 protectedFlags = kFlagCrypted | kFlagSigned | kProviderCryptoPro;
    {
        SCOPED_TRACE("log-in as trader1 with a forged trader1 certificate");
        const auto forged = gatetest::forgedCopy(demoCert("trader1"), attacker.get());
        const QByteArray signed_ = gatetest::signWith(QByteArray(60, 'L'), forged, attacker.get());
        ASSERT_FALSE(signed_.isEmpty());
        auto enveloped = platform::crypto::cmsEncrypt(signed_, demoCert("exchange"));
        ASSERT_TRUE(enveloped.ok());
        Client c("127.0.0.2", exchange->port());
        ASSERT_TRUE(keyedSession(c, ownKey));
        c.send(gatetest::rawTsPacket(0, protectedFlags, enveloped.value()));
        EXPECT_TRUE(c.closedByPeer());
        EXPECT_TRUE(gatetest::hasSessionError(exchangeLog(), "\\S+ -- rcv packet decode error : 1"));
        EXPECT_FALSE(echo.received().contains("LLL"));
    }
    {
        SCOPED_TRACE("a reply in the exchange's name with a forged exchange certificate");
        const auto forged = gatetest::forgedCopy(demoCert("exchange"), attacker.get());
        const QByteArray signed_ = gatetest::signWith(QByteArray(60, 'A'), forged, attacker.get());
        auto enveloped = platform::crypto::cmsEncrypt(signed_, demoCert("trader1"));
        ASSERT_TRUE(enveloped.ok());
        EXPECT_TRUE(clientRefuses(gatetest::rawTsPacket(128, protectedFlags, enveloped.value())));
        EXPECT_TRUE(gatetest::hasSessionError(clientLog(), "127\\.0\\.0\\.2:\\d+ -- rcv packet decode error : 1"));
    }
}

// The key identifier the exchange answers with names the certificate the
// workstation encrypts to and trusts: a participant's certificate of the same
// root is not the exchange's, and a root without a revocation list vouches
// for nothing.
TEST_F(GateE2E, ExchangeCertificateIsPinnedAndNeedsARevocationList)
{
    const QString withoutList = testsupport::copyStores(testsupport::demoPki(), dir.file("nolist"));
    ASSERT_TRUE(QFile::remove(withoutList + "/ROOT/root.crl"));
    const QStringList pins = {Sha256Fingerprint(demoCert("exchange").der())};
    struct Case {
        const char *what;
        QString keyId;
        QString stores;
        const char *refusal; // nullptr: accepted
    } cases[] = {
        {"the pinned exchange", exchange->keyId(), pki + "/stores", nullptr},
        {"a participant of the same root", serialOf(pki, "trader2"), pki + "/stores",
         "the certificate is not the exchange's pinned certificate"},
        {"no revocation list", exchange->keyId(), withoutList,
         "no revocation list of the certificate's root is installed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clientCrypto->StoresRoot = c.stores;
        gatetest::FakeExchange fake(c.keyId, QByteArray());
        TCGate *gate = startClient(fake.port());
        kernel->PeerKeyCheck = [this, pins](const QString &id) {
            return CheckExchangeCertificate(*clientCrypto, id, pins);
        };
        Client local("127.0.0.1", gate->ListenPort());
        local.send(frame(3, "p"));
        if (c.refusal) {
            EXPECT_TRUE(local.closedByPeer());
            EXPECT_TRUE(gatetest::hasLogLine(clientLog(), 'e', 'G',
                                             QStringLiteral("127\\.0\\.0\\.2:\\d+ -- connected and closed: remote "
                                                            "key id refused : ") +
                                                 QRegularExpression::escape(c.refusal) + ".*"))
                << clientLog().toStdString();
        } else {
            EXPECT_FALSE(local.closedByPeer(500));
            local.close();
        }
        fake.waitDone();
        EXPECT_EQ(fake.received().contains(frame(3, "p").mid(2)), c.refusal == nullptr);
        kernel.reset();
    }

    // the programs' kernels take the pins from tarvo_edo.ini beside the program
    clientCrypto->StoresRoot = pki + "/stores";
    testsupport::TempDir program;
    program.write("tarvo_edo.ini", "[Pki]\r\nExchangePins=" + pins[0].toLatin1() + "\r\n");
    TCGKernel pinned(dir.file("pinned"), 0, 192, 22);
    pinned.CryptoObject = clientCrypto.get();
    SetExchangeKeyCheck(pinned, program.file("tarvo_tw"));
    EXPECT_TRUE(pinned.CheckPeerKey(exchange->keyId()).ok());
    EXPECT_FALSE(pinned.CheckPeerKey(serialOf(pki, "trader2")).ok());
    // without a pin the root check alone holds, and the log says so
    TCGKernel unpinned(dir.file("unpinned"), 0, 192, 22);
    unpinned.SetLogLevel(1);
    unpinned.CryptoObject = clientCrypto.get();
    SetExchangeKeyCheck(unpinned, dir.file("nowhere/tarvo_tw"));
    EXPECT_TRUE(unpinned.CheckPeerKey(serialOf(pki, "trader2")).ok());
    EXPECT_TRUE(gatetest::hasLogLine(gatetest::gateLog(unpinned), 'w', 'K', "No exchange certificate pin .*"));
}

TEST_F(GateE2E, ForeignLocalUserIsRefused)
{
    TCGate *gate = startClient();
    gate->PeerCheck = [](const QString &, quint16, const QString &, quint16) { return false; };
    Client c("127.0.0.1", gate->ListenPort());
    c.send(frame(1, "order"));
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(clientLog().contains("The Connection is forbidden!"));
    EXPECT_EQ(echo.connections(), 0);
}

TEST_F(GateE2E, RevokedClientCertificateIsRefusedByTheExchange)
{
    Client c("127.0.0.2", exchange->port());
    TTSPacket k;
    const QByteArray t = ("revoked1 (SN=`" + serialOf(pki, "revoked1") + "`)").toUtf8();
    k.SetData(t.constData(), qint32(t.size()));
    k.SetFlag(4, true);
    k.SetCryptoProvider(192);
    c.send(k.Bytes());
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(exchangeLog().contains("remote key id refused : the certificate is revoked"));
}

// ---------------------------------------------------------------------------
// The SQL relay client through the workstation's "DOD" relay and the
// simulator's gate to its SQL server.

#include "link/sqlrelay/DODQuery.h"
#include "support/sim_fixture.h"

namespace {

class SqlThroughGate : public testsupport::SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = testsupport::demoPki().dir; }
    void TearDown() override
    {
        kernel.reset();
        testsupport::SimFixture::TearDown();
        platform::crypto::forgetAllKeys();
    }
    void SetUp() override
    {
        testsupport::SimFixture::SetUp();
        const auto &pki = testsupport::demoPki();
        namespace pc = platform::crypto;
        auto ctx = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent, pki.containers());
        ASSERT_TRUE(ctx.ok());
        ASSERT_TRUE(ctx.value()->setPin(testsupport::DemoPki::pin("trader1")).ok());
        crypto = std::make_unique<TCryptoPro>(nullptr);
        crypto->StoresRoot = pki.stores();
        // besides the default, the protected packets sent to the exchange are archived
        kernel = std::make_unique<TCGKernel>(dir().file("client"), 0, 192, kDefaultLogFilter | lfSent | lfCrypted);
        kernel->SetLogLevel(2);
        kernel->CryptoObject = crypto.get();
        kernel->AddKey(192, TCryptoKeyInfo{pki.containerText("trader1"), QString()});
        gate = kernel->AddGate(std::make_unique<TCGate>(
            "DOD", std::make_unique<TConnectionInfo>(&TZAQClientPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TUntypedLargeTransmitPacket::Create, 1, 1, 1, "127.0.0.2",
                                              sim().port(sim::SimCore::Service::GateSql), 0, 0, QString()),
            1));
        kernel->SetActive(true);
        ASSERT_TRUE(gate->Active());
    }

    std::unique_ptr<TCryptoPro> crypto;
    std::unique_ptr<TCGKernel> kernel;
    TCGate *gate = nullptr;
};

} // namespace

TEST_F(SqlThroughGate, QueriesRunThroughTheGate)
{
    qint32 n = 0;
    const QString exchangeSerial = testsupport::demoPki().serial("exchange");
    if (!crypto->EncodeBuffer("probe", 5, TCryptoPro::efEncrypt, exchangeSerial, "", n))
        GTEST_SKIP() << "the crypto provider cannot encrypt to the exchange certificate: "
                     << platform::crypto::lastErrorReason().toStdString();
    xlink::TZAQConnection conn;
    xlink::TZAQQuery q;
    xlink::setDefaultConnection(nullptr);
    conn.Address = "127.0.0.1";
    conn.Port = gate->ListenPort();
    conn.UserName = "trader1";
    conn.DataBaseName = "ets";
    conn.TimeOut = 10000;
    q.SetDODConnection(&conn);
    q.SetSQL("execute procedure v8_IssueList();"); // a reply long enough to be compressed
    try {
        q.Open();
    } catch (...) {
        kernel->FlushLog();
        QFile f(kernel->LogFileName());
        f.open(QIODevice::ReadOnly);
        QFile g(dir().file("sim-data/gate_dod/c_gate.log"));
        g.open(QIODevice::ReadOnly);
        FAIL() << f.readAll().toStdString() << "\n---\n"
               << g.readAll().toStdString();
    }
    EXPECT_EQ(q.FieldCount(), 11);
    EXPECT_GT(q.RecordCount(), 0);
    kernel->FlushLog();
    QFile f(kernel->LogFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.contains("<< CryptoPro,Crypted,Signed")); // the initial packet
    EXPECT_TRUE(text.contains("<< CryptoPro,Raw"));            // a later request
    EXPECT_TRUE(text.contains(">> CryptoPro,Compressed"));     // the long reply
    EXPECT_FALSE(text.contains("trader1\\0"));
}

// A query that wants its answer signed and encrypted (the log-on's and the
// password change's, which carry password codes) travels signed and encrypted
// itself; the exchange's gate refuses one that comes plain.
TEST_F(SqlThroughGate, QueriesThatWantAProtectedAnswerTravelProtected)
{
    qint32 n = 0;
    const QString exchangeSerial = testsupport::demoPki().serial("exchange");
    if (!crypto->EncodeBuffer("probe", 5, TCryptoPro::efEncrypt, exchangeSerial, "", n))
        GTEST_SKIP() << "the crypto provider cannot encrypt to the exchange certificate";
    xlink::TZAQConnection conn;
    xlink::TZAQQuery q;
    xlink::setDefaultConnection(nullptr);
    conn.Address = "127.0.0.1";
    conn.Port = gate->ListenPort();
    conn.UserName = "trader1";
    conn.DataBaseName = "ets";
    conn.TimeOut = 10000;
    q.SetDODConnection(&conn);
    q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData;
    q.SetSQL("execute procedure v8_IssueList();");
    ASSERT_NO_THROW(q.Open());
    EXPECT_GT(q.RecordCount(), 0);
    const QString text = gatetest::gateLog(*kernel);
    EXPECT_EQ(text.count("<< CryptoPro,Crypted,Signed"), 3) << "the initial packet, the describe and the query";
    EXPECT_FALSE(text.contains("<< CryptoPro,Raw")) << text.toStdString();
    EXPECT_TRUE(text.contains(">> CryptoPro,Crypted,Signed")); // the answer
    QFile pld(dir().file("client/") + TPacketLogger::BaseName(exchangeSerial) + ".pld");
    ASSERT_TRUE(pld.open(QIODevice::ReadOnly));
    const QByteArray archived = pld.readAll();
    EXPECT_FALSE(archived.isEmpty());
    EXPECT_FALSE(archived.contains("v8_IssueList"));

    // the same query, plain, straight to the exchange's gate
    Client c("127.0.0.2", sim().port(sim::SimCore::Service::GateSql));
    TUntypedLargeTransmitPacket k;
    const QByteArray id = testsupport::demoPki().containerText("trader1").toUtf8();
    k.SetData(id.constData(), qint32(id.size()));
    k.SetFlag(pfKeyID, true);
    k.SetCryptoProvider(kProviderCryptoPro);
    c.send(k.Bytes());
    const QByteArray head = c.read(5);
    ASSERT_EQ(head.size(), 5);
    c.read(int(quint8(head[3]) << 8 | quint8(head[4])));
    const QByteArray body = "execute procedure v8_IssueList();";
    const QByteArray request = QByteArray("2") + char(zaq_wire::FlagSign | zaq_wire::FlagEncrypt) +
                               QByteArray::number(body.size()).rightJustified(6, '0') + body;
    TUntypedLargeTransmitPacket plain;
    plain.SetData(request.constData(), qint32(request.size()));
    plain.SetCryptoProvider(kProviderCryptoPro);
    c.send(plain.Bytes());
    EXPECT_TRUE(c.closedByPeer());
    // the gate's logger writes on its own thread: wait for the line
    const auto refusalLogged = [this] {
        QFile g(dir().file("sim-data/gate_dod/c_gate.log"));
        return g.open(QIODevice::ReadOnly) &&
               gatetest::hasSessionError(QString::fromLatin1(g.readAll()),
                                         "\\S+ -- unprotected packet refused : zc_DataQuery");
    };
    QTRY_VERIFY_WITH_TIMEOUT(refusalLogged(), 5000);
}

// The exchange's gate holds a bounded number of sessions, and a session whose
// client has gone quiet ends: a public key identifier is no ticket to hold
// threads and connections for ever.
TEST_F(GateE2E, SessionsAreLimitedAndIdleOnesEnd)
{
    sim::SimConfig cfg;
    cfg.host = "127.0.0.2";
    cfg.dataDir = dir.file("sim-limits");
    cfg.pkiDir = pki;
    cfg.gateSessionLimit = 2;
    cfg.gateIdleSeconds = 1;
    QDir().mkpath(cfg.dataDir);
    sim::GateServer limited(cfg, sim::GateServer::Kind::Trade, [this] { return echo.port(); });
    ASSERT_TRUE(limited.listen(QHostAddress("127.0.0.2"), 0).ok());
    const QByteArray key = ownKey.toUtf8();
    auto keyed = [&](Client &c) {
        TTSPacket k;
        k.SetData(key.constData(), qint32(key.size()));
        k.SetFlag(pfKeyID, true);
        k.SetCryptoProvider(kProviderCryptoPro);
        c.send(k.Bytes());
        const QByteArray head = c.read(4); // the exchange's own key identifier comes back
        return head.size() == 4 && !c.read(int(quint8(head[2]) << 8 | quint8(head[3]))).isEmpty();
    };
    Client a("127.0.0.2", limited.port()), b("127.0.0.2", limited.port());
    ASSERT_TRUE(keyed(a));
    ASSERT_TRUE(keyed(b));
    Client third("127.0.0.2", limited.port());
    EXPECT_TRUE(third.closedByPeer());
    EXPECT_TRUE(gatetest::hasLogLine(gatetest::gateLog(limited.kernel()), 'w', 'G',
                                     "\\S+ -- connected and closed: MaxConnections limit exceeded"));
    // nothing from the two clients: the exchange ends both sessions
    EXPECT_TRUE(a.closedByPeer());
    EXPECT_TRUE(b.closedByPeer());
    EXPECT_TRUE(gatetest::hasSessionError(gatetest::gateLog(limited.kernel()), "\\S+ -- no packet for 1000 ms, session ended"));
}

// The gate's addresses in their order: with the second gate dead, a
// connection that failed over to it while the first was down goes on at the
// first again, and reaches it once it is back.
TEST_F(GateE2E, AConnectionAfterTheLastAddressGoesOnAtTheFirst)
{
    GateAddress gate00("127.0.0.4"); // down for now
    ASSERT_NE(gate00.port(), 0);
    // Gate01 on the same port of another address, where nothing listens: dead
    TCGate *gate = startClient(gate00.port(), QStringLiteral("127.0.0.4,127.0.0.5"));
    const QString gate01 = QStringLiteral("127.0.0.5:%1").arg(gate00.port());
    const QByteArray poll = frame(3, "p");
    {
        Client c("127.0.0.1", gate->ListenPort());
        c.send(poll);
        EXPECT_TRUE(c.closedByPeer());
    }
    QTRY_VERIFY(clientLog().contains("-- socket error: cannot connect to " + gate01));
    EXPECT_TRUE(clientLog().contains("Trying to connect to 127.0.0.4:" + QString::number(gate00.port())));

    ASSERT_TRUE(gate00.up("127.0.0.2", exchange->port()));
    for (int reconnect = 0; reconnect < 2; ++reconnect) {
        SCOPED_TRACE(reconnect);
        Client c("127.0.0.1", gate->ListenPort());
        c.send(poll);
        EXPECT_EQ(c.read(poll.size()), poll);
        EXPECT_EQ(gate00.connections(), reconnect + 1);
    }
    const QString log = clientLog();
    EXPECT_EQ(log.count("cannot connect to"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("connected to: 127.0.0.4:%1").arg(gate00.port())));
}
