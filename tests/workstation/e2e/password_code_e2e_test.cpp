// The password code on the exchange leg: the workstation's log-on statement
// travels through the crypto gate signed and encrypted, and the simulated
// exchange refuses the statement when it comes plain.
#include "workstation/SessionLoader.h"

#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/CGKernel.h"
#include "link/gate/TransPackets.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/crypto_provider.h"
#include "sim/sql_registry.h"
#include "support/demo_pki.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace xlink;

namespace {

// The digest is sent as trader1's password code, and the test checks that these bytes never appear
// in the archive.
constexpr char kTrader1Digest[] = "FD3C6E892D67";

class PasswordCodeE2E : public testsupport::SimFixture {
protected:
    // The simulator takes its certificates from the same demo PKI as the client, so each side can
    // verify and decrypt the other's packets.
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = testsupport::demoPki().dir; }
    void SetUp() override
    {
        testsupport::SimFixture::SetUp();
        const auto &pki = testsupport::demoPki();
        ASSERT_FALSE(pki.dir.isEmpty());
        namespace pc = platform::crypto;
        // trader1's key container is opened and unlocked with its demo PIN before the crypto
        // object and the kernel use it.
        auto ctx = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent, pki.containers());
        ASSERT_TRUE(ctx.ok());
        ASSERT_TRUE(ctx.value()->setPin(testsupport::DemoPki::pin("trader1")).ok());
        crypto = std::make_unique<TCryptoPro>(nullptr);
        crypto->StoresRoot = pki.stores();
        // the archive keeps the protected packets sent to the exchange
        kernel = std::make_unique<TCGKernel>(dir().file("client"), 0, kProviderCryptoPro,
                                             kDefaultLogFilter | lfSent | lfCrypted);
        kernel->SetLogLevel(2);
        kernel->CryptoObject = crypto.get();
        kernel->AddKey(kProviderCryptoPro, TCryptoKeyInfo{pki.containerText("trader1"), QString()});
        gate = kernel->AddGate(std::make_unique<TCGate>(
            "DOD",
            std::make_unique<TConnectionInfo>(&TZAQClientPacket::Create, pmNever, pmNever, pmNever, "127.0.0.1", 0, 2048,
                                              0, QString()),
            std::make_unique<TConnectionInfo>(&TUntypedLargeTransmitPacket::Create, pmWhenAsked, pmWhenAsked,
                                              pmWhenAsked, "127.0.0.2", sim().port(sim::SimCore::Service::GateSql), 0,
                                              0, QString()),
            1));
        kernel->SetActive(true);
        ASSERT_TRUE(gate->Active());
        setDefaultConnection(nullptr);
        conn.Address = "127.0.0.1";
        // conn targets the gate's listening side rather than the simulator, so every statement
        // passes through the gate.
        conn.Port = gate->ListenPort();
        conn.UserName = "trader1";
        conn.DataBaseName = "ets";
        conn.TimeOut = 10000;
    }
    void TearDown() override
    {
        kernel.reset();
        testsupport::SimFixture::TearDown();
        // Drops the provider keys loaded in SetUp so that they do not reach the next test.
        platform::crypto::forgetAllKeys();
    }

    std::unique_ptr<TCryptoPro> crypto;
    std::unique_ptr<TCGKernel> kernel;
    TCGate *gate = nullptr;
    TZAQConnection conn;
};

} // namespace

TEST_F(PasswordCodeE2E, LogOnStatementIsUnreadableOnTheWireAndRefusedPlain)
{
    qint32 n = 0;
    // Unless the provider can encrypt to the exchange certificate, the checks below cannot hold,
    // so the test is skipped.
    if (!crypto->EncodeBuffer("probe", 5, TCryptoPro::efEncrypt, testsupport::demoPki().serial("exchange"), "", n))
        GTEST_SKIP() << "the crypto provider cannot encrypt to the exchange certificate";

    const workstation::TConnectUserReply r = workstation::ConnectUser(&conn, "192.168.1.5", "trader1", kTrader1Digest);
    EXPECT_EQ(r.Code, 1) << r.Text.toStdString();
    // The archive is flushed before it is read. Its .pld file is named after the exchange
    // certificate's serial.
    kernel->FlushLog();
    QFile pld(dir().file("client/") + TPacketLogger::BaseName(testsupport::demoPki().serial("exchange")) + ".pld");
    ASSERT_TRUE(pld.open(QIODevice::ReadOnly));
    const QByteArray archived = pld.readAll();
    EXPECT_FALSE(archived.isEmpty());
    // Neither the digest nor the procedure name is readable, so the statement went out encrypted
    // and not merely signed.
    EXPECT_FALSE(archived.contains(kTrader1Digest));
    EXPECT_FALSE(archived.contains("ConnectUser_v1"));

    // the same statement asking for nothing passes the gate plain and is refused
    TZAQQuery q;
    q.SetDODConnection(&conn);
    q.SetSQL("execute procedure ConnectUser_v1(:addr, :usr, :dig)");
    q.ParamByName("addr").SetAsString("192.168.1.5");
    q.ParamByName("usr").SetAsString("trader1");
    q.ParamByName("dig").SetAsString(kTrader1Digest);
    int code = 0;
    try {
        // If Open does not throw, code stays 0 and the check below fails.
        q.Open();
    } catch (const EZAQException &e) {
        code = e.ErrorCode;
    }
    EXPECT_EQ(code, sim::sql_errors::Unprotected);
}
