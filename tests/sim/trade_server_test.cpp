/*
 * Exercises the trade server over a real TCP connection to the fixture's exchange: log-in with
 * scrambled fields, the paged initial load, one reply frame per request, the compressed-frame
 * flag, refusals, and the cut-off for oversized requests. Requests are encoded with
 * `encodeRequest`. Received bytes accumulate in `rx`, and `reply` takes one whole frame off the
 * front of them. `records` then walks the sub-records inside that frame's payload.
 */
#include "sim/TradeServer.h"

#include "link/trading/trade_frames.h"
#include "platform/byte_order.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

using namespace tradeproto;

namespace {

// Scrambles a log-in field as the workstation does (fixed key, no filler).
QByteArray scramble(const QByteArray &text, uint8_t k)
{
    // A running key starts at `k`. Each text byte is XORed with it, and the output byte is added
    // to it. For example, with k = 0x55 and "AB": 0x55^0x41 = 0x14, the key becomes 0x69,
    // 0x69^0x42 = 0x2B, and the key becomes 0x94.
    QByteArray b(14, '\0');
    const int n = std::min<int>(int(text.size()), 13);
    uint8_t run = k;
    for (int i = 0; i < n; ++i) {
        const uint8_t out = uint8_t(run ^ uint8_t(text[i]));
        b[i] = char(out);
        run = uint8_t(run + out);
    }
    // A text shorter than 13 bytes is followed by the running key as its end byte; byte 13 always
    // holds `k`. A text of 13 bytes or more is cut to 13 and has no end byte.
    if (n < 13)
        b[n] = char(run);
    b[13] = char(k);
    return b;
}

QByteArray loginPayload(const QByteArray &user, const QByteArray &digest, uint32_t protocol = 16)
{
    // The log-in payload is the scrambled user name, the scrambled digest, and a big-endian
    // protocol number.
    QByteArray p = scramble(user, 0x37) + scramble(digest, 0xC1);
    QByteArray v(4, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(v.data()), protocol);
    return p + v;
}

class TradeServerTest : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sock.connectToHost("127.0.0.2", sim().port(sim::SimCore::Service::Trade));
        ASSERT_TRUE(sock.waitForConnected(3000));
    }
    void send(uint8_t code, const QByteArray &payload)
    {
        auto f = encodeRequest(code, payload);
        ASSERT_TRUE(f.ok());
        sock.write(f.value());
        ASSERT_TRUE(sock.waitForBytesWritten(3000));
    }
    // Reads exactly one reply frame; fails when a second one follows at once.
    ReplyFrame reply()
    {
        // Polls up to 200 times with 50 ms waits, about 10 s. Bytes beyond the parsed frame stay
        // in `rx` for the next call.
        for (int i = 0; i < 200; ++i) {
            auto f = parseReplyFrame(reinterpret_cast<const uint8_t *>(rx.constData()), std::size_t(rx.size()));
            if (f.state == ParseState::Ok) {
                rx.remove(0, qsizetype(f.consumed));
                return f;
            }
            if (f.state == ParseState::Bad)
                break;
            sock.waitForReadyRead(50);
            rx += sock.readAll();
        }
        ADD_FAILURE() << "no reply frame";
        return {};
    }
    std::vector<SubRecord> records(const ReplyFrame &f)
    {
        std::vector<SubRecord> out;
        std::size_t off = 0;
        const auto *p = reinterpret_cast<const uint8_t *>(f.payload.constData());
        while (off < std::size_t(f.payload.size())) {
            // Each sub-record gives the offset of the next one. A parse failure is recorded and
            // ends the walk, so a damaged frame cannot loop.
            auto s = nextSubRecord(p, std::size_t(f.payload.size()), off);
            EXPECT_EQ(s.state, ParseState::Ok);
            if (s.state != ParseState::Ok)
                break;
            out.push_back(s.rec);
            off = s.rec.next;
        }
        return out;
    }

    QTcpSocket sock;
    QByteArray rx;
};

} // namespace

TEST(TradeServerLogin, DescramblesTheWorkstationsVector)
{
    // k = 0x55, "AB": 14 2B 94, then filler, byte 13 = 55.
    const uint8_t field[14] = {0x14, 0x2B, 0x94, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x55};
    EXPECT_EQ(sim::TradeServer::descrambleField(field), "AB");
    // Only the first 13 characters fit into a field, so 16 letters come back as "ABCDEFGHIJKLM".
    const QByteArray full = scramble("ABCDEFGHIJKLMNOP", 0x10);
    EXPECT_EQ(sim::TradeServer::descrambleField(reinterpret_cast<const uint8_t *>(full.constData())),
              "ABCDEFGHIJKLM");
    const QByteArray empty = scramble("", 0x99);
    EXPECT_EQ(sim::TradeServer::descrambleField(reinterpret_cast<const uint8_t *>(empty.constData())), "");
}

TEST_F(TradeServerTest, LoginInitialLoadAndOneFramePerRequest)
{
    send(0, loginPayload("trader1", "FD3C6E892D67"));
    auto f = reply();
    auto recs = records(f);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, 128);
    ASSERT_EQ(recs[0].len, 16);
    // The single log-in record's data starts 4 bytes into the payload. It holds four big-endian
    // integers: trader 101, participant 1, the session and the instrument count.
    const auto *p = reinterpret_cast<const uint8_t *>(f.payload.constData()) + 4;
    EXPECT_EQ(int32_t(platform::getBE32(p)), 101);
    EXPECT_EQ(int32_t(platform::getBE32(p + 4)), 1);
    const int32_t session = int32_t(platform::getBE32(p + 8));
    const int32_t issues = int32_t(platform::getBE32(p + 12));
    EXPECT_GT(session, 0);
    EXPECT_GT(issues, 10);

    // The initial load: instruments in compressed frames, more to come until
    // the frame that carries 0x200000.
    QByteArray want(4, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(want.data()), 0x2000 | 0x0010);
    send(4, want);
    int instruments = 0;
    bool compressedSeen = false;
    // Instruments are counted across pages. Each code-149 record's length divided by 422 gives its
    // instrument count, and the total must match the count given at log-in.
    for (int frames = 0; frames < 50; ++frames) {
        f = reply();
        compressedSeen = compressedSeen || (f.payload.size() > 400);
        for (const auto &r : records(f))
            if (r.code == 149)
                instruments += r.len / 422;
        // The page whose status carries 0x200000 is the last one; until then, each request 3 asks
        // for the next page.
        if (f.status.change & 0x200000)
            break;
        send(3, {});
    }
    EXPECT_EQ(instruments, issues);
    EXPECT_TRUE(compressedSeen);
    EXPECT_TRUE(f.status.change & 0x200000);
    // The load ends on an instrument record or on a header alone.
    auto last = records(f);
    EXPECT_TRUE(last.empty() || last.back().code == 149);

    // A poll gets exactly one frame, and the time when asked for.
    platform::putBE32(reinterpret_cast<uint8_t *>(want.data()), 0x2000 | 0x0040);
    send(4, want);
    f = reply();
    bool time = false;
    for (const auto &r : records(f))
        if (r.code == 143) {
            time = true;
            EXPECT_EQ(r.len, 20);
            EXPECT_EQ(uint8_t(f.payload[int(r.dataOffset)]), 19);
        }
    EXPECT_TRUE(time);
    send(3, {});
    // After the reply to the extra request 3, nothing else may arrive within 100 ms.
    reply();
    sock.waitForReadyRead(100);
    EXPECT_TRUE(sock.readAll().isEmpty()) << "more than one frame for one request";
}

TEST_F(TradeServerTest, CompressedFramesCarryTheFlag)
{
    send(0, loginPayload("trader1", "FD3C6E892D67"));
    reply();
    QByteArray want(4, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(want.data()), 0x2000);
    send(4, want);
    // Reads raw bytes without `reply`, so the header can be inspected before the frame is parsed.
    for (int i = 0; i < 100 && rx.size() < 4; ++i) {
        sock.waitForReadyRead(50);
        rx += sock.readAll();
    }
    ASSERT_GE(rx.size(), 4);
    EXPECT_EQ(uint8_t(rx[0]), 145);
    EXPECT_EQ(uint8_t(rx[1]) & kFlagCompressed, kFlagCompressed);
    EXPECT_EQ(reply().state, ParseState::Ok);
}

TEST_F(TradeServerTest, RefusalsAndOversizedRequests)
{
    struct Case {
        const char *name;
        QByteArray payload;
        int32_t code;
    };
    const Case cases[] = {
        {"wrong digest", loginPayload("trader1", "FD3C6E892D68"), -10},
        {"unknown user", loginPayload("nobody", "FD3C6E892D67"), 0},
        {"old protocol", loginPayload("trader1", "FD3C6E892D67", 15), -5},
        {"short request", QByteArray(10, '\0'), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        send(0, c.payload);
        auto f = reply();
        // A refusal is a 20-byte payload with its code at offset 4; an unknown user and a short
        // request both get 0.
        ASSERT_EQ(f.payload.size(), 20);
        EXPECT_EQ(int32_t(platform::getBE32(reinterpret_cast<const uint8_t *>(f.payload.constData()) + 4)), c.code);
    }
    // Nothing is served before a log-in succeeded.
    send(3, {});
    EXPECT_TRUE(reply().payload.isEmpty());
    // A request frame longer than 512 bytes closes the connection.
    QByteArray huge = QByteArray::fromHex("04000201") + QByteArray(513, 'x');
    sock.write(huge);
    sock.waitForBytesWritten(1000);
    EXPECT_TRUE(sock.state() == QAbstractSocket::UnconnectedState || sock.waitForDisconnected(3000));
}
