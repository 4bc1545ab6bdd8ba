#pragma once

// The check of a distributed file against its detached signature ("<file>.sig",
// as the console signer's -signDORN writes it): the signature holds over the
// file's bytes, and the signer's certificate
// - is issued by a root of the ROOT store whose SHA-256 fingerprint is pinned,
// - is within its validity period,
// - is not revoked by a list of that root in the ROOT store,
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
// Whether a revocation list of the store that root signed lists cert.
bool RevokedBy(const platform::crypto::CertStore &roots, const platform::crypto::Certificate &root,
               const platform::crypto::Certificate &cert);

// Whether the store holds a revocation list that root signed (without one,
// RevokedBy finds nothing revoked).
bool HasRevocationList(const platform::crypto::CertStore &roots, const platform::crypto::Certificate &root);

// Ok, or an error whose text says why the signature is refused. A signer
// passes when the store holds no revocation list of its root; then
// revocationChecked, when given, is set false (true when a list was looked at).
platform::Status CheckSoftwareSignature(const QByteArray &data, const QByteArray &signature,
                                        const SignatureTrust &trust, const QDateTime &now, bool *revocationChecked = nullptr);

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
                                            bool *revocationChecked = nullptr);

} // namespace freshen
