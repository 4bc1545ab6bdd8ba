#pragma once

#include "sim/sim_config.h"
#include "sim/sim_service.h"

#include <QTcpServer>

namespace sim {

// The exchange's PKI web endpoint: plain HTTP/1.1 GET and HEAD of the files
// of its web folder, addressed as /pki/<path>. Every answer carries a
// Content-Length and closes the connection; anything that does not name a
// regular file inside the folder is 404.
//
// The web folder is <pkiDir>/web when it exists (files a test or an operator
// laid out). Otherwise it is made in <dataDir>/web from the demo PKI
// (root/root.cer, root/root.crl, the certificates of stores/СЭД ДОРН):
//   ts/ts.ini        the PKI configuration
//   ts/root.cer      the root (DER)
//   ts/root.crl.zip  the revocation list as the archive's one top-level entry
//   ts/root.crl.chg  its change marker (SHA-256 of the list)
//   ts/dorn.pem      the directory certificates as a PEM bundle
// Without either, every request is 404. Private keys are never in it.
class WebServer : public SimService {
public:
    explicit WebServer(const SimConfig &config);
    ~WebServer() override;

    QString name() const override { return QStringLiteral("web"); }
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override { return m_server.serverPort(); }

    // The file that a request target names, or empty. Only the characters
    // A-Z a-z 0-9 . _ - and "/" between non-empty segments are accepted, no
    // segment may be "." or "..", and the file must lie inside root after
    // symbolic links are resolved.
    static QString fileForTarget(const QString &root, const QByteArray &target);

    // Lays out the demo web folder in webDir from the demo PKI in pkiDir.
    static platform::Status makeDemoWebFolder(const QString &pkiDir, const QString &webDir);

private:
    void onNewConnection();

    QString m_pkiDir;
    QString m_dataDir;
    QString m_root;
    QTcpServer m_server;
};

} // namespace sim
