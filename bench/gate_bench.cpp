// Round trips of a 122-byte order and a 16 KB reply through the workstation's
// relay and an exchange-side relay, against the same round trips straight to
// the peer, on loopback. With TARVO_DEMO_PKI set to a demo PKI folder the two
// relays sign and encrypt as in the field; without it they only compress.
#include "link/gate/CGKernel.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "platform/crypto_provider.h"

#include "tests/link/gate_test_util.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace xlink;

namespace {

QByteArray frame(int type, int payload)
{
    TTSPacket p;
    const QByteArray b(payload, 'x');
    p.SetData(b.constData(), qint32(b.size()));
    p.SetPacketType(type);
    return p.Bytes();
}

struct Setup {
    gatetest::EchoPeer echo{"127.0.0.1"};
    QTemporaryDir dir;
    std::unique_ptr<TCryptoPro> clientCrypto, exchangeCrypto;
    std::unique_ptr<TCGKernel> exchange, client;
    quint16 port = 0;

    Setup()
    {
        namespace pc = platform::crypto;
        const QString pki = qEnvironmentVariable("TARVO_DEMO_PKI");
        const bool keys = !pki.isEmpty();
        quint8 mode = keys ? 1 : 0;
        QString own, exch;
        if (keys) {
            for (auto [name, pin] : {std::pair{"trader1", "12345678"}, std::pair{"exchange", "00000000"}}) {
                auto ctx = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent, pki + "/containers");
                if (ctx && ctx.value()->setPin(pin).ok()) {
                    auto cert = ctx.value()->certificate();
                    (QString(name) == "trader1" ? own : exch) = cert ? cert.value().serialHex() : QString();
                }
            }
        }
        clientCrypto = std::make_unique<TCryptoPro>(nullptr);
        exchangeCrypto = std::make_unique<TCryptoPro>(nullptr);
        clientCrypto->StoresRoot = exchangeCrypto->StoresRoot = pki + "/stores";

        exchange = std::make_unique<TCGKernel>(dir.filePath("x"), 0, 192, 22);
        exchange->CryptoObject = exchangeCrypto.get();
        exchange->AddKey(192, TCryptoKeyInfo{exch, QString()});
        auto xg = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, mode, mode, 1, "127.0.0.1", 0, 0, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", echo.port(), 0, 0, QString()), 0);
        xg->CheckLocalPeer = false;
        TCGate *x = exchange->AddGate(std::move(xg));
        exchange->SetActive(true);

        client = std::make_unique<TCGKernel>(dir.filePath("c"), 0, 192, 22);
        client->CryptoObject = clientCrypto.get();
        client->AddKey(192, TCryptoKeyInfo{own, QString()});
        auto cg = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, mode, mode, 1, "127.0.0.1", x->ListenPort(), 0, 0,
                                              QString()),
            1);
        TCGate *c = client->AddGate(std::move(cg));
        client->SetActive(true);
        port = c->ListenPort();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void roundTrips(benchmark::State &state, bool viaGate, const QByteArray &msg)
{
    gatetest::Client c("127.0.0.1", viaGate ? setup().port : setup().echo.port());
    for (auto _ : state) {
        c.send(msg);
        const QByteArray back = c.read(int(msg.size()));
        if (back.size() != msg.size())
            state.SkipWithError("short reply");
    }
    state.SetItemsProcessed(state.iterations());
}

const QByteArray kOrder = frame(1, 118);        // 122 bytes
const QByteArray kReply = frame(16, 16 * 1024); // a plain 16 KB reply

} // namespace

static void BM_Baseline_Order(benchmark::State &s) { roundTrips(s, false, kOrder); }
static void BM_Gate_Order(benchmark::State &s) { roundTrips(s, true, kOrder); }
static void BM_Baseline_Reply16K(benchmark::State &s) { roundTrips(s, false, kReply); }
static void BM_Gate_Reply16K(benchmark::State &s) { roundTrips(s, true, kReply); }
BENCHMARK(BM_Baseline_Order);
BENCHMARK(BM_Gate_Order);
BENCHMARK(BM_Baseline_Reply16K);
BENCHMARK(BM_Gate_Reply16K);
