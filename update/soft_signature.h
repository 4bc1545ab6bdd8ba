#pragma once

// The check of a distributed file against its detached signature ("<file>.sig",
// as the console signer's -signDORN writes it): the signature holds over the
// file's bytes, and the signer's certificate
// - is issued by a root of the ROOT store whose SHA-256 fingerprint is pinned,
// - is within its validity period,
// - is not revoked by a list of that root in the ROOT store,
// - carries the software-signing usage, and
// - names the exchange in its subject.

#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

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

// Ok, or an error whose text says why the signature is refused.
platform::Status CheckSoftwareSignature(const QByteArray &data, const QByteArray &signature,
                                        const SignatureTrust &trust, const QDateTime &now);

} // namespace freshen
