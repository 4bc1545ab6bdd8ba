// TCryptoPro: key identifiers, revocation-list matching, the user certificate's
// checks, the installation of PKI files and the PKI update.
#include "link/crypto/Psw_cryptopro.h"

#include "platform/format.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <map>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace xlink {

namespace pc = platform::crypto;

namespace {

QString quoted(const QString &v) { return '"' + v + '"'; }

// Turns each byte into two lowercase hex digits followed by a space, so {0xAB, 0x01} gives "ab 01
// " with a trailing space. KeyIdEquals ignores spaces and case, so this form still compares equal
// to other spellings of the same id.
QString hexPairs(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes)
        out += QString::asprintf("%.2x ", unsigned(static_cast<unsigned char>(c)));
    return out;
}

// Drops every whitespace character and uppercases the rest, so "ab 01 " and "AB01" both become
// "AB01". This is the only normalisation applied before key ids are compared.
QString normalisedKeyId(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (!c.isSpace())
            out += c.toUpper();
    return out;
}

QString dtText(TDateTime dt) { return platform::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dt); }

// Current UTC time as a TDateTime. Every method that treats a time of 0 as "now" uses this value.
TDateTime nowTD() { return TCryptoPro::FileTimeToDateTime(QDateTime::currentDateTimeUtc()); }

// Serial numbers are compared in this lowercased, trimmed form. StoreSerials, FindUserCrl and the
// revocation lookup all build their serials this way, so they agree with one another.
QString serialOf(const PCertContext &c) { return c.serialHex().toLower().trimmed(); }

QString commonName(const QString &nameText) { return TCryptoPro::ExtractCommonName(nameText); }

// Prints the platform crypto last-error code as an unsigned 32-bit decimal, so a negative code
// appears as its unsigned value.
QString lastErrorDecimal() { return QString::number(quint32(pc::lastError())); }

// Every certificate of a directory file: a PEM bundle, a PKCS#7 certs-only
// structure (DER or PEM) or one DER certificate.
std::vector<PCertContext> readCertificateFile(const QString &fileName, bool &ok)
{
    std::vector<PCertContext> out;
    ok = false;
    QByteArray bytes;
    // An unreadable or empty file returns at once, with ok still false and no certificates.
    if (!TCryptoPro::ReadFileToString(fileName, bytes) || bytes.isEmpty())
        return out;
    if (!pc::ensureProvider())
        return out;
    // A PEM bundle is read one certificate at a time until PEM_read_bio_X509 finds no more. ok is
    // true only if at least one certificate was read.
    if (bytes.contains("-----BEGIN CERTIFICATE-----")) {
        BIO *bio = BIO_new_mem_buf(bytes.constData(), int(bytes.size()));
        while (X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            out.push_back(PCertContext::adopt(x));
        BIO_free(bio);
        ok = !out.empty();
        return out;
    }
    PKCS7 *p7 = nullptr;
    if (bytes.contains("-----BEGIN PKCS7-----")) {
        BIO *bio = BIO_new_mem_buf(bytes.constData(), int(bytes.size()));
        p7 = PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    } else {
        // Without a PEM header the bytes are first tried as DER PKCS#7. d2i_PKCS7 advances p,
        // which is a local copy, so bytes itself is unchanged.
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        p7 = d2i_PKCS7(nullptr, &p, long(bytes.size()));
    }
    if (p7) {
        // Only a signed PKCS#7 structure yields certificates here. Any other content type still
        // sets ok to true, with an empty vector.
        STACK_OF(X509) *certs = PKCS7_type_is_signed(p7) ? p7->d.sign->cert : nullptr;
        for (int i = 0; certs && i < sk_X509_num(certs); ++i) {
            X509 *x = sk_X509_value(certs, i);
            // The certificates belong to the stack inside p7, which PKCS7_free releases below, so
            // each one gets its own reference before it is adopted.
            X509_up_ref(x);
            out.push_back(PCertContext::adopt(x));
        }
        PKCS7_free(p7);
        ok = true;
        return out;
    }
    // Last attempt: the whole file as a single DER certificate. If this fails too, ok stays false.
    auto one = pc::Certificate::fromDer(bytes);
    if (one) {
        out.push_back(one.value());
        ok = true;
    }
    return out;
}

} // namespace

// ---- key identifiers and revocation-list matching ---------------------------------

bool TCryptoPro::KeyIdEquals(const QString &a, const QString &b)
{
    // An id that normalises to empty never matches, not even another empty id. Two missing
    // identifiers therefore never count as equal.
    const QString x = normalisedKeyId(a);
    return !x.isEmpty() && x == normalisedKeyId(b);
}

// On success text holds the subject key id as spaced hex pairs, with a trailing space. On failure
// text holds a warning message instead of an id, and callers such as CrlIssuerMatchesRoot and
// InstallRootCertificate pass that text on as their own message.
bool TCryptoPro::SubjectKeyIdText(const PCertContext &cert, QString &text)
{
    const QByteArray ski = cert.isNull() ? QByteArray() : cert.subjectKeyId();
    if (ski.isEmpty()) {
        text = QStringLiteral("Внимание! Идентификатор ключа субъекта для сертификата, не обнаружен!");
        return false;
    }
    text = hexPairs(ski);
    return true;
}

// The authority key id goes through BlobToHex and ReverseHexPairs, then is trimmed. Its text form
// can therefore differ from SubjectKeyIdText's, so comparisons must use KeyIdEquals rather than
// plain string equality. On failure text holds an error message that names the certificate's
// serial.
bool TCryptoPro::AuthorityKeyId(const PCertContext &cert, QString &text)
{
    const QByteArray aki = cert.isNull() ? QByteArray() : cert.authorityKeyId();
    if (aki.isEmpty()) {
        text = QStringLiteral("Идентификатор ключа субъекта не определен, не найдено свойство , ключ SN= \"%1\"").arg(serialOf(cert));
        return false;
    }
    QString pairs;
    ReverseHexPairs(BlobToHex(aki), pairs);
    text = pairs.trimmed();
    return true;
}

void TCryptoPro::BytesToText(const QByteArray &bytes, QString &text) { text = QString::fromLatin1(bytes); }

// Succeeds only if the certificate's authority key id equals one of the configured root ids. With
// an empty keyIds list it returns false without touching msg, so msg keeps whatever the caller put
// there.
bool TCryptoPro::CheckRootKeyId(const PCertContext &cert, QString &msg, const QStringList &keyIds)
{
    QString aki;
    if (!AuthorityKeyId(cert, aki)) {
        msg = QStringLiteral("Функция получения ключа центра сертификатов (\"ROOT\") - не выполнена! Обратитесь к разработчикам");
        return false;
    }
    if (keyIds.isEmpty())
        return false;
    for (const QString &id : keyIds) {
        if (KeyIdEquals(id, aki)) {
            msg = QStringLiteral("Идентификатор ключа центра сертификатов (\"ROOT\") сооответствует заложенному!");
            return true;
        }
    }
    msg = QStringLiteral("Идентификатор ключа центра сертификатов (\"ROOT\") НЕ сооответствует заложенному (проверьте "
                         "ini-файл и значение идентификатора ключа центра сертификации!");
    return false;
}

bool TCryptoPro::KeyIdsMatch(const PCertContext &a, const PCertContext &b)
{
    QString x, y;
    return SubjectKeyIdText(a, x) && SubjectKeyIdText(b, y) && KeyIdEquals(x, y);
}

// Compares the certificate's own subject key id with the list's authority key id. In effect, this
// tests whether cert holds the key that issued crl.
bool TCryptoPro::CrlIssuedByCert(const PCertContext &cert, const PCrlContext &crl)
{
    QString ski, aki;
    return !crl.isNull() && SubjectKeyIdText(cert, ski) && CrlAuthorityKeyId(crl, aki) && KeyIdEquals(ski, aki);
}

// Compares the authority key ids of both, so it tests whether cert and crl were issued under the
// same key, not whether cert issued crl.
bool TCryptoPro::CrlMatchesCertIssuer(const PCertContext &cert, const PCrlContext &crl)
{
    QString certAki, crlAki;
    return !crl.isNull() && AuthorityKeyId(cert, certAki) && CrlAuthorityKeyId(crl, crlAki) &&
           KeyIdEquals(certAki, crlAki);
}

// Names are compared as raw DER bytes. Two names that differ only in encoding, such as string
// type, do not match.
bool TCryptoPro::SameCrlIssuer(const PCrlContext &a, const PCrlContext &b)
{
    return !a.isNull() && !b.isNull() && BlobsEqual(a.issuerDer(), b.issuerDer());
}

bool TCryptoPro::CrlIssuerIsSubject(const PCrlContext &crl, const PCertContext &cert)
{
    return !crl.isNull() && !cert.isNull() && BlobsEqual(crl.issuerDer(), cert.subjectDer());
}

bool TCryptoPro::CrlIssuerIsCertIssuer(const PCrlContext &crl, const PCertContext &cert)
{
    return !crl.isNull() && !cert.isNull() && BlobsEqual(crl.issuerDer(), cert.issuerDer());
}

// If rootStore is null, it is opened here and written back through the reference, so the caller
// and later calls reuse the same handle. The whole check holds HandlesLock because that shared
// handle may change.
bool TCryptoPro::CrlIssuerMatchesRoot(const PCrlContext &crl, HCertStore &rootStore, const QString &containerName,
                                      QString &msg)
{
    std::lock_guard lock(HandlesLock());
    if (crl.isNull()) {
        msg = QStringLiteral("Внимание контекст сертификата СОС - не опеределен! (\"\")");
        return false;
    }
    if (containerName.trimmed().isEmpty()) {
        msg = QStringLiteral("Внимание имя контейнера не определено! (имя контейнера: \"%1\"").arg(containerName.trimmed());
        return false;
    }
    if (!rootStore)
        rootStore = OpenCertStore(QStringLiteral("ROOT"));
    if (!rootStore) {
        msg = LastErrorText(QStringLiteral("Внимание не удалось подключиться к (\"ROOT\")! Код ошибки: \"%1\"").arg(lastErrorDecimal()));
        return false;
    }
    // The issuer's common name is taken once and appears only in the messages.
    const QString issuerCn = commonName(crl.issuerText());
    // ROOT certificates are visited in store order. The first one without a subject key id ends
    // the search, with its warning text as msg.
    for (const PCertContext &c : rootStore->certificates()) {
        QString ski, aki;
        if (!SubjectKeyIdText(c, ski)) {
            msg = ski;
            return false;
        }
        if (!CrlAuthorityKeyId(crl, aki)) {
            msg = QStringLiteral("Функция получения издателя ключа (\"ROOT\") - не выполнена! Обратитесь к разработчикам");
            return false;
        }
        // The first root whose subject key id equals the list's authority key id decides success.
        // For a root that does not match, msg records the mismatch and the loop goes on to the
        // next root.
        if (KeyIdEquals(aki, ski)) {
            msg = QStringLiteral("Издатель CRL (\"%1\") соответствует корневому сертификату!").arg(issuerCn);
            return true;
        }
        msg = QStringLiteral("Издатель CRL \"%1\" - НЕ соответствует корневому сертификату!").arg(issuerCn);
    }
    // Reached when no root matches, and also when the ROOT store holds no certificates.
    msg = QStringLiteral("НЕ найден корневой сертификат в функции сверки CRL-корневой.");
    return false;
}

// Looks in the system ROOT store for a revocation list that belongs to userCert's issuer, is
// current at time, and whose authority key id is one of the configured ids.
bool TCryptoPro::FindUserCrl(const QStringList &rootKeyIds, const QStringList &crlKeyIds, TDateTime time,
                             const PCertContext &userCert, PCrlContext &crl, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    // crl is cleared first and set only on success, so a failed search never leaves an earlier
    // list in it.
    crl = PCrlContext();
    HCertStore store = OpenCertStore(QStringLiteral("ROOT"));
    if (!store || userCert.isNull()) {
        msg = QStringLiteral("Поиск контекста СОС серт. для польз. в системе, завершился с ошибками (код ошибки : \"%1\")").arg(lastErrorDecimal());
        return false;
    }
    const QString serial = serialOf(userCert);
    const QString certIssuer = userCert.issuerText();
    for (const PCrlContext &c : store->crls()) {
        const QString issuer = c.issuerText();
        // The list's issuer name must equal the certificate's issuer name as DER, and the
        // authority key ids of both must agree. Otherwise the list is skipped.
        if (!CrlIssuerIsCertIssuer(c, userCert) || !CrlMatchesCertIssuer(userCert, c)) {
            msg = QStringLiteral("Не найден СОС-сертификат, привязанный к сертификату пользователя в системе! (издатель СОС: \"%1\")(издатель серт. пользов: \"%2\")(серийный номер серт. пользов: \"%3\")").arg(issuer, certIssuer, serial);
            continue;
        }
        const TDateTime nextUpdate = CrlNextUpdate(c);
        // thisUpdate must be set (non-zero) and time must be strictly before nextUpdate. A time
        // exactly equal to nextUpdate already skips the list.
        if (!(CrlThisUpdate(c) > 0 && time < nextUpdate)) {
            msg = QStringLiteral("Контекст СОС-серт. для пользователя в системе, НЕ найден. (\"(серийный номер серт. пользов: \"%1\")").arg(serial);
            continue;
        }
        QString keyId;
        if (!CrlAuthorityKeyId(c, keyId)) {
            msg = QStringLiteral("Хеш издателя СОС-серт. в системе, НЕ найден. (\"(издатель СОС: \"%1\")").arg(issuer);
            continue;
        }
        const QString serialPart = QStringLiteral("(серийный номер серт. пользов: \"%1\")").arg(serial);
        // With fewer than two configured CRL key ids, the list's authority key id is checked
        // against the root key ids. With two or more, it is checked against crlKeyIds. The first
        // matching id returns this list.
        if (crlKeyIds.size() < 2) {
            const QString tail = QStringLiteral("(\"(издатель СОС: \"%1\")(СОС дейтствилен до: \"%2\")%3").arg(issuer, dtText(nextUpdate), serialPart);
            for (const QString &id : rootKeyIds) {
                if (KeyIdEquals(id, keyId)) {
                    // The tail text says how long the list is valid (its nextUpdate), which makes
                    // an expiring list visible in the message.
                    msg = QStringLiteral("Контекст СОС-серт. для пользователя в системе, найден. %1").arg(tail);
                    crl = c;
                    return true;
                }
                msg = QStringLiteral("Контекст СОС-серт. для пользователя в системе, НЕ найден (не найдена привязка к корневому сертификату!). %1").arg(tail);
            }
        } else {
            const QString tail = QStringLiteral("(\"(издатель СОС: \"%1\")(СОС действителен до: \"%2\")%3").arg(issuer, dtText(nextUpdate), serialPart);
            for (const QString &id : crlKeyIds) {
                if (KeyIdEquals(id, keyId)) {
                    msg = QStringLiteral("Контекст СОС-серт. для пользователя в системе, найден и сопоставлен! %1").arg(tail);
                    crl = c;
                    return true;
                }
                msg = QStringLiteral("Контекст СОС-серт. для пользователя в системе, НЕ найден и НЕ сопоставлен (не совпал хеш "
                                     "издателя или дата \"действилен с\"! ") +
                      tail;
            }
        }
    }
    // When nothing matched, msg holds the text written for the last list or id examined. If the
    // store has no lists at all, msg is left untouched.
    return false;
}

// Returns true when the serial is not revoked as of time. Returns false when it is revoked, or
// when the revocation reason could not be processed. A time of 0 means now.
bool TCryptoPro::CheckSerialInCrl(const PCrlContext &crl, const QString &serial, TDateTime time, QString &msg)
{
    if (time == 0)
        time = nowTD();
    // A null list, or one whose issuer text is shorter than two characters, is treated as having
    // nothing to check, and the method returns true.
    if (crl.isNull() || crl.issuerText().size() < 2) {
        msg = QStringLiteral("Содержимое издателя списка отзыва - пустое! Работа функции завершена.");
        return true;
    }
    const std::vector<pc::CrlEntry> entries = crl.entries();
    if (entries.empty()) {
        msg = QStringLiteral("Список отзыва пуст. Ошибок не обнаружено.");
        return true;
    }
    // Both sides are lowercased and trimmed, which matches the form serialOf produces.
    const QString wanted = serial.toLower().trimmed();
    for (const pc::CrlEntry &e : entries) {
        const TDateTime revoked = FileTimeToDateTime(e.revoked);
        // A revocation counts only if it is strictly before time. For example, with time set to
        // the signing moment, a certificate revoked after signing still passes.
        if (e.serialHex.toLower().trimmed() == wanted && revoked < time) {
            QString reason;
            const pc::Extension *ext = nullptr;
            // The reason is looked up among the entry's extensions by this OID. If the extension
            // appears more than once, the last one is used.
            for (const pc::Extension &x : e.extensions)
                if (x.oid == QLatin1String("2.5.29.21"))
                    ext = &x;
            if (!ext) {
                reason = QStringLiteral("Причина отзыва не указана!");
            } else if (CrlReasonText(crl, *ext, reason, wanted) < 0) {
                msg = QStringLiteral("Внимание! Причина отзыва сертификата обработалась с ошибкой! %1").arg(reason);
                return false;
            }
            msg = QStringLiteral("Сертификат с ID = \"%1\" - присутствует в списке отзывов. Причина отзыва: \"%2\" (Дата отзыва: %3").arg(serial, reason, dtText(revoked));
            return false;
        }
        // msg is overwritten for each entry that does not match. So if no entry matches, msg ends
        // up reporting the certificate as valid at signing time.
        msg = QStringLiteral("Сертификат с ID = \"%1\" - действующий на момент подписания!").arg(serial);
    }
    return true;
}

// Fills list with the serials of all certificates in the store, in serialOf form. It returns false
// both when the store cannot be opened and when it is empty. list is cleared first in every case.
bool TCryptoPro::StoreSerials(const QString &storeName, HCertStore &store, QStringList &list)
{
    std::lock_guard lock(HandlesLock());
    list.clear();
    if (!store)
        store = OpenCertStore(storeName);
    if (!store)
        return false;
    for (const PCertContext &c : store->certificates())
        list << serialOf(c);
    return !list.isEmpty();
}

// If store is null it is opened by name and written back. The common name is read before deletion,
// so the messages can still name the list afterwards.
bool TCryptoPro::DeleteCrl(const PCrlContext &crl, const QString &storeName, HCertStore &store, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    if (crl.isNull()) {
        msg = QStringLiteral("Ошибка при удалении CRL сертификата! Контекст CRL сертификата не задан!");
        return false;
    }
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Ошибка при удалении CRL! Не удалось подключиться к хранилищу CRL сертификатов!");
        return false;
    }
    const QString cn = commonName(crl.issuerText());
    if (!store->deleteCrl(crl)) {
        msg = QStringLiteral("Контекст CRL не удалось удалить/освободить! (\"%1\")").arg(cn);
        return false;
    }
    msg = QStringLiteral("Контекст CRL (\"%1\") удален из хранилища!").arg(cn);
    return true;
}

// ---- user certificate and revocation checks -----------------------------------------

TDateTime TCryptoPro::CrlThisUpdate(const PCrlContext &crl)
{
    // A null list gives 0. FindUserCrl treats 0 as having no thisUpdate.
    return crl.isNull() ? 0 : FileTimeToDateTime(crl.thisUpdate());
}

TDateTime TCryptoPro::CrlNextUpdate(const PCrlContext &crl)
{
    return crl.isNull() ? 0 : FileTimeToDateTime(crl.nextUpdate());
}

// If no certificate is passed in, the one attached to the shared ProviderHandle is used, so a
// provider must be acquired first (AcquireProvider in the login keys). Revocation is checked
// before certData is filled, then the certificate details, thumbprint and root key id are checked.
bool TCryptoPro::CheckUserCertificate(const QString &containerText, const QString &storeName, HCertStore &store,
                                      HCertStore &crlStore, PCertContext &cert, TDateTime time, QString &msg,
                                      TCertData &certData, const QStringList &rootKeyIds,
                                      const QStringList &crlKeyIds)
{
    // CheckRevocation and FindUserCrl take this lock again while it is held here, so HandlesLock
    // must allow the same thread to lock it more than once.
    std::lock_guard lock(HandlesLock());
    if (cert.isNull() && ProviderHandle) {
        auto c = ProviderHandle->certificate();
        if (c)
            cert = c.value();
    }
    if (cert.isNull()) {
        msg = QStringLiteral("Внимание! Контекст сертификата не определен. Это критическая ошибка входа в систему. К разработчикам");
        return false;
    }
    // An empty simple display name is taken to mean that reading the certificate's name failed.
    if (cert.simpleDisplayName().isEmpty()) {
        msg = QStringLiteral("Внимание! Имя сертификата не определено, ошибки функции: CertGetNameString\r\nКод ошибки: %1").arg(quoted(lastErrorDecimal()));
        return false;
    }
    // The subject text is capped at 512 characters.
    certData.Subject = cert.subjectValues().left(512);
    certData.Serial = serialOf(cert);
    QString text;
    // If the revocation check fails, only Subject and Serial have been filled in certData at this
    // point.
    if (!CheckRevocation(containerText, QStringLiteral("InputandSign"), certData.Serial, storeName, store, crlStore, cert,
                         time, text, rootKeyIds, crlKeyIds)) {
        msg = text;
        return false;
    }
    const QString issuer = cert.issuerText();
    certData.IssuerCN = ExtractCommonName(issuer);
    certData.IssuerO = ExtractOrganization(issuer);
    // Drops the milliseconds before converting; for example, 12:30:45.678 becomes 12:30:45.
    auto wholeSeconds = [](QDateTime t) {
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        return FileTimeToDateTime(t);
    };
    certData.ValidFrom = wholeSeconds(cert.notBefore());
    certData.ValidTo = wholeSeconds(cert.notAfter());
    // KeyUsages starts as KeyUsageCount(cert) empty strings before GetKeyUsages writes into it.
    certData.KeyUsages = QStringList(KeyUsageCount(cert));
    GetKeyUsages(cert, certData.KeyUsages);
    if (!CertThumbprint(cert, text)) {
        msg = text;
        return false;
    }
    certData.Thumbprint = text;
    text.clear();
    // The root key id check runs last. Its failure marks certData.Valid as false after every other
    // field is already filled.
    if (!CheckRootKeyId(cert, text, rootKeyIds)) {
        msg = text;
        certData.Valid = false;
        return false;
    }
    msg = QStringLiteral("%1\r\nСертификат успешно определен, основные проверки пройдены!").arg(text);
    return true;
}

// Finds the user certificate by serial in storeName, finds a current revocation list for it with
// FindUserCrl, and then looks the serial up in that list. A time of 0 means now.
bool TCryptoPro::CheckRevocation(const QString &containerText, const QString &mode, const QString &serial,
                                 const QString &storeName, HCertStore &store, HCertStore &crlStore, PCertContext &cert,
                                 TDateTime time, QString &msg, const QStringList &rootKeyIds,
                                 const QStringList &crlKeyIds)
{
    (void)crlStore;
    std::lock_guard lock(HandlesLock());
    if (time == 0)
        time = nowTD();
    if (containerText.trimmed().isEmpty()) {
        msg = QStringLiteral("Проверка CRL! Ключевой контейнер не задан (%1)! Обратитесь к разработчикам").arg(quoted(containerText));
        return false;
    }
    // A null store is opened by name and written back through the reference.
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Проверка СОС! Хранилище сертификатов %1 не найдено! Обратитесь к разработчикам").arg(quoted(storeName));
        return false;
    }
    QString text;
    if (!FindCertBySerial(serial, storeName, store, cert, text))
        msg = text;
    // cert must be set, and its notAfter must be strictly later than time. A certificate that
    // expires exactly at time is refused.
    if (cert.isNull() || FileTimeToDateTime(cert.notAfter()) <= time) {
        msg = QStringLiteral("В функции проверки на СОС, некорректно задан сертификат пользователя/или срок истек (%1)").arg(quoted(serial));
        return false;
    }
    PCrlContext crl;
    text.clear();
    // A failed search and a null list both produce the NoCrlMessage text, which carries
    // FindUserCrl's last message.
    if (!FindUserCrl(rootKeyIds, crlKeyIds, time, cert, crl, text) || crl.isNull()) {
        msg = NoCrlMessage(cert, serial, text);
        return false;
    }
    return CheckCrlList(mode, crl, msg, crlKeyIds, time, serial);
}

// Builds a single-line message from the subject's common name, the quoted serial and the search
// message, separated by the ## markers.
QString TCryptoPro::NoCrlMessage(const PCertContext &userCert, const QString &serial, const QString &searchMessage)
{
    return QStringLiteral("В функции проверки на СОС, не найден СОС для сертификата пользователя (%1) , SN= %2)##  ------------>##%3##")
        .arg(commonName(userCert.subjectText()), quoted(serial), searchMessage);
}

bool TCryptoPro::CheckCrlList(const QString &mode, const PCrlContext &crl, QString &msg, const QStringList &crlKeyIds,
                              TDateTime time, const QString &serial)
{
    (void)mode; // "InputandSign" and "CHECK" behave the same
    (void)crlKeyIds;
    // Reduces to the serial lookup in the list, using the same time and serial.
    return CheckSerialInCrl(crl, serial, time, msg);
}

// ---- installing PKI files -----------------------------------------------------------

bool TCryptoPro::InstallRootCertificate(const QString &kind, const QString &fileName, HCertStore &store, QString &msg,
                                        QStringList &rootKeyIds, QString &serial, int index)
{
    std::lock_guard lock(HandlesLock());
    const QString name = QFileInfo(fileName).fileName();
    if (!QFileInfo::exists(fileName)) {
        msg = QStringLiteral("Ошибка открытия файла сертификата! Проверьте файл. (%1)").arg(quoted(name));
        return false;
    }
    QByteArray bytes;
    // The bytes are read only to confirm that the file can be read. The certificate is then parsed
    // from the file itself.
    if (!ReadFileToString(fileName, bytes)) {
        msg = QStringLiteral("Ошибка открытия файла сертификата: %1. Проверьте файл.").arg(quoted(name));
        return false;
    }
    auto parsed = pc::Certificate::fromFile(fileName); // DER, or PEM of the same certificate
    if (!parsed) {
        msg = QStringLiteral("Ошибка создания контекста сертификата! (тип загружаемых данных:%1\").").arg(kind);
        return false;
    }
    const PCertContext cert = parsed.value();
    const bool rootKind = kind == QLatin1String("ROOT") || kind == QLatin1String("CRL");
    // store is opened under this name only if the caller passed a null handle. A handle that is
    // already open is used as it is, whatever store it refers to.
    const QString target = rootKind ? kRootStoreName : kDornStoreName;
    if (!store)
        store = OpenCertStore(target);
    if (!store) {
        msg = QStringLiteral("Ошибка открытия хранилища сертификатов! (%1).").arg(quoted(target));
        return false;
    }
    if (!rootKind) {
        msg = QStringLiteral("Установки корневых сертификатов, другие игнорируются.");
        return true;
    }
    const QString newSerial = serialOf(cert);
    msg = QStringLiteral("Сер номер: %1").arg(newSerial);
    QString ski;
    // rootKeyIds is padded with empty strings so that index is valid. For example, size 1 with
    // index 3 grows the list to 4 entries. index must be non-negative.
    while (rootKeyIds.size() <= index)
        rootKeyIds << QString();
    if (!SubjectKeyIdText(cert, ski)) {
        // a root without a key identifier cannot vouch for anything here
        msg += QStringLiteral("\r\n") + ski;
        return false;
    }
    // The id is recorded before any install step, so it stays in rootKeyIds even if the store
    // update below fails.
    rootKeyIds[index] = ski;

    QString found;
    // Looks up the stored certificate by the new certificate's serial.
    const PCertContext existing = FindCertByContainerText(newSerial, target, store, found);
    // If no certificate with that serial is stored, or the stored one has a different subject
    // name, the new certificate is simply added with ReplaceExisting.
    if (existing.isNull() || !BlobsEqual(existing.subjectDer(), cert.subjectDer())) {
        serial = newSerial;
        if (!store->addCertificate(cert, pc::CertStore::Add::ReplaceExisting)) {
            msg = QStringLiteral("Не удалось УСТАНОВИТЬ КОРНЕВОЙ СЕРТИФИКАТ В ХРАНИЛИЩЕ! (сер. номер: %1)").arg(quoted(serial));
            return false;
        }
        msg = QStringLiteral("Сертификат, сер. номер: %1 - установлен в (%2)").arg(quoted(serial), target);
        return true;
    }
    QStringList serials;
    if (!StoreSerials(target, store, serials)) {
        msg = QStringLiteral("Не удалось найти серийных номеров корневых сертификатов, которые уже установлены!");
        return false;
    }
    QString oldSki;
    SubjectKeyIdText(existing, oldSki);
    // Three tests decide what happens: whether the serial is in the store's list, whether both
    // certificates have the same subject key id, and whether their common names match
    // case-insensitively.
    const bool listed = serials.contains(newSerial.trimmed(), Qt::CaseInsensitive);
    const bool sameKey = KeyIdEquals(oldSki, ski);
    const bool sameCn = commonName(existing.subjectText()).trimmed().compare(commonName(cert.subjectText()).trimmed(), Qt::CaseInsensitive) == 0;
    // All three tests hold, so the certificate is already installed. serial reports the stored
    // certificate's serial, and the method returns true.
    if (listed && sameKey && sameCn) {
        serial = serialOf(existing);
        msg = QStringLiteral("Загружаемый корневой сертификат уже установлен (SN: %1). Установка проигнорирована").arg(quoted(serial));
        return true;
    }
    if (!sameKey) {
        // the same root under another key never silently replaces the stored one
        serial = serialOf(existing);
        msg = QStringLiteral("Внимание! В хранилище (%1) уже установлен корневой сертификат (SN: %2) с другим ключом. Замена отклонена").arg(target, quoted(serial));
        return false;
    }
    // Same key, but a different common name or a serial that is not in the list: the new
    // certificate replaces the stored one.
    if (!store->addCertificate(cert, pc::CertStore::Add::ReplaceExisting)) {
        msg = QStringLiteral("Не удалось Удалить корневой сертификат (SN: %1)").arg(quoted(serialOf(existing)));
        return false;
    }
    serial = newSerial;
    msg = QStringLiteral("Сертификат, серийный номер: %1-установлен в хранилище (%2)").arg(quoted(serial), target);
    return true;
}

// status starts at 0. It becomes -1 when the file cannot be parsed or adding to the store fails.
// Every other refusal, including a list that is already installed, returns false with status 0, so
// callers can tell the two cases apart.
bool TCryptoPro::InstallCrlFile(const QString &storeName, const QString &fileName, HCertStore &store, QString &msg,
                                PCrlContext &crl, int &status)
{
    std::lock_guard lock(HandlesLock());
    status = 0;
    const QString name = QFileInfo(fileName).fileName();
    if (!QFileInfo::exists(fileName)) {
        msg = QStringLiteral("Ошибка открытия файла с данными по CRL! Проверьте файл. (%1)").arg(quoted(name));
        return false;
    }
    // crl is set as soon as the file parses, so callers get the parsed list even when installation
    // is then refused.
    auto parsed = pc::Crl::fromFile(fileName);
    if (!parsed) {
        status = -1;
        msg = QStringLiteral("Ошибка открытия файла CRL-сертификата! Проверьте файл. (%1). Код ошибки: %2").arg(quoted(name), quoted(lastErrorDecimal()));
        return false;
    }
    crl = parsed.value();
    const TDateTime next = CrlNextUpdate(crl);
    // A list whose nextUpdate is now or earlier is refused. This branch appends to msg, so text
    // the caller already put there is kept.
    if (nowTD() >= next) {
        msg += QStringLiteral("\r\nВнимание! CRL-сертификат устарел!\r\nНеверная дата след. обновления: %1\r\nИздатель: %2").arg(quoted(dtText(next)), quoted(crl.issuerText().trimmed()));
        return false;
    }
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Ошибка подключения к хранилищу сертификатов! (функция установки CRL-сертификата)");
        return false;
    }
    QString found;
    // An identical list already in the store means there is nothing to do. This is reported as
    // false with status 0.
    if (CrlInstalled(storeName, store, found, crl)) {
        QString keyId;
        if (!CrlAuthorityKeyId(crl, keyId))
            keyId = QStringLiteral("???");
        msg = QStringLiteral("CRL: <<с hash= %1>> уже установлен : %2. Установка проигнорирована").arg(keyId, quoted(QStringLiteral("дата след. обновления: %1").arg(quoted(dtText(next)))));
        status = 0;
        return false;
    }
    if (!store) {
        msg = QStringLiteral("Ошибка открытия CRL хранилища сертификатов, зона: %1").arg(quoted(storeName));
        return false;
    }
    // A list never gives way to an older one of the same issuer (the store
    // keeps one list per issuer): that would take back revocations.
    for (const PCrlContext &stored : store->crls()) {
        if (!SameCrlIssuer(stored, crl))
            continue;
        // A list counts as older if its thisUpdate is earlier, or if compareNumber ranks it below
        // the stored list. For example, for the same issuer with equal thisUpdate, a CRL number of
        // 05 against a stored 07 is refused.
        const bool earlier = crl.thisUpdate() < stored.thisUpdate();
        if (earlier || crl.compareNumber(stored) < 0) {
            const QString which =
                earlier ? QStringLiteral("выпущен: %1, установленный выпущен: %2")
                              .arg(quoted(dtText(CrlThisUpdate(crl))), quoted(dtText(CrlThisUpdate(stored))))
                        : QStringLiteral("номер: %1, номер установленного: %2")
                              .arg(QString::fromLatin1(crl.number().toHex()), QString::fromLatin1(stored.number().toHex()));
            msg += QStringLiteral("\r\nВнимание! Список отзыва (издатель: %1) старше установленного (%2). Установка отклонена")
                       .arg(quoted(crl.issuerText().trimmed()), which);
            // The refusal is also written to the log, as well as being returned in msg.
            qWarning().noquote() << msg.trimmed();
            return false;
        }
    }
    PCrlContext added;
    // A failed add sets status to -1.
    const bool ok = AddCrlToStore(fileName, storeName, msg, added, crl, store);
    if (!ok)
        status = -1;
    return ok;
}

// A stored list counts as the same as crl when its first extension value and its issuer DER equal
// crl's. It counts as installed only if thisUpdate is equal as well. Only the first extension is
// compared, whatever its type.
bool TCryptoPro::CrlInstalled(const QString &storeName, HCertStore &store, QString &msg, const PCrlContext &crl)
{
    std::lock_guard lock(HandlesLock());
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Проверка CRL на наличие в хранилище! Хранилище сертификатов %1 не найдено! Обратитесь к разработчикам.").arg(quoted(storeName));
        return false;
    }
    // A list without extensions gives an empty array, so two extension-less lists from the same
    // issuer pass this test.
    auto firstExtension = [](const PCrlContext &c) {
        const auto ext = c.extensions();
        return ext.empty() ? QByteArray() : ext.front().value;
    };
    const QByteArray mine = firstExtension(crl);
    for (const PCrlContext &c : store->crls()) {
        if (firstExtension(c) == mine && SameCrlIssuer(c, crl)) {
            if (c.thisUpdate() == crl.thisUpdate()) {
                msg = QStringLiteral("Найден CRL сертификат в хранилище, установка не требуется");
                return true;
            }
            msg = QStringLiteral("Найден CRL сертификат в хранилище, но дата его след публикации иная.");
        } else {
            msg = QStringLiteral("Не найден CRL сертификат в хранилище, требуется его установить");
        }
    }
    // When nothing matched, msg describes the last stored list examined. If the store has no
    // lists, msg is left untouched.
    return false;
}

bool TCryptoPro::AddCrlToStore(const QString &fileName, const QString &storeName, QString &msg, PCrlContext &addedCrl,
                               const PCrlContext &crl, HCertStore &store)
{
    std::lock_guard lock(HandlesLock());
    // A null store fails here; unlike the other methods, this one does not open it. addedCrl is
    // cleared on failure, so it never refers to a list that was not added.
    if (!store || !store->addCrl(crl, pc::CertStore::Add::ReplaceExisting)) {
        addedCrl = PCrlContext();
        msg = QStringLiteral("Ошибка установки CRL: %1 , в хранилище (%2)").arg(quoted(fileName.trimmed()), storeName);
        return false;
    }
    addedCrl = crl;
    const QString cn = quoted(commonName(crl.issuerText()));
    QString keyId;
    // The success message shows the list's key id when CrlKeyIdText can produce it, and otherwise
    // the next-update date.
    if (CrlKeyIdText(crl, keyId))
        msg = QStringLiteral(" CRL: %1 - идент. ключа ЦС: %2-установлен в хранилище (%3)").arg(cn, quoted(keyId), storeName);
    else
        msg = QStringLiteral("CRL: %1 - дата след. обновления: %2-установлен в хранилище (%3)").arg(cn, quoted(dtText(CrlNextUpdate(crl))), storeName);
    return true;
}

// Does anything only in mode HASH; any other mode returns false without touching msg. For kind
// ROOT it looks the serial up in ROOT. For kind CRL it checks the list's dates and matches its
// authority key id against rootKeyIds.
bool TCryptoPro::CheckCrlAgainstRoots(const QString &mode, const QString &kind, const QString &serial,
                                      const PCrlContext &crl, const QStringList &rootKeyIds, HCertStore &store,
                                      TDateTime time, QString &msg, const QString &containerText)
{
    (void)containerText;
    std::lock_guard lock(HandlesLock());
    if (mode != QLatin1String("HASH"))
        return false;
    QString sn = serial;
    // Spaces are removed from the serial before it is looked up.
    sn.remove(' ');
    if (!store)
        store = OpenCertStore(kind == QLatin1String("ROOT") || kind == QLatin1String("CRL") ? kRootStoreName : kDornStoreName);
    if (!store) {
        msg = QStringLiteral("Функция сопоставления Корневого и CRL сертификатов. Ошибка открытия хранилища");
        return false;
    }
    PCertContext cert;
    if (kind == QLatin1String("ROOT")) {
        QString found;
        cert = FindCertByContainerText(sn, kRootStoreName, store, found);
    }
    if (cert.isNull() && crl.isNull()) {
        msg = QStringLiteral("Функция сопоставления Корневого и CRL сертификатов. Внимание сертификат (%1) - не найден").arg(quoted(sn));
        return false;
    }
    // For kind ROOT, the method returns true once the certificate was found or a list was passed
    // in; key ids are not compared.
    if (kind == QLatin1String("ROOT")) {
        msg = QStringLiteral("Проверка на совпадение Идентификатора ключа субъекта, отключена.");
        return true;
    }
    if (kind != QLatin1String("CRL"))
        return false;
    if (time == 0)
        time = nowTD();
    // Records the list's dates in LastCrlNextUpdate and LastCrlThisUpdate even if the check then
    // fails.
    LastCrlNextUpdate = CrlNextUpdate(crl);
    LastCrlThisUpdate = CrlThisUpdate(crl);
    // With time now or later than nextUpdate, the list is outdated.
    if (time >= LastCrlNextUpdate) {
        msg = QStringLiteral("CRL-сертификат устарел, запросите его обновление! \r\nДата последнего обновления: %1\r\nИздатель:\r\n%2").arg(dtText(LastCrlNextUpdate), crl.issuerText());
        return false;
    }
    QString keyId;
    if (!CrlAuthorityKeyId(crl, keyId)) {
        msg = QStringLiteral("Ошибка поиска издателя CRL сертификата (\"ROOT\") - не выполнена! Обратитесь к разработчикам");
        return false;
    }
    // The first configured root id equal to the list's authority key id returns true.
    for (const QString &id : rootKeyIds) {
        if (KeyIdEquals(id, keyId)) {
            msg = QStringLiteral("Соответствие CRL серт. (%1) - корневому сертификату (%2)").arg(quoted(id.trimmed().toUpper()), quoted(id));
            return true;
        }
    }
    QString text;
    if (CrlKeyIdText(crl, text))
        msg = QStringLiteral("Издатель CRL (%1) - НЕ соответствует ни одному допущенному корневому сертификату!").arg(quoted(commonName(crl.issuerText())));
    else
        msg = QStringLiteral("Издатель CRL - НЕ сооответствует ни одному допущенному корневому сертификату!");
    return false;
}

// For kind CRL, matches the list against ROOT through MatchCrlWithRoot and appends its text to
// msg. For kinds ROOT and SPR, checks the signature and validity dates of the certificate with the
// given serial. Any other kind returns false.
bool TCryptoPro::VerifyCertificateChain(const QString &kind, const QString &containerText, QString &msg,
                                        const PCrlContext &crl, const QStringList &rootKeyIds, HCertStore &store,
                                        const QString &serial)
{
    (void)containerText;
    std::lock_guard lock(HandlesLock());
    const bool rootKind = kind == QLatin1String("ROOT") || kind == QLatin1String("CRL");
    const QString storeName = rootKind ? kRootStoreName : kDornStoreName;
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Функция проверки подлинности сертификата. Ошибка открытия хранилища: %1").arg(quoted(storeName));
        return false;
    }
    if (kind == QLatin1String("CRL")) {
        QString text;
        const bool ok = MatchCrlWithRoot(kRootStoreName, text, crl, rootKeyIds, store);
        msg += text;
        return ok;
    }
    if (kind != QLatin1String("ROOT") && kind != QLatin1String("SPR"))
        return false;
    QString found;
    // The serial is trimmed, lowercased and stripped of spaces, to match how serials are stored.
    QString sn = serial.trimmed().toLower();
    sn.remove(' ');
    const PCertContext cert = FindCertByContainerText(sn, storeName, store, found);
    if (cert.isNull()) {
        msg = QStringLiteral("Функции проверки подлинности сертификата. Произошла ошибка открытия коллекции сертификатов");
        return false;
    }
    // the issuer is looked for in the named store, then "CA", then the named store again
    HCertStore ca = OpenCertStore(QStringLiteral("CA"));
    if (!ca)
        return false;
    // A self-issued certificate is accepted only if its signature verifies under its own key.
    if (cert.isSelfIssued()) {
        if (cert.verifySignedBy(cert)) {
            msg = QStringLiteral("Корневой сертификат (SN: %1)-проверен").arg(quoted(sn));
            return true;
        }
        msg = QStringLiteral("Неверный аргумент поиска издателя сертификата (SN: %1)").arg(quoted(sn));
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The first certificate whose subject equals cert's issuer decides the result. A second
    // candidate with the same name is never tried.
    for (const HCertStore &s : {store, ca}) {
        for (const PCertContext &issuer : s->certificates()) {
            if (!BlobsEqual(issuer.subjectDer(), cert.issuerDer()))
                continue;
            const bool signatureOk = cert.verifySignedBy(issuer).ok();
            // Both the issuer and cert must be within their validity periods at the current UTC
            // time.
            const bool timeOk = issuer.notBefore() <= now && now <= issuer.notAfter() && cert.notBefore() <= now &&
                                now <= cert.notAfter();
            if (signatureOk && timeOk) {
                msg = QStringLiteral("Сертификат (SN: %1) - валиден").arg(quoted(sn));
                return true;
            }
            msg = QStringLiteral("Сертификат (SN: %1) - запрет допуска в систему").arg(quoted(sn));
            return false;
        }
    }
    msg = QStringLiteral("Издатель сертификата (SN: %1) - не найден!").arg(quoted(sn));
    return false;
}

// Accepts crl when some certificate in storeName has crl's issuer as its subject, has a subject
// key id equal to crl's authority key id, and verifies crl's signature. rootKeyIds plays no part
// in the match.
bool TCryptoPro::MatchCrlWithRoot(const QString &storeName, QString &msg, const PCrlContext &crl,
                                  const QStringList &rootKeyIds, HCertStore &store)
{
    (void)rootKeyIds;
    std::lock_guard lock(HandlesLock());
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Функция сопоставления корневого и CRL сертификатов. Ошибка открытия \"СЭД ДОРН\" хранилища!");
        return false;
    }
    // A second handle to the same store name is used for the scan.
    HCertStore roots = OpenCertStore(storeName);
    if (!roots) {
        msg = QStringLiteral("Функция сопоставления корневого и CRL сертификатов. Ошибка открытия корневого хранилища!");
        return false;
    }
    const QString cn = commonName(crl.issuerText());
    bool result = false;
    for (const PCertContext &c : roots->certificates()) {
        // besides names and key identifiers the list's signature must hold
        if (CrlIssuerIsSubject(crl, c) && CrlIssuedByCert(c, crl) && crl.verifySignedBy(c).ok()) {
            QString ski;
            const QString who = SubjectKeyIdText(c, ski)
                                    ? cn
                                    : QStringLiteral("Не удалось получить Ид. ключа субъекта сертификата (SN = %1)").arg(quoted(serialOf(c)));
            msg = QStringLiteral("CRL-сертификат (%1),  - найден и сопоставлен с корневым сертификатом").arg(quoted(who));
            return true;
        }
        // Each root that does not match overwrites msg, so after the loop msg describes a
        // mismatch.
        msg = QStringLiteral("CRL-сертификат (%1) - не сопоставлен с корневым").arg(quoted(cn));
    }
    return result;
}

// Adds each certificate of a directory file to the Dorn store if it is issued under a ROOT
// certificate, within its dates, and not revoked by a list that root signed. Each refusal becomes
// its own line in msg and does not stop the remaining certificates. Once the file has been read,
// the method returns true.
bool TCryptoPro::InstallDirectoryCertificates(const QString &fileName, HCertStore &store, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    if (!store)
        store = OpenCertStore(kDornStoreName);
    if (!store) {
        msg = QStringLiteral("Хранилище сертификатов пользователя не найдено (\"СЭД ДОРН\")");
        return false;
    }
    bool ok = false;
    // If the file yields nothing usable, the method fails before any certificate is looked at.
    const std::vector<PCertContext> certs = readCertificateFile(fileName, ok);
    if (!ok) {
        msg = QStringLiteral("Внимание! Сертификат из справочника (%1) не был получен/установлен в (\"СЭД ДОРН\")").arg(quoted(QFileInfo(fileName).fileName()));
        return false;
    }
    // If ROOT cannot be opened there are no roots or lists, so every certificate in the file is
    // refused.
    HCertStore roots = OpenCertStore(kRootStoreName);
    // Appends a line to msg, with CRLF between lines and no separator before the first one.
    auto append = [&msg](const QString &line) { msg += (msg.isEmpty() ? QString() : QStringLiteral("\r\n")) + line; };
    // The revocation lists of "ROOT" and whether a list's signature holds under
    // a root: worked out once per list and root, not again for every
    // certificate of the file that the same root vouches for.
    const std::vector<PCrlContext> lists = roots ? roots->crls() : std::vector<PCrlContext>();
    // The cache key is the list's index together with the root's DER, so each list is checked at
    // most once against each root.
    std::map<std::pair<size_t, QByteArray>, bool> signedBy;
    const auto listSignedBy = [&](size_t i, const PCertContext &root) {
        const auto key = std::make_pair(i, root.der());
        auto it = signedBy.find(key);
        if (it == signedBy.end())
            it = signedBy.emplace(key, lists[i].verifySignedBy(root).ok()).first;
        return it->second;
    };
    for (const PCertContext &c : certs) {
        QString sn = serialOf(c);
        sn.remove(' ');
        const QString cn = commonName(c.subjectText());
        QStringList serials;
        // The Dorn store's serials are read again for each certificate, so a certificate added
        // earlier from the same file counts as already installed.
        if (StoreSerials(kDornStoreName, store, serials) && serials.contains(sn.trimmed(), Qt::CaseInsensitive)) {
            append(QStringLiteral("Загружаемый сертификат уже установлен (SN:%1, CN:%2). Установка проигнорирована").arg(quoted(sn), quoted(cn)));
            continue;
        }
        // a directory certificate must be issued under a root of the "ROOT" store
        PCertContext voucher;
        // If several roots qualify, the last one in store order becomes the voucher.
        for (const PCertContext &r : roots ? roots->certificates() : std::vector<PCertContext>())
            if (BlobsEqual(r.subjectDer(), c.issuerDer()) && c.verifySignedBy(r).ok())
                voucher = r;
        if (voucher.isNull()) {
            append(QStringLiteral("Внимание! Сертификат из справочника (SN:%1, CN:%2) не подтверждён корневым сертификатом. Установка отклонена").arg(quoted(sn), quoted(cn)));
            continue;
        }
        // ... be within its dates ...
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Both bounds are inclusive: a certificate is accepted exactly at its notBefore and at its
        // notAfter.
        if (now < c.notBefore() || now > c.notAfter()) {
            append(QStringLiteral("Внимание! Сертификат из справочника (SN:%1, CN:%2) вне срока действия (с %3 по %4). Установка отклонена")
                       .arg(quoted(sn), quoted(cn), dtText(FileTimeToDateTime(c.notBefore())),
                            dtText(FileTimeToDateTime(c.notAfter()))));
            continue;
        }
        // ... and not be listed in a revocation list that root signed
        QString revoked;
        bool isRevoked = false;
        // Only lists that name c's issuer and are signed by the voucher are checked. With time 0
        // the lookup is against now. A false result, whether a revocation or a reason-processing
        // error, counts as revoked, and revoked then holds that lookup's message.
        for (size_t i = 0; i < lists.size(); ++i)
            if (CrlIssuerIsCertIssuer(lists[i], c) && listSignedBy(i, voucher) &&
                !CheckSerialInCrl(lists[i], sn, 0, revoked)) {
                isRevoked = true;
                break;
            }
        if (isRevoked) {
            append(QStringLiteral("Внимание! Сертификат из справочника (SN:%1, CN:%2) отозван: %3 Установка отклонена").arg(quoted(sn), quoted(cn), revoked));
            continue;
        }
        // the certificate's own line joins those of the certificates before
        // it: a refusal above stays in the report when this one is added
        QString line;
        bool added = false;
        // The result of the add is not checked; the line it produced is appended in either case.
        AddDirectoryCertificate(store, c, line, added);
        append(line);
    }
    // Appended after all per-certificate lines, even when every certificate was refused.
    msg += QStringLiteral("\r\nБлок информации обработан успешно");
    return true;
}

// On failure msg is replaced. On success the message is appended to msg and the result trimmed.
// InstallDirectoryCertificates passes an empty string, so its line holds just this certificate's
// message.
bool TCryptoPro::AddDirectoryCertificate(HCertStore &store, const PCertContext &cert, QString &msg, bool &added)
{
    const QString cn = quoted(commonName(cert.subjectText()));
    added = store && store->addCertificate(cert, pc::CertStore::Add::UseExisting).ok();
    if (!added) {
        msg = QStringLiteral("Сертификат из справочника - не добавлен (%1)").arg(cn);
        return false;
    }
    if (!msg.isEmpty())
        msg += QStringLiteral("\r\n");
    msg += QStringLiteral("Сертификат из справочника - добавлен (%1)").arg(cn);
    msg = msg.trimmed();
    return true;
}

// ---- PKI update ----------------------------------------------------------------------

bool TCryptoPro::InstallCrlArchive(const QString &containerName, const QString &mode, const QString &part,
                                   const QString &storeName, const QString &crlFile, HCertStore &rootStore,
                                   QString &msg2, QString &text, const QStringList &rootKeyIds, QString &msg,
                                   QString &keyId, int &status)
{
    (void)containerName;
    (void)mode;
    (void)part;
    (void)text;
    std::lock_guard lock(HandlesLock());
    PCrlContext crl;
    QString installText;
    const bool installed = InstallCrlFile(storeName, crlFile, rootStore, installText, crl, status);
    // keyId is filled whenever the file parsed and has an authority key id, even if installation
    // was refused.
    const bool haveKeyId = !crl.isNull() && CrlAuthorityKeyId(crl, keyId);
    const QString noKeyId = QStringLiteral("HASH СОС сертификата не определен. Издатель СОС: \"%1\"").arg((crl.isNull() ? QString() : crl.issuerText()));
    if (installed && !crl.isNull()) {
        msg += QStringLiteral(", ") + installText;
        if (!haveKeyId) {
            msg += noKeyId;
            return false;
        }
        msg2.clear();
        QString chain;
        const bool ok = VerifyCertificateChain(QStringLiteral("CRL"), QStringLiteral("-"), chain, crl, rootKeyIds,
                                               rootStore, QString());
        // On success the chain text follows a comma; on failure it is appended directly.
        msg += ok ? QStringLiteral(", ") + chain : chain;
        return ok;
    }
    // The file did not parse, so only the install message is added.
    if (crl.isNull()) {
        msg += QStringLiteral(", ") + installText;
        return false;
    }
    if (!haveKeyId) {
        msg += noKeyId;
        return false;
    }
    // The list parsed but was not added, for example because it is already installed, outdated or
    // older than the stored one.
    msg += QStringLiteral(", ") + installText;
    // only a list that is already in the store counts as done; an outdated one does not
    QString found;
    return CrlInstalled(storeName, rootStore, found, crl);
}

namespace {

// The store work of the update, done by a TCryptoPro on the process-wide stores.
class CryptoProInstaller : public PkiInstaller {
public:
    // Keeps a reference to cp, so the TCryptoPro must outlive this installer.
    explicit CryptoProInstaller(TCryptoPro &cp) : m_cp(cp) {}

    bool InstallRootCertificate(const QString &file, int index, TCertPathStoreSPREDO &config, QString &serial,
                                QString &msg) override
    {
        // The root is installed into the shared RootStore handle, and its subject key id is
        // written into config.RootKeyIds at index.
        return m_cp.InstallRootCertificate(QStringLiteral("ROOT"), file, TCryptoPro::RootStore, msg, config.RootKeyIds,
                                           serial, index);
    }
    bool CheckRootAgainstRoots(const QString &serial, const TCertPathStoreSPREDO &config, QString &msg) override
    {
        // Because no list is passed, this succeeds exactly when a certificate with the serial is
        // found in ROOT.
        return m_cp.CheckCrlAgainstRoots(QStringLiteral("HASH"), QStringLiteral("ROOT"), serial, PCrlContext(),
                                         config.RootKeyIds, TCryptoPro::RootStore, 0, msg, QStringLiteral("-"));
    }
    bool VerifyRootChain(const QString &serial, const TCertPathStoreSPREDO &config, QString &msg) override
    {
        // Checks the installed root's signature and validity dates through the ROOT branch of
        // VerifyCertificateChain.
        return m_cp.VerifyCertificateChain(QStringLiteral("ROOT"), QStringLiteral("-"), msg, PCrlContext(),
                                           config.RootKeyIds, TCryptoPro::RootStore, serial);
    }
    bool InstallCrlArchive(const QString &crlFile, const TCertPathStoreSPREDO &config, QString &msg, QString &keyId,
                           int &status) override
    {
        QString msg2, text;
        return m_cp.InstallCrlArchive(QStringLiteral("-"), QStringLiteral("LOANDCHECK"), QStringLiteral("CRL"),
                                      kRootStoreName, crlFile, TCryptoPro::RootStore, msg2, text, config.RootKeyIds, msg,
                                      keyId, status);
    }
    bool InstallDirectoryCertificates(const QString &file, QString &msg) override
    {
        return m_cp.InstallDirectoryCertificates(file, TCryptoPro::DornStore, msg);
    }
    // Returns the DER of every certificate held by the shared RootStore handle, opening the handle
    // on first use. The result is empty if the store cannot be opened.
    QList<QByteArray> StoredRoots() override
    {
        QList<QByteArray> out;
        if (!TCryptoPro::RootStore)
            TCryptoPro::RootStore = m_cp.OpenCertStore(kRootStoreName);
        if (TCryptoPro::RootStore)
            for (const PCertContext &c : TCryptoPro::RootStore->certificates())
                out << c.der();
        return out;
    }

private:
    TCryptoPro &m_cp;
};

} // namespace

// Hands the installer to xlink::UpdatePki with the remaining arguments. The installer's store
// operations all act on TCryptoPro's static RootStore and DornStore handles.
bool TCryptoPro::UpdatePki(const QString &mode, const QString &part, const QString &configPath,
                           const QString &programFile, const QString &host, const PkiSettings &settings,
                           TCertPathStoreSPREDO &config, QStringList *listBox, QString &msg)
{
    CryptoProInstaller installer(*this);
    return xlink::UpdatePki(installer, mode, part, configPath, programFile, host, settings, config, listBox, msg);
}

} // namespace xlink
