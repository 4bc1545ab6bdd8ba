/*
 * Runs the relay's TCP server and answers each client request from the statement registry. Each
 * accepted socket gets a Session. onReadyRead buffers its bytes, takes the init packet once, then
 * cuts off whole requests. answer decodes each body, looks its shape up in m_registry and checks
 * protection, and run binds the values and executes the SQLite text or the handler. The statement
 * a describe finds stays in the Session for later fetches, and g_ports lets tests find a server by
 * its port.
 */
#include "sim/sql_server.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "sim/reports/report_statements.h"
#include "sim/sim_core.h"

#include <QHash>
#include <QMutex>
#include <QTcpSocket>

#include <optional>

namespace sim {

namespace {

// Filled by listen and cleared of this server's entries by the destructor; every access holds
// g_portsLock.
QMutex g_portsLock;
QHash<quint16, SqlServer *> g_ports;

// Each reply token is its bytes followed by a NUL, which is why the reply builders replace NULs
// inside text with spaces.
void token(QByteArray &out, const QByteArray &t)
{
    out += t;
    out += '\0';
}

} // namespace

// in holds received bytes until a whole packet is there. described and describedSql survive
// between requests, so a type '3' fetch runs whatever the last describe found.
struct SqlServer::Session {
    QTcpSocket *socket = nullptr;
    QByteArray in;
    bool initSeen = false;
    SqlIdentity identity;
    const SqlStatement *described = nullptr;
    ParsedSql describedSql;
    bool requestProtected = false; // the request being answered asked for a signed and encrypted answer
};

// For code -9001 and message "x" this yields "<error>\0-9001;x\0</error>\0".
QByteArray sqlErrorReply(int code, const QString &message)
{
    QByteArray out;
    token(out, "<error>");
    QByteArray text = platform::toCp866(QString::number(code) + QLatin1Char(';') + message);
    text.replace('\0', ' ');
    token(out, text);
    token(out, "</error>");
    return out;
}

QByteArray sqlFieldsReply(const QVector<SqlColumn> &columns)
{
    QByteArray out;
    token(out, "<fields>");
    for (const SqlColumn &c : columns)
        token(out, platform::toCp866(QStringLiteral("%1|%2|%3").arg(c.name).arg(c.type).arg(c.size)));
    token(out, "</fields>");
    return out;
}

// Rows are written flat, one token per column. A row shorter than the column list gives empty
// (NULL) tokens for the missing columns, and extra row values are dropped.
QByteArray sqlDataReply(const QVector<SqlColumn> &columns, const SqlRows &rows)
{
    QByteArray out;
    token(out, "<data>");
    for (const SimDb::Row &row : rows) {
        for (int c = 0; c < columns.size(); ++c) {
            QByteArray v = platform::toCp866(sqlValueText(c < row.size() ? row[c] : QVariant(), columns[c]));
            v.replace('\0', ' ');
            token(out, v);
        }
    }
    token(out, "</data>");
    return out;
}

// Splits the reply into blockSize pieces and compresses each separately, prefixing it with its
// compressed length as six zero-padded digits (a 1234-byte block gets "001234"). A 70000-byte
// reply with the default size makes blocks of 32768, 32768 and 4464 bytes; an empty reply gives
// only the two tags.
QByteArray sqlZDataWrap(const QByteArray &reply, int blockSize)
{
    QByteArray out;
    token(out, "<zdata>");
    for (qsizetype at = 0; at < reply.size(); at += blockSize) {
        const QByteArray z = xlink::zaq_wire::zlibCompress(reply.mid(at, blockSize));
        out += QByteArray::number(z.size()).rightJustified(6, '0');
        out += z;
    }
    token(out, "</zdata>");
    return out;
}

SqlServer::SqlServer(SimCore &core, QString name) : m_core(core), m_name(std::move(name))
{
    // A server named "report" serves the report catalog; any other name gets the trading catalog.
    if (m_name == QLatin1String("report"))
        registerReportCatalog(m_registry);
    else
        registerSqlCatalog(m_registry);
    connect(&m_server, &QTcpServer::newConnection, this, &SqlServer::onNewConnection);
}

SqlServer::~SqlServer()
{
    {
        QMutexLocker lock(&g_portsLock);
        // Removes every port still mapped to this server, so listeningOn cannot return it once it
        // is destroyed.
        for (auto it = g_ports.begin(); it != g_ports.end();) {
            if (it.value() == this)
                it = g_ports.erase(it);
            else
                ++it;
        }
    }
    // The sockets are children of m_server, which deletes them.
    for (auto &s : m_sessions) {
        // Disconnected first so that the socket's disconnected signal cannot reach close while the
        // sessions are being cleared.
        s->socket->disconnect(this);
        s->socket->abort();
    }
    m_sessions.clear();
}

platform::Status SqlServer::listen(const QHostAddress &host, quint16 port)
{
    if (!m_server.listen(host, port))
        return platform::Error{int(m_server.serverError()), m_server.errorString()};
    QMutexLocker lock(&g_portsLock);
    // Uses the port actually bound, so a listen on port 0 records the port the system chose.
    g_ports.insert(m_server.serverPort(), this);
    return {};
}

SqlServer *SqlServer::listeningOn(quint16 port)
{
    QMutexLocker lock(&g_portsLock);
    return g_ports.value(port, nullptr);
}

void SqlServer::dropConnections()
{
    // close erases the session from m_sessions, so the loop ends.
    while (!m_sessions.empty())
        close(m_sessions.back().get());
}

void SqlServer::onNewConnection()
{
    while (QTcpSocket *sock = m_server.nextPendingConnection()) {
        auto s = std::make_unique<Session>();
        s->socket = sock;
        // The lambdas capture the raw pointer. close disconnects them before the Session is freed.
        Session *raw = s.get();
        m_sessions.push_back(std::move(s));
        connect(sock, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(sock, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
    }
}

void SqlServer::close(Session *s)
{
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [s](const auto &p) { return p.get() == s; });
    if (it == m_sessions.end())
        return;
    // Keeps the Session alive until close returns. deleteLater is used because close may be
    // running inside one of the socket's own signals.
    std::unique_ptr<Session> keep = std::move(*it);
    m_sessions.erase(it);
    keep->socket->disconnect(this);
    keep->socket->abort();
    keep->socket->deleteLater();
}

void SqlServer::onReadyRead(Session *s)
{
    s->in += s->socket->readAll();
    for (;;) {
        // The init packet is never answered. Its text fields are user (bytes 4-19), database
        // (20-51) and client address (52-67), each cut at its first NUL.
        if (!s->initSeen) {
            if (s->in.size() < xlink::zaq_wire::InitPacketSize)
                return;
            const QByteArray init = s->in.left(xlink::zaq_wire::InitPacketSize);
            s->in.remove(0, xlink::zaq_wire::InitPacketSize);
            if (!init.startsWith("v2.5")) {
                qWarning("sql relay %s: bad init packet, connection closed", qPrintable(m_name));
                // close frees s, so the loop must not go on.
                close(s);
                return;
            }
            auto text = [&](int at, int len) {
                const QByteArray b = init.mid(at, len);
                const qsizetype z = b.indexOf('\0');
                return platform::fromCp866(z < 0 ? b : b.left(z));
            };
            s->identity.claimedUser = text(4, 16);
            s->identity.dataBase = text(20, 32);
            s->identity.clientAddress = text(52, 16);
            s->initSeen = true;
        }
        if (s->in.size() < xlink::zaq_wire::HeaderSize)
            return;
        // The header has the type in byte 0, flags in byte 1 and the body length as six decimal
        // digits in bytes 2-7. For example "2", flags, "000042" announces a 42-byte body.
        const char type = s->in[0];
        const unsigned flags = uchar(s->in[1]);
        int len = 0;
        bool digits = true;
        for (int i = 2; i < 8; ++i) {
            const char c = s->in[i];
            digits = digits && c >= '0' && c <= '9';
            len = len * 10 + (c - '0');
        }
        if ((type != '1' && type != '2' && type != '3') || !digits) {
            qWarning("sql relay %s: malformed request header, connection closed", qPrintable(m_name));
            close(s);
            return;
        }
        // The loop waits here for the rest of the body. Several requests arriving in one read are
        // answered in turn.
        if (s->in.size() < xlink::zaq_wire::HeaderSize + len)
            return;
        // The drop comes after the whole request has arrived and before any answer. It frees every
        // session including s, so the function returns at once.
        if (m_dropOnNextRequest) {
            m_dropOnNextRequest = false;
            dropConnections();
            return;
        }
        const QByteArray body = s->in.mid(xlink::zaq_wire::HeaderSize, len);
        s->in.remove(0, xlink::zaq_wire::HeaderSize + len);
        QByteArray reply = answer(*s, type, flags, body);
        // Describe-only replies are never wrapped.
        if ((flags & xlink::zaq_wire::FlagZData) && type != '1')
            reply = sqlZDataWrap(reply);
        s->socket->write(reply);
    }
}

QByteArray SqlServer::answer(Session &s, char type, unsigned flags, const QByteArray &compressedBody)
{
    QByteArray body = compressedBody;
    // Inflating is bounded by MaxInflatedBody; a body that fails to inflate becomes BadRequest.
    if (flags & xlink::zaq_wire::FlagZlibBody) {
        if (!xlink::zaq_wire::zlibInflate(compressedBody.constData(), std::size_t(compressedBody.size()),
                                          MaxInflatedBody, body))
            return sqlErrorReply(sql_errors::BadRequest, QStringLiteral("Неверный формат запроса."));
    }
    // Part 0 is the statement text; for a type '3' request the whole body is the list of values.
    const QStringList parts = platform::fromCp866(body).split(QChar(0));
    constexpr unsigned kProtected = xlink::zaq_wire::FlagSign | xlink::zaq_wire::FlagEncrypt;
    // Both the sign flag and the encrypt flag are needed.
    s.requestProtected = (flags & kProtected) == kProtected;
    // a statement protected in some modes only is judged on its arguments (in run)
    auto unprotected = [&](const SqlStatement &st) {
        return st.protectedOnly && !st.protectWhen && !s.requestProtected;
    };
    const QString unprotectedText = QStringLiteral("Запрос должен передаваться подписанным и зашифрованным.");
    if (type == '1' || type == '2') {
        if (m_watcher)
            m_watcher(parts.value(0));
        ParsedSql parsed = normaliseSql(parts.value(0));
        const SqlStatement *st = m_registry.find(parsed.shape);
        if (!st) {
            // Clearing described makes a later fetch fail with NothingDescribed rather than run an
            // older statement.
            s.described = nullptr;
            return sqlErrorReply(sql_errors::UnknownStatement,
                                 QStringLiteral("Запрос не поддерживается сервером: %1").arg(parsed.shape));
        }
        if (unprotected(*st)) {
            s.described = nullptr;
            qWarning("exchange_sim: %s refused: it came unprotected", qPrintable(parsed.shape));
            return sqlErrorReply(sql_errors::Unprotected, unprotectedText);
        }
        // A describe replaces the connection's previous described statement, even when the run
        // that follows fails.
        s.described = st;
        s.describedSql = parsed;
        if (type == '1')
            return sqlFieldsReply(st->columns);
        auto rows = run(s, *st, parsed, parts.mid(1));
        if (!rows)
            return sqlErrorReply(rows.error().code, rows.error().text);
        return sqlFieldsReply(st->columns) + sqlDataReply(st->columns, rows.value());
    }
    if (!s.described)
        return sqlErrorReply(sql_errors::NothingDescribed, QStringLiteral("Нет описанного запроса."));
    if (unprotected(*s.described)) {
        qWarning("exchange_sim: %s refused: it came unprotected", qPrintable(s.describedSql.shape));
        return sqlErrorReply(sql_errors::Unprotected, unprotectedText);
    }
    // Splitting an empty body gives one empty string, which would count as one value. A statement
    // with no placeholders therefore gets none. With one placeholder, that empty string is bound
    // as NULL.
    const QStringList values = body.isEmpty() && s.describedSql.placeholders == 0 ? QStringList() : parts;
    auto rows = run(s, *s.described, s.describedSql, values);
    if (!rows)
        return sqlErrorReply(rows.error().code, rows.error().text);
    return sqlDataReply(s.described->columns, rows.value());
}

platform::Result<SqlRows> SqlServer::run(Session &s, const SqlStatement &st, const ParsedSql &parsed,
                                         const QStringList &values)
{
    // The value count is checked before identity, so a wrong count reports HostVariables even
    // before login.
    if (values.size() != parsed.placeholders)
        return platform::Error{sql_errors::HostVariables,
                               QStringLiteral("Число значений (%1) не совпадает с числом параметров запроса (%2).")
                                   .arg(values.size())
                                   .arg(parsed.placeholders)};
    if (st.needsIdentity && !s.identity.authenticated)
        return platform::Error{sql_errors::NotIdentified, QStringLiteral("Пользователь не идентифицирован.")};
    QVector<QVariant> args;
    args.reserve(parsed.args.size());
    for (const SqlArg &a : parsed.args) {
        if (a.bound >= 0) {
            const QString &v = values[a.bound];
            // An empty value is passed as NULL, as the registry promises.
            args << (v.isEmpty() ? QVariant() : QVariant(v));
        } else {
            args << a.literal;
        }
    }
    // A statement protected in some modes only is refused when protectWhen accepts the arguments
    // as finally bound.
    if (st.protectedOnly && st.protectWhen && !s.requestProtected && st.protectWhen(args)) {
        qWarning("exchange_sim: %s refused: it came unprotected", qPrintable(parsed.shape));
        return platform::Error{sql_errors::Unprotected,
                               QStringLiteral("Запрос должен передаваться подписанным и зашифрованным.")};
    }
    if (!st.sqlite.isEmpty()) {
        QVector<QVariant> bind;
        bind.reserve(args.size());
        for (const QVariant &a : args)
            bind << sqliteBindValue(a);
        auto rows = m_core.db().query(st.sqlite, bind);
        if (!rows)
            return platform::Error{sql_errors::Database, QStringLiteral("Ошибка базы данных: %1").arg(rows.error().text)};
        return rows;
    }
    // The handler gets the session's identity by reference, so a handler can change who the
    // connection speaks for.
    SqlCall call{m_core, m_core.db(), s.identity, args};
    return st.handler(call);
}

} // namespace sim
