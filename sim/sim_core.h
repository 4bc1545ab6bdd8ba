#pragma once

#include "platform/result.h"
#include "sim/sim_config.h"

#include <QMap>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace sim {

class SimDb;
class SimService;

// The simulated exchange. Its servers and its database live on a thread of
// their own, so a test can drive blocking clients from the main thread.
class SimCore {
public:
    enum class Service { Trade,
                         Sql,
                         Report,
                         GateTrade,
                         GateSql,
                         GateReport,
                         Web,
                         Update };

    explicit SimCore(SimConfig config);
    ~SimCore();
    SimCore(const SimCore &) = delete;
    SimCore &operator=(const SimCore &) = delete;

    // Opens the database and starts every server; returns when they listen.
    platform::Status start();
    // Stops every server. Its ports stay bound, refusing connections, until
    // the next start or the end of this object: an exchange started again on
    // them (by this object or another) finds them as they were left.
    void stop();
    bool running() const { return m_thread.isRunning(); }

    const SimConfig &config() const { return m_config; }
    // The port a service listens on (after start), 0 when it is not running.
    quint16 port(Service s) const { return m_ports.value(s, 0); }

    // Runs fn on the simulator's thread and waits for it (for tests and tools
    // that look into or change the exchange's state).
    void runOnSimThread(const std::function<void()> &fn);
    // Only valid on the simulator's thread.
    SimDb &db();
    // The running server of a service, or null; only on the simulator's thread.
    SimService *service(Service s);

private:
    struct State;
    SimConfig m_config;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    std::unique_ptr<State> m_state;
    QMap<Service, quint16> m_ports;
};

} // namespace sim
