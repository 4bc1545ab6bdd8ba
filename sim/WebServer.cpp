#include "sim/WebServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <memory>

namespace sim {

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr qint64 kMaxBody = 64LL * 1024 * 1024;

QByteArray response(int code, const char *reason, const QByteArray &body, bool head)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    r += "Content-Type: " + QByteArray(code == 200 ? "application/octet-stream" : "text/plain") + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    if (!head)
        r += body;
    return r;
}

bool safeSegment(const QByteArray &s)
{
    if (s.isEmpty() || s == "." || s == "..")
        return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

WebServer::WebServer(QString pkiDir) : m_root(std::move(pkiDir))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
}

WebServer::~WebServer() = default;

platform::Status WebServer::listen(const QHostAddress &host, quint16 port)
{
    if (!m_server.listen(host, port))
        return platform::Error{1, m_server.errorString()};
    return {};
}

QString WebServer::fileForTarget(const QString &root, const QByteArray &target)
{
    if (root.isEmpty())
        return {};
    QByteArray path = target;
    const qsizetype q = path.indexOf('?');
    if (q >= 0)
        path.truncate(q);
    static const QByteArray prefix = "/pki/";
    if (!path.startsWith(prefix))
        return {};
    const QList<QByteArray> segments = path.mid(prefix.size()).split('/');
    QStringList parts;
    for (const QByteArray &s : segments) {
        if (!safeSegment(s))
            return {};
        parts << QString::fromLatin1(s);
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return {};
    const QFileInfo fi(canonicalRoot + '/' + parts.join('/'));
    const QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(canonicalRoot + '/') || !QFileInfo(canonical).isFile())
        return {};
    return canonical;
}

void WebServer::onNewConnection()
{
    while (QTcpSocket *sock = m_server.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock, buf, done] {
            if (*done) {
                sock->readAll();
                return;
            }
            *buf += sock->readAll();
            const qsizetype end = buf->indexOf("\r\n\r\n");
            auto answer = [&](const QByteArray &bytes) {
                *done = true;
                sock->write(bytes);
                sock->disconnectFromHost();
            };
            if (end < 0) {
                if (buf->size() > kMaxRequestHead)
                    answer(response(400, "Bad Request", "bad request\n", false));
                return;
            }
            const QList<QByteArray> words = buf->left(buf->indexOf("\r\n")).split(' ');
            if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
                answer(response(400, "Bad Request", "bad request\n", false));
                return;
            }
            const bool head = words[0] == "HEAD";
            if (!head && words[0] != "GET") {
                answer(response(405, "Method Not Allowed", "method not allowed\n", false));
                return;
            }
            const QString file = fileForTarget(m_root, words[1]);
            QFile f(file);
            if (file.isEmpty() || f.size() > kMaxBody || !f.open(QIODevice::ReadOnly)) {
                answer(response(404, "Not Found", "not found\n", head));
                return;
            }
            answer(response(200, "OK", f.readAll(), head));
        });
    }
}

} // namespace sim
