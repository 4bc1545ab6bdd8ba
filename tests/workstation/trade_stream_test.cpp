/*
 * Tests for TTradeStream, run through a small FeedStream subclass. Records are pushed in with
 * feed(code, bytes) as if read from the wire. Each test checks the return code (0 when accepted,
 * 105, 106 or 107 when not), the recorded events, and flags such as DataRequestPending, Wants and
 * FetchPending. Tests that need a live socket listen on a loopback QTcpServer, point the stream at
 * it with SetGates and Connect, and read what SendNext writes. The static scrambler and bit setter
 * are tested without a connection, and NowForTest replaces the local clock with a value in days.
 */
#include "workstation/TradeStream.h"
#include "workstation/stream_feed.h"

#include "platform/byte_order.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace workstation;

namespace {

// Builds bytes from hex text with its spaces removed, so frames can be written in readable groups.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// Test stream: every record fed in is logged to events, and status headers can be built from their
// three fields.
class Stream : public streamtest::FeedStream {
public:
    // Recording starts in the constructor, so even the first feed of a test shows up in events.
    explicit Stream(const QString &dir) : FeedStream(dir) { recordEvents(); }
    // Resets the protected flag directly, so a test can see whether its next call raises it again.
    void clearDataRequest() { m_dataRequestPending = false; }
    int header(uint16_t state, uint32_t change, uint16_t payload = 0)
    {
        // Fields in the struct's own order; its eight bytes are copied as they lie in memory.
        tradeproto::FrameStatus st{state, payload, change};
        // Fed as reply 145; the last argument is true only when the header announces no payload.
        return feed(145, QByteArray(reinterpret_cast<const char *>(&st), 8), payload == 0);
    }
};

class TradeStreamTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Declared after dir, and members are built in declaration order, so the directory exists
    // before the stream uses its path.
    Stream s{dir.path()};
};

} // namespace

TEST(TradeStreamScramble, KnownVectorsAndLimits)
{
    int calls = 0;
    // The first draw yields the key 0x55 and every later draw the filler 0x11, so key, end marker
    // and filler can be told apart.
    auto k55 = [&] { return calls++ == 0 ? 0x55 : 0x11; };
    auto ab = TTradeStream::ScrambleField("AB", k55);
    // Traced with the undo loop below: 'A' 0x41 ^ 0x55 = 0x14, and the running byte becomes 0x55 +
    // 0x14 = 0x69; 'B' 0x42 ^ 0x69 = 0x2B, and it becomes 0x69 + 0x2B = 0x94, which is written as
    // the end marker.
    EXPECT_EQ(ab[0], 0x14);
    EXPECT_EQ(ab[1], 0x2B);
    EXPECT_EQ(ab[2], 0x94);
    // After the end marker, positions up to 12 hold filler; the key itself sits last, at 13.
    for (int i = 3; i <= 12; ++i)
        EXPECT_EQ(ab[std::size_t(i)], 0x11);
    EXPECT_EQ(ab[13], 0x55);

    calls = 0;
    auto empty = TTradeStream::ScrambleField("", k55);
    // With no text the running byte is still the key, so the end marker at 0 equals it.
    EXPECT_EQ(empty[0], 0x55);
    EXPECT_EQ(empty[13], 0x55);

    calls = 0;
    // Sixteen characters where only 13 fit: the rest is dropped.
    auto longText = TTradeStream::ScrambleField("ABCDEFGHIJKLMNOP", k55);
    EXPECT_EQ(longText[13], 0x55);
    EXPECT_EQ(calls, 1); // no end byte, no filler drawn
    // Undo it as the exchange does: 13 characters, no end marker.
    QByteArray back;
    uint8_t b = longText[13];
    // Stops after 13 bytes or at a byte equal to the running value, which is the end marker.
    for (int i = 0; i < 13 && longText[std::size_t(i)] != b; ++i) {
        back += char(longText[std::size_t(i)] ^ b);
        b = uint8_t(b + longText[std::size_t(i)]);
    }
    EXPECT_EQ(back, "ABCDEFGHIJKLM");
}

TEST_F(TradeStreamTest, LoginRequestCarriesTheProtocolValue)
{
    s.SetLogin("trader1", "FD3C6E892D67");
    const auto &r = s.LoginRequest();
    // Bytes 28 to 31 of the login request hold a fixed four-byte value.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(r.data() + 28), 4), hex("00 00 00 10"));
}

TEST_F(TradeStreamTest, DataRequestExample)
{
    s.SetIssueCount(10);
    s.SetWant(wtTools | wtIssueBitmap, true);
    TTradeStream::SetBit(0, true, s.IssueDataBitmap());
    TTradeStream::SetBit(9, true, s.IssueDataBitmap());
    // Ten issues need two bitmap bytes: bit 0 is the low bit of the first byte and bit 9 bit 1 of
    // the second, giving 01 02 after the four-byte want mask.
    EXPECT_EQ(s.BuildDataRequest(), hex("00 00 02 20 01 02"));
    auto frame = tradeproto::encodeRequest(cg_NewWin, s.BuildDataRequest());
    ASSERT_TRUE(frame.ok());
    // The framed form is the same six bytes behind a four-byte head.
    EXPECT_EQ(frame.value(), hex("04 00 00 06 00 00 02 20 01 02"));
}

TEST_F(TradeStreamTest, OversizedDataRequestIsSplitNotCut)
{
    s.SetIssueCount(3000); // 375 bytes per bitmap: both do not fit one request
    s.SetWant(wtTools | wtBooks | wtIssueBitmap | wtBookBitmap | wtDealsSince, true);
    uint32_t sent = 0;
    // sent receives the optional parts that went into this request.
    const QByteArray first = s.BuildDataRequest(&sent);
    EXPECT_LE(first.size(), 512);
    EXPECT_EQ(sent, uint32_t(wtDealsSince | wtIssueBitmap));
    // Mask, eight bytes and one bitmap: 4 + 8 + 375 = 387, while the book bitmap would add 375
    // more and pass 512.
    EXPECT_EQ(first.size(), 4 + 8 + 375);
    // The mask, read big-endian, names the parts carried: the book bitmap is left out of it.
    EXPECT_EQ(platform::getBE32(reinterpret_cast<const uint8_t *>(first.constData())),
              uint32_t(wtTools | wtBooks | wtIssueBitmap | wtDealsSince));
}

TEST_F(TradeStreamTest, WantMaskRaisesDataRequestsExceptForOneShotBitsOff)
{
    EXPECT_FALSE(s.DataRequestPending());
    // Setting bits that were off changes the mask and raises a request.
    s.SetWant(wtTime | wtOrders, true);
    EXPECT_TRUE(s.DataRequestPending());
    s.clearDataRequest();
    // Turning wtTime off raises nothing, while turning wtOrders off below does.
    s.SetWant(wtTime, false);
    EXPECT_FALSE(s.DataRequestPending());
    s.SetWant(wtOrders, false);
    EXPECT_TRUE(s.DataRequestPending());
    s.clearDataRequest();
    s.SetWant(wtOrders, false); // no change, no request
    EXPECT_FALSE(s.DataRequestPending());
}

TEST_F(TradeStreamTest, HeaderOnlyFrameEndsTheInitialLoadOncePerConnection)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
    ASSERT_TRUE(s.SetGates({"127.0.0.1"}, peer.serverPort()).ok());
    ASSERT_TRUE(s.Connect());
    // Connect alone starts a pending initial load.
    EXPECT_TRUE(s.InitialLoadPending());
    ASSERT_EQ(s.login(101, 1, 777, 12), 0);
    // The login record is logged as event 128 with the first two values passed in.
    EXPECT_EQ(s.events.front(), (Stream::Ev{128, 101, 1}));
    EXPECT_TRUE(s.Wants(wtInitialLoad));
    s.events.clear();

    // More to come: no end yet, but a fetch is due.
    ASSERT_EQ(s.header(0, 0), 0);
    // A header without the end flag gives only its own event and schedules a fetch.
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{145, 0, 0}}));
    EXPECT_TRUE(s.FetchPending());
    s.events.clear();

    // The header-only frame "91 00 00 08 00 00 00 00 00 20 00 00".
    ASSERT_EQ(s.header(0, 0x200000), 0);
    // The end flag adds event 149, carrying -1 and the issue count of 12 given at login.
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{145, 0, 0}, {149, -1, 12}}));
    EXPECT_FALSE(s.InitialLoadPending());
    EXPECT_TRUE(s.Wants(wtDealsSince | wtTime));
    s.events.clear();
    ASSERT_EQ(s.header(0, 0x200000), 0);
    // The same header again in this connection adds no second 149 event.
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{145, 0, 0}}));
}

TEST_F(TradeStreamTest, LoginRefusalsAndNewSessions)
{
    // A refused login is still logged as an event.
    EXPECT_EQ(s.login(0, 1, 0, 0), 106);
    EXPECT_EQ(s.events, (std::vector<Stream::Ev>{{128, 0, 1}}));
    EXPECT_EQ(s.login(-10, 0, 0, 0), 106);
    EXPECT_FALSE(s.LoggedIn());

    ASSERT_EQ(s.login(101, 1, 777, 5), 0);
    EXPECT_TRUE(s.LoggedIn());
    EXPECT_EQ(s.IssueCount(), 5);
    // The same third value counts as the same session, while 778 is refused.
    EXPECT_EQ(s.login(101, 1, 777, 5), 0); // a reconnect into the same session
    EXPECT_EQ(s.login(101, 1, 778, 5), 106);

    Stream t(dir.path());
    EXPECT_EQ(t.login(101, 1, 1, kMaxIssueCount + 1), 105); // a count we cannot size tables for
    // Fifteen zero bytes are not a login record the stream accepts.
    EXPECT_EQ(t.feed(128, QByteArray(15, '\0')), 105);
}

TEST_F(TradeStreamTest, StatusHeaderFlags)
{
    // Three flags in one header, each seen through its own getter.
    ASSERT_EQ(s.header(0x0001 | 0x0008 | 0x0040, 0), 0);
    EXPECT_TRUE(s.OrdersForbidden());
    EXPECT_TRUE(s.ResetOrdersPending());
    EXPECT_TRUE(s.QueueFullRaised());
    ASSERT_EQ(s.header(0x0040, 0), 0);
    EXPECT_FALSE(s.QueueFullRaised()); // only on the first header that carries it
    ASSERT_EQ(s.header(0, 0), 0);
    // After a header without 0x0040, the flag counts as new again.
    ASSERT_EQ(s.header(0x0040, 0), 0);
    EXPECT_TRUE(s.QueueFullRaised());
    // Refused with 106, yet the session-ending state is kept.
    EXPECT_EQ(s.header(0x0004, 0), 106);
    EXPECT_TRUE(s.SessionEnding());
    // Seven bytes are one short of the eight-byte status.
    EXPECT_EQ(s.feed(145, QByteArray(7, '\0')), 105);
}

TEST_F(TradeStreamTest, TimeReplyAndClock)
{
    // Local time in days, moved by hand below.
    double local = 45000.5;
    s.NowForTest = [&] { return local; };
    // The leading byte 0x13 is 19, the length of the text after it.
    QByteArray t = char(0x13) + QByteArray("05.03.2024 10:15:00");
    ASSERT_EQ(s.feed(143, t), 0);
    EXPECT_EQ(s.ServerTimeText(), "10:15:00");
    EXPECT_EQ(s.events.back(), (Stream::Ev{143, 0, 0}));
    const double at = s.ServerTime();
    // Whole days from the epoch in the expectation, plus the time of day as a fraction: 10:15 is
    // 36900 s / 86400, about 0.4271.
    EXPECT_NEAR(at, double(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5))) + (10 * 3600 + 15 * 60) / 86400.0, 1e-9);

    local += 1.0 / 86400; // one second on
    // ClockTick moves the shown server time on by the local time elapsed since the answer.
    s.ClockTick();
    EXPECT_EQ(s.ServerTimeText(), "10:15:01");
    EXPECT_FALSE(s.Wants(wtTime));

    local += 10.0 / 86400; // a jump of ten seconds: ask the server at once
    s.ClockTick();
    EXPECT_TRUE(s.Wants(wtTime));
    // After the jump the text is not moved on: it waits for the server's answer.
    EXPECT_EQ(s.ServerTimeText(), "10:15:01");

    // Nineteen bytes are one short of the length byte plus its 19 characters.
    EXPECT_EQ(s.feed(143, t.left(19)), 105);
    // a time text that is no time is ignored: no error, the clock runs on
    const auto events = s.events.size();
    EXPECT_EQ(s.feed(143, char(0x13) + QByteArray("xx.03.2024 10:15:00")), 0);
    EXPECT_EQ(s.feed(143, char(0x13) + QByteArray("31.02.2024 25:15:00")), 0);
    EXPECT_EQ(s.ServerTimeText(), "10:15:01");
    EXPECT_EQ(s.events.size(), events);
}

// A time answer read long after its request (it waited behind a long tape)
// is as old as the wait: the stream asks for the time again, once; a prompt
// answer is kept until the next regular ask.
TEST(TradeStreamClock, LateTimeAnswerIsAskedForAgainOnce)
{
    const QByteArray t = char(0x13) + QByteArray("05.03.2024 10:15:00");
    struct Case {
        std::vector<double> readAfterSeconds; // answers in turn
        std::vector<bool> askedAgain;
    };
    // From these cases, an answer read 3 s or more after sending is asked again, and one read
    // within 0.5 s is not.
    const Case cases[] = {
        {{30, 30}, {true, false}}, // the second try is not tried again
        {{0.5}, {false}},
        {{3, 0.1}, {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.readAfterSeconds.front());
        testsupport::TempDir dir;
        Stream s{dir.path()};
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
        ASSERT_TRUE(s.SetGates({"127.0.0.1"}, server.serverPort()).ok());
        s.SetLogin("trader1", "FD3C6E892D67");
        double local = 45000.5;
        s.NowForTest = [&] { return local; };
        ASSERT_TRUE(s.Connect());
        ASSERT_TRUE(server.waitForNewConnection(2000));
        ASSERT_EQ(s.login(101, 1, 7), 0);
        s.SetWant(wtTime, true);
        for (size_t i = 0; i < c.readAfterSeconds.size(); ++i) {
            // wtTime goes out with this request, so the flag is cleared.
            s.SendNext();
            ASSERT_FALSE(s.Wants(wtTime)); // it went with the request
            // The delay between sending and reading the answer, in days.
            local += c.readAfterSeconds[i] / 86400;
            ASSERT_EQ(s.feed(143, t), 0);
            EXPECT_EQ(s.ServerTimeText(), "10:15:00");
            EXPECT_EQ(s.Wants(wtTime), c.askedAgain[i]) << i;
        }
    }
}

TEST_F(TradeStreamTest, UnknownReplyIsError107)
{
    EXPECT_EQ(s.feed(200, QByteArray(4, '\0')), 107);
}

TEST_F(TradeStreamTest, SendNextKeepsThePriorityAndOneRequestInFlight)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
    ASSERT_TRUE(s.SetGates({"127.0.0.1"}, server.serverPort()).ok());
    s.SetLogin("trader1", "FD3C6E892D67");
    std::vector<int> sent;
    s.OnSent = [&](uint8_t code) { sent.push_back(code); };
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Polls up to 100 times, letting the event loop run so the stream's writes reach the socket,
    // until size bytes have come in.
    auto readFrame = [&](int size) {
        QByteArray got;
        for (int i = 0; i < 100 && got.size() < size; ++i) {
            QCoreApplication::processEvents();
            peer->waitForReadyRead(10);
            got += peer->read(size - got.size());
        }
        return got;
    };

    // Log-in first, and nothing else while its answer is awaited.
    s.SetTransaction(QByteArray(122, 'x'), false);
    s.SendNext();
    EXPECT_TRUE(s.AwaitingReply());
    s.SendNext();
    // Only code 0, the login, has gone out: the second SendNext waited for its answer.
    EXPECT_EQ(sent, std::vector<int>{0});
    const QByteArray login = readFrame(36);
    ASSERT_EQ(login.size(), 36);
    EXPECT_EQ(login.left(4), hex("00 00 00 20"));

    // The answer record frees the stream: the transaction goes next.
    peer->write(hex("91 00 00 08 00 00 00 14 00 20 00 00 80 00 00 10"
                    "00 00 00 65 00 00 00 01 00 00 03 09 00 00 00 10"));
    peer->flush();
    // Waits up to about one second (200 rounds of 5 ms) for the answer to be read.
    for (int i = 0; i < 200 && !s.LoggedIn(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_TRUE(s.LoggedIn());
    EXPECT_FALSE(s.AwaitingReply());
    s.SendNext();
    EXPECT_EQ(sent, (std::vector<int>{0, 1}));
    // The transaction frame is a four-byte head plus its 122 bytes.
    EXPECT_EQ(readFrame(126).left(4), hex("01 00 00 7A"));
}
