/*
 * Tests the trading wire framing. parseReplyFrame takes reply frames with a 12-byte header off a
 * byte stream, either plain or zlib-compressed when byte 1 is 04. It returns NeedMore for any
 * incomplete prefix, Ok with the bytes consumed, or Bad with an error code. nextSubRecord walks
 * the code and length sub-records inside a payload, and the encoders build frames that the parsers
 * must read back. Most tests cut a frame at every offset to prove that partial input is never
 * accepted.
 */
#include "link/trading/trade_frames.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace tradeproto;

namespace {

QByteArray hex(const char *h)
{
    // Spaces are stripped so that hex can be written grouped by byte.
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

const uint8_t *u8(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

QByteArray zlib(const QByteArray &plain)
{
    // compressBound gives the largest possible output; the buffer is then shrunk to the size
    // compress actually wrote.
    uLongf n = compressBound(uLong(plain.size()));
    QByteArray z(int(n), '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &n, u8(plain), uLong(plain.size()));
    z.resize(int(n));
    return z;
}

QByteArray compressedFrame(const QByteArray &inflated)
{
    const QByteArray z = zlib(inflated);
    QByteArray f = hex("91 04");
    // The compressed length follows the two flag bytes, high byte first.
    f += char(z.size() >> 8);
    f += char(z.size() & 0xFF);
    return f + z;
}

} // namespace

TEST(TradeFrames, HeaderOnlyFrameCutAtEveryOffset)
{
    // Bytes 2-3 hold 8, the state is 0, P is 0 and the change word is 00 20 00 00 = 0x200000.
    const QByteArray f = hex("91 00 00 08 00 00 00 00 00 20 00 00");
    for (int cut = 0; cut < f.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Every prefix shorter than the 12-byte header must ask for more.
        EXPECT_EQ(parseReplyFrame(u8(f), std::size_t(cut)).state, ParseState::NeedMore);
    }
    const auto r = parseReplyFrame(u8(f), std::size_t(f.size()));
    ASSERT_EQ(r.state, ParseState::Ok);
    EXPECT_EQ(r.consumed, 12u);
    EXPECT_EQ(r.code, 145);
    EXPECT_EQ(r.status.state, 0);
    EXPECT_EQ(r.status.payloadLen, 0);
    EXPECT_EQ(r.status.change, 0x200000u);
    EXPECT_TRUE(r.payload.isEmpty());
}

TEST(TradeFrames, FrameWithSubRecordsAndASecondFrameBehindIt)
{
    // state 0x0009, P = 8 + 24, change 0x00208000; records 128 (16 bytes) and 143 (0 bytes)... as hand-made bytes
    const QByteArray first = hex("91 00 00 08 00 09 00 18 00 20 80 00"
                                 "80 00 00 10 00 00 00 65 00 00 00 01 00 00 ED 48 00 00 00 2A"
                                 "8F 00 00 00");
    // A second frame follows the first, so the parser has to stop at the end of the first.
    const QByteArray second = hex("91 00 00 08 00 00 00 00 00 00 00 00");
    const QByteArray stream = first + second;
    for (int cut = 0; cut < first.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(parseReplyFrame(u8(stream), std::size_t(cut)).state, ParseState::NeedMore);
    }
    const auto r = parseReplyFrame(u8(stream), std::size_t(stream.size()));
    ASSERT_EQ(r.state, ParseState::Ok);
    // Consumed is 12 + 24 = 36: the header plus P.
    EXPECT_EQ(r.consumed, std::size_t(first.size()));
    EXPECT_EQ(r.status.state, 0x0009);
    EXPECT_EQ(r.status.change, 0x00208000u);
    ASSERT_EQ(r.payload.size(), 24);

    // A sub-record is a code byte and a 3-byte length: 80 00 00 10 is code 128 with 16 data bytes
    // starting at offset 4, so the next one starts at 20.
    auto s1 = nextSubRecord(u8(r.payload), 24, 0);
    ASSERT_EQ(s1.state, ParseState::Ok);
    EXPECT_EQ(s1.rec.code, 128);
    EXPECT_EQ(s1.rec.len, 16);
    EXPECT_EQ(s1.rec.dataOffset, 4u);
    auto s2 = nextSubRecord(u8(r.payload), 24, s1.rec.next);
    ASSERT_EQ(s2.state, ParseState::Ok);
    EXPECT_EQ(s2.rec.code, 143);
    EXPECT_EQ(s2.rec.next, 24u);

    // Parsing resumes right after the bytes the first frame consumed.
    const auto r2 = parseReplyFrame(u8(stream) + r.consumed, std::size_t(stream.size()) - r.consumed);
    ASSERT_EQ(r2.state, ParseState::Ok);
    EXPECT_EQ(r2.status.change, 0u);
}

TEST(TradeFrames, RelayedFrameWithLengthEightPlusPInBytesTwoAndThree)
{
    // A relay that inflated the frame leaves 8 + P there; only 0 is refused.
    const QByteArray f = hex("91 00 00 0C 00 00 00 04 00 20 00 00 8F 00 00 00");
    const auto r = parseReplyFrame(u8(f), std::size_t(f.size()));
    ASSERT_EQ(r.state, ParseState::Ok);
    EXPECT_EQ(r.payload, hex("8F 00 00 00"));
}

TEST(TradeFrames, UnknownPacketWhenBytesTwoAndThreeAreZero)
{
    const QByteArray f = hex("91 00 00 00 00 00 00 00 00 00 00 00");
    const auto r = parseReplyFrame(u8(f), std::size_t(f.size()));
    EXPECT_EQ(r.state, ParseState::Bad);
    EXPECT_EQ(r.error, ErrUnknownPacket);
}

TEST(TradeFrames, CompressedFrameInflatesToHeaderAndPayload)
{
    // The inflated form holds the 8 header bytes after the length (state 1, P = 4, change) and
    // then the P payload bytes.
    const QByteArray inflated = hex("00 01 00 04 00 20 00 00 8F 00 00 00");
    const QByteArray f = compressedFrame(inflated);
    for (int cut = 0; cut < f.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Even with the compressed length already known, a cut inside the zlib data still asks for
        // more.
        EXPECT_EQ(parseReplyFrame(u8(f), std::size_t(cut)).state, ParseState::NeedMore);
    }
    const auto r = parseReplyFrame(u8(f), std::size_t(f.size()));
    ASSERT_EQ(r.state, ParseState::Ok);
    EXPECT_EQ(r.consumed, std::size_t(f.size()));
    EXPECT_EQ(r.status.state, 1);
    EXPECT_EQ(r.status.change, 0x200000u);
    EXPECT_EQ(r.payload, hex("8F 00 00 00"));
}

TEST(TradeFrames, CompressedFrameFaultsAreExtraData)
{
    struct Case {
        const char *name;
        QByteArray frame;
    };
    // Each case breaks the compressed form: data that is not zlib, P = 5 or P = 2 against 4
    // payload bytes, fewer than 8 inflated bytes, or 70000 inflated bytes.
    const Case cases[] = {
        {"not zlib", hex("91 04 00 05 01 02 03 04 05")},
        {"inflates short of 8 + P", compressedFrame(hex("00 00 00 05 00 20 00 00 8F 00 00 00"))},
        {"inflates beyond 8 + P", compressedFrame(hex("00 00 00 02 00 20 00 00 8F 00 00 00"))},
        {"inflates to less than a header", compressedFrame(hex("00 00 00"))},
        {"inflates beyond any frame", compressedFrame(QByteArray(70000, 'x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parseReplyFrame(u8(c.frame), std::size_t(c.frame.size()));
        EXPECT_EQ(r.state, ParseState::Bad);
        EXPECT_EQ(r.error, ErrExtraData);
    }
}

TEST(TradeFrames, EncodedReplyFramesParseBack)
{
    // The payloadLen given here is 0, but the encoder writes P from the payload: 4 + 20 = 24,
    // which shows as 00 18 below.
    FrameStatus st{0x0010, 0, 0x200000};
    QByteArray payload;
    appendSubRecord(payload, 143, 0, QByteArray(20, 'x'));
    const QByteArray plain = encodeReplyFrame(st, payload, false);
    EXPECT_EQ(plain.left(12), hex("91 00 00 08 00 10 00 18 00 20 00 00"));
    const QByteArray packed = encodeReplyFrame(st, payload, true);
    EXPECT_EQ(uint8_t(packed[1]), kFlagCompressed);
    for (const QByteArray &f : {plain, packed}) {
        const auto r = parseReplyFrame(u8(f), std::size_t(f.size()));
        ASSERT_EQ(r.state, ParseState::Ok);
        EXPECT_EQ(r.status.state, 0x0010);
        EXPECT_EQ(r.payload, payload);
    }
}

TEST(TradeFrames, SubRecordRunningPastThePayloadIsBad)
{
    // The declared length is 5 with only 3 bytes behind it; within a complete payload this is Bad,
    // not NeedMore.
    const QByteArray p = hex("8F 00 00 05 01 02 03");
    EXPECT_EQ(nextSubRecord(u8(p), std::size_t(p.size()), 0).state, ParseState::Bad);
    // Three bytes are shorter than the 4-byte sub-record header.
    const QByteArray shortHeader = hex("8F 00 00");
    EXPECT_EQ(nextSubRecord(u8(shortHeader), 3, 0).state, ParseState::Bad);
}

TEST(TradeFrames, RequestFrames)
{
    // A request is a code byte, a zero byte and a 2-byte payload length; a poll has no payload.
    auto poll = encodeRequest(3, {});
    ASSERT_TRUE(poll.ok());
    EXPECT_EQ(poll.value(), hex("03 00 00 00"));
    auto data = encodeRequest(4, hex("00 00 02 20 01 02"));
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data.value(), hex("04 00 00 06 00 00 02 20 01 02"));

    // 512 payload bytes are the most a request may carry.
    EXPECT_TRUE(encodeRequest(4, QByteArray(512, 'x')).ok());
    auto tooLong = encodeRequest(4, QByteArray(513, 'x'));
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().code, ErrLength);

    const QByteArray f = data.value();
    for (int cut = 0; cut < f.size(); ++cut)
        EXPECT_EQ(parseRequest(u8(f), std::size_t(cut)).state, ParseState::NeedMore);
    const auto r = parseRequest(u8(f), std::size_t(f.size()));
    ASSERT_EQ(r.state, ParseState::Ok);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.payload, hex("00 00 02 20 01 02"));
    // The declared length 0x0201 = 513 is over the limit, so the frame is Bad before any payload
    // has arrived.
    const QByteArray huge = hex("04 00 02 01");
    EXPECT_EQ(parseRequest(u8(huge), 4).state, ParseState::Bad);
}
