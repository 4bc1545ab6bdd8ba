// The trading stream through the workstation's "TS" relay and the simulator's
// gate, with the demo trader's key: log-in, initial load and polls, every packet
// protected as its type demands.
#include "workstation/TradeStream.h"

#include "link/gate/CGKernel.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "link/gate/CGStats.h"
#include "link/trading/trade_frames.h"
#include "platform/crypto_provider.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"

#include "support/demo_pki.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>

using namespace xlink;
using namespace workstation;

namespace {

class TradeStreamThroughGate : public testsupport::SimFixture {
protected:
    // The simulated exchange reads its keys from the same demo PKI folder that the client's trader
    // key comes from.
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = testsupport::demoPki().dir; }
    void SetUp() override
    {
        testsupport::SimFixture::SetUp();
        const auto &pki = testsupport::demoPki();
        namespace pc = platform::crypto;
        // Opens trader1's demo container without dialogs and sets its PIN, so the key is usable
        // before the kernel is given it; a failure stops SetUp.
        auto ctx = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent, pki.containers());
        ASSERT_TRUE(ctx.ok());
        ASSERT_TRUE(ctx.value()->setPin(testsupport::DemoPki::pin("trader1")).ok());
        // crypto is declared before kernel, so it is destroyed after it; the kernel keeps only the
        // raw pointer set below.
        crypto = std::make_unique<TCryptoPro>(nullptr);
        crypto->StoresRoot = pki.stores();
        // the archive keeps every signed, encrypted or compressed packet from the exchange
        kernel = std::make_unique<TCGKernel>(dir().file("client"), 0, 192,
                                             lfExchangeSide | lfReceived | lfSigned | lfCrypted | lfCompressed);
        // The first test reads this log back for the log-in packet line.
        kernel->SetLogLevel(2);
        kernel->CryptoObject = crypto.get();
        kernel->AddKey(192, TCryptoKeyInfo{pki.containerText("trader1"), QString()});
        auto g = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 1, 1, 1, "127.0.0.2",
                                              sim().port(sim::SimCore::Service::GateTrade), 0, 0, QString()),
            1);
        g->Remote().RequiredBy = &TTSPacket::Create;
        // The kernel takes ownership of the gate; the raw pointer stays valid until kernel is
        // reset in TearDown.
        gate = kernel->AddGate(std::move(g));
        kernel->SetActive(true);
        ASSERT_TRUE(gate->Active());
    }
    void TearDown() override
    {
        // The stream goes first while the gate it talks to still exists, then the kernel, then the
        // simulator; forgetAllKeys runs only after nothing can use a key.
        stream.reset();
        kernel.reset();
        testsupport::SimFixture::TearDown();
        platform::crypto::forgetAllKeys();
    }

    QString clientLog()
    {
        // Flushing first puts buffered lines in the file; an unreadable file yields an empty
        // string.
        kernel->FlushLog();
        QFile f(kernel->LogFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    std::unique_ptr<TCryptoPro> crypto;
    std::unique_ptr<TCGKernel> kernel;
    std::unique_ptr<TTradeStream> stream;
    TCGate *gate = nullptr;
};

} // namespace

TEST_F(TradeStreamThroughGate, LogsInLoadsAndPollsThroughTheGate)
{
    std::vector<int> types;
    stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
    ASSERT_TRUE(stream->SetGates({"127.0.0.1"}, gate->ListenPort()).ok());
    stream->SetPollInterval(50);
    stream->SetLogin("trader1", "FD3C6E892D67");
    // Type 149 is recorded, as -149, only when its second argument is -1; every other type is
    // recorded as it comes.
    stream->OnData = [&](uint8_t t, int32_t a, int32_t) {
        if (t != 149 || a == -1)
            types.push_back(t == 149 ? -149 : t);
    };
    ASSERT_TRUE(stream->Connect());
    stream->RequestNow();
    // Exactly one such -149 event must arrive within 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(std::count(types.begin(), types.end(), -149) == 1, 15000);
    EXPECT_TRUE(stream->LoggedIn());
    EXPECT_EQ(stream->TraderId(), 101);
    EXPECT_GT(stream->IssueCount(), 0);
    // Polling must go on after the load: at least two more type-145 events than seen so far.
    const auto polls = std::count(types.begin(), types.end(), 145);
    QTRY_VERIFY_WITH_TIMEOUT(std::count(types.begin(), types.end(), 145) >= polls + 2, 10000);

    const QString log = clientLog();
    // the log-in travelled encrypted and signed; the log holds no digest
    EXPECT_TRUE(log.contains("<< cg_Login [CryptoPro,Crypted")) << log.left(2000).toStdString();
    // The password given to SetLogin must not appear anywhere in the client log.
    EXPECT_FALSE(log.contains("FD3C6E892D67"));
    EXPECT_EQ(kernel->Stats().SessionList().size(), 1);
}

namespace {

// type and flags are the first two bytes of the archived packet, bytes the whole packet.
struct ArchivedPacket {
    uint8_t type = 0;
    uint8_t flags = 0;
    QByteArray bytes;
};

// The packets the gate archived as received from the exchange, in order.
std::vector<ArchivedPacket> receivedFromTheExchange(const QString &folder)
{
    std::vector<ArchivedPacket> out;
    // Each .pli index is paired with the .pld data file of the same base name; a pair that cannot
    // be opened is skipped.
    const QStringList indexes = QDir(folder).entryList({"*.pli"}, QDir::Files);
    for (const QString &name : indexes) {
        QFile pli(folder + '/' + name), pld(folder + '/' + QString(name).replace(".pli", ".pld"));
        if (!pli.open(QIODevice::ReadOnly) || !pld.open(QIODevice::ReadOnly))
            continue;
        const QByteArray index = pli.readAll(), data = pld.readAll();
        // The index is a TPacketLogHeader followed by fixed-size records; a trailing partial
        // record is not read.
        for (qsizetype at = sizeof(TPacketLogHeader); at + qsizetype(sizeof(TPacketLogIndexRec)) <= index.size();
             at += sizeof(TPacketLogIndexRec)) {
            TPacketLogIndexRec rec;
            std::memcpy(&rec, index.constData() + at, sizeof rec);
            const QByteArray bytes = data.mid(qsizetype(rec.Offset), qsizetype(rec.Size));
            // Only packets with Local zero and Received set are kept, and only if they have at
            // least four bytes.
            if (rec.Local == 0 && rec.Received != 0 && bytes.size() >= 4)
                out.push_back({uint8_t(bytes[0]), uint8_t(bytes[1]), bytes});
        }
    }
    return out;
}

} // namespace

TEST_F(TradeStreamThroughGate, OwnOrdersAndDealsNeverCrossTheGateUnprotected)
{
    // own orders and deals enough for frames far over the compression threshold
    sim().runOnSimThread([&] {
        sim::MatchingEngine engine(sim().db());
        auto order = [](int part, int trader, char side, double price, int qty) {
            sim::NewOrder o;
            o.issueId = 1001;
            o.partId = part;
            o.traderId = trader;
            o.side = side;
            o.price = price;
            o.qty = qty;
            return o;
        };
        ASSERT_TRUE(sim().db().query("DELETE FROM orders WHERE issue_id = 1001").ok());
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(engine.addOrder(order(1, 101, 'B', 140.0 + i, 2)).ok());
        ASSERT_EQ(engine.addOrder(order(2, 201, 'S', 140.0, 5)).deals.size(), 3u);
    });
    int frames = 0;
    stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
    ASSERT_TRUE(stream->SetGates({"127.0.0.1"}, gate->ListenPort()).ok());
    stream->SetPollInterval(50);
    stream->SetLogin("trader1", "FD3C6E892D67");
    // Asking for orders and own deals makes the exchange send those private replies.
    stream->SetWant(tradeproto::wtOrders | tradeproto::wtOwnDeals, true);
    stream->OnData = [&](uint8_t t, int32_t, int32_t) {
        if (t == 145)
            ++frames;
    };
    ASSERT_TRUE(stream->Connect());
    stream->RequestNow();
    // The error text is printed if log-in or the initial load does not finish within 15 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->LoggedIn() && !stream->InitialLoadPending(); }, 15000)) << stream->LastErrorText().toStdString();
    const int loaded = frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= loaded + 3; }, 10000));
    EXPECT_GE(stream->OrderCount(), 5);
    EXPECT_GE(stream->OwnDealCount(), 3);
    // The kernel's log is flushed before the archive files are read from disk.
    kernel->FlushLog();

    const auto packets = receivedFromTheExchange(dir().file("client"));
    int protectedPrivate = 0;
    int unprotectedPrivate = 0;
    for (const ArchivedPacket &p : packets) {
        const bool signedOrCrypted = p.flags & (kFlagCrypted | kFlagSigned);
        if (signedOrCrypted && (p.type == tradeproto::rcOrders || p.type == tradeproto::rcOwnDeals))
            ++protectedPrivate;
        // Only compressed frames of kFrameCode without signing or encryption are walked further.
        if (signedOrCrypted || !(p.flags & kFlagCompressed) || p.type != tradeproto::kFrameCode)
            continue;
        // a compressed reply frame left the exchange unprotected: it may carry
        // nothing that the gate must sign or encrypt
        const auto frame = tradeproto::parseReplyFrame(reinterpret_cast<const uint8_t *>(p.bytes.constData()),
                                                       std::size_t(p.bytes.size()));
        ASSERT_EQ(frame.state, tradeproto::ParseState::Ok);
        const auto *payload = reinterpret_cast<const uint8_t *>(frame.payload.constData());
        // Each step returns the next offset in rec.next; any sub-record whose code TTSPacket would
        // sign or encrypt counts as sent unprotected.
        for (std::size_t off = 0; off < std::size_t(frame.payload.size());) {
            const auto step = tradeproto::nextSubRecord(payload, std::size_t(frame.payload.size()), off);
            ASSERT_EQ(step.state, tradeproto::ParseState::Ok);
            if (TTSPacket::EncryptType(step.rec.code) || TTSPacket::SignType(step.rec.code))
                ++unprotectedPrivate;
            off = step.rec.next;
        }
    }
    EXPECT_EQ(unprotectedPrivate, 0);
    // At least one protected orders or own-deals packet must exist, so the zero above is not met
    // merely because nothing private was sent.
    EXPECT_GT(protectedPrivate, 0);
}
