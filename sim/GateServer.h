#pragma once

#include "sim/sim_config.h"
#include "sim/sim_service.h"

#include <functional>
#include <memory>

namespace xlink {
class TCGKernel;
class TCryptoPro;
} // namespace xlink

namespace sim {

// The exchange's side of the crypto gate for one port: takes the programs'
// gate connections, answers their key identifier with the exchange gate
// certificate's serial, opens and checks what comes in with the exchange's
// key, protects what goes out by type and by what the request asked, and
// relays the plain traffic to the exchange's own server.
class GateServer : public SimService {
public:
    enum class Kind { Trade,
                      Sql,
                      Report };

    // target: the port of the plain server, asked at each connection.
    GateServer(const SimConfig &config, Kind kind, std::function<quint16()> target);
    ~GateServer() override;

    QString name() const override;
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override;

    xlink::TCGKernel &kernel() { return *m_kernel; }
    // The exchange's key identifier (its gate certificate's serial), empty
    // when the demo PKI could not be loaded.
    QString keyId() const { return m_keyId; }

private:
    SimConfig m_config;
    Kind m_kind;
    std::function<quint16()> m_target;
    std::unique_ptr<xlink::TCryptoPro> m_crypto;
    std::unique_ptr<xlink::TCGKernel> m_kernel;
    QString m_keyId;
};

} // namespace sim
