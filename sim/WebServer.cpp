/*
 * Serves the files of one folder over plain HTTP/1.1 and, when the PKI folder has no web folder of
 * its own, builds a demo web folder from the demo PKI first. listen() chooses the folder root and
 * must run before any request is answered, because an empty root makes fileForTarget() return
 * empty and every request become 404. For each request head, onNewConnection() checks the request
 * line and the method, then passes the target to fileForTarget(), which maps /pki/<path> to a file
 * inside the root. response() then builds the single reply the connection gets before it is
 * closed.
 */
#include "sim/WebServer.h"

#include "sim/request_heads.h"

#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QTcpSocket>

#include <zip.h>

namespace sim {

namespace {

// Files larger than 64 MiB are answered 404 rather than read whole into memory.
constexpr qint64 kMaxBody = 64LL * 1024 * 1024;

// Builds the whole reply. Content-Length is always the body's size, so a HEAD reply announces the
// size of the body that a GET would carry but leaves the body out. Only a 200 reply is typed as
// octet-stream.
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

// One path segment between slashes. Empty, "." and ".." are rejected, and so is any character
// outside the allowed set, including '%', so percent-encoded targets never match.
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

// Writes an archive whose one entry holds bytes. The old archive is removed first because ZIP_EXCL
// makes zip_open fail on an existing file. The buffer source does not take ownership of bytes
// (freep 0), so bytes must stay alive until zip_close, which happens inside this function. After a
// failed add or close the archive is discarded, leaving no partial file.
platform::Status zipOne(const QString &archive, const QString &entry, const QByteArray &bytes)
{
    QFile::remove(archive);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!z)
        return platform::Error{1, QStringLiteral("%1: zip error %2").arg(archive).arg(err)};
    zip_source_t *src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!src || zip_file_add(z, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(src);
        zip_discard(z);
        return platform::Error{1, QStringLiteral("%1: entry not added").arg(archive)};
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return platform::Error{1, QStringLiteral("%1: not written").arg(archive)};
    }
    return {};
}

// An unreadable or missing file gives an empty array, and callers treat that as missing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Rebuilds the ts subfolder on each call and overwrites earlier files.
platform::Status WebServer::makeDemoWebFolder(const QString &pkiDir, const QString &webDir)
{
    const QString ts = webDir + "/ts";
    if (!QDir().mkpath(ts))
        return platform::Error{1, QStringLiteral("%1: folder not made").arg(ts)};
    const QByteArray root = readAll(pkiDir + "/root/root.cer");
    const QByteArray crl = readAll(pkiDir + "/root/root.crl");
    if (root.isEmpty() || crl.isEmpty())
        return platform::Error{1, QStringLiteral("%1: no demo root or revocation list").arg(pkiDir)};
    QByteArray dorn;
    const QDir store(pkiDir + QStringLiteral("/stores/СЭД ДОРН"));
    // Certificates are taken in name order. Each DER file is wrapped as PEM with 64 base64
    // characters per line: a 1000-byte certificate gives 1336 characters, which makes 20 full
    // lines and one line of 56.
    for (const QString &name : store.entryList({"*.cer"}, QDir::Files, QDir::Name)) {
        const QByteArray der = readAll(store.filePath(name));
        QByteArray b64 = der.toBase64();
        dorn += "-----BEGIN CERTIFICATE-----\n";
        for (qsizetype i = 0; i < b64.size(); i += 64)
            dorn += b64.mid(i, 64) + '\n';
        dorn += "-----END CERTIFICATE-----\n";
    }
    const QByteArray ini = "[ROOT]\r\n1=/ts/root.cer\r\n"
                           "[CRL]\r\n1=/ts/root.crl\r\n"
                           "[CERTS]\r\n1=/ts/dorn.pem\r\n"
                           "[NECESSARY_OID]\r\n1=1.3.6.1.5.5.7.3.2\r\n2=1.3.6.1.5.5.7.3.4\r\n"
                           "[ONEOFOIDS]\r\n1=1.2.643.2.2.34.6\r\n2=1.2.643.3.215.1\r\n";
    // Every element of the braced list is evaluated before the loop starts, so all five files are
    // written even when an earlier write fails. The first failure in list order is the one
    // returned.
    for (auto st : {platform::writeFileWhole(ts + "/ts.ini", ini), platform::writeFileWhole(ts + "/root.cer", root),
                    zipOne(ts + "/root.crl.zip", "root.crl", crl),
                    platform::writeFileWhole(ts + "/root.crl.chg", QCryptographicHash::hash(crl, QCryptographicHash::Sha256).toHex() + "\r\n"),
                    platform::writeFileWhole(ts + "/dorn.pem", dorn)})
        if (!st)
            return st;
    return {};
}

WebServer::WebServer(const SimConfig &config) : m_pkiDir(config.pkiDir), m_dataDir(config.dataDir)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
}

WebServer::~WebServer() = default;

platform::Status WebServer::listen(const QHostAddress &host, quint16 port)
{
    // A laid-out web folder in pkiDir wins over the demo one. If neither the folder nor the demo
    // root exists, m_root stays empty and every request is 404.
    if (!m_pkiDir.isEmpty() && QFileInfo(m_pkiDir + "/web").isDir()) {
        m_root = m_pkiDir + "/web";
    } else if (!m_pkiDir.isEmpty() && QFileInfo::exists(m_pkiDir + "/root/root.cer")) {
        m_root = m_dataDir + "/web";
        if (auto st = makeDemoWebFolder(m_pkiDir, m_root); !st)
            return st;
    }
    if (!m_server.listen(host, port))
        return platform::Error{1, m_server.errorString()};
    return {};
}

QString WebServer::fileForTarget(const QString &root, const QByteArray &target)
{
    if (root.isEmpty())
        return {};
    // The query string is dropped before the path is matched: "/pki/ts/ts.ini?x=1" is looked up as
    // ts/ts.ini.
    QByteArray path = target;
    const qsizetype q = path.indexOf('?');
    if (q >= 0)
        path.truncate(q);
    static const QByteArray prefix = "/pki/";
    if (!path.startsWith(prefix))
        return {};
    // A trailing or doubled slash produces an empty segment, so "/pki/" or "/pki/ts//ts.ini" is
    // rejected.
    const QList<QByteArray> segments = path.mid(prefix.size()).split('/');
    QStringList parts;
    for (const QByteArray &s : segments) {
        if (!safeSegment(s))
            return {};
        parts << QString::fromLatin1(s);
    }
    // Both sides are canonicalised, so a symbolic link inside the root that points outside it
    // fails the prefix check. A missing file has an empty canonical path.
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
    readRequestHeads(m_server, [this](QTcpSocket *sock, const QByteArray &head) {
        auto answer = [sock](const QByteArray &bytes) {
            sock->write(bytes);
            sock->disconnectFromHost();
        };
        // Only the request line is parsed. It must have exactly three space-separated words, with
        // an HTTP/1.x version.
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
            answer(response(400, "Bad Request", "bad request\n", false));
            return;
        }
        const bool headOnly = words[0] == "HEAD";
        if (!headOnly && words[0] != "GET") {
            answer(response(405, "Method Not Allowed", "method not allowed\n", false));
            return;
        }
        const QString file = fileForTarget(m_root, words[1]);
        QFile f(file);
        // The empty check comes first, so a target that was rejected never reaches size() or
        // open().
        if (file.isEmpty() || f.size() > kMaxBody || !f.open(QIODevice::ReadOnly)) {
            answer(response(404, "Not Found", "not found\n", headOnly));
            return;
        }
        answer(response(200, "OK", f.readAll(), headOnly));
    });
}

} // namespace sim
