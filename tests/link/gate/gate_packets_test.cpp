/*
 * Unit tests for the gate's wire packets. The trading packet (TTSPacket) is a type byte, a flag
 * byte, a 16-bit big-endian length and the payload. The large transmit packet is a flag byte, a
 * 32-bit length and the payload. The SQL client packet (TZAQClientPacket) is a type character, a
 * flag byte, six ASCII decimal length digits and the body, or a 128-byte init block. The tests
 * build bytes by hand, feed them through SetBytes or Cut, and check layouts, descriptions, the
 * protect and compress wishes read through GetFlag, stream cutting, and zlib compression limits.
 */
#include "link/gate/Packets.h"
#include "link/gate/TransPackets.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <set>
#include <zlib.h>

using namespace xlink;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so expected bytes can be grouped
// with spaces.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Builds a trading packet through the normal setters, then overwrites the flag byte directly. This
// lets a test reach any bit pattern that SetFlag and SetCryptoProvider would not produce on their
// own.
QByteArray ts(int type, quint8 flags, const QByteArray &payload)
{
    TTSPacket p;
    p.SetData(payload.constData(), qint32(payload.size()));
    p.SetPacketType(type);
    QByteArray b = p.Bytes();
    b[1] = char(flags);
    return b;
}

} // namespace

TEST(GatePackets, TransmitLayouts)
{
    TTSPacket t;
    t.SetData("abc", 3);
    t.SetPacketType(1);
    // Type 1, flag byte 0, length 0x0003, then "abc".
    EXPECT_EQ(t.Bytes(), hex("0100000361 6263"));
    EXPECT_EQ(t.PacketType(), 1);
    EXPECT_EQ(t.DataSize(), 3);
    EXPECT_EQ(QByteArray(t.Data(), t.DataSize()), "abc");

    // The first packet to the exchange: KeyID with the CryptoPro provider.
    TTSPacket k;
    k.SetData("abc", 3);
    k.SetFlag(4, true);
    k.SetCryptoProvider(64);
    k.SetCryptoProvider(128);
    // Flag 4 sets bit 0x08, and the two provider calls add 0x40 and 0x80, so the flag byte is
    // 0xC8. The type stays 0 because it was never set.
    EXPECT_EQ(k.Bytes(), hex("00C8000361 6263"));
    TUntypedLargeTransmitPacket l;
    l.SetData("abc", 3);
    l.SetFlag(4, true);
    l.SetCryptoProvider(64);
    l.SetCryptoProvider(128);
    // The same flags in the large layout: the flag byte comes first, then a four-byte length of 3,
    // with no type byte.
    EXPECT_EQ(l.Bytes(), hex("C800000003616263"));
    EXPECT_EQ(l.PacketType(), 0);

    TTSPacket small;
    // Three bytes are less than the four-byte header, so the accessors report no type (-1), a null
    // data pointer and size 0.
    small.SetBytes("\x01\x00\x00", 3);
    EXPECT_EQ(small.PacketType(), -1);
    EXPECT_EQ(small.Data(), nullptr);
    EXPECT_EQ(small.DataSize(), 0);
}

TEST(GatePackets, ProviderBitsAreOnlyAdded)
{
    TTSPacket p;
    p.SetData("x", 1);
    p.SetCryptoProvider(128);
    p.SetCryptoProvider(64);
    // SetCryptoProvider ORs the bits in, so 128 followed by 64 gives 0xC0 = 192 and not the last
    // value set.
    EXPECT_EQ(p.CryptoProvider(), 192);
}

TEST(GatePackets, Descriptions)
{
    struct Case {
        int type;
        quint8 flags;
        const char *text;
    } cases[] = {
        {1, 0xC3, "cg_SetOrder [CryptoPro,Crypted,Signed]"},
        {131, 0x00, " [None,Raw]"},
        {145, 0x00, "gc_SS/Header [None,Raw]"},
        {3, 0xC4, "cg_Refresh [CryptoPro,Compressed]"},
        {0, 0xC8, "cg_Login [CryptoPro,KeyID]"},
        {136, 0x40, "gc_Orders [None,Raw]"},
        {128, 0xD0, "gc_ALogin [CryptoPro]"}, // only the answer bit: neither Raw nor a named flag
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TTSPacket p;
        const QByteArray b = ts(c.type, c.flags, "x");
        p.SetBytes(b.constData(), qint32(b.size()));
        // A description is the type name, which is empty for type 131, followed by the flag names
        // in brackets. 0xC0 reads as CryptoPro while 0x40 alone reads as None. Raw appears only
        // when bits 0x01 to 0x10 are all clear, so 0xD0 lists no transfer flag at all.
        EXPECT_EQ(p.Description(), QString::fromLatin1(c.text));
    }
    TUntypedLargeTransmitPacket l;
    l.SetBytes("\xC3\x00\x00\x00\x01x", 6);
    // The large packet has no type, so its description is only the flag list, without brackets.
    EXPECT_EQ(l.Description(), "CryptoPro,Crypted,Signed");

    struct Z {
        QByteArray bytes;
        const char *text;
    } zc[] = {{"1\x00"
               "000000",
               "zc_InfoQuery"},
              {QByteArray("2\x00"
                          "000000",
                          8),
               "zc_DataQuery"},
              {QByteArray("3\x00"
                          "000000",
                          8),
               "zc_DataQuery"},
              {QByteArray(128, 'v'), "zc_InitPacket"},
              {QByteArray(), "zc_Unknown"}};
    for (const auto &z : zc) {
        SCOPED_TRACE(z.text);
        TZAQClientPacket p;
        p.SetBytes(z.bytes.constData(), qint32(z.bytes.size()));
        // SQL packets are named by their first character: '1' for info, '2' and '3' for data. A
        // 128-byte block of 'v' is the init packet, and an empty buffer is unknown.
        EXPECT_EQ(p.Description(), QString::fromLatin1(z.text));
    }
}

TEST(GatePackets, EncryptAndSignTypeSets)
{
    const std::set<int> enc = {0, 1, 2, 5, 6, 7, 128, 129, 130, 136, 137, 141, 142, 146, 147, 148};
    const std::set<int> sign = {0, 1, 2, 5, 6, 7, 128, 129, 130, 136, 137};
    for (int t = 0; t < 256; ++t) {
        SCOPED_TRACE(t);
        TTSPacket p;
        const QByteArray b = ts(t, 0, "x");
        p.SetBytes(b.constData(), qint32(b.size()));
        // GetFlag(7) and GetFlag(8) answer whether a packet of this type needs encryption and
        // signing. Every type outside the two sets must answer false.
        EXPECT_EQ(p.GetFlag(7), enc.count(t) == 1);
        EXPECT_EQ(p.GetFlag(8), sign.count(t) == 1);
        // the plain transmit packet asks for nothing
        TTransmitPacket q;
        q.SetBytes(b.constData(), qint32(b.size()));
        // The base transmit packet gives the same bytes no protection wish.
        EXPECT_FALSE(q.GetFlag(7));
        EXPECT_FALSE(q.GetFlag(8));
    }
    TZAQClientPacket v, q;
    const QByteArray init(128, 'v');
    v.SetBytes(init.constData(), 128);
    EXPECT_TRUE(v.GetFlag(7));
    EXPECT_TRUE(v.GetFlag(8));
    // A query that wants its answer protected is itself protected (it may carry
    // a password code), and so is the describe request of that statement; plain
    // ones are not.
    struct Case {
        char type;
        char flags;
        bool protect;
    } cases[] = {{'2', 0x0C, true}, {'3', 0x08, true}, {'2', 0x04, true}, {'1', 0x0C, true}, {'2', 0x00, false}, {'1', 0x00, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + std::to_string(int(c.flags)));
        const QByteArray r = QByteArray(1, c.type) + QByteArray(1, c.flags) + "000000";
        TZAQClientPacket p;
        p.SetBytes(r.constData(), 8);
        EXPECT_EQ(p.GetFlag(7), c.protect);
        EXPECT_EQ(p.GetFlag(8), c.protect);
    }
    const QByteArray req("2\x0C"
                         "000000",
                         8); // answer wanted encrypted (8) and signed (4)
    q.SetBytes(req.constData(), 8);
    // Flags 5 and 6 read the answer-protection bits of the request's flag byte (0x08 and 0x04).
    EXPECT_TRUE(q.GetFlag(5));
    EXPECT_TRUE(q.GetFlag(6));
    // and Assign carries those wishes into the exchange's packet
    TUntypedLargeTransmitPacket l;
    l.Assign(q);
    // Assign moves those wishes into the large packet's flag byte as 0x30, adds a four-byte length
    // of 8, and copies the request unchanged as payload.
    EXPECT_EQ(l.Bytes(), QByteArray::fromHex("3000000008") + req);
}

TEST(GatePackets, CompressThreshold)
{
    auto tsOfSize = [](int whole) {
        TTSPacket p;
        // The header takes 4 bytes, so whole is the full packet size on the wire.
        const QByteArray payload(whole - 4, 'a');
        p.SetData(payload.constData(), qint32(payload.size()));
        return p;
    };
    // Flag 9 is the compress wish. It is true above 400 bytes (401) and false at exactly 400.
    EXPECT_TRUE(tsOfSize(401).GetFlag(9));
    EXPECT_FALSE(tsOfSize(400).GetFlag(9));
    TTSPacket compressed = tsOfSize(401);
    compressed.SetFlag(3, true);
    // A packet already marked compressed (flag 3) is not offered for compression again.
    EXPECT_FALSE(compressed.GetFlag(9));

    auto sql = [](char type, char flags) {
        QByteArray b(401, 'x');
        b[0] = type;
        b[1] = flags;
        // "000393" is the decimal body length: 401 minus the 8-byte header.
        b.replace(2, 6, "000393");
        TZAQClientPacket p;
        p.SetBytes(b.constData(), qint32(b.size()));
        return p;
    };
    EXPECT_TRUE(sql('2', 0).GetFlag(9));
    EXPECT_FALSE(sql('2', 1).GetFlag(9)); // compressed by the client
    // An init block ('v') is never asked to compress, whatever its size.
    EXPECT_FALSE(sql('v', 0).GetFlag(9));
}

TEST(GatePackets, CuttingTransmitStreams)
{
    // A reply frame header (type 145, length 8) followed by part of a sub-record.
    const QByteArray stream = hex("91000008") + QByteArray(8, '\x01') + hex("88000010aabb");
    TTSPacket p;
    qint32 len = qint32(stream.size());
    // Cut reads the first header (type 145, length 8), reports Complete and writes back the
    // packet's length, 4 + 8 = 12, leaving the trailing bytes alone.
    EXPECT_EQ(p.Cut(stream.constData(), len, false), TCutResult::Complete);
    EXPECT_EQ(len, 12);
    len = qint32(stream.size());
    // With Exact set, the 18 bytes are not one packet, because 6 bytes follow the first.
    EXPECT_FALSE(p.IsComplete(stream.constData(), len, true)); // Exact: the buffer must be one packet
    len = 3;
    // Three bytes do not cover the header, so Cut cannot know the length yet.
    EXPECT_EQ(p.Cut(stream.constData(), len, false), TCutResult::NeedMore);
    len = 14;
    // The second header declares 16 bytes, so the packet needs 20, and 14 is not enough.
    EXPECT_EQ(p.Cut(stream.constData() + 12, len, false), TCutResult::NeedMore);

    // every cut of a stream of two packets yields the same two packets
    const QByteArray two = hex("0100000361626303000000");
    // Splits the stream at every offset from 0 to its full size and drains it before and after the
    // rest arrives. A packet split across reads must come out whole, exactly once and in order.
    for (int cut = 0; cut <= two.size(); ++cut) {
        SCOPED_TRACE(cut);
        QByteArray buf = two.left(cut);
        QList<QByteArray> got;
        auto drain = [&] {
            for (;;) {
                qint32 n = qint32(buf.size());
                if (p.Cut(buf.constData(), n, false) != TCutResult::Complete)
                    break;
                got << buf.left(n);
                buf.remove(0, n);
            }
        };
        drain();
        buf += two.mid(cut);
        drain();
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0], hex("01000003616263"));
        EXPECT_EQ(got[1], hex("03000000"));
    }

    TUntypedLargeTransmitPacket l;
    const QByteArray huge = hex("00FFFFFFFF00");
    len = qint32(huge.size());
    // A declared length of 0xFFFFFFFF is rejected as Bad rather than waited for.
    EXPECT_EQ(l.Cut(huge.constData(), len, false), TCutResult::Bad);
}

TEST(GatePackets, CuttingSqlRequests)
{
    struct Case {
        QByteArray bytes;
        TCutResult result;
        qint32 len;
    } cases[] = {
        {QByteArray("2\x00"
                    "000005hello!",
                    14),
         TCutResult::Complete, 13},
        {QByteArray("1\x00"
                    "00000",
                    7),
         TCutResult::NeedMore, 0},
        {QByteArray("3\x00"
                    "000009abc",
                    11),
         TCutResult::NeedMore, 0},
        {QByteArray("v2.5", 4), TCutResult::NeedMore, 0},
        {QByteArray(128, 'v'), TCutResult::Complete, 128},
        // an unknown type can never become a packet: no empty packets, the session ends
        {QByteArray("x\x00"
                    "000000",
                    8),
         TCutResult::Bad, 0},
        {QByteArray("\x00", 1), TCutResult::Bad, 0},
        {QByteArray("2\x00"
                    "00a005",
                    8),
         TCutResult::Bad, 0},
        {QByteArray("2\x00"
                    "-00005",
                    8),
         TCutResult::Bad, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        TZAQClientPacket p;
        qint32 len = qint32(c.bytes.size());
        EXPECT_EQ(p.Cut(c.bytes.constData(), len, false), c.result);
        if (c.result == TCutResult::Complete) {
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(GatePackets, DecodeOfPlainAndCompressedOnly)
{
    TTSPacket plain;
    const QByteArray b = ts(3, 0x00, "poll");
    plain.SetBytes(b.constData(), qint32(b.size()));
    EXPECT_EQ(plain.Decode("peer", "own", ""), 0);
    // Decode leaves a packet with neither crypto nor compression flags unchanged and returns 0.
    EXPECT_EQ(plain.Bytes(), b);

    const QByteArray payload(1000, 'z');
    TTSPacket p;
    p.SetData(payload.constData(), qint32(payload.size()));
    p.SetPacketType(140);
    // With the first two switches off and the third on, Encode only compresses. It sets flag 3 and
    // keeps the type, and the 1000 repeated bytes shrink to under 100.
    ASSERT_EQ(p.Encode("peer", "own", "", false, false, true), 0);
    EXPECT_TRUE(p.GetFlag(3));
    EXPECT_LT(p.Size(), 100);
    EXPECT_EQ(p.PacketType(), 140);
    EXPECT_EQ(p.DataSize(), p.Size() - 4);
    // the compressed payload is plain zlib
    QByteArray inflated(2000, '\0');
    uLongf outLen = 2000;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &outLen,
                         reinterpret_cast<const Bytef *>(p.Data()), uLong(p.DataSize())),
              Z_OK);
    EXPECT_EQ(inflated.left(int(outLen)), payload);

    ASSERT_EQ(p.Decode("peer", "own", ""), 0);
    EXPECT_FALSE(p.GetFlag(3));
    EXPECT_EQ(QByteArray(p.Data(), p.DataSize()), payload);
    // After Decode the header again shows type 140 (0x8c), flag byte 0 and length 1000 (0x03e8).
    EXPECT_EQ(p.Bytes().left(4), hex("8c0003e8"));

    // a broken compressed payload is an error, not a packet
    TTSPacket broken;
    const QByteArray bb = ts(140, 0x04, "not zlib");
    broken.SetBytes(bb.constData(), qint32(bb.size()));
    // The compressed flag with bytes that are not zlib makes Decode fail with prNoOutput.
    EXPECT_EQ(broken.Decode("", "", ""), prNoOutput);
}

TEST(GatePackets, LengthThatNoLongerFitsIsRefused)
{
    // Incompressible bytes grow under zlib: past 65535 the 16-bit length would wrap.
    QByteArray noise(65535, '\0');
    // A fixed seed keeps the noise, and so the compressed size, the same on every run.
    QRandomGenerator rng(7);
    for (auto &c : noise)
        c = char(rng.bounded(256));
    TTSPacket p;
    p.SetData(noise.constData(), qint32(noise.size()));
    const QByteArray before = p.Bytes();
    // The result is longer than the 16-bit field can hold, so Encode returns prTooLong and leaves
    // the packet as it was.
    EXPECT_EQ(p.Encode("", "", "", false, false, true), prTooLong);
    EXPECT_EQ(p.Bytes(), before);

    // A compressed payload inflating past the field's range is refused too.
    QByteArray big(70000, 'a');
    uLongf zl = compressBound(uLong(big.size()));
    QByteArray z(int(zl), '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(z.data()), &zl, reinterpret_cast<const Bytef *>(big.constData()),
                       uLong(big.size())),
              Z_OK);
    z.resize(int(zl));
    TTSPacket q;
    q.SetData(z.constData(), qint32(z.size()));
    q.SetFlag(3, true);
    // 70000 inflated bytes cannot fit the 16-bit length field, so Decode returns an error.
    EXPECT_NE(q.Decode("", "", ""), 0);
}
