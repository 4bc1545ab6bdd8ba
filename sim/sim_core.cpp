/*
 * Runs the simulated exchange on a QThread of its own. start moves a context QObject onto that
 * thread, then on that thread opens the database, builds the servers and makes each listen in list
 * order, recording each port. stop destroys the servers on the same thread, hands each freed port
 * to HeldPorts, closes the database and joins the thread. runOnSimThread is the bridge between the
 * two threads: it makes a blocking queued call through m_context. Gate servers read their target's
 * port through a lambda, so they see m_ports as it is when they ask.
 */
#include "sim/sim_core.h"

#include "platform/thread_handoff.h"

#include "sim/TradeServer.h"
#include "sim/sim_db.h"
#include "sim/sim_service.h"
#include "sim/GateServer.h"
#include "sim/WebServer.h"
#include "sim/sql_server.h"
#include "sim/update/UpdateServer.h"

#include <QDir>
#include <QHostAddress>
#include <QMetaObject>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

// The ports of a stopped exchange: each stays bound by a socket that shares
// the address and never listens, so a connection there is refused, no other
// program is handed the port, and an exchange that starts on it again can.
class HeldPorts {
public:
    ~HeldPorts() { release(); }
    // A port of 0, or a host that is not IPv4, is skipped, and so is any socket or bind failure:
    // that port simply is not held.
    void hold(const QHostAddress &host, quint16 port)
    {
        bool ipv4 = false;
        const quint32 address = host.toIPv4Address(&ipv4);
        if (port == 0 || !ipv4)
            return;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // SO_REUSEADDR is set before bind so this socket shares the address, as the class comment
        // describes.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return;
        }
        // Each fd is owned here until release() or the destructor closes it.
        m_fds.push_back(fd);
    }
    void release()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

} // namespace

struct SimCore::State {
    SimDb db;
    std::vector<std::pair<Service, std::unique_ptr<SimService>>> services;
    // Filled by stop() and emptied by the next start() once its servers listen.
    HeldPorts held; // the ports of the last run, while stopped
};

namespace {

// The servers of the exchange, in start order. Each returns null where its
// part of the exchange does not exist yet.
std::vector<std::pair<SimCore::Service, std::unique_ptr<SimService>>> makeServices(SimCore &core)
{
    // The trade, SQL and report servers come before the gates that forward to them, so their ports
    // are already in m_ports when each gate listens.
    std::vector<std::pair<SimCore::Service, std::unique_ptr<SimService>>> list;
    list.emplace_back(SimCore::Service::Trade, std::make_unique<TradeServer>(core));
    list.emplace_back(SimCore::Service::Web, std::make_unique<WebServer>(core.config()));
    list.emplace_back(SimCore::Service::Update, std::make_unique<UpdateServer>(core.config()));
    list.emplace_back(SimCore::Service::Sql, std::make_unique<SqlServer>(core, QStringLiteral("sql")));
    list.emplace_back(SimCore::Service::Report, std::make_unique<SqlServer>(core, QStringLiteral("report")));
    // The lambda captures the core by reference and reads the target's port only when it is
    // called.
    list.emplace_back(SimCore::Service::GateTrade, std::make_unique<GateServer>(core.config(), GateServer::Kind::Trade, [&core] { return core.port(SimCore::Service::Trade); }));
    list.emplace_back(SimCore::Service::GateSql, std::make_unique<GateServer>(core.config(), GateServer::Kind::Sql, [&core] { return core.port(SimCore::Service::Sql); }));
    list.emplace_back(SimCore::Service::GateReport, std::make_unique<GateServer>(core.config(), GateServer::Kind::Report, [&core] { return core.port(SimCore::Service::Report); }));
    return list;
}

// A port of 0 means listen on any free port.
quint16 configuredPort(const SimConfig &c, SimCore::Service s)
{
    switch (s) {
    case SimCore::Service::Trade: return c.tradePort;
    case SimCore::Service::Sql: return c.sqlPort;
    case SimCore::Service::Report: return c.reportPort;
    case SimCore::Service::GateTrade: return c.gateTradePort;
    case SimCore::Service::GateSql: return c.gateSqlPort;
    case SimCore::Service::GateReport: return c.gateReportPort;
    case SimCore::Service::Web: return c.webPort;
    case SimCore::Service::Update: return c.updatePort;
    }
    return 0;
}

} // namespace

SimCore::SimCore(SimConfig config) : m_config(std::move(config)), m_state(std::make_unique<State>())
{
    m_thread.setObjectName("exchange_sim");
}

SimCore::~SimCore()
{
    stop();
}

platform::Status SimCore::start()
{
    // A second start while the thread runs does nothing and reports success.
    if (m_thread.isRunning())
        return {};
    // The context is created and moved before the thread starts; every later runOnSimThread call
    // is queued to it.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    platform::Status result;
    // The call blocks, so result and the early returns inside are read only after the lambda has
    // finished on the simulator's thread.
    runOnSimThread([&] {
        QDir().mkpath(m_config.dataDir);
        if (auto st = m_state->db.open(m_config.dataDir + "/exchange.db"); !st) {
            result = st;
            return;
        }
        m_state->services = makeServices(*this);
        const QHostAddress host(m_config.host);
        for (auto &[kind, svc] : m_state->services) {
            // The first failure ends the loop. Servers that were already created are left for
            // stop() to destroy, and the error text is prefixed with the failing service's name.
            if (auto st = svc->listen(host, configuredPort(m_config, kind)); !st) {
                result = platform::Error{st.error().code, QStringLiteral("%1: %2").arg(svc->name(), st.error().text)};
                return;
            }
            m_ports[kind] = svc->port();
        }
    });
    // The held sockets are released only after the new servers have bound, on success and on
    // failure alike.
    m_state->held.release();
    // A failed start is torn down at once, so running() is false after an error.
    if (!result.ok())
        stop();
    return result;
}

void SimCore::stop()
{
    if (!m_thread.isRunning())
        return;
    runOnSimThread([&] {
        // each port is held the moment its server lets it go
        const QHostAddress host(m_config.host);
        for (auto &[kind, svc] : m_state->services) {
            // The port is read before the server is destroyed, and it is held only after reset,
            // once the server has let it go.
            const quint16 port = svc ? svc->port() : 0;
            svc.reset();
            m_state->held.hold(host, port);
        }
        m_state->services.clear();
        m_state->db.close();
        // The context is deleted on its own thread, inside the blocking call, before the thread is
        // told to quit.
        delete m_context;
        m_context = nullptr;
    });
    m_thread.quit();
    m_thread.wait();
    // Cleared so that port() returns 0 for every service after stop.
    m_ports.clear();
}

void SimCore::runOnSimThread(const std::function<void()> &fn)
{
    // Runs fn directly on the simulator's thread, because a blocking queued call to the current
    // thread would never return.
    if (QThread::currentThread() == &m_thread) {
        fn();
        return;
    }
    platform::invokeHandedOff(
        m_context, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

SimDb &SimCore::db()
{
    return m_state->db;
}

SimService *SimCore::service(Service s)
{
    if (!m_state)
        return nullptr;
    // Linear search; makeServices creates each kind once, so the first match is the only one.
    for (auto &[kind, server] : m_state->services)
        if (kind == s)
            return server.get();
    return nullptr;
}

} // namespace sim
