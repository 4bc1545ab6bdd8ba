#pragma once

#include "platform/result.h"

#include <QHostAddress>
#include <QString>

namespace sim {

class SimCore;

// One server of the simulated exchange (trading, SQL relay, gate, web, update).
// Created, started and destroyed on the simulator's own thread.
class SimService {
public:
    virtual ~SimService() = default;
    virtual QString name() const = 0;
    // Starts listening on host:port (0 = any free port).
    virtual platform::Status listen(const QHostAddress &host, quint16 port) = 0;
    virtual quint16 port() const = 0;
};

} // namespace sim
