/*
 * Implements the TCryptoPro operations the notary commands use: signing a file into a detached
 * signature beside it, checking a detached file signature, verifying a signed message, and
 * encrypting, decrypting or signing a buffer. Each operation returns true or false and leaves its
 * result text in msg; file-layer failures are also kept in FileError. Any operation that needs the
 * private key first calls UnlockKey, which asks PinSource for the PIN at most until one is refused
 * (m_pinRefused). Signer trust goes through TrustedByRoot, which opens the root store lazily into
 * the caller's handle and collects unchecked-revocation notices in Warnings without failing.
 */
#include "update/notary/notary_cryptopro.h"

#include "platform/whole_file.h"
#include "update/soft_signature.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace notary {

namespace pc = platform::crypto;

namespace {

// A detached signature holds a certificate or two, never more than this.
constexpr qint64 kMaxSignature = 1 << 20;

// The code is cast to quint32, so a negative code prints as its unsigned value: -1 becomes
// "4294967295".
QString quotedCode(int code) { return QStringLiteral("\"%1\"").arg(quint32(code)); }

// Gives the current UTC time as a TDateTime; callers substitute it when they are passed a time of
// 0.
TDateTime nowTD() { return xlink::TCryptoPro::FileTimeToDateTime(QDateTime::currentDateTimeUtc()); }

// Deleters for std::unique_ptr, so every early return in signatureOnlySigner frees the parsed
// message, the input BIO and the certificate stack.
struct CmsFree {
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using X509Stack = STACK_OF(X509);
// CMS_get1_certs returns a new stack holding its own reference to each certificate, so both the
// references and the stack are released here.
struct CertsFree {
    void operator()(X509Stack *certs) const { sk_X509_pop_free(certs, X509_free); }
};

// A signed message without content (a detached signature): the certificate
// of its first signer, once every signer's signature over its signed
// attributes holds with the certificate the message carries for it. The
// content itself cannot be checked, but a signature that does not hold, or
// one without signed attributes (it would sign nothing but the absent
// content), is refused. kErrMessageFormat when the bytes are no signed
// message without content.
platform::Result<PCertContext> signatureOnlySigner(const QByteArray &message)
{
    // The provider is made ready before any parsing, so a provider failure is reported with its
    // own error rather than as a format error.
    if (auto st = pc::ensureProvider(); !st)
        return st.error();
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(message.constData(), int(message.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_bio(in.get(), nullptr));
    // Parsing may queue OpenSSL errors even when it succeeds or when the bytes are simply not CMS;
    // they are dropped so later calls see no stale errors.
    ERR_clear_error();
    // All three must hold to count as a signed message without content; any failure gives
    // kErrMessageFormat, which VerifyAndExtract uses to tell "not this kind of message" from "a
    // bad signature".
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return platform::Error{pc::kErrMessageFormat, QStringLiteral("not a signature without content")};
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    std::unique_ptr<X509Stack, CertsFree> certs(CMS_get1_certs(cms.get()));
    // A message with no signer-info list is treated like one with zero signers and refused.
    const int count = infos ? sk_CMS_SignerInfo_num(infos) : 0;
    if (count < 1)
        return platform::Error{pc::kErrBadSignature, QStringLiteral("the signature names no signer")};
    PCertContext first;
    for (int i = 0; i < count; ++i) {
        CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, i);
        X509 *cert = nullptr;
        // Each signer's identifier is matched against the certificates the message carries; the
        // first match is taken, and no certificate from outside the message is consulted.
        for (int k = 0; certs && k < sk_X509_num(certs.get()) && !cert; ++k)
            if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs.get(), k)) == 0)
                cert = sk_X509_value(certs.get(), k);
        if (!cert)
            return platform::Error{pc::kErrBadSignature, QStringLiteral("the signature carries no signer's certificate")};
        if (CMS_signed_get_attr_count(si) <= 0)
            return platform::Error{pc::kErrBadSignature, QStringLiteral("the signature has no signed attributes")};
        // The matched certificate is attached so that CMS_SignerInfo_verify checks the
        // signed-attributes signature against its public key.
        CMS_SignerInfo_set1_signer_cert(si, cert);
        const int verified = CMS_SignerInfo_verify(si);
        // The verification may queue OpenSSL errors on failure; they are cleared before the result
        // is judged.
        ERR_clear_error();
        if (verified != 1)
            return platform::Error{pc::kErrBadSignature,
                                   QStringLiteral("the signature over the signed attributes does not hold")};
        // Every signer must verify, but only the first signer's certificate is returned. It gets
        // an extra reference because the certificate stack releases its own when the function
        // returns.
        if (i == 0) {
            X509_up_ref(cert);
            first = PCertContext::adopt(cert);
        }
    }
    return first;
}

} // namespace

// Each entry of KeyUsages is emptied in place, so the list keeps its number of entries.
void TCertData::Clear()
{
    Serial.clear();
    ValidFrom = 0;
    ValidTo = 0;
    Subject.clear();
    IssuerCN.clear();
    IssuerO.clear();
    Thumbprint.clear();
    for (QString &u : KeyUsages)
        u.clear();
    Valid = false;
}

// The serial is lowercased and trimmed so that later comparisons and messages use one form. The
// issuer text is read once and both the common name and the organization are taken from it. Valid
// is set only after every field is filled.
void FillCertData(const PCertContext &cert, xlink::TCertData &data)
{
    const QString issuer = cert.issuerText();
    data.Serial = cert.serialHex().toLower().trimmed();
    data.ValidFrom = xlink::TCryptoPro::FileTimeToDateTime(cert.notBefore());
    data.ValidTo = xlink::TCryptoPro::FileTimeToDateTime(cert.notAfter());
    data.IssuerCN = xlink::TCryptoPro::ExtractCommonName(issuer);
    data.IssuerO = xlink::TCryptoPro::ExtractOrganization(issuer);
    data.Subject = cert.subjectValues();
    data.KeyUsages = xlink::TCryptoPro::GetKeyUsages(cert);
    data.Valid = true;
}

// An already unlocked key returns true without asking. Otherwise the PIN is asked once and set on
// a silently acquired provider context for the container. The call succeeds only if the
// certificate's key is unlocked afterwards.
bool TCryptoPro::UnlockKey(const QString &containerText, const PCertContext &cert)
{
    if (pc::unlockedKeyFor(cert))
        return true;
    // the user is asked once: a PIN that did not open the key is not asked again
    if (!PinSource || m_pinRefused) {
        // With no PinSource, or after a refused PIN, the failure is reported as kErrWrongPin, and
        // callers include that code in their messages.
        pc::setLastError(pc::kErrWrongPin);
        return false;
    }
    QByteArray pin = PinSource();
    // The PIN bytes are wiped on every exit path, including the early returns below.
    auto wipePin = qScopeGuard([&] { pc::wipe(pin); });
    auto ctx = pc::ProviderContext::acquire(ContainerNameOnly(containerText), pc::ProviderContext::Silent);
    if (!ctx)
        return false;
    if (!ctx.value()->setPin(pin)) {
        // Only a wrong-PIN error marks the PIN as refused. Any other failure of setPin leaves the
        // user free to be asked again.
        m_pinRefused = pc::lastError() == pc::kErrWrongPin;
        return false;
    }
    return pc::unlockedKeyFor(cert) != nullptr;
}

bool TCryptoPro::TrustedByRoot(const PCertContext &cert, HCertStore &rootStore, QString &msg, const QDateTime &at)
{
    // The root store is opened once and left in the caller's handle, so repeated checks reuse it.
    if (!rootStore)
        rootStore = OpenCertStore(xlink::kRootStoreName);
    if (!rootStore) {
        msg = QStringLiteral("Ошибка при открытии хранилища: %1").arg(xlink::kRootStoreName);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A signing time is used only if it is valid and in the past; otherwise the current time is
    // used. For example, a time stamp claiming tomorrow is checked as now.
    const QDateTime when = at.isValid() && at < now ? at : now;
    // The issuing root must be in force now, whatever time the certificate itself is judged at.
    const PCertContext root = freshen::IssuingRoot(*rootStore, cert, [&](const PCertContext &r) {
        return r.notBefore() <= now && now <= r.notAfter();
    });
    const QString serial = cert.serialHex().toLower();
    if (root.isNull()) {
        msg = QStringLiteral("Сертификат (SN= \"%1\") не выдан доверенным корневым центром").arg(serial);
        return false;
    }
    // The certificate's own validity period is judged at the signing time when there is one, so an
    // expired certificate still passes for a signature made while it was valid.
    if (when < cert.notBefore() || when > cert.notAfter()) {
        msg = QStringLiteral("Срок действия сертификата (SN= \"%1\") истек или не наступил").arg(serial);
        return false;
    }
    // Revocation is looked up as of now, through the root that was found.
    const freshen::Revocation revocation = freshen::RevocationOf(*rootStore, root, cert, now);
    if (revocation.revoked) {
        msg = QStringLiteral("Сертификат с ID = \"%1\" - присутствует в списке отзывов.").arg(serial);
        return false;
    }
    // A revocation that could not be checked does not fail the call. It adds a warning once, and
    // identical warnings are not repeated.
    if (const QString why = freshen::UncheckedRevocationText(revocation); !why.isEmpty()) {
        const QString warning = QStringLiteral("Внимание: отзыв сертификата (SN= \"%1\") не проверен: в хранилище %2 %3").arg(serial, xlink::kRootStoreName, why);
        if (!Warnings.contains(warning))
            Warnings << warning;
    }
    return true;
}

bool TCryptoPro::SignFileToSig(HProvider &prov, HCertStore &store, QString &msg, bool deleteExisting,
                               QString &sigFileName, const QString &fileName, const QString &certName,
                               const QString &containerText, xlink::TCertData &certData, const PCertContext &cert)
{
    // The checks run in this order: container, store, certificate, input file. Only then is the
    // key unlocked, the file signed and the target written, so nothing is written unless every
    // earlier step succeeds.
    if (!FindContainer(prov, containerText)) {
        msg = QStringLiteral("Внимание! Проверьте наличие ключевого носителя в считывателе устройства, не сопоставлен "
                             "контейнер и ключ");
        return false;
    }
    if (!store)
        store = OpenCertStore(xlink::kDornStoreName);
    if (!store) {
        msg = QStringLiteral("Ошибка при открытии хранилища: %1").arg(xlink::kDornStoreName);
        return false;
    }
    if (cert.isNull()) {
        msg = QStringLiteral("Сертификат не найден: %1").arg(certName);
        return false;
    }
    // FileError is reset so that after the call it holds only this call's file-layer error, if
    // there was one.
    FileError.clear();
    if (!QFileInfo(fileName).isFile()) {
        FileError = QStringLiteral("cannot read %1: not a file").arg(fileName);
        msg = FileError;
        return false;
    }
    // The signature goes beside the file under the name asked for, blanks and
    // all: a name changed here would overwrite another file.
    const QString target = sigFileName.isEmpty() ? fileName + QStringLiteral(".sig") : sigFileName;
    if (!UnlockKey(containerText, cert)) {
        msg = QStringLiteral("Файл не подписан. Код ошибки: %1").arg(quotedCode(pc::lastError()));
        return false;
    }
    // The file is read as a stream; its name is signed with it, so that the
    // signature cannot be passed off for another file.
    auto sig = pc::cmsSignDetachedFile(fileName, cert, QFileInfo(fileName).fileName());
    if (!sig) {
        // A missing or unreadable file is reported with the file layer's own text in FileError;
        // every other signing error is reported by its code.
        if (sig.error().code == pc::kErrFileNotFound || sig.error().code == pc::kErrAccessDenied) {
            FileError = sig.error().text;
            msg = FileError;
        } else {
            msg = QStringLiteral("Файл не подписан. Код ошибки: %1").arg(quotedCode(sig.error().code));
        }
        return false;
    }
    // Without deleteExisting an existing file is kept. With it the old file
    // is deleted and the new one made in its place: a link standing there is
    // deleted itself, and what it points at is never written.
    const QFileInfo existing(target);
    // exists() follows links, so a link whose target is missing would look absent; isSymLink
    // catches that case, and the link is then removed like any other file.
    if (existing.exists() || existing.isSymLink()) {
        if (!deleteExisting) {
            msg = QStringLiteral("Файл не подписан. Код ошибки: %1").arg(quotedCode(pc::kErrExists));
            return false;
        }
        // unlink removes a link itself, never what it points at. ENOENT is accepted because the
        // file may already have gone.
        if (::unlink(QFile::encodeName(target).constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            FileError = QStringLiteral("cannot delete %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(err)));
            msg = FileError;
            return false;
        }
    }
    if (auto st = platform::writeFileReplacing(target, sig.value(), QStringLiteral("%1: %2")); !st) {
        FileError = st.error().text;
        msg = FileError;
        return false;
    }
    // certData and sigFileName are changed only on success. On failure the caller's values stay as
    // they were.
    FillCertData(cert, certData);
    sigFileName = target;
    msg = QStringLiteral("Файл подписан, подпись сохранена в файл: %1").arg(target);
    return true;
}

// The certificate is taken by value, so a lookup here by container text in the DornStore handle
// replaces only the local copy.
bool TCryptoPro::CheckSigningKey(const QString &containerText, PCertContext cert, QString &msg)
{
    if (cert.isNull()) {
        QString found;
        cert = FindCertByContainerText(containerText, xlink::kDornStoreName, DornStore, found);
    }
    if (cert.isNull()) {
        msg = QStringLiteral("Внимание! Сертификат активного контейнера не обнаружен! (функ проверки конт. на "
                             "возможность подписания софта)");
        return false;
    }
    // The key counts as able to sign software only if the certificate's key usages list the
    // software-signing OID.
    if (GetKeyUsages(cert).contains(QLatin1String(freshen::kSoftwareSigningOid))) {
        msg = QStringLiteral("Сертификат активного контейнера имеет доступ к подписанию софта");
        return true;
    }
    msg = QStringLiteral("Сертификат активного контейнера НЕ имеет доступа к подписанию софта");
    return false;
}

bool TCryptoPro::VerifyAndExtract(const QByteArray &data, QString &msg, PCertContext &signerCert,
                                  HCertStore &crlStore, HCertStore &store, const QString &storeName, QByteArray &out,
                                  QString &signerSerial, const QString &containerText)
{
    QString found;
    // The certificate for the container text must be found in storeName, or verification does not
    // start at all.
    if (FindCertByContainerText(containerText, storeName, store, found).isNull()) {
        msg = QStringLiteral("Сертификат не найден: %1").arg(signerSerial);
        return false;
    }
    // The signer's certificate is the one the message carries; it is trusted
    // only through an installed root, in force when it signed and not revoked.
    PCertContext signer;
    QByteArray content;
    QDateTime signedAt;
    // A message carrying its content is tried first. Only if that fails is it read as a signature
    // without content, in which case content and signedAt stay empty.
    auto verified = pc::cmsVerifyCarried(data);
    if (verified) {
        signer = verified.value().signer;
        content = verified.value().content;
        signedAt = verified.value().signingTime;
    } else {
        // a message that holds only a signature: the signature itself must hold
        auto only = signatureOnlySigner(data);
        if (!only) {
            // If the fallback finds the bytes are not a signature-only message either, the error
            // from the first attempt is reported. Otherwise the fallback's own error is reported.
            const platform::Error &e = only.error().code == pc::kErrMessageFormat ? verified.error() : only.error();
            msg = QStringLiteral("Не удалось проверить подпись. Код ошибки: %1 (%2)").arg(quotedCode(e.code), e.text);
            return false;
        }
        signer = only.value();
    }
    // An empty signedAt makes TrustedByRoot judge the certificate at the current time.
    if (!TrustedByRoot(signer, crlStore, msg, signedAt))
        return false;
    // The outputs are set only after the signer is trusted. An empty content, whether a
    // signature-only message or an empty carried one, gets the signature-only message text.
    signerCert = signer;
    signerSerial = signer.serialHex().toLower();
    out = content;
    if (out.isEmpty()) {
        msg = QStringLiteral("Подпись верна, проверка файла содержащего только подпись! ");
        return true;
    }
    msg = QStringLiteral("Подпись верна! ");
    return true;
}

bool TCryptoPro::CheckFileSignature(const QString &file, const QString &signatureFile, const QStringList &serials,
                                    TCertData &certData, QString &msg)
{
    QByteArray signature;
    QFile sigFile(signatureFile);
    // no name is no file (and no open that the file layer would complain of)
    if (signatureFile.isEmpty() || !sigFile.open(QIODevice::ReadOnly) || sigFile.size() > kMaxSignature ||
        (signature = sigFile.read(kMaxSignature + 1)).size() > kMaxSignature) {
        msg = QStringLiteral("Не удалось обработать файл подписи (загрузка файла не произошла)! Ошибка доступа.");
        return false;
    }
    // The detached signature is verified against the file's bytes, and the signer comes from the
    // signature itself.
    auto verified = pc::cmsVerifyDetachedFile(signature, file);
    if (!verified) {
        msg = QStringLiteral("Не удалось проверить подпись! Код ошибки: %1 (%2)")
                  .arg(quotedCode(verified.error().code), verified.error().text);
        return false;
    }
    const PCertContext &signer = verified.value().signer;
    // The signer must be one of the candidates' certificates itself, not one
    // that only copies its issuer and serial.
    PCertContext candidate;
    // Each non-empty serial is looked up in the DornStore handle. The first one whose certificate
    // is byte-for-byte the signer's DER wins.
    for (const QString &serial : serials) {
        if (serial.isEmpty())
            continue;
        QString found;
        const PCertContext c = FindCertByContainerText(serial, xlink::kDornStoreName, DornStore, found);
        if (!c.isNull() && c.der() == signer.der()) {
            candidate = c;
            break;
        }
    }
    if (candidate.isNull()) {
        msg = QStringLiteral("Подписавший (SN= \"%1\") не из числа сертификатов подписи программ в хранилище")
                  .arg(signer.serialHex().toLower());
        return false;
    }
    // An invalid QDateTime makes the trust check judge the signer at the current time.
    if (!TrustedByRoot(signer, RootStore, msg, QDateTime()))
        return false;
    // certData is filled before the key-usage check, so it describes the signer even when that
    // check fails.
    FillCertData(signer, certData);
    if (!certData.KeyUsages.contains(QLatin1String(freshen::kSoftwareSigningOid))) {
        msg = QStringLiteral("Сертификат подписавшего НЕ имеет доступа к подписанию софта");
        return false;
    }
    msg = QStringLiteral("Подпись верна! Cертификат c SN: \"%1\"").arg(certData.Serial);
    return true;
}

bool TCryptoPro::DecryptData(const QByteArray &data, const QString &containerText, QString &serial, QByteArray &out,
                             const QString &storeName, HCertStore &store, HCertStore &crlStore,
                             const QStringList &rootKeyIds, const QStringList &crlKeyIds,
                             const QStringList &necessary, const QStringList &oneOf, TDateTime time, QString &msg)
{
    QString found;
    // The certificate comes from the container text. The store is opened after the lookup only if
    // the lookup left the handle empty.
    PCertContext cert = FindCertByContainerText(containerText, storeName, store, found);
    if (cert.isNull()) {
        msg = QStringLiteral("Ошибка поиска серийного номера ключа!");
        return false;
    }
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Ошибка открытия хранилища сертификатов: %1").arg(pc::lastError());
        return false;
    }
    if (!UnlockKey(containerText, cert)) {
        msg = QStringLiteral("Ошибка при дешифрации сообщения: %1").arg(quint32(pc::lastError()));
        return false;
    }
    // Decryption happens before the revocation and OID checks. The plaintext is copied to out only
    // after both pass, so a failed check never hands it out.
    auto plain = pc::cmsDecrypt(data, cert);
    if (!plain) {
        msg = plain.error().code == pc::kErrMessageFormat
                  ? QStringLiteral("Ошибка при дешифрации сообщения (ошибка определения вх. буфера): %1")
                        .arg(quint32(plain.error().code))
                  : QStringLiteral("Ошибка при дешифрации сообщения: %1").arg(quint32(plain.error().code));
        return false;
    }
    TCertData certData;
    FillCertData(cert, certData);
    serial = certData.Serial;
    // A time of 0 means now, both for the revocation check here and in EncryptData and SignData.
    if (time == 0)
        time = nowTD();
    if (!CheckRevocation(containerText, QStringLiteral("CHECK"), serial, storeName, store, crlStore, cert, time, msg,
                         rootKeyIds, crlKeyIds))
        return false;
    if (!CheckCertOIDs(certData.KeyUsages, necessary, oneOf, true, msg))
        return false;
    out = plain.value();
    msg = QStringLiteral("Данные успешно расшифрованы");
    return true;
}

bool TCryptoPro::EncryptData(const QByteArray &data, const QString &recipientSerial, const QString &containerText,
                             QByteArray &out, const QString &storeName, HCertStore &store, HCertStore &crlStore,
                             const QStringList &rootKeyIds, const QStringList &crlKeyIds,
                             const QStringList &necessary, const QStringList &oneOf, TDateTime time, QString &msg)
{
    // An empty buffer is refused before any lookup is made.
    if (data.isEmpty()) {
        msg = QStringLiteral("Буфер пуст. Обратитесь к разработчикам");
        return false;
    }
    QString found;
    // The recipient certificate is looked up by recipientSerial, not by the container text;
    // containerText is passed on only to CheckRevocation.
    PCertContext cert = FindCertByContainerText(recipientSerial, storeName, store, found);
    if (cert.isNull()) {
        msg = QStringLiteral("Получатель не определен");
        return false;
    }
    TCertData certData;
    FillCertData(cert, certData);
    if (time == 0)
        time = nowTD();
    if (!CheckRevocation(containerText, QStringLiteral("CHECK"), certData.Serial, storeName, store, crlStore, cert,
                         time, msg, rootKeyIds, crlKeyIds))
        return false;
    // crlStore is also the handle that TrustedByRoot opens the root store into when it is empty,
    // so after this call it holds the root store.
    if (!TrustedByRoot(cert, crlStore, msg, QDateTime()))
        return false;
    if (!CheckCertOIDs(certData.KeyUsages, necessary, oneOf, true, msg))
        return false;
    auto enc = pc::cmsEncrypt(data, cert);
    if (!enc) {
        msg = QStringLiteral("Ошибка шифрования");
        return false;
    }
    // An encryption that succeeds but yields no bytes is also treated as a failure.
    if (enc.value().isEmpty()) {
        msg = QStringLiteral("При шифровании документа возникла ошибка определения размера зашифрованного документа");
        return false;
    }
    out = enc.value();
    return true;
}

bool TCryptoPro::SignData(const QByteArray &data, const QString &containerText, QByteArray &out,
                          const QString &storeName, HCertStore &store, HCertStore &crlStore,
                          const QStringList &rootKeyIds, const QStringList &crlKeyIds, const QStringList &necessary,
                          const QStringList &oneOf, TDateTime time, QString &msg, bool detached)
{
    // out is cleared first, so every failure leaves it empty.
    out.clear();
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Ошибка при открытии хранилища: %1").arg(xlink::kDornStoreName);
        return false;
    }
    QString found;
    // The signing certificate is looked up by the serial taken from the container text.
    PCertContext cert = FindCertByContainerText(SerialFromContainerText(containerText), storeName, store, found);
    if (cert.isNull()) {
        msg = QStringLiteral("Не удалось отыскать сертификат подписи");
        return false;
    }
    if (!UnlockKey(containerText, cert)) {
        msg = QStringLiteral("Не удалось подписать данные! Код ошибки = %1").arg(quotedCode(pc::lastError()));
        return false;
    }
    // The buffer is signed, with or without its content according to detached, before the
    // revocation and OID checks. The signed message is handed out only when both checks pass.
    auto signedMsg = pc::cmsSign(data, cert, detached);
    if (!signedMsg) {
        msg = QStringLiteral("Файл не подписан. Код ошибки = %1").arg(quotedCode(signedMsg.error().code));
        return false;
    }
    TCertData certData;
    FillCertData(cert, certData);
    if (time == 0)
        time = nowTD();
    if (!CheckRevocation(containerText, QStringLiteral("CHECK"), certData.Serial, storeName, store, crlStore, cert,
                         time, msg, rootKeyIds, crlKeyIds))
        return false;
    if (!CheckCertOIDs(certData.KeyUsages, necessary, oneOf, true, msg))
        return false;
    out = signedMsg.value();
    return true;
}

} // namespace notary
