/*
 * Finds the workstation's IPv4 addresses in two ways: by resolving the host's own name, and by
 * reading the network interfaces. FirstLocalAddress tries the resolved list first, then the
 * interfaces, and takes a loopback address only as a last resort.
 */
#include "workstation/LocalAddr.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace workstation {

QStringList LocalAddresses()
{
    QStringList out;
    // The buffer has one more byte than gethostname is allowed to fill, so the name stays
    // zero-terminated even when it is cut short.
    char host[65] = {};
    if (gethostname(host, 64) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0)
        return out;
    for (addrinfo *p = res; p; p = p->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(p->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            const QString a = QString::fromLatin1(text);
            // An address the resolver lists more than once is kept only once, at its first
            // position.
            if (!out.contains(a))
                out << a;
        }
    }
    freeaddrinfo(res);
    return out;
}

void FirstLocalAddress(QString &text)
{
    const QStringList list = LocalAddresses();
    for (const QString &a : list) {
        if (!QHostAddress(a).isLoopback()) {
            text = a;
            return;
        }
    }
    // The interfaces are used only when every resolved address is loopback, and only their IPv4
    // entries count.
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            text = a.toString();
            return;
        }
    }
    // This is reached only when no non-loopback address was found anywhere, so it takes a resolved
    // loopback address.
    if (!list.isEmpty())
        text = list.first();
}

} // namespace workstation
