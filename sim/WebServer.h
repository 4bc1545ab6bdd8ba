#pragma once

#include "sim/sim_service.h"

#include <QTcpServer>

namespace sim {

// The exchange's PKI web endpoint: plain HTTP/1.1 GET and HEAD of the files
// below the PKI folder, addressed as /pki/<path>. Every answer carries a
// Content-Length and closes the connection; anything that does not name a
// regular file inside the folder is 404.
class WebServer : public SimService {
public:
    explicit WebServer(QString pkiDir);
    ~WebServer() override;

    QString name() const override { return QStringLiteral("web"); }
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override { return m_server.serverPort(); }

    // The file that a request target names, or empty. Only the characters
    // A-Z a-z 0-9 . _ - and "/" between non-empty segments are accepted, no
    // segment may be "." or "..", and the file must lie inside root after
    // symbolic links are resolved.
    static QString fileForTarget(const QString &root, const QByteArray &target);

private:
    void onNewConnection();

    QString m_root;
    QTcpServer m_server;
};

} // namespace sim
