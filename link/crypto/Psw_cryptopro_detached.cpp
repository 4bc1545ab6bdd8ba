// TCryptoPro: serials of directory certificates by subject, and the check of a
// detached signature against the certificate the directory holds.
#include "link/crypto/Psw_cryptopro.h"

#include <QDateTime>
#include <QDebug>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/pem.h> // before cms.h, which declares its PEM readers only then
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>

namespace xlink {

namespace pc = platform::crypto;

namespace {

// The platform's last error as an unsigned decimal for the Russian messages; the cast to quint32
// prints a negative code as its unsigned value, so -1 reads 4294967295.
QString lastErrorDecimal() { return QString::number(quint32(pc::lastError())); }

// Deleters that let unique_ptr free the OpenSSL objects on every return path, including the early
// error returns in verifyDetached.
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};

// The signing time the signer put among the signed attributes; null when none.
QDateTime signingTime(CMS_ContentInfo *cms)
{
    // Only the first signer info is consulted, so with several signers the first one's time is
    // used; an empty or absent stack gives a null time.
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return {};
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
    // The start index -1 searches from the first attribute; a negative result means the signer put
    // no signing time.
    const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (at < 0)
        return {};
    // The attribute's first value is taken; it may be a UTCTime or a GeneralizedTime, and any
    // other type leaves t null so the time is null.
    ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0);
    const ASN1_TIME *t = nullptr;
    if (value && value->type == V_ASN1_UTCTIME)
        t = value->value.utctime;
    else if (value && value->type == V_ASN1_GENERALIZEDTIME)
        t = value->value.generalizedtime;
    // tm counts years from 1900 and months from 0, hence the +1900 and +1 below: tm_mon 0 becomes
    // month 1.
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     QTimeZone::utc());
}

// Verifies a detached CMS signature over data with the signer's certificate that
// the signature carries; returns that certificate, or null with the last error set.
// The certificate must be within its validity at the signing time the signature
// carries, or now when it carries none.
PCertContext verifyDetached(const QByteArray &signature, const QByteArray &data)
{
    // Without the provider nothing can be verified, so the call reports the provider library as
    // not found and returns null.
    if (!pc::ensureProvider()) {
        pc::setLastError(pc::kErrProvDllNotFound);
        return {};
    }
    std::unique_ptr<BIO, BioFree> sigBio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms;
    // Text signatures are recognized by the PEM header alone; anything else is parsed as DER.
    if (signature.startsWith("-----BEGIN"))
        cms.reset(PEM_read_bio_CMS(sigBio.get(), nullptr, nullptr, nullptr));
    else
        cms.reset(d2i_CMS_bio(sigBio.get(), nullptr));
    // Only SignedData is accepted; other content types fail as a format error. ERR_clear_error
    // drops OpenSSL's queued errors so they do not show up in later calls on this thread.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        pc::setLastError(pc::kErrMessageFormat);
        return {};
    }
    std::unique_ptr<BIO, BioFree> dataBio(BIO_new_mem_buf(data.constData(), int(data.size())));
    // No store and no extra certificates are given, and CMS_NO_SIGNER_CERT_VERIFY skips chain
    // building, so only the signature over the detached bytes is checked; CMS_BINARY keeps the
    // data free of line-ending translation. Trust in the signer is settled by the caller.
    const int ok = CMS_verify(cms.get(), nullptr, nullptr, dataBio.get(), nullptr,
                              CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    if (ok != 1) {
        ERR_clear_error();
        pc::setLastError(pc::kErrBadSignature);
        return {};
    }
    // The returned stack is new but its certificates belong to cms, so the first one is
    // up-referenced before adopt to outlive cms, and sk_X509_free frees only the stack.
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    PCertContext signer;
    if (signers && sk_X509_num(signers) > 0) {
        X509 *x = sk_X509_value(signers, 0);
        X509_up_ref(x);
        signer = PCertContext::adopt(x);
    }
    sk_X509_free(signers);
    if (signer.isNull()) {
        pc::setLastError(pc::kErrNotFound);
        return signer;
    }
    QDateTime at = signingTime(cms.get());
    if (!at.isValid())
        at = QDateTime::currentDateTimeUtc();
    // Both bounds are inclusive: a signing time equal to notBefore or notAfter passes.
    if (at < signer.notBefore() || at > signer.notAfter()) {
        pc::setLastError(pc::kErrCertExpired);
        return {};
    }
    return signer;
}

} // namespace

// The store is taken by value, so a store opened here is dropped at return and the caller's handle
// is unchanged; the result is true whenever a store is available, whether or not anything matched.
bool TCryptoPro::FindSerialsBySubject(const QString &containerText, const QString &subjectText, HCertStore store,
                                      QString &msg, QStringList &serials)
{
    (void)containerText;
    std::lock_guard lock(HandlesLock());
    if (!store)
        store = OpenCertStore(kDornStoreName);
    if (!store) {
        msg = LastErrorText(QStringLiteral("Внимание не удалось подключиться к хринилищу сертификатов (\"СЭД ДОРН\")! Код ошибки: \"%1\"").arg(lastErrorDecimal()));
        return false;
    }
    // Fixed slots: with 105 matches the 100 slots fill in store order and beyond counts 5 for the
    // warning.
    QStringList found(kSubjectSerialSlots, QString());
    int k = 0;
    int beyond = 0;
    for (const PCertContext &c : store->certificates()) {
        // the subject's attribute values, searched for the text without regard to case
        if (!c.subjectValues().contains(subjectText, Qt::CaseInsensitive))
            continue;
        // Serials are stored as lowercase hex, the same form VerifyDetachedSignature gives
        // certData.Serial.
        if (k < kSubjectSerialSlots)
            found[k++] = BlobToHex(c.serialBlob()).toLower().trimmed();
        else
            ++beyond;
    }
    if (beyond > 0)
        qWarning() << "FindSerialsBySubject:" << beyond << "further certificates match" << subjectText;
    // The whole slot list, blanks included, replaces serials only on a match.
    if (k > 0) {
        serials = found;
        for (QString &s : serials)
            s = s.trimmed();
    }
    return true;
}

// Steps run in order: container present, provider set, directory store open, user certificate by
// serial, both files read, signature verified, signer data filled, then the root, revocation and
// identity checks.
bool TCryptoPro::VerifyDetachedSignature(const QString &userText, const QString &containerText, const QString &dataFile,
                                         const QString &signatureFile, const QString &serial, TDateTime checkTime,
                                         TCertData &certData, QString &msg, QString &msg2)
{
    (void)userText;
    (void)checkTime;
    (void)msg2;
    // Held for the whole call because ProviderHandle and DornStore are shared, and DornStore may
    // be assigned below.
    std::lock_guard lock(HandlesLock());
    const QString name = ContainerNameOnly(containerText);
    // ProviderHandle is passed to FindContainer by reference and tested for null only afterwards.
    if (!FindContainer(ProviderHandle, containerText)) {
        msg = QStringLiteral("Внимание! Проверьте наличие ключевого носителя в считывателе устройства, не сопоставлен "
                             "контейнер и ключ");
        return false;
    }
    if (!ProviderHandle) {
        msg = QStringLiteral("Внимание! Провайдер не задан, проверьте  контейнер \"%1\".").arg(name);
        return false;
    }
    // Opened once and kept in the shared DornStore for later calls.
    if (!DornStore)
        DornStore = OpenCertStore(kDornStoreName);
    if (!DornStore) {
        msg = QStringLiteral("Внимание! Хранилище сертификатов \"СЭД ДОРН\" не определено! Обратитесь к разработчикам.");
        return false;
    }
    const QString sn = serial.trimmed();
    PCertContext userCert;
    QString found;
    if (!FindCertBySerial(sn, kDornStoreName, DornStore, userCert, found)) {
        msg = LastErrorText(QStringLiteral("Не удалось проверить подпись документа, так как не удалось найти серт "
                                           "пользователя по серийному номеру!(ID сертификата = \"%1\")")
                                .arg(sn));
        return false;
    }
    // FindCertBySerial can succeed without a certificate, so an empty result is refused
    // separately.
    if (userCert.isNull()) {
        msg = LastErrorText(QStringLiteral("Не удалось проверить подпись документа, так как отсутствует сертификат в "
                                           "хранилище!(ID сертификата = \"%1\")")
                                .arg(sn));
        return false;
    }
    QByteArray signature, data;
    // The signature is read first; when it fails, the data file is not read. Either failure gives
    // the same access message.
    if (!ReadFileToString(signatureFile, signature) || !ReadFileToString(dataFile, data)) {
        msg = QStringLiteral("Не удалось обработать файл подписи (загрузка файла не произошла)! Ошибка доступа.");
        return false;
    }
    // The signer comes from the signature itself, not from the store; it is compared with userCert
    // below.
    const PCertContext signer = verifyDetached(signature, data);
    if (signer.isNull()) {
        msg = QStringLiteral("Не удалось проверить подпись! Код ошибки: \"%1\"").arg(lastErrorDecimal());
        return false;
    }
    // certData is filled before the root and identity checks, so a false result from them still
    // leaves the signer's data there with Valid true.
    const QString issuer = signer.issuerText();
    certData.ValidFrom = FileTimeToDateTime(signer.notBefore());
    certData.ValidTo = FileTimeToDateTime(signer.notAfter());
    certData.IssuerCN = ExtractCommonName(issuer);
    certData.IssuerO = ExtractOrganization(issuer);
    certData.Subject = signer.subjectText();
    certData.KeyUsages = GetKeyUsages(signer);
    certData.Valid = true;
    certData.Serial = signer.serialHex().toLower().trimmed();

    // The signer is the directory's certificate itself, not one that only copies
    // its issuer, serial and key identifier; and that certificate comes from a root.
    bool fromRoot = false;
    // A root counts when its subject DER equals the user certificate's issuer DER and its key
    // verifies that certificate; any such root sets fromRoot.
    HCertStore roots = OpenCertStore(kRootStoreName);
    if (roots)
        for (const PCertContext &r : roots->certificates())
            if (BlobsEqual(r.subjectDer(), userCert.issuerDer()) && userCert.verifySignedBy(r).ok()) {
                fromRoot = true;
                // and it is not revoked in a list that root signed
                for (const PCrlContext &crl : roots->crls()) {
                    QString revoked;
                    if (CrlIssuerIsCertIssuer(crl, userCert) && crl.verifySignedBy(r).ok() &&
                        !CheckSerialInCrl(crl, userCert.serialHex(), 0, revoked)) {
                        msg = revoked;
                        return false;
                    }
                }
            }
    // All four must hold; identical DER rejects a certificate that copies the issuer, serial and
    // key identifier but differs elsewhere.
    if (SameCertId(userCert, signer) && KeyIdsMatch(userCert, signer) && BlobsEqual(userCert.der(), signer.der()) &&
        fromRoot) {
        msg = QStringLiteral("Подпись верна! Cертификат c SN: \"%1\"").arg(certData.Serial);
        return true;
    }
    msg = QStringLiteral("Ошибки при проверке подписи подписчика и тек. пользователя! (SN тек пользователя: \"%1\"").arg(userCert.serialHex().toLower().trimmed());
    return false;
}

} // namespace xlink
