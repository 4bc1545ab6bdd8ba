/*
 * Plays a scripted peer for client tests over a loopback listener. The constructor binds the
 * listener and starts one thread running run(), which accepts connections one at a time and hands
 * each to serve(). serve() runs until the client closes, a Close step comes or m_stop is set. The
 * script position m_next carries over from one connection to the next and is not reset. Received
 * bytes are appended under m_lock so the test thread can read them through requests() and
 * initPackets() while the peer runs.
 */
#pragma once

// A scripted SQL relay peer on 127.0.0.1 for client tests: it swallows the
// init packet of every connection and answers each complete request frame with
// the next step of its script (reply bytes, possibly in several writes;
// silence; or closing the connection).

#include <QByteArray>
#include "link/loopback_listener.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class FakeRelay {
public:
    struct Step {
        enum Kind { Reply,
                    Silent,
                    Close } kind = Reply;
        QByteArray bytes;
        int pieces = 1; // writes the reply is cut into
    };
    static Step reply(const QByteArray &b, int pieces = 1) { return {Step::Reply, b, pieces}; }
    static Step silent() { return {Step::Silent, {}, 1}; }
    static Step close() { return {Step::Close, {}, 1}; }

    explicit FakeRelay(std::vector<Step> script) : m_script(std::move(script))
    {
        const Listener l = listenOn();
        m_listen = l.fd;
        m_port = l.port;
        m_thread = std::thread([this] { run(); });
    }
    ~FakeRelay()
    {
        // m_stop is set before the join, and both loops poll with a 10 ms timeout, so the thread
        // sees the flag within about one poll and the join returns.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Every byte received after the init packets, all connections in order.
    QByteArray requests() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_requests;
    }
    QByteArray initPackets() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_inits;
    }
    int connections() const { return m_connections; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Counted before serving; serve() blocks this thread, so a second client waits in the
            // backlog until the first connection ends.
            ++m_connections;
            serve(fd);
            ::close(fd);
        }
    }
    void serve(int fd)
    {
        QByteArray buf;
        bool init = false;
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            const int rc = ::poll(&p, 1, 10);
            if (rc <= 0)
                continue;
            char tmp[4096];
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0)
                return;
            buf.append(tmp, n);
            for (;;) {
                // The first 128 bytes of each connection are its init packet; init is local to
                // serve(), so every new connection gives up 128 bytes again.
                if (!init) {
                    if (buf.size() < 128)
                        break;
                    std::lock_guard<std::mutex> l(m_lock);
                    m_inits += buf.left(128);
                    buf.remove(0, 128);
                    init = true;
                    continue;
                }
                if (buf.size() < 8)
                    break;
                // A frame is an 8-byte header whose bytes 2 to 7 carry the payload length as six
                // ASCII digits: "000003" gives a frame of 8 + 3 = 11 bytes. Digits that don't
                // parse read as 0, so the header alone is one frame.
                const int len = buf.mid(2, 6).toInt();
                if (buf.size() < 8 + len)
                    break;
                {
                    std::lock_guard<std::mutex> l(m_lock);
                    m_requests += buf.left(8 + len);
                }
                buf.remove(0, 8 + len);
                // Once the script runs out, every further frame gets silence.
                const Step step = m_next < m_script.size() ? m_script[m_next] : Step{Step::Silent, {}, 1};
                ++m_next;
                if (step.kind == Step::Close)
                    return;
                if (step.kind == Step::Reply) {
                    const int pieces = std::max(1, step.pieces);
                    // per is rounded up: 10 bytes in 3 pieces gives writes of 4, 4 and 2, with 5
                    // ms between them, so the client sees split reads.
                    const qsizetype per = (step.bytes.size() + pieces - 1) / pieces;
                    for (qsizetype at = 0; at < step.bytes.size(); at += per) {
                        const QByteArray part = step.bytes.mid(at, per);
                        ::send(fd, part.constData(), std::size_t(part.size()), MSG_NOSIGNAL);
                        if (at + per < step.bytes.size())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
            }
        }
    }

    std::vector<Step> m_script;
    // Read and advanced only by the relay thread, so it needs no lock.
    std::size_t m_next = 0;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    QByteArray m_requests;
    QByteArray m_inits;
    std::thread m_thread;
};

} // namespace testsupport
