#pragma once

// Small blocking sockets for the gate's tests: an echo peer and a client;
// and the gate's text log as a test reads it.

#include "link/gate/CGKernel.h"
#include "loopback_listener.h" // beside this header: the benchmarks include it too

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace gatetest {

// The kernel's c_gate.log once every queued line is written.
inline QString gateLog(xlink::TCGKernel &kernel)
{
    kernel.FlushLog();
    QFile f(kernel.LogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Whether the log holds a whole line of this type letter ("e", "i", "w") and
// writer ("K", "G", "T") whose text matches textPattern from end to end.
inline bool hasLogLine(const QString &log, QChar type, QChar who, const QString &textPattern)
{
    const QRegularExpression line(QStringLiteral("^%1.%2.\\S+.\\S+.%3$").arg(type, who, textPattern));
    for (const QString &l : log.split(QStringLiteral("\r\n")))
        if (line.match(l).hasMatch())
            return true;
    return false;
}

// The line a session-ending error leaves: "Exception in TCGThread.ClientExecute : "
// and the message, here a pattern.
inline bool hasSessionError(const QString &log, const QString &messagePattern)
{
    return hasLogLine(log, 'e', 'T', QStringLiteral("Exception in TCGThread\\.ClientExecute : ") + messagePattern);
}

// Echoes every byte back; keeps what it received.
class EchoPeer {
public:
    explicit EchoPeer(const char *host = "127.0.0.1")
        : m_server([this](int c, const std::atomic<bool> &stopping) { serve(c, stopping); }, host)
    {
    }
    quint16 port() const { return m_server.port(); }
    QByteArray received()
    {
        std::lock_guard l(m_lock);
        return m_received;
    }
    int connections() const { return m_server.connections(); }

private:
    void serve(int c, const std::atomic<bool> &stopping)
    {
        char buf[4096];
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 200) == 0) {
                if (stopping)
                    break;
                continue;
            }
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            {
                std::lock_guard l(m_lock);
                m_received.append(buf, n);
            }
            ::send(c, buf, size_t(n), MSG_NOSIGNAL);
        }
    }
    std::mutex m_lock;
    QByteArray m_received;
    testsupport::LoopbackServer m_server; // last: its threads stop before the buffer goes
};

// A blocking client with a time limit on reads.
class Client {
public:
    Client(const char *host, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, host, &a.sin_addr);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    bool ok() const { return m_ok; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send(const QByteArray &b) { return ::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }
    // Reads exactly n bytes (less when the peer closes or the time runs out).
    QByteArray read(int n, int timeoutMs = 10000)
    {
        QByteArray out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[4096];
            const ssize_t r = ::recv(m_fd, buf, size_t(qMin<qsizetype>(sizeof buf, n - out.size())), 0);
            if (r <= 0)
                break;
            out.append(buf, r);
        }
        return out;
    }
    // True when the peer closed the connection within the time.
    bool closedByPeer(int timeoutMs = 10000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char c;
        return ::recv(m_fd, &c, 1, MSG_PEEK) <= 0;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace gatetest
