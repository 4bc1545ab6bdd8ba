#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Trust decisions of the PKI update that do not depend on the certificate
// stores: which downloaded roots are pinned, and whether a revocation list is
// signed by one of them.
namespace xlink {

// Loads the gost engine once (GOST keys and signatures); false when it is missing.
bool LoadGostEngine();

// The DER encoding of the first certificate in bytes (DER or PEM).
platform::Result<QByteArray> CertificateDer(const QByteArray &bytes);

// SHA-256 of the bytes as lowercase hexadecimal without separators.
QString Sha256Fingerprint(const QByteArray &der);

// A pin list as it stands in the settings: SHA-256 fingerprints separated by
// commas, semicolons or blanks, each in any case and with or without ":"
// between the bytes. Returns the normalised fingerprints; an entry that is not
// 64 hexadecimal digits is dropped and named in bad.
QStringList ParsePinList(const QString &text, QStringList *bad = nullptr);

bool IsPinned(const QByteArray &der, const QStringList &pins);

// Verifies the signature of a revocation list (DER or PEM) with the public key
// of the root among roots (DER) whose subject is the list's issuer. Fails when
// no such root is given or the signature does not verify.
platform::Status VerifyCrlSignature(const QByteArray &crlBytes, const QList<QByteArray> &roots);

} // namespace xlink
