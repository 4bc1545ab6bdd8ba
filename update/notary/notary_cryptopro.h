#pragma once

// The console signer's build of the wrapper: TCryptoPro with its own signing,
// checking and message operations. Each returns its result and a Russian
// message and never throws.

#include "link/crypto/Psw_cryptopro.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace notary {

using xlink::HCertStore;
using xlink::HProvider;
using xlink::PCertContext;
using xlink::TDateTime;

class TCertData : public xlink::TCertData {
public:
    // Empties the texts, zeroes the dates, clears the valid flag and empties
    // each usage entry (the list keeps its length).
    void Clear();
};

// Fills data from a certificate: serial, validity, issuer and subject names, usages.
void FillCertData(const PCertContext &cert, xlink::TCertData &data);

class TCryptoPro : public xlink::TCryptoPro {
public:
    using xlink::TCryptoPro::TCryptoPro;

    // Asked once, when a private key is first needed; the caller wipes nothing:
    // the PIN is wiped here after use.
    std::function<QByteArray()> PinSource;
    // Whether the PIN the user gave did not open the key (it is not asked again).
    bool PinRefused() const { return m_pinRefused; }
    // A file that could not be read or written: the error's message. Set by
    // SignFileToSig, which then fails; an error that the command does not catch.
    QString FileError;
    // What a check that passed could not look at, each once: a certificate
    // whose root has no revocation list in force in the ROOT store (none, or
    // only lists out of their dates) passes unchecked for revocation.
    QStringList Warnings;

    // A detached signature of FileName into SigFileName, or into FileName +
    // ".sig" when that is empty.
    bool SignFileToSig(HProvider &prov, HCertStore &store, QString &msg, bool deleteExisting, QString &sigFileName,
                       const QString &fileName, const QString &certName, const QString &containerText,
                       xlink::TCertData &certData, const PCertContext &cert);
    // Whether the container's certificate carries the software-signing usage.
    bool CheckSigningKey(const QString &containerText, PCertContext cert, QString &msg);
    // Verifies an attached signature and extracts the content. The signer is the
    // certificate the message carries; it must come from a root of crlStore, be
    // in force when it signed (the signed signing time, else now) and not be
    // revoked by a list that root signed. msg says why a signer is refused.
    // A message without content (a detached signature) gives an empty out once
    // its signer's signature over the signed attributes holds; one without
    // signed attributes is refused.
    bool VerifyAndExtract(const QByteArray &data, QString &msg, PCertContext &signerCert, HCertStore &crlStore,
                          HCertStore &store, const QString &storeName, QByteArray &out, QString &signerSerial,
                          const QString &containerText);
    bool DecryptData(const QByteArray &data, const QString &containerText, QString &serial, QByteArray &out,
                     const QString &storeName, HCertStore &store, HCertStore &crlStore, const QStringList &rootKeyIds,
                     const QStringList &crlKeyIds, const QStringList &necessary, const QStringList &oneOf,
                     TDateTime time, QString &msg);
    // The recipient must come from a root of crlStore, be valid now, not be
    // revoked and carry the usages.
    bool EncryptData(const QByteArray &data, const QString &recipientSerial, const QString &containerText,
                     QByteArray &out, const QString &storeName, HCertStore &store, HCertStore &crlStore,
                     const QStringList &rootKeyIds, const QStringList &crlKeyIds, const QStringList &necessary,
                     const QStringList &oneOf, TDateTime time, QString &msg);
    bool SignData(const QByteArray &data, const QString &containerText, QByteArray &out, const QString &storeName,
                  HCertStore &store, HCertStore &crlStore, const QStringList &rootKeyIds,
                  const QStringList &crlKeyIds, const QStringList &necessary, const QStringList &oneOf,
                  TDateTime time, QString &msg, bool detached);

    // A detached signature of a distributed file, both read as streams: the
    // signer must be one of the certificates of serials in the "СЭД ДОРН" store,
    // come from a root of the ROOT store, be in force now, not be revoked and
    // carry the software-signing usage. certData is filled from the signer.
    bool CheckFileSignature(const QString &file, const QString &signatureFile, const QStringList &serials,
                            TCertData &certData, QString &msg);

private:
    // Unlocks the key of cert with the PIN from PinSource, once.
    bool UnlockKey(const QString &containerText, const PCertContext &cert);
    // Chain to a root of the ROOT store in force now; cert in force at `at`
    // (a time not later than now; otherwise now) and not revoked by that
    // root's lists (freshen::RevocationOf: one that names it refuses it,
    // whatever its dates). Without a list in force it passes, with a warning.
    bool TrustedByRoot(const PCertContext &cert, HCertStore &rootStore, QString &msg, const QDateTime &at);

    bool m_pinRefused = false;
};

} // namespace notary
