/*
 * Resolves a host to an IPv4 address and opens a non-blocking TCP connection. The wait for the
 * connection is bounded by a timeout and, optionally, by a wake descriptor. The caller owns the
 * descriptor returned on success.
 */
#include "link/common/tcp_connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace xlink {

bool resolveIPv4(const QString &host, in_addr &out)
{
    const QByteArray h = host.toUtf8();
    // A dotted literal is accepted without a lookup. Only otherwise is the name resolver asked.
    if (inet_pton(AF_INET, h.constData(), &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // An empty host is refused before getaddrinfo. When a name has several addresses, only the
    // first IPv4 result is taken.
    if (h.isEmpty() || getaddrinfo(h.constData(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

platform::Result<int> connectWithTimeout(const sockaddr_in &to, int timeoutMs, int wakeFd)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return platform::Error{errno, QStringLiteral("socket")};
    int err = 0;
    // A non-blocking connect normally reports EINPROGRESS. An immediate success leaves err at 0
    // and skips the wait.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            // The timeout is raised to at least 1 ms, so zero or a negative value does not become
            // a non-waiting or endless poll. A poll error also counts as a timeout.
            const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, std::max(1, timeoutMs));
            socklen_t len = sizeof err;
            if (n <= 0)
                err = ETIMEDOUT;
            else if (wakeFd >= 0 && (p[1].revents & POLLIN))
                err = ECANCELED;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
    }
    if (err != 0) {
        ::close(fd);
        return platform::Error{err, QStringLiteral("connect")};
    }
    const int one = 1;
    // The result of setting TCP_NODELAY is ignored, so a socket without it is still returned.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace xlink
