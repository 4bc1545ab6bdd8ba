#pragma once
// A listening TCP socket for the link's fake peers, on a port the OS hands out.

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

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

// A fake peer on loopback: every accepted connection is served on a thread of
// its own by serve(fd, stopping); the connection is closed when serve returns.
// The destructor stops accepting, raises stopping and waits for every thread,
// so serve should look at stopping at least every few hundred milliseconds.
class LoopbackServer {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool> &stopping)>;
    explicit LoopbackServer(Serve serve, const char *host = "127.0.0.1") : m_serve(std::move(serve))
    {
        const Listener l = listenOn(host);
        m_fd = l.fd;
        m_port = l.port;
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        for (auto &t : m_conns)
            t.join();
        ::close(m_fd);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    quint16 port() const { return m_port; }
    int connections() const { return m_count.load(); }

private:
    void run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            ++m_count;
            m_conns.emplace_back([this, c] {
                m_serve(c, m_stop);
                ::close(c);
            });
        }
    }
    Serve m_serve;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
    std::vector<std::thread> m_conns;
};

} // namespace testsupport
