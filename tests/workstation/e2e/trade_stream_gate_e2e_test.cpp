// The trading stream through the workstation's "TS" relay and the simulator's
// gate, with the demo trader's key: log-in, initial load and polls, every packet
// protected as its type demands.
#include "workstation/TradeStream.h"

#include "link/gate/CGKernel.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "platform/crypto_provider.h"

#include "support/demo_pki.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

using namespace xlink;
using namespace workstation;

namespace {

class TradeStreamThroughGate : public testsupport::SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = testsupport::demoPki().dir; }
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
        kernel = std::make_unique<TCGKernel>(dir().file("client"), 0, 192, 22);
        kernel->SetLogLevel(2);
        kernel->CryptoObject = crypto.get();
        kernel->AddKey(192, TCryptoKeyInfo{pki.containerText("trader1"), QString()});
        auto g = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 1, 1, 1, "127.0.0.2",
                                              sim().port(sim::SimCore::Service::GateTrade), 0, 0, QString()),
            1);
        g->Remote().RequiredBy = &TTSPacket::Create;
        gate = kernel->AddGate(std::move(g));
        kernel->SetActive(true);
        ASSERT_TRUE(gate->Active());
    }
    void TearDown() override
    {
        stream.reset();
        kernel.reset();
        testsupport::SimFixture::TearDown();
        platform::crypto::forgetAllKeys();
    }

    QString clientLog()
    {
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
    stream->OnData = [&](uint8_t t, int32_t a, int32_t) {
        if (t != 149 || a == -1)
            types.push_back(t == 149 ? -149 : t);
    };
    ASSERT_TRUE(stream->Connect());
    stream->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(std::count(types.begin(), types.end(), -149) == 1, 15000);
    EXPECT_TRUE(stream->LoggedIn());
    EXPECT_EQ(stream->TraderId(), 101);
    EXPECT_GT(stream->IssueCount(), 0);
    const auto polls = std::count(types.begin(), types.end(), 145);
    QTRY_VERIFY_WITH_TIMEOUT(std::count(types.begin(), types.end(), 145) >= polls + 2, 10000);

    const QString log = clientLog();
    // the log-in travelled encrypted and signed; the log holds no digest
    EXPECT_TRUE(log.contains("<< cg_Login [CryptoPro,Crypted")) << log.left(2000).toStdString();
    EXPECT_FALSE(log.contains("FD3C6E892D67"));
    EXPECT_EQ(kernel->Stats().SessionList().size(), 1);
}
