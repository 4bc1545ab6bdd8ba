/*
 * Tests TPackSocket through ProbeSocket, a subclass that records every dispatched record and every
 * reported error, and lets a test pick the error code the record handler returns for one record
 * code. ProbeSocket also exposes the protected receive feed, so a test can inject frame bytes
 * directly, in any split, without going through the network. The fixture starts a loopback
 * QTcpServer on a system-chosen port and points the socket's gate list at it. connectPeer must run
 * before any send that needs a link; it accepts the server end as peer. Other tests write to peer
 * instead, so the socket's own read path delivers the bytes.
 */
#include "link/trading/TradeSocket.h"

#include "platform/byte_order.h"
#include "support/loopback_ports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using xlink::TPackSocket;

namespace {

// Spaces are removed first, so fromHex sees only hex pairs and the byte tables can be written
// spaced for reading.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// The using-declarations make the protected AnswerCodes set and feedReceived callable from tests,
// and inherit the base constructors unchanged.
class ProbeSocket : public TPackSocket {
public:
    using TPackSocket::AnswerCodes;
    using TPackSocket::feedReceived;
    using TPackSocket::TPackSocket;

    // One dispatched record as ProcessPacket received it, with its header word split into fields.
    struct Call {
        uint8_t code;
        uint8_t kind;
        int len;
        bool last;
        QByteArray data;
    };
    // Kept in dispatch order across feeds; tests clear it before feeding the frames they check.
    std::vector<Call> calls;
    // Fatal-error tests wait until this holds exactly one entry, then check its code and text.
    std::vector<std::pair<int, QString>> errors;
    int returnError = 0; // error returned for records of code errorFor
    // With both fields left at zero, every record gets err = 0, so the reader reports no error
    // until a test sets them.
    uint8_t errorFor = 0;

protected:
    // w packs the record header: the low byte is the code, the next byte the kind, and the top 16
    // bits the length. For example, w = 0x00040580 gives code 128, kind 5 and length 4.
    void ProcessPacket(uint32_t w, uint8_t *data, int &err, bool last) override
    {
        const uint8_t code = uint8_t(w);
        const int len = int(w >> 16);
        calls.push_back({code, uint8_t(w >> 8), len, last,
                         QByteArray(reinterpret_cast<const char *>(data), code == 145 && len == 8 ? 8 : len)});
        // Only records whose code equals errorFor report returnError back to the socket; every
        // other record reports 0.
        err = (code == errorFor) ? returnError : 0;
    }
    void ProcessError(int code, const QString &text) override { errors.emplace_back(code, text); }
};

// A peer on the loopback address that the socket connects to.
class TradeSocketTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port. SetGates then uses the port actually bound, so
    // parallel runs do not collide.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
        // The name and directory are where the socket looks for tarvo_tw.ini and writes
        // tarvo_tw.log, as the config and log tests show.
        sock = std::make_unique<ProbeSocket>(nullptr, "tarvo_tw", dir.path());
        ASSERT_TRUE(sock->SetGates({"127.0.0.1"}, server.serverPort()).ok());
    }
    void connectPeer()
    {
        ASSERT_TRUE(sock->Connect());
        // The server end is accepted within two seconds, or the helper fails. Tests that loop call
        // this again after deleting the previous peer.
        ASSERT_TRUE(server.waitForNewConnection(2000));
        peer = server.nextPendingConnection();
        ASSERT_NE(peer, nullptr);
    }
    // Sends a request and waits until the peer has it.
    void sendAndDeliver(uint8_t code, const QByteArray &payload = {})
    {
        ASSERT_TRUE(sock->SendRequest(code, payload.constData(), uint16_t(payload.size())));
        // Processes events for up to two seconds until the socket reports a pending reply, so the
        // request has been written before the test goes on.
        QTRY_VERIFY_WITH_TIMEOUT(sock->PendingReplies() > 0, 2000);
    }

    // dir is declared before sock, so it is destroyed after it. A log the socket finishes writing
    // at destruction still has its directory.
    testsupport::TempDir dir;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<ProbeSocket> sock;
};

} // namespace

// Codes 100–107 have their own texts, and several socket error numbers map to their names. Zero
// and the unlisted numbers give an empty string.
TEST(TradeSocketErrors, TextsOfTheNumberedAndWinsockErrors)
{
    const std::pair<int, const char *> table[] = {
        {0, ""},
        {100, "Очередь запросов полностью заполнена"},
        {101, "От сервера пришел пакет без запроса. Соединение закрыто"},
        {102, "От сервера пришли лишние данные. Соединение закрыто"},
        {103, "Соединение разорвано сервером"},
        {104, "Нет соединения с сервером"},
        {105, "Размер пакета данных на прикладном уровне не совпадает с ожидаемым"},
        {106, "Закрытие соединения по команде прикладного уровня (неверный пароль)"},
        {107, "От сервера пришел неизвестный пакет. Соединение закрыто"},
        {10035, "WSAEWOULDBLOCK"},
        {10054, "WSAECONNRESET"},
        {10093, "WSANOTINITIALISED"},
        {11004, "WSANO_DATA"},
        {10013, ""},
        {12345, ""},
    };
    for (const auto &[code, text] : table) {
        SCOPED_TRACE(code);
        // SCOPED_TRACE tags each failure with its code, so one bad entry does not hide the rest of
        // the table.
        EXPECT_EQ(TPackSocket::ErrorText(code), QString::fromUtf8(text));
    }
}

// A gate written as "-" is dropped and the later gates move down to close the gap. An empty or
// dashed Gate00, or a missing TCPPort, refuses the whole file with a message naming the section.
TEST(TradeSocketConfig, GatesArePackedAndGate00IsRequired)
{
    testsupport::TempDir dir;
    struct Case {
        const char *ini;
        bool ok;
        QStringList gates;
        QString message;
    };
    // The full path appears in every error message, so the expected texts are built from it.
    const QString name = dir.file("tarvo_tw.ini");
    const Case cases[] = {
        {"[Services]\r\nTCPPort=1500\r\n[Hosts]\r\nGate00=10.0.0.1\r\nGate01=-\r\nGate02=10.0.0.2\r\nGate03=10.0.0.3\r\n",
         true,
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {}},
        {"[Services]\r\nTCPPort=1500\r\n[Hosts]\r\nGate00=-\r\nGate01=10.0.0.2\r\n", false, {}, "Ошибка в файле конфигурации " + name + ": Секция Hosts/Gate00"},
        {"[Services]\r\nTCPPort=1500\r\n[Hosts]\r\nGate00=\r\n", false, {}, "Ошибка в файле конфигурации " + name + ": Секция Hosts/Gate00"},
        {"[Hosts]\r\nGate00=10.0.0.1\r\n", false, {}, "Ошибка в файле конфигурации " + name + ": Секция Services/TCPPort"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case overwrites the same file and builds a fresh socket, so no parsed state carries
        // over between cases.
        dir.write("tarvo_tw.ini", c.ini);
        ProbeSocket s(nullptr, "tarvo_tw", dir.path());
        auto st = s.LoadConfig();
        ASSERT_EQ(st.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(st.error().text, c.message);
            continue;
        }
        EXPECT_EQ(s.GateCount(), c.gates.size());
        // Gates are numbered from 1: gate i+1 must be the i-th address that survived packing.
        for (int i = 0; i < c.gates.size(); ++i)
            EXPECT_EQ(s.Gate(i + 1), c.gates[i]);
        EXPECT_EQ(s.TCPPort(), 1500);
    }
    // With the file gone, loading fails with the not-found message rather than a section error.
    QFile::remove(name);
    ProbeSocket missing(nullptr, "tarvo_tw", dir.path());
    auto st = missing.LoadConfig();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "Не найден файл конфигурации " + name);
}

// The first address has no listener, so Connect moves on. The dash is dropped as in the config
// file, which makes the listening address gate 2 in the 1-based numbering.
TEST_F(TradeSocketTest, ConnectFailsOverToTheNextGate)
{
    // 127.0.0.3 has nobody listening on this port.
    ASSERT_TRUE(sock->SetGates({"127.0.0.3", "-", "127.0.0.1"}, server.serverPort()).ok());
    ASSERT_TRUE(sock->Connect());
    EXPECT_EQ(sock->CurrentGate(), 2);
    EXPECT_TRUE(sock->Connected());

    // The port is expected to refuse connections. Connect must then fail, and the failure must
    // reach OnMessage with the connect error name appended.
    const testsupport::RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    ProbeSocket other(nullptr, "x", dir.path());
    ASSERT_TRUE(other.SetGates({"127.0.0.1"}, closed.port()).ok());
    QString shown;
    other.OnMessage = [&](const QString &m) { shown = m; };
    EXPECT_FALSE(other.Connect());
    EXPECT_FALSE(other.Connected());
    EXPECT_EQ(shown, "Сервер доступа не найден: Error in connect() - WSAECONNREFUSED");
}

// The client end of the link found among the process's descriptors by its
// local port; -1 when none has it.
int socketOnLocalPort(quint16 port)
{
    // Descriptors that are not sockets make getsockname fail and are skipped. Only IPv4 addresses
    // are compared.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port)
            return fd;
    }
    return -1;
}

TEST_F(TradeSocketTest, RequestsGoOutWithoutWaitingForAnAcknowledgement)
{
    connectPeer();
    // The peer's remote port is the client's local port, which picks the socket's own descriptor
    // out of those the server side also holds in this process.
    const int fd = socketOnLocalPort(peer->peerPort());
    ASSERT_GE(fd, 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    // A non-zero TCP_NODELAY means small requests are sent at once, not held until earlier data is
    // acknowledged.
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
}

// Refusing a send while unconnected sets code 104 but does not mark the link broken.
TEST_F(TradeSocketTest, NotConnectedRefusesWith104AndKeepsTheLink)
{
    EXPECT_FALSE(sock->SendRequest(3, nullptr, 0));
    EXPECT_EQ(sock->LastErrorCode(), 104);
    EXPECT_FALSE(sock->LinkBroken());
}

// 513 bytes is refused whole: nothing enters the slot and the connection stays up.
TEST_F(TradeSocketTest, OversizedRequestIsRefusedNotCut)
{
    connectPeer();
    QByteArray big(513, 'x');
    EXPECT_FALSE(sock->SendRequest(4, big.constData(), 513));
    EXPECT_EQ(sock->SlotState(), 0);
    EXPECT_TRUE(sock->Connected());
}

// Code 0 is made an answer-needing request, and record code 128 is the one that ends its wait in
// this test.
TEST_F(TradeSocketTest, SlotAndQueueRules)
{
    connectPeer();
    sock->AnswerCodes.set(0);
    sock->AnswerCodes.set(128);
    // Non-answer requests: one in the slot, one queued, the third refused.
    ASSERT_TRUE(sock->SendRequest(3, nullptr, 0));
    ASSERT_TRUE(sock->SendRequest(3, nullptr, 0));
    EXPECT_TRUE(sock->QueueFull());
    EXPECT_FALSE(sock->SendRequest(3, nullptr, 0));
    EXPECT_EQ(sock->LastErrorCode(), 100);
    EXPECT_TRUE(sock->Connected());
    // Both accepted requests are written out, so two replies are now pending.
    QTRY_COMPARE_WITH_TIMEOUT(sock->PendingReplies(), 2, 2000);

    // An answer-needing request waits for a free slot.
    EXPECT_FALSE(sock->SendRequest(0, nullptr, 0));
    EXPECT_EQ(sock->LastErrorCode(), 100);
    const QByteArray empty = hex("91 00 00 08 00 00 00 00 00 20 00 00");
    // Two reply frames are fed with no sub-records, one for each pending request, which empties
    // the slot.
    sock->feedReceived(reinterpret_cast<const uint8_t *>(empty.constData()), std::size_t(empty.size()));
    sock->feedReceived(reinterpret_cast<const uint8_t *>(empty.constData()), std::size_t(empty.size()));
    EXPECT_EQ(sock->SlotState(), 0);
    ASSERT_TRUE(sock->SendRequest(0, nullptr, 0));
    // State 2 is the slot held by a request that waits for its answer.
    QTRY_COMPARE_WITH_TIMEOUT(sock->SlotState(), 2, 2000);
    // While it waits for its answer nothing else gets in ...
    EXPECT_FALSE(sock->SendRequest(3, nullptr, 0));
    // ... until an answer record arrives, even before its frame ends.
    const QByteArray answer = hex("91 00 00 08 00 00 00 04 00 20 00 00 80 00 00 00");
    // Only the frame header is fed here. The answer record has not arrived, so sends are still
    // refused.
    sock->feedReceived(reinterpret_cast<const uint8_t *>(answer.constData()), 12);
    EXPECT_FALSE(sock->SendRequest(3, nullptr, 0));
    sock->errorFor = 128;
    sock->returnError = 0;
    // The last four bytes complete the answer record, which frees the slot before anything else
    // arrives.
    sock->feedReceived(reinterpret_cast<const uint8_t *>(answer.constData()) + 12, 4);
    EXPECT_EQ(sock->SlotState(), 0);
    EXPECT_TRUE(sock->SendRequest(3, nullptr, 0));
}

// The stream is split at every offset from 1 to size−1. Each split must give the same four
// dispatches as an unsplit feed.
TEST_F(TradeSocketTest, FramesCutAtEveryOffsetAreDispatchedWhole)
{
    const QByteArray stream = hex("91 00 00 08 00 01 00 08 00 20 00 00 8F 05 00 00 80 00 00 00"
                                  "91 00 00 08 00 00 00 00 00 00 00 00");
    for (int cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        connectPeer();
        // Two requests leave two replies pending, matching the two frames in the stream.
        sendAndDeliver(3);
        ASSERT_TRUE(sock->SendRequest(3, nullptr, 0));
        QTRY_COMPARE_WITH_TIMEOUT(int(sock->PendingReplies()), 2, 2000);
        sock->calls.clear();
        const auto *p = reinterpret_cast<const uint8_t *>(stream.constData());
        sock->feedReceived(p, std::size_t(cut));
        sock->feedReceived(p + cut, std::size_t(stream.size() - cut));
        // Per these checks, each frame is dispatched first as a code 145 record, then its
        // sub-records. last marks a frame's final dispatch, so a frame with no sub-records sets it
        // on its header.
        ASSERT_EQ(sock->calls.size(), 4u);
        EXPECT_EQ(sock->calls[0].code, 145);
        EXPECT_FALSE(sock->calls[0].last);
        EXPECT_EQ(sock->calls[1].code, 143);
        EXPECT_EQ(sock->calls[1].kind, 5);
        EXPECT_FALSE(sock->calls[1].last);
        EXPECT_EQ(sock->calls[2].code, 128);
        EXPECT_TRUE(sock->calls[2].last);
        EXPECT_EQ(sock->calls[3].code, 145);
        EXPECT_TRUE(sock->calls[3].last);
        EXPECT_EQ(sock->PendingReplies(), 0);
        EXPECT_TRUE(sock->Connected());
        // Deleting the peer closes the server end; the next iteration's connectPeer opens a new
        // link.
        delete peer;
    }
}

TEST_F(TradeSocketTest, FatalProtocolErrorsCloseTheLink)
{
    // compress takes n as the buffer size (64) and returns the compressed length in it. The
    // 12-byte input fits, so the length fits the single length byte below.
    uLongf n = 64;
    QByteArray z(64, '\0');
    const QByteArray wrong = hex("00 00 00 09 00 00 00 00 8F 00 00 00");
    compress(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(wrong.constData()), 12);
    z.resize(int(n));
    QByteArray badZ = hex("91 04") + char(0) + char(z.size()) + z;
    struct Case {
        const char *name;
        QByteArray bytes;
        int code;
        int errorFor;
        int returned;
    };
    // In the last case the reader itself returns 105 for code 143, which closes the link like a
    // protocol error the socket finds.
    const Case cases[] = {
        {"inflate to the wrong size", badZ, 102, 0, 0},
        {"not zlib at all", hex("91 04 00 03 01 02 03"), 102, 0, 0},
        {"sub-record past the payload", hex("91 00 00 08 00 00 00 04 00 20 00 00 8F 00 00 09"), 102, 0, 0},
        {"unknown packet", hex("91 00 00 00 00 00 00 00 00 00 00 00"), 107, 0, 0},
        {"more than the expected frames",
         hex("91 00 00 08 00 00 00 00 00 20 00 00 91 00 00 08 00 00 00 00 00 20 00 00"), 102, 0, 0},
        {"length error from the reader", hex("91 00 00 08 00 00 00 04 00 20 00 00 8F 00 00 00"), 105, 143, 105},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sock->errors.clear();
        connectPeer();
        sendAndDeliver(3);
        sock->errorFor = uint8_t(c.errorFor);
        sock->returnError = c.returned;
        peer->write(c.bytes);
        peer->flush();
        // Bytes written by the peer go through the real read path. Each case must yield exactly
        // one error report.
        QTRY_COMPARE_WITH_TIMEOUT(sock->errors.size(), 1u, 2000);
        EXPECT_EQ(sock->errors[0].first, c.code);
        EXPECT_EQ(sock->errors[0].second, TPackSocket::ErrorText(c.code));
        EXPECT_FALSE(sock->Connected());
        EXPECT_TRUE(sock->LinkBroken());
        delete peer;
    }
}

TEST_F(TradeSocketTest, UnsolicitedDataAndServerCloseAreReported)
{
    connectPeer();
    ASSERT_TRUE(sock->SendRequest(3, nullptr, 0)); // arms the notifications
    QTRY_COMPARE_WITH_TIMEOUT(int(sock->PendingReplies()), 1, 2000);
    peer->write(hex("91 00 00 08 00 00 00 00 00 20 00 00"));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(int(sock->PendingReplies()), 0, 2000);
    // A byte arriving with no reply pending is reported as 101.
    peer->write(hex("91"));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(sock->errors.size(), 1u, 2000);
    EXPECT_EQ(sock->errors[0].first, 101);

    sock->errors.clear();
    // Connect works again after the link was closed by the error above.
    connectPeer();
    ASSERT_TRUE(sock->SendRequest(3, nullptr, 0));
    QTRY_COMPARE_WITH_TIMEOUT(int(sock->PendingReplies()), 1, 2000);
    // the server takes the request, then closes (closing on unread bytes
    // would reset the connection instead)
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0, 2000);
    // Reading before close makes the server send a normal close, so the socket sees 103 rather
    // than a reset.
    peer->readAll();
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(sock->errors.size(), 1u, 2000);
    EXPECT_EQ(sock->errors[0].first, 103);
    EXPECT_EQ(sock->errors[0].second, "Соединение разорвано сервером");
    EXPECT_TRUE(sock->LinkBroken());
}

// The reader returns 100 for the 143 record. That error does not close the link: the 128 record is
// still dispatched, and 100 stays as the last error.
TEST_F(TradeSocketTest, ErrorsFromTheReaderThatDoNotCloseKeepTheFrameGoing)
{
    connectPeer();
    sendAndDeliver(3);
    sock->errorFor = 143;
    sock->returnError = 100;
    const QByteArray f = hex("91 00 00 08 00 00 00 08 00 20 00 00 8F 00 00 00 80 00 00 00");
    sock->feedReceived(reinterpret_cast<const uint8_t *>(f.constData()), std::size_t(f.size()));
    ASSERT_EQ(sock->calls.size(), 3u);
    EXPECT_EQ(sock->calls[2].code, 128);
    EXPECT_TRUE(sock->Connected());
    EXPECT_EQ(sock->LastErrorCode(), 100);
}

TEST_F(TradeSocketTest, PacketLogRecordsCodesLengthsAndTimes)
{
    // The log is opened before connecting, so the request sent below is its first entry.
    ASSERT_TRUE(sock->OpenPacketLog().ok());
    EXPECT_EQ(sock->PacketLogName(), dir.file("tarvo_tw.log"));
    connectPeer();
    sendAndDeliver(4, hex("00 00 02 20"));
    const QByteArray f = hex("91 00 00 08 00 00 00 08 00 20 00 00 8F 00 00 04 01 02 03 04");
    sock->feedReceived(reinterpret_cast<const uint8_t *>(f.constData()), std::size_t(f.size()));
    EXPECT_FALSE(sock->SendRequest(4, nullptr, 600)); // refused: logged as a protocol error
    // Destroying the socket closes the log before it is read.
    sock.reset();
    const QByteArray log = dir.read("tarvo_tw.log");
    // Each entry is 11 bytes: a code byte, a little-endian 16-bit length, then a little-endian
    // double time.
    ASSERT_EQ(log.size(), 4 * 11);
    const auto *p = reinterpret_cast<const uint8_t *>(log.constData());
    const std::pair<int, int> expected[] = {{4, 4}, {145, 8}, {143, 4}, {253, 105}};
    // The time is a day count from the fixed base date, so its whole part must be today's count.
    // The 1.01 bound lets a run cross midnight.
    const double today = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i * 11], expected[i].first);
        EXPECT_EQ(int16_t(platform::getLE16(p + i * 11 + 1)), expected[i].second);
        const double t = platform::getLEDouble(p + i * 11 + 3);
        EXPECT_GE(t, today);
        EXPECT_LT(t, today + 1.01);
    }
}

TEST(TradeSocketHelpers, ByteOrderAndShortStrings)
{
    uint8_t d[8] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    // The big-endian bytes are reversed in place; 3F F8 followed by zeros reads back as 1.5.
    TPackSocket::NetToHostDouble(d);
    double v;
    std::memcpy(&v, d, 8);
    EXPECT_EQ(v, 1.5);
    uint8_t l[4] = {0, 0, 1, 2};
    TPackSocket::NetToHostLong(l);
    uint32_t u;
    std::memcpy(&u, l, 4);
    EXPECT_EQ(u, 0x0102u);

    // "Газ" in CP866 with a length byte beyond its field: clamped to the room.
    uint8_t s[5] = {200, 0x83, 0xA0, 0xA7, 'x'};
    // A length byte of 200 is clamped to the field size of 3. Only those 3 bytes are converted in
    // place, and the byte after the field is left untouched.
    TPackSocket::OemToAnsiShort(s, 3);
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(s + 1), 3), QByteArray("\xC3\xE0\xE7"));
    EXPECT_EQ(s[4], 'x');
}
