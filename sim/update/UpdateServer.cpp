/*
 * Serves an update list and files over plain HTTP/1.1 from a folder described by an ini file, with
 * test switches that make it misbehave on purpose. listen creates demo content when the ini is
 * missing and then calls rescan. rescan reads apps, groups and files into m_entries; when a
 * signing key can be opened, it signs each file and puts a signature entry right after it.
 * setKnobs replaces the switches and rescans. Each incoming request head goes to answer, which
 * checks the method, the credentials and the path, then replies with either a list from listFor or
 * one entry streamed by sendFile. Every request it answers is recorded in m_requests with the
 * status it was given.
 */
#include "sim/update/UpdateServer.h"

#include "sim/request_heads.h"

#include "link/common/CRC32.h"
#include "platform/codepage.h"
#include "platform/crypto_provider.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace sim {

namespace pc = platform::crypto;

namespace {

// kChunk is the read size used for hashing and the largest piece pump writes at once. kQueued caps
// the bytes waiting in a socket's write buffer, so a large file is fed in steps as bytesWritten
// fires instead of being queued whole.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kQueued = 1024 * 1024;

// length < 0: no Content-Length, the body ends when the connection closes
QByteArray head(int code, const char *reason, qint64 length, const QByteArray &extra = {})
{
    // Each reply carries "Connection: close", so a connection holds exactly one response. For
    // example, head(200, "OK", 5) gives the status line, "Content-Length: 5" and the close header,
    // followed by the blank line.
    QByteArray r = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    r += extra;
    if (length >= 0)
        r += "Content-Length: " + QByteArray::number(length) + "\r\n";
    r += "Connection: close\r\n\r\n";
    return r;
}

// The Content-Length is the body's size, and any extra headers follow the Content-Type line.
QByteArray simple(int code, const char *reason, const QByteArray &body, const QByteArray &extra = {})
{
    return head(code, reason, body.size(), "Content-Type: text/plain\r\n" + extra) + body;
}

// A demo PIN of a container of the demo PKI, unless the environment gives one.
QByteArray pinOf(const QString &container)
{
    // The variable's name comes from the upper-cased container, so "softsign" is looked up as
    // TARVO_PIN_SOFTSIGN, and a non-empty value takes precedence over the built-in ones.
    QByteArray pin = qgetenv(("TARVO_PIN_" + container.toUpper()).toLatin1().constData());
    if (!pin.isEmpty())
        return pin;
    // the exchange's software-signing keys, the genuine one and those revoked or out of date
    if (container.startsWith(QLatin1String("soft")))
        return "66666666";
    if (container == QLatin1String("trader1"))
        return "12345678";
    // Any other container gets an empty PIN, so opening its key depends on setPin accepting that.
    return QByteArray();
}

// Starts from the same register value as the in-memory CRCs in rescan, so a listed CRC can be
// compared whether it was taken from disk or from memory. A file that cannot be opened gives size
// 0 and the starting value, and a failed read ends the sum with the bytes read so far.
quint32 crcOfFile(const QString &path, qint64 *size)
{
    QFile f(path);
    quint32 crc = 0xFFFFFFFFu;
    *size = 0;
    if (!f.open(QIODevice::ReadOnly))
        return crc;
    QByteArray buf(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        if (n <= 0)
            break;
        crc = xlink::UpdateCRC32(crc, buf.constData(), n);
        *size += n;
    }
    return crc;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A detached signature of the file; named: it carries the file's name.
platform::Result<QByteArray> signFile(const QString &path, const pc::Certificate &signer, bool named)
{
    // When named is set, only the file name is embedded in the signature, not its directory.
    return pc::cmsSignDetachedFile(path, signer, named ? QFileInfo(path).fileName() : QString());
}

} // namespace

// The whole Authorization value is built once here, because answer compares the header with it
// byte for byte.
UpdateServer::UpdateServer(const SimConfig &config)
    : m_folder(config.dataDir + QStringLiteral("/softupdate")), m_pkiDir(config.pkiDir)
{
    QByteArray password = qgetenv("TARVO_UPDATE_PASSWORD");
    if (password.isEmpty())
        password = "update";
    m_auth = "Basic " + QByteArray("su_user:" + password).toBase64();
    // The server itself is the context object, so the connection is dropped when m_server is
    // destroyed together with this object.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onNewConnection(); });
}

UpdateServer::~UpdateServer() = default;

// Writes the ini in cp1251 and each demo file under files/, creating each file's directory first.
// The ini lists paths with backslashes, and rescan turns them into slashes. It stops at the first
// write error, and files written before it stay on disk.
platform::Status UpdateServer::makeDemoFolder(const QString &folder)
{
    const QString ini = QStringLiteral(
        "; The demo update server: applications, groups and files (paths below files/).\r\n"
        "[Apps]\r\n1=Торговая система\r\n"
        "[Groups]\r\n1=1;Программа обновления\r\n2=1;Документация\r\n3=1;Справочники\r\n"
        "[Files]\r\n"
        "1=1;freshen;Программа обновления;11.1.0.2\r\n"
        "2=2;doc\\changes.txt;Список изменений;11.1.0.2\r\n"
        "3=2;doc\\readme.txt;Описание;11.1.0.1\r\n"
        "4=3;data\\holidays.txt;Календарь выходных дней;11.1.0.1\r\n");
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("freshen"), "#!/bin/sh\n# stand-in for the updater's program file in the demo\necho 'freshen 11.1.0.2'\n"},
        {QStringLiteral("doc/changes.txt"), platform::toCp1251(QStringLiteral("Версия 11.1.0.2\r\n- программа обновления проверяет подпись биржи\r\n"))},
        {QStringLiteral("doc/readme.txt"), platform::toCp1251(QStringLiteral("Торговая система ДОРН, версия 11.1\r\n"))},
        {QStringLiteral("data/holidays.txt"), "01.01.2027\r\n02.01.2027\r\n07.01.2027\r\n23.02.2027\r\n08.03.2027\r\n"},
    };
    // The result of mkpath is not checked here; if the directory cannot be made, the write below
    // reports the error.
    QDir().mkpath(folder);
    if (auto st = platform::writeFileWhole(folder + QStringLiteral("/softupdate.ini"), platform::toCp1251(ini)); !st)
        return st;
    for (const auto &[path, bytes] : files) {
        const QString p = folder + QStringLiteral("/files/") + path;
        QDir().mkpath(QFileInfo(p).absolutePath());
        if (auto st = platform::writeFileWhole(p, bytes); !st)
            return st;
    }
    return {};
}

platform::Status UpdateServer::listen(const QHostAddress &host, quint16 port)
{
    // Demo content is made only when the ini is absent, so an existing folder is never
    // overwritten.
    if (!QFileInfo::exists(m_folder + QStringLiteral("/softupdate.ini")))
        if (auto st = makeDemoFolder(m_folder); !st)
            return st;
    // Scanning before listening means no request ever sees an empty entry list, and a signing
    // failure stops the server from starting.
    if (auto st = rescan(); !st)
        return st;
    if (!m_server.listen(host, port))
        return platform::Error{1, m_server.errorString()};
    return {};
}

platform::Status UpdateServer::setKnobs(const Knobs &knobs)
{
    m_knobs = knobs;
    // The switches change which entries exist and what they contain, so they take effect only
    // through a fresh scan.
    return rescan();
}

platform::Status UpdateServer::rescan()
{
    // The signature cache m_signed is not cleared, so unchanged files keep their signatures across
    // rescans.
    m_groups.clear();
    m_apps.clear();
    m_entries.clear();
    platform::IniFile ini(m_folder + QStringLiteral("/softupdate.ini"));
    // Only the keys of [Apps] are used and the names are ignored; a key that is not a number
    // becomes app 0.
    for (const QString &key : ini.readSection(QStringLiteral("Apps")))
        m_apps.push_back(key.toInt());
    for (const QString &key : ini.readSection(QStringLiteral("Groups"))) {
        const QString v = ini.readString(QStringLiteral("Groups"), key);
        // A value "code;name" splits into the app code and a name; the name keeps everything after
        // the first semicolon, including any further semicolons.
        m_groups.push_back({key.toInt(), v.section(QLatin1Char(';'), 0, 0).toInt(), v.section(QLatin1Char(';'), 1)});
    }
    // the signing key
    pc::Certificate signer;
    // signer stays null when signatures are omitted, when there is no PKI folder, or when
    // acquiring the key, setting the PIN or reading the certificate fails. In every one of these
    // cases files are listed without .sig entries and no error is returned.
    if (!m_knobs.omitSignatures && !m_pkiDir.isEmpty()) {
        // the exchange's signing keys lie apart from the users' containers
        const QString signing = m_pkiDir + QStringLiteral("/signing");
        // The signing folder is used if it holds a container of that name; otherwise the users'
        // containers folder is searched.
        const QString root = QFileInfo::exists(signing + QLatin1Char('/') + m_knobs.signer) ? signing : m_pkiDir + QStringLiteral("/containers");
        auto ctx = pc::ProviderContext::acquire(m_knobs.signer, pc::ProviderContext::Silent, root);
        QByteArray pin = pinOf(m_knobs.signer);
        if (ctx && ctx.value()->setPin(pin).ok())
            if (auto cert = ctx.value()->certificate())
                signer = cert.value();
        // The PIN is wiped right after use, whether or not the key opened.
        pc::wipe(pin);
    }
    for (const QString &key : ini.readSection(QStringLiteral("Files"))) {
        const QStringList f = ini.readString(QStringLiteral("Files"), key).split(QLatin1Char(';'));
        // Lines with fewer than four fields are skipped without an error.
        if (f.size() < 4)
            continue;
        Entry e;
        // Files get odd ids and their signatures the next even id; for example, key 3 gives id 5
        // and its .sig gets id 6.
        e.id = key.toInt() * 2 - 1;
        e.group = f[0].toInt();
        e.path = QString(f[1]).replace(QLatin1Char('\\'), QLatin1Char('/'));
        e.name = f[2];
        // A version that cannot be parsed is listed as the default version.
        e.version = freshen::ParseVersion(f[3]).valueOr({});
        e.diskPath = m_folder + QStringLiteral("/files/") + e.path;
        const QDateTime written = QFileInfo(e.diskPath).lastModified().toUTC();
        // Milliseconds are dropped, so the listed time has whole seconds in UTC.
        e.date = QDateTime(written.date(), QTime(written.time().hour(), written.time().minute(), written.time().second()), Qt::UTC);
        if (m_knobs.listedDates.contains(e.path))
            e.date = m_knobs.listedDates.value(e.path);
        // A missing file is listed with size 0 and the starting CRC value.
        e.crc = crcOfFile(e.diskPath, &e.size);
        QByteArray signature;
        if (!signer.isNull()) {
            const bool named = !m_knobs.unnamedSignatures;
            // operator[] inserts an empty record for a new path, and its empty signature forces
            // the first signing.
            const Signed &done = m_signed[e.path];
            // A signature is made again only when the file's CRC or size, the signer or the naming
            // differs from the cached record.
            if (done.signature.isEmpty() || done.crc != e.crc || done.size != e.size || done.signer != m_knobs.signer || done.named != named) {
                auto sig = signFile(e.diskPath, signer, named);
                if (!sig)
                    return platform::Error{1, QStringLiteral("%1: not signed: %2").arg(e.path, sig.error().text)};
                m_signed[e.path] = {e.crc, e.size, m_knobs.signer, named, sig.value()};
            }
            // signature is a separate copy, so damaging its last byte below leaves the cached
            // signature intact for the next scan.
            signature = m_signed[e.path].signature;
            if (e.path == m_knobs.badSignature)
                signature[signature.size() - 1] = char(signature.at(signature.size() - 1) ^ 0x5a);
        }
        // The signature was made over the bytes on disk, but the list carries the size and CRC of
        // the changed bytes, so the two no longer match.
        if (e.path == m_knobs.changedFile) {
            e.memory = readAll(e.diskPath) + "\n# changed after signing\n";
            e.size = e.memory.size();
            e.crc = xlink::UpdateCRC32(0xFFFFFFFFu, e.memory);
        }
        // The list follows the borrowed bytes, and their signature is made fresh on every scan,
        // without the cache; a named signature carries the source file's name.
        if (e.path == m_knobs.substitutedPath) {
            // another file's bytes and signature under this listed name
            const QString from = m_folder + QStringLiteral("/files/") + m_knobs.substituteFrom;
            e.memory = readAll(from);
            e.size = e.memory.size();
            e.crc = xlink::UpdateCRC32(0xFFFFFFFFu, e.memory);
            if (!signer.isNull()) {
                auto sig = signFile(from, signer, !m_knobs.unnamedSignatures);
                if (!sig)
                    return platform::Error{1, QStringLiteral("%1: not signed: %2").arg(m_knobs.substituteFrom, sig.error().text)};
                signature = sig.value();
            }
        }
        // served is what sendFile sends and size is what the list claims; they differ only for the
        // two in-transit switches below.
        e.served = e.size;
        // These switches change only the bytes sent and served, while size and CRC stay as listed.
        // For example, in a 100-byte file, byte 50 is flipped; otherwise up to 10 bytes are cut
        // off the end.
        if (e.path == m_knobs.flippedInTransit || e.path == m_knobs.shortInTransit) {
            e.memory = readAll(e.diskPath);
            if (e.path == m_knobs.flippedInTransit)
                e.memory[e.memory.size() / 2] = char(e.memory.at(e.memory.size() / 2) ^ 0x20);
            else
                e.memory.chop(qMin<qsizetype>(10, e.memory.size()));
            e.served = e.memory.size();
        }
        m_entries.push_back(e);
        // The signature entry copies the file's group, version and date, so it appears in the same
        // group. It has no disk path, so it is always served from memory.
        if (!signature.isEmpty()) {
            Entry s = e;
            s.id = e.id + 1;
            s.path = e.path + QStringLiteral(".sig");
            s.name = e.name + QStringLiteral(" (подпись)");
            s.diskPath.clear();
            s.memory = signature;
            s.size = signature.size();
            s.served = s.size;
            s.crc = xlink::UpdateCRC32(0xFFFFFFFFu, signature);
            m_entries.push_back(s);
        }
    }
    return {};
}

// known is true only when the code appears in [Apps]; an unknown code returns an empty array. With
// garbageList, the same fixed text is returned for every known app.
QByteArray UpdateServer::listFor(int app, bool *known) const
{
    *known = std::find(m_apps.begin(), m_apps.end(), app) != m_apps.end();
    if (!*known)
        return QByteArray();
    if (m_knobs.garbageList)
        return QByteArray("<html><body>\x01\x02 not a list\r\n[Files]\r\n7=x;y;z\r\n</body></html>\r\n");
    // A group is listed only under its own app.
    QString text = QStringLiteral("[Groups]\r\n");
    for (const Group &g : m_groups)
        if (g.app == app)
            text += QStringLiteral("%1=%2\r\n").arg(g.id).arg(g.name);
    text += QStringLiteral("[Files]\r\n");
    // Files are written in m_entries order, so each .sig line directly follows its file, and a
    // file appears only if its group belongs to this app. The size is narrowed to 32 bits for the
    // line format.
    for (const Entry &e : m_entries)
        for (const Group &g : m_groups)
            if (g.id == e.group && g.app == app)
                text += freshen::FormatFileLine(e.id, e.group, e.path, e.name, e.version, e.date, std::int32_t(e.size), e.crc) +
                        QStringLiteral("\r\n");
    // The list is sent in cp1251, as the Content-Type in answer states.
    return platform::toCp1251(text);
}

void UpdateServer::onNewConnection()
{
    // readRequestHeads hands each socket over together with the header block it read.
    readRequestHeads(m_server, [this](QTcpSocket *sock, const QByteArray &head) { answer(sock, head); });
}

void UpdateServer::answer(QTcpSocket *sock, const QByteArray &requestHead)
{
    // Splitting on '\n' leaves a trailing '\r' on each line; the trimmed calls below remove it.
    const QList<QByteArray> lines = requestHead.split('\n');
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    Request r;
    r.target = words.value(1);
    QByteArray auth;
    for (const QByteArray &l : lines.mid(1)) {
        // Header names are matched in lower case, and a later duplicate replaces an earlier one.
        const qsizetype colon = l.indexOf(':');
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "authorization")
            auth = value;
        else if (name == "content-range")
            r.contentRange = value;
    }
    // Each reply records the request and its status before writing; disconnectFromHost closes only
    // after the queued bytes are sent.
    auto reply = [&](int status, const QByteArray &bytes) {
        r.status = status;
        m_requests.push_back(r);
        sock->write(bytes);
        sock->disconnectFromHost();
    };
    // Only a three-word GET request line with an HTTP/1.x version is accepted.
    if (words.size() != 3 || words[0] != "GET" || !words[2].startsWith("HTTP/1.")) {
        reply(400, simple(400, "Bad Request", "bad request\n"));
        return;
    }
    // Credentials are checked before the path, so an unauthenticated request to any path gets 401.
    if (auth != m_auth) {
        reply(401, simple(401, "Unauthorized", "unauthorized\n", "WWW-Authenticate: Basic realm=\"softupdate\"\r\n"));
        return;
    }
    const qsizetype q = r.target.indexOf('?');
    const QByteArray path = r.target.left(q);
    // The query is required; a path without '?' gets 404 even when the path is right.
    if (q < 0 || (path != "/softupdate/" && path != "/softupdate")) {
        reply(404, simple(404, "Not Found", "not found\n"));
        return;
    }
    const QUrlQuery query(QString::fromLatin1(r.target.mid(q + 1)));
    // ac takes precedence over id. An unknown application still gets status 200, with an error
    // line as the body.
    if (query.hasQueryItem(QStringLiteral("ac"))) {
        bool known = false;
        const QByteArray list = listFor(query.queryItemValue(QStringLiteral("ac")).toInt(), &known);
        if (!known)
            reply(200, simple(200, "OK", "Error: unknown application\r\n"));
        else
            reply(200, head(200, "OK", list.size(), "Content-Type: text/plain; charset=windows-1251\r\n") + list);
        return;
    }
    bool okId = false;
    const int id = query.queryItemValue(QStringLiteral("id")).toInt(&okId);
    const auto e = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &x) { return x.id == id; });
    // A missing or non-numeric id, or an id that no entry has, gets 404.
    if (!okId || e == m_entries.end()) {
        reply(404, simple(404, "Not Found", "not found\n"));
        return;
    }
    qint64 from = 0;
    if (r.contentRange.startsWith("bytes ") && !m_knobs.ignoreRange) {
        bool okPos = false;
        from = r.contentRange.mid(6, r.contentRange.indexOf('-') - 6).toLongLong(&okPos);
        // The start must lie inside the served bytes, so resuming at exactly the end gets 416.
        if (!okPos || from < 0 || from >= e->served) {
            reply(416, simple(416, "Range Not Satisfiable", "range not satisfiable\n"));
            return;
        }
    }
    // Any Content-Range header makes the reply partial; a header that does not begin with "bytes "
    // is answered with 206 from offset 0.
    const bool partial = !r.contentRange.isEmpty() && !m_knobs.ignoreRange;
    r.status = partial ? 206 : 200;
    // The request is recorded before the body is sent, so its status reflects the header and not
    // whether the transfer finished.
    m_requests.push_back(r);
    sendFile(sock, *e, from, partial);
}

void UpdateServer::sendFile(QTcpSocket *sock, const Entry &e, qint64 from, bool partial)
{
    // For example, with served 1000 and from 100, the reply has Content-Length 900 and
    // "Content-Range: bytes 100-999/1000". With noLength there is no length, and the body ends
    // when the connection closes.
    const qint64 length = m_knobs.noLength ? -1 : e.served - from;
    const QByteArray extra = "Content-Type: application/octet-stream\r\n" +
                             (partial ? "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(e.served - 1) + '/' +
                                            QByteArray::number(e.served) + "\r\n"
                                      : QByteArray());
    sock->write(partial ? head(206, "Partial Content", length, extra) : head(200, "OK", length, extra));
    struct Body {
        std::unique_ptr<QFile> file;
        QByteArray memory;
        qint64 pos = 0;
        qint64 end = 0;
        qint64 sent = 0;
    };
    // The body state is shared with pump, which the socket's connection keeps alive, so it lasts
    // as long as the transfer.
    auto body = std::make_shared<Body>();
    body->pos = from;
    body->end = e.served;
    if (e.memory.isEmpty()) {
        body->file = std::make_unique<QFile>(e.diskPath);
        // If the file cannot be opened or positioned, the connection is aborted after the header
        // has already been queued.
        if (!body->file->open(QIODevice::ReadOnly) || !body->file->seek(from)) {
            sock->abort();
            return;
        }
    } else {
        body->memory = e.memory;
    }
    // The switches are copied into pump, so a later setKnobs does not affect a transfer already
    // running.
    const qint64 cut = m_knobs.cutAfter;
    const bool stall = m_knobs.stallAfterCut;
    auto pump = [sock, body, cut, stall] {
        // Writing stops once kQueued bytes are waiting; the next bytesWritten calls pump again to
        // continue.
        while (body->pos < body->end && sock->bytesToWrite() < kQueued) {
            qint64 n = qMin(kChunk, body->end - body->pos);
            // cut limits the total body bytes sent. With cut 300 the first piece is 300 bytes, and
            // the next step gets n = 0.
            if (cut >= 0)
                n = qMin(n, cut - body->sent);
            if (n <= 0) {
                // With stall set the connection stays open with nothing more written, so the
                // client has to time out.
                if (!stall)
                    sock->disconnectFromHost();
                return;
            }
            const QByteArray chunk = body->file ? body->file->read(n) : body->memory.mid(body->pos, n);
            // An empty read before the end, for example from a file that shrank, aborts the
            // connection.
            if (chunk.isEmpty()) {
                sock->abort();
                return;
            }
            sock->write(chunk);
            body->pos += chunk.size();
            body->sent += chunk.size();
        }
        // disconnectFromHost closes only after the last queued bytes have gone out.
        if (body->pos >= body->end)
            sock->disconnectFromHost();
    };
    // The socket is the context object, so this connection disappears when the socket is
    // destroyed.
    QObject::connect(sock, &QTcpSocket::bytesWritten, sock, pump);
    // The first call starts the body at once, without waiting for a bytesWritten signal.
    pump();
}

} // namespace sim
