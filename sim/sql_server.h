#pragma once

#include "sim/sim_service.h"
#include "sim/sql_registry.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace sim {

class SimCore;

// The exchange's SQL relay server (trading SQL port and report port). Per
// connection: the 128-byte init packet (never answered), then requests
//   type '1' describe: <fields> of the statement; it becomes the connection's
//            described statement and nothing runs;
//   type '2' describe and fetch: <fields> and <data>;
//   type '3' fetch: <data> of the described statement with the values given.
// Values are bound as SQLite parameters. A failure is one <error> token
// "code;message". With flag 2 on a type '2' or '3' request every reply
// (errors too) comes wrapped in <zdata> blocks. Text travels in CP866.
class SqlServer : public QObject, public SimService {
    Q_OBJECT
public:
    SqlServer(SimCore &core, QString name);
    ~SqlServer() override;

    QString name() const override { return m_name; }
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override { return m_server.serverPort(); }

    const SqlRegistry &registry() const { return m_registry; }
    // Closes every client connection at once (a dropped link).
    void dropConnections();
    // Closes every client connection when its next request arrives, before
    // answering it: a link lost while the client waits for a reply.
    void dropOnNextRequest() { m_dropOnNextRequest = true; }
    // Given the text of each statement a request names (a describe, with or
    // without its fetch), before it is answered: a test looks at its client
    // while the client waits for the answer. Empty: none.
    using RequestWatcher = std::function<void(const QString &statement)>;
    void watchRequests(RequestWatcher watcher) { m_watcher = std::move(watcher); }
    int connectionCount() const { return int(m_sessions.size()); }
    // The server listening on a port of this process (for tests; use it on
    // the simulator's thread).
    static SqlServer *listeningOn(quint16 port);

    // Biggest request body accepted after inflating.
    static constexpr int MaxInflatedBody = 16 << 20;

private:
    struct Session;
    void onNewConnection();
    void onReadyRead(Session *s);
    void close(Session *s);
    QByteArray answer(Session &s, char type, unsigned flags, const QByteArray &body);
    platform::Result<SqlRows> run(Session &s, const SqlStatement &st, const ParsedSql &parsed,
                                  const QStringList &values);

    SimCore &m_core;
    QString m_name;
    bool m_dropOnNextRequest = false;
    RequestWatcher m_watcher;
    QTcpServer m_server;
    SqlRegistry m_registry;
    std::vector<std::unique_ptr<Session>> m_sessions;
};

// Reply pieces (for the server and its tests).
QByteArray sqlErrorReply(int code, const QString &message);
QByteArray sqlFieldsReply(const QVector<SqlColumn> &columns);
QByteArray sqlDataReply(const QVector<SqlColumn> &columns, const SqlRows &rows);
QByteArray sqlZDataWrap(const QByteArray &reply, int blockSize = 32768);

} // namespace sim
