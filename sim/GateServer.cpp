/*
 * Sets up one crypto-gate listener of the exchange simulator. The constructor loads the exchange's
 * key from the configured PKI directory, creates a logging kernel bound to that crypto object, and
 * installs a peer-key check. listen then describes the client side and the server side, adds one
 * gate to the kernel and activates it. The gate relays to the plain server whose port the target
 * function gives at each connection. The local stream packet type lets the SQL and report gates
 * take each chunk the server sends as one packet.
 */
#include "sim/GateServer.h"

#include "link/gate/CGKernel.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/crypto_provider.h"

#include <QDir>

namespace sim {

namespace {

// The plain reply stream of the exchange's SQL server: every read is one packet.
class TZAQServerStreamPacket : public xlink::TPacket {
public:
    static std::unique_ptr<xlink::TPacket> Create() { return std::make_unique<TZAQServerStreamPacket>(); }
    std::unique_ptr<xlink::TPacket> CreateSame() const override { return Create(); }
    int PacketType() const override { return 0; }
    void SetPacketType(int) override {}
    bool GetFlag(int n) const override
    {
        // Only the init packet, recognised by its exact size and leading mark, is reported as
        // needing encryption and a signature; every other chunk passes plain.
        if (n == xlink::pfEncryptType || n == xlink::pfSignType)
            return m_buf.size() == xlink::zaq_wire::InitPacketSize && m_buf[0] == xlink::zaq_wire::InitMark;
        // The shared compression threshold is read at each call, so a change to it applies to the
        // next chunk.
        if (n == xlink::pfWorthCompressing)
            return m_buf.size() > xlink::CompressThreshold.load();
        return false;
    }
    void SetFlag(int, bool) override {}
    void Description(QString &s) const override { s = QStringLiteral("zs_Stream"); }
    int Encode(const QString &, const QString &, const QString &, bool, bool, bool) override { return 0; }
    int Decode(const QString &, const QString &, const QString &) override { return 0; }
};

QString kindName(GateServer::Kind k)
{
    switch (k) {
    case GateServer::Kind::Trade: return QStringLiteral("TS");
    case GateServer::Kind::Sql: return QStringLiteral("DOD");
    case GateServer::Kind::Report: return QStringLiteral("RPT");
    }
    return QString();
}

} // namespace

GateServer::GateServer(const SimConfig &config, Kind kind, std::function<quint16()> target)
    : m_config(config), m_kind(kind), m_target(std::move(target))
{
    namespace pc = platform::crypto;
    m_crypto = std::make_unique<xlink::TCryptoPro>(nullptr);
    if (!m_config.pkiDir.isEmpty()) {
        m_crypto->StoresRoot = m_config.pkiDir + QStringLiteral("/stores");
        // The exchange's key: its PIN is a setting with the demo's default.
        QByteArray pin = qgetenv("TARVO_PIN_EXCHANGE");
        if (pin.isEmpty())
            pin = "00000000";
        auto ctx = pc::ProviderContext::acquire(QStringLiteral("exchange"), pc::ProviderContext::Silent,
                                                m_config.pkiDir + QStringLiteral("/containers"));
        // If the container cannot be opened or the PIN is refused, m_keyId stays empty, and
        // PeerKeyCheck then refuses every peer.
        if (ctx && ctx.value()->setPin(pin).ok()) {
            if (auto cert = ctx.value()->certificate())
                m_keyId = cert.value().serialHex();
        }
        pc::wipe(pin);
    }
    // For example, Kind::Sql with dataDir /data logs to /data/gate_dod.
    const QString logDir = m_config.dataDir + QStringLiteral("/gate_") + kindName(kind).toLower();
    QDir().mkpath(logDir);
    m_kernel = std::make_unique<xlink::TCGKernel>(logDir, 0, xlink::kProviderCryptoPro, xlink::kDefaultLogFilter);
    m_kernel->SetLogLevel(1);
    m_kernel->CryptoObject = m_crypto.get();
    // A setting of 30 seconds gives 30000 ms; zero or a negative value gives 0.
    m_kernel->IdleTimeoutMs = config.gateIdleSeconds > 0 ? config.gateIdleSeconds * 1000 : 0;
    m_kernel->AddKey(xlink::kProviderCryptoPro, xlink::TCryptoKeyInfo{m_keyId, QString()});
    xlink::TCryptoPro *cp = m_crypto.get();
    m_kernel->PeerKeyCheck = [this, cp](const QString &keyId) -> platform::Status {
        if (m_keyId.isEmpty())
            return platform::Error{platform::crypto::kErrBadKeyset, QStringLiteral("the exchange has no key")};
        return xlink::CheckPeerCertificate(*cp, keyId);
    };
}

GateServer::~GateServer()
{
    // The kernel goes first, while the crypto object that it and PeerKeyCheck point to still
    // exists.
    m_kernel.reset();
}

QString GateServer::name() const { return QStringLiteral("gate %1").arg(kindName(m_kind)); }

platform::Status GateServer::listen(const QHostAddress &host, quint16 port)
{
    const bool trade = m_kind == Kind::Trade;
    // The trade gate carries trade packets both ways. The SQL and report gates take large untyped
    // packets from clients and stream chunks from the server. Protection on the client side is
    // pmWhenAsked; on the server side it is pmNever.
    auto toClient = std::make_unique<xlink::TConnectionInfo>(
        trade ? &xlink::TTSPacket::Create : &xlink::TUntypedLargeTransmitPacket::Create, xlink::pmWhenAsked,
        xlink::pmWhenAsked, xlink::pmWhenAsked, host.toString(), port, 0, 0, QString());
    toClient->RequiredBy = trade ? &xlink::TTSPacket::Create : &xlink::TZAQClientPacket::Create;
    auto toServer = std::make_unique<xlink::TConnectionInfo>(
        trade ? &xlink::TTSPacket::Create : &TZAQServerStreamPacket::Create, xlink::pmNever, xlink::pmNever,
        xlink::pmNever, host.toString(), 0, 0, 0, QString());
    // The resolver holds its own copy of the target and asks it at each connection; with no target
    // it resolves to port 0.
    auto target = m_target;
    toServer->PortResolver = [target] { return target ? int(target()) : 0; };
    auto gate = std::make_unique<xlink::TCGate>(kindName(m_kind), std::move(toClient), std::move(toServer),
                                                qMax(0, m_config.gateSessionLimit));
    // The programs connect from their own hosts: no loopback-only rule, no local-user check.
    gate->AllowNonLoopback = true;
    gate->CheckLocalPeer = false;
    xlink::TCGate *g = m_kernel->AddGate(std::move(gate));
    m_kernel->SetActive(true);
    if (!g->Active())
        return platform::Error{1, QStringLiteral("cannot listen on %1:%2").arg(host.toString()).arg(port)};
    return {};
}

quint16 GateServer::port() const
{
    // The gate is looked up by the kind name it was added under; when no such gate exists, the
    // port is 0.
    auto *g = m_kernel->Gate(kindName(m_kind));
    return g ? g->ListenPort() : 0;
}

} // namespace sim
