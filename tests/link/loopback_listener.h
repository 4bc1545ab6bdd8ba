#pragma once
// A listening TCP socket for the link's fake peers, on a port the OS hands out.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

struct Listener {
    int fd = -1; // -1 when the socket could not listen
    quint16 port = 0;
};

inline Listener listenOn(const char *host = "127.0.0.1", int backlog = 8)
{
    Listener l;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return l;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, host, &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return l;
    }
    l.fd = fd;
    l.port = ntohs(a.sin_port);
    return l;
}

} // namespace testsupport
