/*
 * Tests the per-key packet archive and the session statistics. TPacketLogger appends each packet's
 * bytes to a .pld file named by BaseName of the key. It keeps an index in a .pli file: a 276-byte
 * header with a chained CRC32, the byte total, the record count, the last time and the key,
 * followed by one 18-byte record per packet. The second test checks that entries from an earlier
 * calendar day are dropped when saving. The third drives TSessionStats counters from four threads
 * at once.
 */
#include "link/gate/CGStats.h"
#include "link/common/CRC32.h"
#include "link/gate/TransPackets.h"

#include "platform/format.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace xlink;

namespace {

// Builds an event that owns a fresh TTSPacket holding the given bytes unchanged, so the archived
// bytes can be compared directly with the input.
TPacketLogEvent packetEvent(const QString &key, const QByteArray &bytes, double time, bool received, bool local)
{
    TPacketLogEvent e;
    e.Time = time;
    e.KeyId = key;
    e.Received = received;
    e.Local = local;
    e.Packet = std::make_unique<TTSPacket>();
    e.Packet->SetBytes(bytes.constData(), qint32(bytes.size()));
    return e;
}

// Reads the header straight from the start of the index by raw memory layout, so it depends on
// TPacketLogHeader matching the file's bytes exactly.
TPacketLogHeader header(const QByteArray &pli)
{
    TPacketLogHeader h{};
    std::memcpy(&h, pli.constData(), sizeof h);
    return h;
}

} // namespace

TEST(PacketLogger, FileNamesAndLayout)
{
    EXPECT_EQ(TPacketLogger::BaseName("123456789"), "2DFD2D88");
    testsupport::TempDir dir;
    TPacketLogger logger(dir.path(), 0);
    const double now = platform::nowDateTime();
    const QByteArray p1 = QByteArray::fromHex("80c30003aabbcc");
    const QByteArray p2 = QByteArray::fromHex("88c20001dd");
    ASSERT_TRUE(logger.SavePacket(packetEvent("123456789", p1, now, true, false), now).ok());
    ASSERT_TRUE(logger.SavePacket(packetEvent("123456789", p2, now + 0.0001, false, true), now).ok());
    ASSERT_TRUE(logger.SavePacket(packetEvent("other", p2, now, true, false), now).ok());

    EXPECT_EQ(dir.read("2DFD2D88.pld"), p1 + p2);
    const QByteArray pli = dir.read("2DFD2D88.pli");
    // 276 header bytes plus two 18-byte records; the "other" packet goes to its own file pair and
    // is not counted here.
    ASSERT_EQ(pli.size(), 276 + 2 * 18);
    const TPacketLogHeader h = header(pli);
    // The checksum is chained: the CRC of p2 continues from the CRC of p1, in save order.
    EXPECT_EQ(+h.Checksum, xlink::UpdateCRC32(xlink::UpdateCRC32(0, p1.constData(), p1.size()), p2.constData(), p2.size()));
    // 12 = 7 bytes of p1 + 5 bytes of p2.
    EXPECT_EQ(+h.Total, 12u);
    EXPECT_EQ(+h.Count, 2u);
    EXPECT_DOUBLE_EQ(h.LastTime, now + 0.0001);
    EXPECT_EQ(QByteArray(h.Key, h.KeyLen), "123456789");
    // second record: offset 7, size 5, sent, local side
    EXPECT_EQ(pli.mid(276 + 18 + 8, 10), QByteArray::fromHex("07000000050000000"
                                                             "0ff"));
    // Within a record, byte 16 holds the received flag and byte 17 the local flag; bytes 8–11 hold
    // the data offset and 12–15 the size.
    EXPECT_EQ(quint8(pli[276 + 16]), 0xFF); // first: received
    EXPECT_EQ(quint8(pli[276 + 17]), 0x00); // first: exchange side
    // another key, another pair
    EXPECT_EQ(dir.read(TPacketLogger::BaseName("other") + ".pld"), p2);
}

TEST(PacketLogger, OldEntriesOnANewDay)
{
    testsupport::TempDir dir;
    const double now = platform::nowDateTime();
    const double today = std::floor(now);
    const QByteArray a = QByteArray::fromHex("80c20001aa"), b = QByteArray::fromHex("80c20001bb"),
                     c = QByteArray::fromHex("80c20001cc");
    const QString name = TPacketLogger::BaseName("k");
    {
        // yesterday 23:00 and today 00:30: with DaysToKeep 0 calendar dates decide
        TPacketLogger logger(dir.path(), 0);
        // Packet a is stamped 23:00 yesterday and saved while it is still yesterday, so it is
        // kept. The save of b at 00:30 today then drops it, leaving b + c.
        ASSERT_TRUE(logger.SavePacket(packetEvent("k", a, today - 1 + 23.0 / 24, true, false), today - 0.04).ok());
        ASSERT_TRUE(logger.SavePacket(packetEvent("k", b, today + 0.02, true, false), today + 0.02).ok());
        ASSERT_TRUE(logger.SavePacket(packetEvent("k", c, now, true, false), now).ok());
    }
    EXPECT_EQ(dir.read(name + ".pld"), b + c);
    TPacketLogHeader h = header(dir.read(name + ".pli"));
    EXPECT_EQ(+h.Count, 2u);
    EXPECT_EQ(+h.Total, 10u);
    EXPECT_EQ(+h.Checksum, xlink::UpdateCRC32(xlink::UpdateCRC32(0, b.constData(), 5), c.constData(), 5));
    // The low byte of the second record's offset is 5, because b (5 bytes) now starts the data
    // file.
    EXPECT_EQ(quint32(quint8(dir.read(name + ".pli")[276 + 18 + 8])), 5u); // c moved to offset 5

    // all old (the next day): the pair is emptied and holds only the new packet
    {
        TPacketLogger logger(dir.path(), 0);
        // today + 1.5 is midday of the next day, so b and c from today are both old.
        ASSERT_TRUE(logger.SavePacket(packetEvent("k", a, today + 1.5, true, false), today + 1.5).ok());
    }
    EXPECT_EQ(dir.read(name + ".pld"), a);
    h = header(dir.read(name + ".pli"));
    EXPECT_EQ(+h.Count, 1u);
    EXPECT_EQ(+h.Checksum, xlink::UpdateCRC32(0, a.constData(), 5));
    EXPECT_EQ(dir.read(name + ".pli").size(), 276 + 18);

    // an index shorter than a header starts from a zero header
    dir.write(name + ".pli", "short");
    {
        TPacketLogger logger(dir.path(), 0);
        ASSERT_TRUE(logger.SavePacket(packetEvent("k", b, now, true, false), now).ok());
    }
    h = header(dir.read(name + ".pli"));
    EXPECT_EQ(+h.Count, 1u);
    EXPECT_EQ(+h.Total, 5u);
    EXPECT_EQ(dir.read(name + ".pli").size(), 276 + 18);
}

TEST(SessionStats, CountersAndSessions)
{
    TSessionStats s;
    s.SessionStarted("127.0.0.1:1000", "TS");
    s.SessionStarted("127.0.0.1:1001", "DOD");
    s.SetKey("127.0.0.1:1000", "k1", 192);
    s.SetKey("127.0.0.1:1001", "k1", 192);
    s.ConnectedTo("127.0.0.1:1000", "10.0.0.1:7000");
    std::vector<std::thread> threads;
    // 4 threads × 1000 loops: 4000 client receives, half of them with an even i and so crypted
    // (2000), 4000 server sends, and 4000 × 3 = 12000 bytes.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                s.CountPacket(true, true, i % 2 == 0);
                s.CountPacket(false, false, false);
                s.AddBytes("127.0.0.1:1000", TSessionStats::ClientRcv, 3);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(s.ClientRcvPkt(), 4000u);
    EXPECT_EQ(s.ClientRcvCryptedPkt(), 2000u);
    EXPECT_EQ(s.ServerSndPkt(), 4000u);
    EXPECT_EQ(s.ClientRcvByte(), 12000u);
    EXPECT_EQ(s.FindSession("127.0.0.1:1000")->CRBytes, 12000u);
    EXPECT_EQ(s.FindSession("127.0.0.1:1000")->ServerID, "10.0.0.1:7000");
    // Both sessions carry key k1, so they count as one user but two sessions.
    EXPECT_EQ(s.MaxSimSessions(), 2u);
    EXPECT_EQ(s.MaxSimUsers(), 1u);
    s.SessionFinished("127.0.0.1:1000");
    EXPECT_EQ(s.SessionList().size(), 1);
    // The maximum is a high-water mark and does not fall when a session finishes.
    EXPECT_EQ(s.MaxSimSessions(), 2u);
    s.Reset();
    EXPECT_EQ(s.ClientRcvPkt(), 0u);
    EXPECT_TRUE(s.SessionList().isEmpty());
}
