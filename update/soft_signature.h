#pragma once

// The check of a distributed file against its detached signature ("<file>.sig",
// as the console signer's -signDORN writes it): the signature holds over the
// file's bytes, and the signer's certificate
// - is issued by a root of the ROOT store whose SHA-256 fingerprint is pinned,
// - is within its validity period,
// - is not revoked by a list of that root in the ROOT store (see RevocationOf),
// - carries the software-signing usage, and
// - names the exchange in its subject.

#include "platform/crypto_provider.h"
#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace freshen {

class OpenedFile;

// The enhanced key usage of a key allowed to sign software.
inline constexpr char kSoftwareSigningOid[] = "1.3.6.1.5.5.7.3.3";
// The text that the subject of the exchange's software-signing certificate
// contains (shared with the console signer's check).
inline const QString kExchangeSignerSubject = QStringLiteral("Дорнская Валютная Биржа");

struct SignatureTrust {
    QStringList rootPins; // normalised SHA-256 fingerprints
    QString storesRoot;   // empty: the process setting
};

// The root of the store that issued cert: its subject is cert's issuer, its
// signature over cert holds and accept, when given, takes it; null when none.
platform::crypto::Certificate IssuingRoot(
    const platform::crypto::CertStore &roots, const platform::crypto::Certificate &cert,
    const std::function<bool(const platform::crypto::Certificate &)> &accept = {});
// What the revocation lists of the store that root signed say of cert at
// now. A list that names cert revokes it, whatever the list's dates (a
// revocation does not lapse). A list is in force from its issue (thisUpdate)
// to its next update (nextUpdate; without one, from its issue on); only a
// list in force tells that cert is not revoked: a list out of its dates, an
// old one or one not yet issued, is taken as no list.
struct Revocation {
    bool revoked = false;
    bool inForce = false; // a list of the root is in force at now
    // without a list in force: the dates of the newest list out of its dates
    // (both invalid when the store holds no list of the root)
    QDateTime listFrom, listUntil;
};
Revocation RevocationOf(const platform::crypto::CertStore &roots, const platform::crypto::Certificate &root,
                        const platform::crypto::Certificate &cert, const QDateTime &now);
// Why revocation was not checked when no list of the root is in force, as
// the user is told: "нет списка отзыва его корневого центра", or, for a list
// out of its dates, "нет действующего списка отзыва его корневого центра:
// список в хранилище действует с … по … (UTC)" (times dd.MM.yyyy hh:mm:ss).
// Empty when a list is in force.
QString UncheckedRevocationText(const Revocation &revocation);

// Ok, or an error whose text says why the signature is refused. A signer
// passes when the store holds no revocation list of its root in force; then
// revocationUnchecked, when given, is set to UncheckedRevocationText (empty
// when a list in force was looked at).
platform::Status CheckSoftwareSignature(const QByteArray &data, const QByteArray &signature,
                                        const SignatureTrust &trust, const QDateTime &now, QString *revocationUnchecked = nullptr);

// A signature file larger than this is refused unread.
inline constexpr qint64 kMaxSignatureSize = 1024 * 1024;

// The name the signature carries among its signed attributes against the
// listed file's name: an empty signedName (none carried) passes only when
// requireName is off.
platform::Status CheckSignedName(const QString &signedName, const QString &expectedName, bool requireName);

// The same check for a file and its signature file, the file read as a
// stream; the signature must also carry expectedName (the listed file's name
// without folder) as the signed name of the file.
platform::Status CheckSoftwareSignatureFile(const QString &file, const QString &signatureFile, const QString &expectedName,
                                            bool requireName, const SignatureTrust &trust, const QDateTime &now,
                                            QString *revocationUnchecked = nullptr);
// The same for a file and its signature file opened already: each is read
// through its descriptor, no further than its size when it was opened, and
// one that changes while it is read is refused ("файл … изменился во время
// чтения").
platform::Status CheckSoftwareSignatureFile(const OpenedFile &file, const OpenedFile &signatureFile, const QString &expectedName,
                                            bool requireName, const SignatureTrust &trust, const QDateTime &now,
                                            QString *revocationUnchecked = nullptr);

} // namespace freshen
