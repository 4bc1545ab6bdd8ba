#pragma once

// Outgoing TCP connections of the link's own sockets (the gate's relays and
// the SQL relay client): name resolution and a connect bounded in time.

#include "platform/result.h"

#include <QString>

#include <netinet/in.h>

namespace xlink {

// host as a dotted IPv4 address or a name; false when it resolves to no
// IPv4 address.
bool resolveIPv4(const QString &host, in_addr &out);

// Connects to `to`, waiting at most timeoutMs (and, when wakeFd >= 0, only
// until wakeFd becomes readable). The socket comes back non-blocking,
// close-on-exec and with TCP_NODELAY. On failure the error's code is the
// errno value (ETIMEDOUT when the wait ran out, ECANCELED when woken) and its
// text the name of the call that failed.
platform::Result<int> connectWithTimeout(const sockaddr_in &to, int timeoutMs, int wakeFd = -1);

} // namespace xlink
