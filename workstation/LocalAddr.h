#pragma once

// The workstation's local IPv4 addresses, which the log-in names to the exchange.

#include <QStringList>

namespace workstation {

// The addresses the host name resolves to, in the resolver's order (dotted form).
QStringList LocalAddresses();

// The first local address that is not a loopback one: from LocalAddresses,
// else from the network interfaces. On a host whose name resolves only to a
// loopback address (Debian maps it to 127.0.1.1) that loopback address is
// taken when there is nothing else; an empty list leaves text as it was.
void FirstLocalAddress(QString &text);

} // namespace workstation
