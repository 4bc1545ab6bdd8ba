#pragma once

#include <QByteArray>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace sim {

// Takes the server's pending connections and reads each one's request head
// (up to the blank line). A connection idle for 30 s is cut off; a head that
// grows past 16 KiB without ending is answered 400 and closed. A complete
// head is handed to onHead once, without its closing blank line; what the
// client sends after it is read and dropped.
void readRequestHeads(QTcpServer &server, const std::function<void(QTcpSocket *, const QByteArray &)> &onHead);

} // namespace sim
