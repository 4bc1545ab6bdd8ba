/*
 * Accepts each pending connection on the server and collects its bytes until the blank line that
 * ends a request head, then calls onHead once with the head. Each socket gets its own buffer and
 * done flag, which its readyRead handler shares across calls. A single-shot timer parented to the
 * socket aborts it 30 s after it is accepted, whether or not the head has arrived, unless the
 * socket has already been deleted. A head passing 16 KiB without ending gets a 400 reply.
 */
#include "sim/request_heads.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace sim {

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr int kIdleMs = 30000;

} // namespace

void readRequestHeads(QTcpServer &server, const std::function<void(QTcpSocket *, const QByteArray &)> &onHead)
{
    while (QTcpSocket *sock = server.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        // a client that never finishes its request is cut off
        QTimer::singleShot(kIdleMs, sock, [sock] { sock->abort(); sock->deleteLater(); });
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [onHead, sock, buf, done] {
            if (*done) {
                sock->readAll();
                return;
            }
            *buf += sock->readAll();
            // For "GET / HTTP/1.1\r\n\r\n" end is 14, and left(14) is the request line without the
            // four closing bytes; body bytes already read in the same chunk are not passed on.
            const qsizetype end = buf->indexOf("\r\n\r\n");
            if (end < 0) {
                if (buf->size() > kMaxRequestHead) {
                    *done = true;
                    // Content-Length 12 counts the eleven characters of "bad request" plus the
                    // newline.
                    sock->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
                                "Connection: close\r\n\r\nbad request\n");
                    sock->disconnectFromHost();
                }
                return;
            }
            *done = true;
            onHead(sock, buf->left(end));
        });
    }
}

} // namespace sim
