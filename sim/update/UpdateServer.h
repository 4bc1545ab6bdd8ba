#pragma once

#include "sim/sim_config.h"
#include "sim/sim_service.h"
#include "update/UpdateList.h"

#include <QDateTime>
#include <QMap>
#include <QTcpServer>

#include <vector>

class QTcpSocket;

namespace sim {

// The exchange's update server: plain HTTP/1.1 with Basic authentication
// (user "su_user", password TARVO_UPDATE_PASSWORD, "update" by default).
//   GET /softupdate/?ac=<code>  the update list of the application
//   GET /softupdate/?id=<id>    a file; with "Content-Range: bytes <pos>-<size>/*"
//                               the bytes from pos (206)
//
// Its data folder is <dataDir>/softupdate, made with demo content when missing:
//   softupdate.ini   [Apps] code=name; [Groups] id=code;name;
//                    [Files] n=group;path;name;version (path "\"-separated)
//   files/<path>     the files
// At start (and at each rescan) every file's size, CRC-32 and UTC time are
// taken, and it is signed with the software-signing key of the demo PKI, the
// signature carrying the file's name; the signature is listed beside it as
// "<path>.sig" in the same group.
class UpdateServer : public SimService {
public:
    // Ways to misbehave, for the tests.
    struct Knobs {
        bool ignoreRange = false;   // answer a resumed request with the whole file (200)
        qint64 cutAfter = -1;       // end a file's body after this many bytes
        bool stallAfterCut = false; // ... by going silent rather than closing
        bool noLength = false;      // send a file without Content-Length: its body ends with the connection
        bool garbageList = false;   // the list is not a list
        QString badSignature;       // this file's signature is damaged
        QString changedFile;        // this file is changed after signing (list follows the change)
        QString flippedInTransit;   // a byte of this file differs on the wire (list as signed)
        QString shortInTransit;     // this file comes 10 bytes short, with a matching length
        bool omitSignatures = false;
        bool unnamedSignatures = false; // signatures without the file's name
        // The listed file substitutedPath is served with the bytes and the
        // signature of substituteFrom (the list follows the bytes).
        QString substitutedPath;
        QString substituteFrom;
        QString signer = QStringLiteral("softsign"); // the container that signs
        QMap<QString, QDateTime> listedDates;        // these files are listed with these times (UTC), whatever their own
    };
    struct Request {
        QByteArray target;
        QByteArray contentRange;
        int status = 0;
    };

    explicit UpdateServer(const SimConfig &config);
    ~UpdateServer() override;

    QString name() const override { return QStringLiteral("update"); }
    platform::Status listen(const QHostAddress &host, quint16 port) override;
    quint16 port() const override { return m_server.serverPort(); }

    QString folder() const { return m_folder; }
    // Takes the knobs and rescans the folder.
    platform::Status setKnobs(const Knobs &knobs);
    platform::Status rescan();
    const std::vector<Request> &requests() const { return m_requests; }

    static platform::Status makeDemoFolder(const QString &folder);

private:
    struct Entry {
        int id = 0;
        int group = 0;
        QString path;
        QString name;
        freshen::TFileVersion version{};
        QString diskPath;  // served from disk when memory is empty
        QByteArray memory; // served from memory (signatures, changed files)
        qint64 size = 0;   // as listed
        qint64 served = 0; // as sent
        quint32 crc = 0;
        QDateTime date;
    };
    struct Group {
        int id = 0;
        int app = 0;
        QString name;
    };

    void onNewConnection();
    void answer(QTcpSocket *sock, const QByteArray &head);
    QByteArray listFor(int app, bool *known) const;
    void sendFile(QTcpSocket *sock, const Entry &e, qint64 from, bool partial);

    QString m_folder;
    QString m_pkiDir;
    QByteArray m_auth;
    Knobs m_knobs;
    std::vector<Group> m_groups;
    std::vector<int> m_apps;
    std::vector<Entry> m_entries;
    std::vector<Request> m_requests;
    // Signatures already made, by path: a file is signed again only when it
    // or the signer changed (a signature differs at each signing).
    struct Signed {
        quint32 crc = 0;
        qint64 size = 0;
        QString signer;
        bool named = true;
        QByteArray signature;
    };
    QMap<QString, Signed> m_signed;
    QTcpServer m_server;
};

} // namespace sim
