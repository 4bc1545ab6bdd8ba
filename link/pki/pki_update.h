#pragma once

#include "link/pki/web_download.h"
#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The PKI update from the exchange's web endpoint: the configuration file, the
// root certificates, the revocation lists and the directory certificates. These
// are the update operations of TCryptoPro; the store work underneath them goes
// through PkiInstaller, which the certificate-store layer implements.
namespace xlink {

// The parsed PKI configuration, carried from part to part and on to the log-on.
struct TCertPathStoreSPREDO {
    QString EdoType;
    QStringList RootKeyIds;
    QStringList RootFiles;
    QStringList CrlFiles;
    QStringList CertFiles;
    QStringList NecessaryOids;
    QStringList OneOfOids;
    bool Loaded = false;
    QStringList CrlMarkers;
    QStringList CrlKeyIds;
    // Roots (DER) that the ROOT part accepted because they are pinned; the CRL
    // part checks the lists' signatures with them.
    QList<QByteArray> PinnedRoots;
};

// A marker that means: this revocation list needs no check or update.
inline constexpr char kWildMarker[] = "@~=#WildValue$!5";

// Settings file of the document and PKI functions, beside the program file.
inline constexpr char kEdoIniName[] = "tarvo_edo.ini";

// Local settings of the update.
struct PkiSettings {
    // [Pki] WebPort: the port of the web endpoint on the gate's address.
    quint16 WebPort = 80;
    // [Pki] RootPins: SHA-256 fingerprints of the roots that may be installed.
    QStringList RootPins;
    // [Pki] ExchangePins: SHA-256 fingerprints of the exchange's gate
    // certificate, the only ones the crypto gate takes for the exchange.
    QStringList ExchangePins;
    // Fingerprint texts of RootPins and ExchangePins that did not parse
    // (reported, never used).
    QStringList BadPins;
    // [Pki] DownloadTimeLimit: seconds one file's download may take at most.
    int DownloadTimeLimitSec = kDefaultDownloadTimeLimitSec;
    // The working folder for downloads: the program's own private folder under
    // the user's cache folder (never a path from a settings file).
    QString WorkFolder;
};

// Reads [Pki] from tarvo_edo.ini beside programFile; WorkFolder is the default one.
PkiSettings ReadPkiSettings(const QString &programFile);
// <user cache>/tarvo/<program name>/edo/docs
QString DefaultWorkFolder(const QString &programFile);
// Creates path (and the missing folders above it) with mode 0700 and checks
// that it is a real folder of the current user, not a link.
platform::Status MakePrivateFolder(const QString &path);

// The store work that the update calls on (certificate stores, revocation lists).
class PkiInstaller {
public:
    virtual ~PkiInstaller() = default;
    // Installs the root certificate file into "ROOT" and records its key
    // identifier in config.RootKeyIds[index]; serial receives its serial.
    virtual bool InstallRootCertificate(const QString &file, int index, TCertPathStoreSPREDO &config,
                                        QString &serial, QString &msg) = 0;
    // The key-identifier check of a root just installed (mode "HASH", kind "ROOT").
    virtual bool CheckRootAgainstRoots(const QString &serial, const TCertPathStoreSPREDO &config, QString &msg) = 0;
    // The chain check of a root just installed.
    virtual bool VerifyRootChain(const QString &serial, const TCertPathStoreSPREDO &config, QString &msg) = 0;
    // Installs an unpacked revocation list into "ROOT"; keyId receives its
    // authority key identifier, status -1 asks for another attempt.
    virtual bool InstallCrlArchive(const QString &crlFile, const TCertPathStoreSPREDO &config, QString &msg,
                                   QString &keyId, int &status) = 0;
    // Installs the certificates of a directory file into "СЭД ДОРН".
    virtual bool InstallDirectoryCertificates(const QString &file, QString &msg) = 0;
    // Roots already in "ROOT" (DER); those that are pinned also vouch for lists.
    virtual QList<QByteArray> StoredRoots() { return {}; }
};

bool ParsePkiConfig(const QString &fileName, TCertPathStoreSPREDO &config, QString &msg);

// The value of one configuration line, with the rule for "#".
QString PkiConfigValue(const QString &line);

// "-" followed by every line of the file cut to 80 characters.
QString ReadChangeFile(const QString &fileName);
bool SameMarker(const QString &a, const QString &b);

// True when the revocation list at crlPath needs no download: its marker is the
// wild one or its change file on the endpoint still reads as marker. Otherwise
// marker takes the new text (when the change file came) and the result is False.
bool CheckCrlChange(const QString &agentName, bool useProxy, const QString &workFolder, const QString &baseUrl,
                    const QString &crlPath, QString &marker, QString &msg);

// Copies list without the entry at index into result.
void RemoveArrayItem(const QStringList &list, int index, QString &msg, QStringList &result);

// Deletes every file below folder (and its subfolders) whose name matches
// "*." + mask ("*" for every file); folders stay, links are removed, never followed.
void DeleteFilesByMask(const QString &folder, const QString &mask);

// "http://<host>" or "http://<host>:<port>" when the port is not 80.
QString PkiBaseUrl(const QString &host, quint16 port);

// One part ("INI", "ROOT", "CRL", "SPR") of the update in mode "LOANDCHECK".
// host is the trimmed Gate00 address. listBox, when given, receives the lines of
// msg on success.
bool UpdatePki(PkiInstaller &installer, const QString &mode, const QString &part, const QString &configPath,
               const QString &programFile, const QString &host, const PkiSettings &settings,
               TCertPathStoreSPREDO &config, QStringList *listBox, QString &msg);

} // namespace xlink
