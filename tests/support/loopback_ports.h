#pragma once

// Loopback ports for tests that run many at once. No port is probed and let
// go before its use: a port a program must be told before it binds is
// claimed (a lock that the test processes share, held until the claimant
// ends); a port that must refuse connections is held by a socket the test
// keeps.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

namespace testsupport {

// A TCP socket bound to host:port (port 0: one the OS hands out) without
// sharing the address, so that it fails wherever anything else is bound to
// that port: a listener, a bound socket, or a connection of an ended program
// that lingers there (TIME_WAIT). -1 when it cannot bind.
inline int bindUnshared(const char *host, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, host, &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether 127.0.0.1:port is bound by nothing at all (see bindUnshared).
inline bool loopbackPortUnused(quint16 port)
{
    const int fd = bindUnshared("127.0.0.1", port);
    if (fd < 0)
        return false;
    ::close(fd); // a socket that never listened or connected leaves nothing behind
    return true;
}

// Claims of loopback ports for relays a test's program starts from its
// settings. A claim is a lock on a file named after the port in a folder that
// every test process shares; it lasts until release() or the end of this
// object (of the process). Ports are drawn outside the kernel's range for the
// local ends of outgoing connections and for ports handed out on request, so
// nothing but a claimant takes them.
class LoopbackPortClaims {
public:
    explicit LoopbackPortClaims(QString lockFolder) : m_folder(std::move(lockFolder)) { QDir().mkpath(m_folder); }
    ~LoopbackPortClaims()
    {
        for (const auto &[port, fd] : m_held)
            ::close(fd);
    }
    LoopbackPortClaims(const LoopbackPortClaims &) = delete;
    LoopbackPortClaims &operator=(const LoopbackPortClaims &) = delete;

    // Claims this port: false when another claimant holds it or anything is
    // bound to it on 127.0.0.1, even a lingering connection, which would keep
    // a socket that does not share the address from binding there.
    bool claim(quint16 port)
    {
        if (port == 0 || m_held.count(port))
            return false;
        const int fd = ::open(QFile::encodeName(m_folder + QLatin1Char('/') + QString::number(port)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !loopbackPortUnused(port)) {
            ::close(fd);
            return false;
        }
        m_held.emplace(port, fd);
        return true;
    }
    // A port claimed at random; 0 when none could be (the cause is logged).
    quint16 claimAny()
    {
        const auto [low, high] = outgoingRange();
        constexpr int first = 10000;
        const int below = std::max(0, low - first); // first .. low - 1
        const int aboveStart = std::max(high + 1, first);
        const int above = std::max(0, 65536 - aboveStart); // aboveStart .. 65535
        for (int i = 0; below + above > 0 && i < 1000; ++i) {
            const int n = int(QRandomGenerator::global()->bounded(below + above));
            if (const auto port = quint16(n < below ? first + n : aboveStart + n - below); claim(port))
                return port;
        }
        qWarning("no loopback port could be claimed outside the range %d-%d (locks in %s)", low, high,
                 qPrintable(m_folder));
        return 0;
    }
    void release(quint16 port)
    {
        if (const auto it = m_held.find(port); it != m_held.end()) {
            ::close(it->second);
            m_held.erase(it);
        }
    }

private:
    // The kernel's range for the local ends of outgoing connections.
    static std::pair<int, int> outgoingRange()
    {
        QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (!f.open(QIODevice::ReadOnly))
            return {32768, 60999};
        const QString text = QString::fromLatin1(f.readAll()).simplified();
        return {text.section(QLatin1Char(' '), 0, 0).toInt(), text.section(QLatin1Char(' '), 1, 1).toInt()};
    }

    QString m_folder;
    std::map<quint16, int> m_held; // port, its lock file
};

// A loopback port claimed for this process (for a relay the test's program
// starts): no other test process draws it, and nothing is bound to it. The
// locks are the running user's own: another user's tests, run earlier on the
// machine, leave a folder that he alone may write into.
inline quint16 freeLoopbackPort()
{
    static LoopbackPortClaims claims(QDir::tempPath() + QStringLiteral("/tarvo-test-ports-%1").arg(::geteuid()));
    return claims.claimAny();
}

// A port on host that refuses connections for as long as this object lives:
// a socket bound there that never listens holds it, so no other program can
// start to listen on it meanwhile.
class RefusingPort {
public:
    explicit RefusingPort(const char *host = "127.0.0.1") : m_fd(bindUnshared(host, 0))
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    quint16 port() const { return m_port; } // 0 when no socket could be bound

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace testsupport
