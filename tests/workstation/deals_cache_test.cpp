/*
 * Tests the trade stream's deals cache by driving a stream by hand: each test logs a fresh stream
 * in to a local TCP peer, feeds it deal and own-deal rows, and saves them to a file in a temporary
 * directory. A later stream on the same directory tries to load that file. cacheImage builds the
 * expected file independently: a 32-byte little-endian header, the raw rows, and a CRC32 seeded
 * from trader times participant. The tests cover the round trip, the exact byte layout, refusal of
 * files with another identity or date or with damage (the live tables are left as they were),
 * saving only once it is allowed, a refused log-in not changing the stamp, and tables that grow to
 * take a large cache.
 */
#include "workstation/TradeStream.h"
#include "workstation/stream_feed.h"

#include "link/common/CRC32.h"
#include "platform/byte_order.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace workstation;

namespace {

constexpr double kDate = 46000.0; // 9 December 2025

// Exposes the feed stream's protected login and adds a call that finishes the initial load, so
// tests control each step.
class Stream : public streamtest::FeedStream {
public:
    explicit Stream(const QString &dir) : FeedStream(dir) {}
    using FeedStream::login;
    // A header alone with "nothing more": ends the initial load.
    int endOfLoad()
    {
        tradeproto::FrameStatus st{0, 0, sfNothingMore};
        // The frame body is the 8 bytes of the status and nothing more.
        return feed(145, QByteArray(reinterpret_cast<const char *>(&st), 8), true);
    }
};

QByteArray dealItem(int no, int index, double price)
{
    // Every field not set here starts at zero, so restored rows can be compared byte for byte with
    // memcmp.
    TAllTransRec d = zeroRow<TAllTransRec>();
    d.DealNo = no;
    d.IssueIndex = index;
    d.Price = price;
    d.Quantity = 3;
    d.Time.setBytes("10:05:04");
    d.Kind = 't';
    // The one-character tag goes in front of the encoded row; fillDeals joins several such items
    // into one frame.
    return 'S' + encodeAllTrans(d);
}

QByteArray ownItem(int no, int index, double price)
{
    TOwnTransRec d = zeroRow<TOwnTransRec>();
    d.DealNo = no;
    d.IssueIndex = index;
    d.Price = price;
    d.BuyPart = 1;
    d.SellPart = 2;
    d.BuyTrader = 101;
    d.SellTrader = 201;
    d.Time.setBytes("10:12:03");
    d.BuyComment.setBytes("comment");
    return 'L' + encodeOwnTrans(d);
}

// A cache file laid out field by field, independently of the stream.
QByteArray cacheImage(int32_t trader, int32_t part, int32_t session, int32_t issues, double date,
                      const std::vector<TAllTransRec> &deals, const std::vector<TOwnTransRec> &own)
{
    // The header is all little-endian: trader, participant, session, the issues value, the deal
    // row count, the own-deal row count, and the session date as a double at offset 24.
    QByteArray out(32, '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    platform::putLE32(p, uint32_t(trader));
    platform::putLE32(p + 4, uint32_t(part));
    platform::putLE32(p + 8, uint32_t(session));
    platform::putLE32(p + 12, uint32_t(issues));
    platform::putLE32(p + 16, uint32_t(deals.size()));
    platform::putLE32(p + 20, uint32_t(own.size()));
    platform::putLEDouble(p + 24, date);
    // Rows are copied as their raw struct bytes, so the image equals a saved file only if the
    // stream also writes the structs unchanged.
    for (const auto &r : deals)
        out.append(reinterpret_cast<const char *>(&r), sizeof r);
    for (const auto &r : own)
        out.append(reinterpret_cast<const char *>(&r), sizeof r);
    uint8_t crc[4];
    // The CRC covers the header and rows and is seeded with trader times participant, cut to 32
    // bits. The product is taken in 64 bits so it cannot overflow int32 before the cut. Appending
    // the CRC makes the file 36 bytes plus the rows.
    platform::putLE32(crc, xlink::UpdateCRC32(uint32_t(int64_t(trader) * part), out));
    return out + QByteArray(reinterpret_cast<const char *>(crc), 4);
}

void flip(QByteArray &f, int at)
{
    // Toggling the lowest bit always changes the byte, so the stored CRC no longer matches.
    f[at] = char(f[at] ^ 1);
}

class DealsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is stamped with this date and one test changes it, so every test starts from
        // the same value.
        WsSession.SessionDate = kDate;
        // Port 0 lets the system choose a free port; loggedIn reads it back with serverPort.
        ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
    }
    // Global data outlives the fixture, so it is cleared after each test.
    void TearDown() override { ClearGlobalData(); }

    // Each call makes a fresh stream on the same directory, so a second stream sees the file the
    // first one saved. The defaults are the identity that the good cache files are stamped with.
    std::unique_ptr<Stream> loggedIn(int32_t trader = 101, int32_t part = 1, int32_t session = 777)
    {
        auto s = std::make_unique<Stream>(dir.path());
        EXPECT_TRUE(s->SetGates({"127.0.0.1"}, peer.serverPort()).ok());
        EXPECT_TRUE(s->Connect());
        EXPECT_EQ(s->login(trader, part, session), 0);
        return s;
    }
    // Three deals, two of them own rows (one from the own-deals reply only).
    static void fillDeals(Stream &s)
    {
        // Deal numbers 1, 2 and 3 end up in the deal table and own items 2 and 4 in the own-deal
        // table, so the highest numbers are 3 and 4.
        ASSERT_EQ(s.feed(141, dealItem(1, 0, 162.49) + ownItem(2, 1, 285.32) + dealItem(3, 2, 7104.0)), 0);
        ASSERT_EQ(s.feed(142, ownItem(4, 3, 128.4)), 0);
        ASSERT_EQ(s.DealCount(), 3);
        ASSERT_EQ(s.OwnDealCount(), 2);
    }
    // The same file name that CachePath reports.
    QByteArray cacheFile() const { return dir.read("tarvo_tw.mem"); }

    testsupport::TempDir dir;
    QTcpServer peer;
};

} // namespace

TEST_F(DealsCacheTest, RoundTripRestoresTheRowsAndAsksOnlyForLaterDeals)
{
    auto a = loggedIn();
    fillDeals(*a);
    EXPECT_EQ(a->CachePath(), dir.file("tarvo_tw.mem"));
    a->SetCacheSaveAllowed(true);
    ASSERT_TRUE(a->SaveDealsCache());
    // The 36 bytes are the 32-byte header plus the 4-byte CRC; each deal row takes 73 bytes and
    // each own-deal row 330, so 3 deal rows and 2 own-deal rows give 915 bytes.
    EXPECT_EQ(cacheFile().size(), 36 + 73 * 3 + 330 * 2);

    auto b = loggedIn();
    // A fresh stream reports no cache until LoadDealsCache succeeds.
    EXPECT_FALSE(b->CacheLoaded());
    ASSERT_TRUE(b->LoadDealsCache());
    EXPECT_TRUE(b->CacheLoaded());
    ASSERT_EQ(b->DealCount(), 3);
    ASSERT_EQ(b->OwnDealCount(), 2);
    for (int i = 0; i < 3; ++i) {
        TAllTransRec x, y;
        a->GetDeal(i, x);
        b->GetDeal(i, y);
        // The rows must match as whole bytes, not only field by field.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "deal row " << i;
    }
    for (int i = 0; i < 2; ++i) {
        TOwnTransRec x, y;
        a->GetOwnDeal(i, x);
        b->GetOwnDeal(i, y);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "own-deal row " << i;
    }

    // The first data request after the initial load carries the last cached
    // own-deal and deal numbers.
    ASSERT_EQ(b->endOfLoad(), 0);
    // Own-deal numbers 2 and 4 give 4 at offset 4, and deal numbers 1 to 3 give 3 at offset 8. The
    // request words are big-endian, unlike the little-endian cache file.
    const QByteArray req = b->BuildDataRequest();
    ASSERT_GE(req.size(), 12);
    const auto *p = reinterpret_cast<const uint8_t *>(req.constData());
    EXPECT_TRUE(platform::getBE32(p) & wtDealsSince);
    EXPECT_EQ(int32_t(platform::getBE32(p + 4)), 4);
    EXPECT_EQ(int32_t(platform::getBE32(p + 8)), 3);
}

TEST_F(DealsCacheTest, FileLayoutHeaderAndChecksum)
{
    // 65537 x 65537 = 0x1'0002'0001: the checksum starts from its low 32 bits.
    auto s = loggedIn(65537, 65537, 777);
    fillDeals(*s);
    s->SetCacheSaveAllowed(true);
    ASSERT_TRUE(s->SaveDealsCache());
    const QByteArray file = cacheFile();
    ASSERT_EQ(file.size(), 36 + 73 * 3 + 330 * 2);
    // 65537 is 0x00010001 for both trader and participant, 777 is 0x309, then come the value 4,
    // the counts 3 and 2, and the little-endian bytes of the double 46000.0.
    EXPECT_EQ(file.left(32).toHex(),
              QByteArray("01000100"
                         "01000100"
                         "09030000"
                         "04000000"
                         "03000000"
                         "02000000"
                         "000000000076e640"));
    const uint32_t crc = platform::getLE32(reinterpret_cast<const uint8_t *>(file.constData()) + file.size() - 4);
    EXPECT_EQ(crc, xlink::UpdateCRC32(0x00020001u, file.constData(), file.size() - 4));

    std::vector<TAllTransRec> deals(3);
    std::vector<TOwnTransRec> own(2);
    for (int i = 0; i < 3; ++i)
        s->GetDeal(i, deals[size_t(i)]);
    for (int i = 0; i < 2; ++i)
        s->GetOwnDeal(i, own[size_t(i)]);
    // The whole file must equal the independent image, which fixes the row order and the raw row
    // bytes as well as the header.
    EXPECT_EQ(file.toHex(), cacheImage(65537, 65537, 777, 4, kDate, deals, own).toHex());
}

TEST_F(DealsCacheTest, EmptyTablesSaveOnlyTheHeaderAndAreNotLoaded)
{
    auto s = loggedIn();
    s->SetCacheSaveAllowed(true);
    ASSERT_TRUE(s->SaveDealsCache());
    // With no rows the file is only the header and the CRC, and a later load refuses it instead of
    // restoring empty tables.
    EXPECT_EQ(cacheFile().size(), 36);
    EXPECT_FALSE(loggedIn()->LoadDealsCache());
}

TEST_F(DealsCacheTest, CacheOfAnotherLoginDateOrDamagedIsRefusedAndTheTablesStay)
{
    {
        auto a = loggedIn();
        fillDeals(*a);
        a->SetCacheSaveAllowed(true);
        ASSERT_TRUE(a->SaveDealsCache());
    }
    const QByteArray good = cacheFile();
    ASSERT_FALSE(good.isEmpty());

    struct Case {
        const char *what;
        int32_t trader, part, session;
        double date;
        std::function<void(QByteArray &)> change;
    };
    // Offset 32+40 falls inside the first deal row and 32+73*3+64 inside the first own-deal row.
    // Byte 16 is the low byte of the deal count, bytes 20 to 23 hold the own-deal count, and
    // 0xFFFFFFFF there reads as -1.
    const Case cases[] = {
        {"another trader of the same participant", 102, 1, 777, kDate, nullptr},
        {"another server session", 101, 1, 778, kDate, nullptr},
        {"another session date", 101, 1, 777, kDate + 1, nullptr},
        {"one byte of a deal row changed", 101, 1, 777, kDate, [](QByteArray &f) { flip(f, 32 + 40); }},
        {"one byte of an own-deal row changed", 101, 1, 777, kDate, [](QByteArray &f) { flip(f, 32 + 73 * 3 + 64); }},
        {"the last byte cut off", 101, 1, 777, kDate, [](QByteArray &f) { f.chop(1); }},
        {"a byte too many", 101, 1, 777, kDate, [](QByteArray &f) { f.append('\0'); }},
        {"a deal count that does not match", 101, 1, 777, kDate, [](QByteArray &f) { f[16] = 4; }},
        {"a negative own-deal count", 101, 1, 777, kDate,
         [](QByteArray &f) { platform::putLE32(reinterpret_cast<uint8_t *>(f.data()) + 20, 0xFFFFFFFFu); }},
        {"no file", 101, 1, 777, kDate, [](QByteArray &f) { f.clear(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray file = good;
        if (c.change)
            c.change(file);
        // The previous case's file is removed first, so the "no file" case really finds none.
        QFile::remove(dir.file("tarvo_tw.mem"));
        if (!file.isEmpty())
            dir.write("tarvo_tw.mem", file);
        WsSession.SessionDate = c.date;
        auto s = loggedIn(c.trader, c.part, c.session);
        // One live deal goes in before the load, so a refused load must leave exactly that row and
        // no own deals.
        ASSERT_EQ(s->feed(141, dealItem(90, 0, 1.5)), 0);
        EXPECT_FALSE(s->LoadDealsCache());
        EXPECT_FALSE(s->CacheLoaded());
        EXPECT_EQ(s->DealCount(), 1);
        EXPECT_EQ(s->OwnDealCount(), 0);
    }
}

TEST_F(DealsCacheTest, SaveWritesNothingUntilAllowedAndThenReplacesTheOldFile)
{
    auto s = loggedIn();
    fillDeals(*s);
    // Saving stays off until SetCacheSaveAllowed(true): the call fails and no file is created.
    EXPECT_FALSE(s->SaveDealsCache());
    EXPECT_FALSE(QFile::exists(s->CachePath()));

    // An existing file is also left alone while saving is not allowed.
    dir.write("tarvo_tw.mem", "an older cache");
    EXPECT_FALSE(s->SaveDealsCache());
    EXPECT_EQ(cacheFile(), QByteArray("an older cache"));

    s->SetCacheSaveAllowed(true);
    ASSERT_TRUE(s->SaveDealsCache());
    // Once saving is allowed, the save replaces the older file, and no other file, such as a
    // temporary one, is left in the directory.
    EXPECT_EQ(cacheFile().size(), 36 + 73 * 3 + 330 * 2);
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tarvo_tw.mem"});
}

TEST_F(DealsCacheTest, RefusedLoginOfANewSessionDoesNotRestampTheTables)
{
    auto a = loggedIn(101, 1, 777);
    fillDeals(*a);
    a->SetCacheSaveAllowed(true);
    // The server started a new session: the reconnect's log-in is refused and
    // the main window gives up, saving what it has.
    EXPECT_EQ(a->login(101, 1, 778), 106);
    // The log-in with session 778 is refused with 106 and must not restamp the tables. The saved
    // file keeps session 777, so only a 777 stream can load it.
    ASSERT_TRUE(a->SaveDealsCache());

    EXPECT_FALSE(loggedIn(101, 1, 778)->LoadDealsCache());
    EXPECT_TRUE(loggedIn(101, 1, 777)->LoadDealsCache());
}

TEST_F(DealsCacheTest, CachedCountsThatFillATableGrowIt)
{
    struct Case {
        int deals, own;
        int dealCapacity, ownCapacity;
    };
    // After the log-in the tables hold 10000 deal and 2000 own-deal rows.
    const Case cases[] = {{3, 1, 10000, 2000}, {10000, 2000, 15000, 7000}, {12345, 0, 17345, 2000}};
    // In these cases a count that reaches its capacity raises it to the count plus 5000. 10000
    // deals give 15000, 2000 own deals give 7000 and 12345 deals give 17345, while 3 deals and 1
    // own deal leave both capacities as they were.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.deals << " deals, " << c.own << " own deals");
        std::vector<TAllTransRec> deals(size_t(c.deals), zeroRow<TAllTransRec>());
        std::vector<TOwnTransRec> own(size_t(c.own), zeroRow<TOwnTransRec>());
        for (int i = 0; i < c.deals; ++i)
            deals[size_t(i)].DealNo = 1000 + i;
        for (int i = 0; i < c.own; ++i)
            own[size_t(i)].DealNo = 5000 + i;
        // The file comes from cacheImage rather than from a save, so it can hold more rows than
        // the live tables.
        dir.write("tarvo_tw.mem", cacheImage(101, 1, 777, 4, kDate, deals, own));

        auto s = loggedIn();
        ASSERT_EQ(s->DealCapacity(), 10000);
        ASSERT_EQ(s->OwnDealCapacity(), 2000);
        ASSERT_TRUE(s->LoadDealsCache());
        EXPECT_EQ(s->DealCount(), c.deals);
        EXPECT_EQ(s->OwnDealCount(), c.own);
        EXPECT_EQ(s->DealCapacity(), c.dealCapacity);
        EXPECT_EQ(s->OwnDealCapacity(), c.ownCapacity);
        TAllTransRec last;
        s->GetDeal(c.deals - 1, last);
        // The last row's number shows that every row was restored, including those past the old
        // capacity.
        EXPECT_EQ(+last.DealNo, 1000 + c.deals - 1);
    }
}
