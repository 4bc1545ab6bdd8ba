/*
 * Wraps the platform crypto layer for the link. It lists key containers and checks their
 * certificates, finds certificates in stores by serial number, and signs, verifies, encrypts and
 * decrypts CMS messages. EncodeBuffer chains these steps with compression and a text armour, and
 * DecodeBuffer undoes them in reverse order. Provider and store handles are static, shared by all
 * instances and guarded by one recursive mutex. They are released once, through a hook registered
 * by the first constructor. Container texts of the form "name (SN=`serial`)" made by
 * ContainerTextOf are parsed back by FindCertByContainerText.
 */
#include "link/crypto/Psw_cryptopro.h"

#include "link/crypto/Text6.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace xlink {

namespace pc = platform::crypto;

// Process-wide handles shared by every instance. They are changed only under HandlesLock and
// cleared by ReleaseSharedHandles.
HProvider TCryptoPro::ProviderHandle;
HProvider TCryptoPro::SavedProviderHandle;
HCertStore TCryptoPro::DornStore;
HCertStore TCryptoPro::RootStore;
PCertContext TCryptoPro::ContainerCert;

namespace {

const QString kProviderMissingTcb = QStringLiteral("Внимание! Криптопровайдер - КРИПТОПРО не установлен в системе!");
const QString kProviderMissing = QStringLiteral("Внимание! Криптопровайдер не установлен в системе, не удалось подключить!");
const QString kNoContainerList = QStringLiteral("Список контейнеров отсутствует! Проверьте носитель на наличие списка ключей!");
const QString kNoValidContainers = QStringLiteral("Действующих контейнеров не обнаружено");
const QString kListNotInitialised = QStringLiteral("Внимание! Список контейнеров не инициализирован");

// Two lower-case hex digits and a space per byte, so {0xAB, 0x01} gives "ab 01 ", with a trailing
// space.
QString hexPairs(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes)
        out += QString::asprintf("%.2x ", unsigned(static_cast<unsigned char>(c)));
    return out;
}

QString quoted(const QString &v) { return '"' + v + '"'; }

// The error code is shown as unsigned decimal, so a negative code prints as a large number and not
// with a minus sign.
QString lastErrorDecimal() { return QString::number(quint32(pc::lastError())); }

// The value of one attribute of a name in the OID form, or the whole text when
// the key is absent.
QString extractAttribute(const QString &nameText, const QString &key)
{
    const qsizetype pos = nameText.indexOf(key);
    if (pos < 0)
        return nameText;
    qsizetype start = pos + key.size();
    // The '=' is skipped only when the key does not already end with it, as the surname key does.
    if (!key.endsWith('=') && start < nameText.size() && nameText[start] == '=')
        ++start;
    QString v = nameText.mid(start).trimmed();
    const qsizetype comma = v.indexOf(',');
    if (comma >= 0)
        v = v.left(comma);
    return v;
}

} // namespace

TCryptoPro::TCryptoPro(QObject *owner) : QObject(owner)
{
    static std::once_flag once;
    // However many instances are made, the release hook is registered only once.
    std::call_once(once, [] { platform::crypto::atCryptoExit(&TCryptoPro::ReleaseSharedHandles); });
}

void TCryptoPro::ReleaseSharedHandles()
{
    std::lock_guard lock(HandlesLock());
    ContainerCert = PCertContext();
    DornStore.reset();
    RootStore.reset();
    ProviderHandle.reset();
    SavedProviderHandle.reset();
}

TCryptoPro::~TCryptoPro() { Close(); }

void TCryptoPro::SetActive(bool value)
{
    if (value == m_active)
        return;
    if (value)
        Open();
    else
        Close();
}

void TCryptoPro::Open() { m_active = true; }

void TCryptoPro::Close() {}

// A function-local static, so the lock exists before first use. It must be recursive because
// locked methods call each other on the same thread: EncodeBuffer holds it while SignMessage,
// FindCertByContainerText and findCertBySerial each take it again.
std::recursive_mutex &TCryptoPro::HandlesLock()
{
    static std::recursive_mutex m;
    return m;
}

// ---- object and certificate data -------------------------------------------

QString TCryptoPro::LastErrorText(const QString &prefix)
{
    const int code = pc::lastError();
    return QStringLiteral("%1\n\r0x%2 %3").arg(prefix, QString::number(quint32(code), 16), pc::errorText(code));
}

bool TCryptoPro::FillContainerList(const QString &mode, QString &last, QComboBox *box, const QString &kind,
                                   QString &error)
{
    std::lock_guard lock(HandlesLock());
    // For the "Edo" kind, every shown container text gets the suffix " TARVO".
    const bool edo = kind == QLatin1String("Edo");
    auto shown = [edo](const QString &text) { return edo ? QStringLiteral("%1 TARVO").arg(text) : text; };
    bool result = false;

    // In "Tcb" mode every valid container goes into the box. The previous provider handle is put
    // back afterwards, so the shared state is left as it was.
    if (mode == QLatin1String("Tcb")) {
        if (!box) {
            error = kListNotInitialised;
            return false;
        }
        SavedProviderHandle = ProviderHandle;
        auto ctx = pc::ProviderContext::acquire(QString(), pc::ProviderContext::VerifyOnly);
        if (!ctx) {
            error = kProviderMissingTcb;
        } else {
            ProviderHandle = ctx.value();
            auto names = ProviderHandle->enumContainers();
            if (!names) {
                error = kNoContainerList;
            } else {
                for (const QString &name : names.value()) {
                    QString text;
                    if (ContainerTextOf(name, text)) {
                        box->addItem(shown(text));
                        result = true;
                    }
                }
            }
        }
        // Counts items already in the box before the call too. When the box stays empty, this
        // message replaces any earlier error text.
        if (box->count() == 0)
            error = kNoValidContainers;
        ProviderHandle = SavedProviderHandle;
        return result;
    }

    // In the other mode only the text of the last valid container is kept, in last. ProviderHandle
    // stays on the verify-only context acquired here.
    auto ctx = pc::ProviderContext::acquire(QString(), pc::ProviderContext::VerifyOnly);
    if (!ctx) {
        error = kProviderMissing;
        return false;
    }
    ProviderHandle = ctx.value();
    auto names = ProviderHandle->enumContainers();
    if (!names) {
        error = kNoContainerList;
        return false;
    }
    for (const QString &name : names.value()) {
        QString text;
        if (ContainerTextOf(name, text)) {
            last = shown(text);
            result = true;
        }
    }
    if (!result)
        error = kNoValidContainers;
    return result;
}

QString TCryptoPro::ContainerNameOnly(const QString &text)
{
    // Removes the "(SN…" suffix, so "key (SN=`ab`)" gives "key".
    const qsizetype pos = text.indexOf(QLatin1String("(SN"));
    return pos >= 0 ? text.left(pos).trimmed() : text.trimmed();
}

bool TCryptoPro::ContainerTextOf(const QString &name, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    const HProvider kept = ProviderHandle;
    // The guard puts the caller's provider back on every return path, including the early failures
    // below.
    auto restore = qScopeGuard([&] { ProviderHandle = kept; });
    // The container is opened under the containers root of the current provider, or under an empty
    // root when there is none.
    const QString root = kept ? kept->containersRoot() : QString();
    auto ctx = pc::ProviderContext::acquire(ContainerNameOnly(name), 0, root);
    if (!ctx) {
        msg = QStringLiteral("Внимание! Ключевая информация не найдена!");
        return false;
    }
    ProviderHandle = ctx.value();
    auto cert = ProviderHandle->certificate();
    if (!cert) {
        msg = cert.error().code == pc::kErrMessageFormat ? QStringLiteral("Внимание! Имя сертификата не определено")
                                                         : QStringLiteral("Внимание! Параметры ключа сертификата не определены");
        return false;
    }
    if (cert.value().simpleDisplayName().isEmpty()) {
        msg = QStringLiteral("Внимание! Серийный номер не опеределен");
        return false;
    }
    const QString serial = cert.value().serialHex().toLower().trimmed();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both ends of the validity period count as valid, compared against UTC now. The text built
    // here is the form that FindCertByContainerText parses.
    if (cert.value().notBefore() <= now && now <= cert.value().notAfter()) {
        msg = name.trimmed() + QStringLiteral(" (SN=`") + serial + QStringLiteral("`)");
        return true;
    }
    msg = QStringLiteral("Внимание! Срок действия ключа истек (SN): `%1`").arg(serial);
    return false;
}

// The first argument is ignored. Success means only that a certificate was found, and msg is built
// from the look-up's text.
bool TCryptoPro::InitContainerCertificate(const QString &, const QString &containerText, const QString &storeName,
                                          HCertStore &store, PCertContext &cert, QString &msg)
{
    QString found;
    cert = FindCertByContainerText(containerText, storeName, store, found);
    msg = QStringLiteral("Инициализация КРИПТО-ПРО: %1").arg(found);
    return !cert.isNull();
}

bool TCryptoPro::BlobsEqual(const QByteArray &a, const QByteArray &b) { return a == b; }

bool TCryptoPro::SameCertId(const PCertContext &a, const PCertContext &b) { return a.sameIssuerAndSerial(b); }

TDateTime TCryptoPro::FileTimeToDateTime(const QDateTime &utc)
{
    if (!utc.isValid())
        return 0;
    const QDateTime local = utc.toLocalTime();
    // Days since 30 Dec 1899 in local time plus the day fraction. 1 Jan 1900 at 12:00 gives 2.5.
    // An invalid time gives 0.
    return double(QDate(1899, 12, 30).daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QString TCryptoPro::BlobToHex(const QByteArray &blob)
{
    QString out;
    out.reserve(blob.size() * 2);
    // Bytes are written last to first, so {0x01, 0x02} gives "0201".
    for (qsizetype i = blob.size() - 1; i >= 0; --i)
        out += QString::asprintf("%.2x", unsigned(static_cast<unsigned char>(blob[i])));
    return out;
}

QString TCryptoPro::NameToStr(const QByteArray &nameDer) { return pc::nameDerToText(nameDer); }

int TCryptoPro::KeyUsageCount(const PCertContext &cert)
{
    return cert.isNull() ? 0 : int(cert.enhancedKeyUsages().size());
}

void TCryptoPro::GetKeyUsages(const PCertContext &cert, QStringList &list)
{
    const QStringList usages = GetKeyUsages(cert);
    // Fills only as many entries as list already holds and never grows it. Any extra usages are
    // dropped.
    for (qsizetype i = 0; i < usages.size() && i < list.size(); ++i)
        list[i] = usages[i];
}

QStringList TCryptoPro::GetKeyUsages(const PCertContext &cert)
{
    return cert.isNull() ? QStringList() : cert.enhancedKeyUsages();
}

QString TCryptoPro::ExtractOrganization(const QString &t) { return extractAttribute(t, QStringLiteral("2.5.4.10")); }
QString TCryptoPro::ExtractCommonName(const QString &t) { return extractAttribute(t, QStringLiteral("2.5.4.3")); }
QString TCryptoPro::ExtractSurname(const QString &t) { return extractAttribute(t, QStringLiteral("2.5.4.4=")); }
QString TCryptoPro::ExtractGivenName(const QString &t) { return extractAttribute(t, QStringLiteral("2.5.4.42")); }

bool TCryptoPro::CertThumbprint(const PCertContext &cert, QString &text)
{
    const QString name = cert.simpleDisplayName();
    if (name.isEmpty()) {
        // An empty name from a null context sets an invalid-parameter error first, so
        // LastErrorText reports that and not a stale code.
        if (cert.isNull())
            pc::setLastError(pc::kErrInvalidParameter);
        text = LastErrorText(QStringLiteral("Свойства контекста сертификата не определены (размер имени владельца сертификата):\r\n"));
        return false;
    }
    if (name.size() < 2) {
        text = LastErrorText(QStringLiteral("Свойства контекста сертификата не определены (имя владельца сертификата):\r\n%1").arg(name));
        return false;
    }
    const QByteArray hash = cert.sha1();
    if (hash.isEmpty()) {
        text = LastErrorText(QStringLiteral("Свойства контекста сертификата не определены (размер HASH):\r\n%1").arg(name));
        return false;
    }
    text = hexPairs(hash);
    return true;
}

bool TCryptoPro::CrlKeyIdText(const PCrlContext &crl, QString &text)
{
    const QByteArray id = crl.authorityKeyId();
    if (id.isEmpty()) {
        pc::setLastError(pc::kErrNotFound);
        text = LastErrorText(QStringLiteral("Не удалось найти идентификатор ключа центра сертификатов! Код ошибки: %1").arg(quoted(lastErrorDecimal())));
        return false;
    }
    text = hexPairs(id);
    return true;
}

bool TCryptoPro::CrlAuthorityKeyId(const PCrlContext &crl, QString &text)
{
    const QByteArray id = crl.authorityKeyId();
    if (id.isEmpty()) {
        pc::setLastError(pc::kErrNotFound);
        text = QStringLiteral("Расширение ключа субъекта для CRL сертификата не найдено. Код ошибки: %1").arg(quoted(lastErrorDecimal()));
        return false;
    }
    QString pairs;
    // BlobToHex reverses the bytes and ReverseHexPairs reverses them back with spaces: {0x01,
    // 0x02} gives "0201" and then "01 02".
    ReverseHexPairs(BlobToHex(id), pairs);
    text = pairs.trimmed();
    return true;
}

bool TCryptoPro::ReadFileToString(const QString &fileName, QByteArray &text)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        // The code tells a missing file from one that exists but cannot be opened. The file name
        // goes with the error.
        pc::setLastError(f.exists() ? pc::kErrAccessDenied : pc::kErrFileNotFound, fileName);
        return false;
    }
    text = f.readAll();
    return true;
}

std::unique_ptr<char16_t[]> TCryptoPro::StrToWide(const QString &text, int &byteCount)
{
    const qsizetype n = text.size();
    auto buf = std::make_unique<char16_t[]>(size_t(n + 1));
    std::copy(text.utf16(), text.utf16() + n, buf.get());
    buf[size_t(n)] = 0;
    // The count covers the terminator, so "ab" gives 6 bytes.
    byteCount = int(2 * (n + 1));
    return buf;
}

// ---- stores and look-ups -------------------------------------------------------

HCertStore TCryptoPro::OpenCertStore(const QString &name)
{
    std::lock_guard lock(HandlesLock());
    QString real = name;
    // "ROOT" and "CRL" both open the root store, and "SPR" opens the directory store. Any other
    // name is opened as given.
    if (name == QLatin1String("ROOT") || name == QLatin1String("CRL"))
        real = kRootStoreName;
    else if (name == QLatin1String("SPR"))
        real = kDornStoreName;
    auto store = pc::CertStore::open(real, true, StoresRoot);
    if (!store)
        return nullptr;
    // the roots, lists and directory are fetched from the exchange at every start
    if (real == kRootStoreName || real == kDornStoreName)
        store.value()->setForcedWrites(false);
    return store.value();
}

bool TCryptoPro::FindCertBySerial(const QString &serial, const QString &storeName, HCertStore &store,
                                  PCertContext &cert, QString &msg)
{
    return findCertBySerial(serial, storeName, store, cert, &msg);
}

bool TCryptoPro::findCertBySerial(const QString &serial, const QString &storeName, HCertStore &store,
                                  PCertContext &cert, QString *msgOut)
{
    std::lock_guard lock(HandlesLock());
    // The describing message is made only for a caller that reads it.
    QString unused;
    // Callers that pass no message still write into a throwaway string, so the code below needs no
    // null checks.
    QString &msg = msgOut ? *msgOut : unused;
    // A store opened here is written back through the caller's handle, so later calls reuse it.
    if (!store)
        store = OpenCertStore(storeName);
    if (!store) {
        msg = QStringLiteral("Хранилище сертификатов (функция поиска св-в сертификата), не найдено (\"%1\")").arg(storeName);
        return false;
    }
    // Store serials are lower-cased, trimmed and stripped of spaces. The wanted serial is only
    // lower-cased and trimmed.
    auto serialOf = [](const PCertContext &c) { return c.serialHex().toLower().trimmed().remove(' '); };
    auto commonName = [](const QString &subject) {
        return subject.contains(QLatin1String("2.5.4.3")) ? ExtractCommonName(subject) : QString();
    };
    auto describe = [&](const PCertContext &c) {
        const QString subject = c.subjectText();
        QString text = QStringLiteral("N=\"%1\", CN= \"%2").arg(serialOf(c), commonName(subject));
        if (subject.contains(QLatin1String("2.5.4.4=")))
            text += QStringLiteral(", SN=\"") + ExtractSurname(subject) + '"';
        if (subject.contains(QLatin1String("2.5.4.42")))
            text += QStringLiteral(", GN=\"") + ExtractGivenName(subject) + '"';
        if (subject.contains(QLatin1String("2.5.4.10")))
            text += QStringLiteral(", O=\"") + ExtractOrganization(subject) + '"';
        return text + QStringLiteral("\")");
    };
    // A certificate already given is accepted as it is. Its serial is not compared with the one
    // asked for.
    if (!cert.isNull()) {
        msg = QStringLiteral("Сертификат задан (%1").arg(describe(cert));
        return true;
    }
    const QString wanted = serial.toLower().trimmed();
    for (const PCertContext &c : store->certificates()) {
        // (A certificate that does not match leaves no message: the one
        // after the loop replaces it.)
        if (!wanted.isEmpty() && serialOf(c) == wanted) {
            if (msgOut)
                msg = QStringLiteral("Сертификат (%1").arg(describe(c));
            cert = c;
            return true;
        }
    }
    msg = QStringLiteral("Сертификат не задан в хранилище.");
    return false;
}

PCertContext TCryptoPro::FindCertByContainerText(const QString &containerText, const QString &storeName,
                                                 HCertStore &store, QString &msg)
{
    std::lock_guard lock(HandlesLock());
    QString text = containerText;
    // Spaces are removed first, so "key (SN=`ab cd`)" becomes "key(SN=`abcd`)". The serial is then
    // "abcd", taken from between the first two backticks.
    text.remove(' ');
    QString serial;
    if (text.contains(QLatin1String("(SN"))) {
        const qsizetype a = text.indexOf('`');
        const qsizetype b = a >= 0 ? text.indexOf('`', a + 1) : -1;
        if (b > a)
            serial = text.mid(a + 1, b - a - 1);
    } else {
        // Text without "(SN" is taken as a bare serial number.
        serial = text.trimmed();
    }
    if (serial.isEmpty()) {
        msg = QStringLiteral("Внимание SN сертификата не определен! (\"%1\")").arg(text);
        return PCertContext();
    }
    PCertContext cert;
    if (!findCertBySerial(serial, storeName.trimmed(), store, cert, nullptr)) {
        msg = QStringLiteral("Поиск сертификата (SN= \"%1\") в справочнике сертификатов не дал результатов!").arg(text);
        return PCertContext();
    }
    msg = QStringLiteral("Сертификата найден!");
    return cert;
}

void TCryptoPro::ReverseHexPairs(const QString &text, QString &result)
{
    if (text.trimmed().isEmpty()) {
        result = QStringLiteral("ошибка реверса строки");
        return;
    }
    result.clear();
    // Pairs are taken from the end, so "a1b2c3" gives "c3 b2 a1 ". With an odd length the last
    // character is dropped, since "abc" gives "ab ".
    for (qsizetype k = text.size() / 2 - 1; k >= 0; --k)
        result += text.mid(2 * k, 2) + ' ';
}

int TCryptoPro::CrlReasonText(const PCrlContext &, const platform::crypto::Extension &ext, QString &msg,
                              const QString &serial)
{
    // The value is an ENUMERATED: tag 0x0A, a short length, the code first.
    const QByteArray &v = ext.value;
    // Only the reason-code extension is accepted. The length byte must be at least 1 and equal the
    // bytes that follow, so {0x0A, 0x01, 0x01} decodes to code 1.
    const bool decoded = ext.oid == QLatin1String("2.5.29.21") && v.size() >= 3 && quint8(v[0]) == 0x0A && quint8(v[1]) >= 1 && quint8(v[1]) == v.size() - 2;
    if (!decoded) {
        pc::setLastError(pc::kErrMessageFormat);
        msg = QStringLiteral("Поиск кода ошибка отзыва сертификата, завершился с ошибками (код ошибки : %1)сер номер серт: (%2)").arg(quoted(lastErrorDecimal()), quoted(serial));
        return -1;
    }
    // Only the first content byte is read. Code 7 and any code above 9 fall to the default text.
    const int code = quint8(v[2]);
    switch (code) {
    case 0: msg = QStringLiteral("Причина отзыва не указана!"); break;
    case 1: msg = QStringLiteral("Ключ скомпрометирован!"); break;
    case 2: msg = QStringLiteral("Ключ центр сертификации скомпрометирован!"); break;
    case 3: msg = QStringLiteral("Изменение имени владельца сертификата или иной информации!"); break;
    case 4: msg = QStringLiteral("Сертификат заменен!"); break;
    case 5: msg = QStringLiteral("Сертификат не используется!"); break;
    case 6: msg = QStringLiteral("Действие сертификата приостановлено!"); break;
    case 8: msg = QStringLiteral("Сертификат ранее был приостановлен и должен быть удалён из СОС!"); break;
    case 9: msg = QStringLiteral("Владелец сертификата лишен привилегий!"); break;
    default: msg = QStringLiteral("Причина отзыва сертификата не ясна!"); break;
    }
    return code;
}

// ---- signed and encrypted messages ----------------------------------------------

void TCryptoPro::SignMessage(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                             const QString &signerText)
{
    std::lock_guard lock(HandlesLock());
    // The output is cleared first, so an empty out is how a failed look-up or signing shows.
    // EncodeBuffer relies on that.
    out.clear();
    QString msg;
    const PCertContext cert = FindCertByContainerText(signerText, storeName, store, msg);
    if (cert.isNull())
        return;
    auto signed_ = pc::cmsSign(data, cert);
    if (signed_)
        out = std::move(signed_).value();
}

quint8 TCryptoPro::VerifyMessage(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                                 const QString &signerText)
{
    std::lock_guard lock(HandlesLock());
    out.clear();
    QString msg;
    const PCertContext expected = FindCertByContainerText(signerText, storeName, store, msg);
    if (expected.isNull())
        return srInvalid;
    // The stored certificate of the expected peer verifies; the message's own
    // certificates vouch for nothing.
    auto verified = pc::cmsVerify(data, expected);
    // A format error maps to srSizeFailed and any other failure to srInvalid. out receives the
    // content only on srValid.
    if (!verified)
        return verified.error().code == pc::kErrMessageFormat ? srSizeFailed : srInvalid;
    out = std::move(verified.value().content);
    return srValid;
}

std::optional<QByteArray> TCryptoPro::EncryptMessage(const QByteArray &data, HCertStore &store,
                                                     const QString &storeName, const QString &recipientText)
{
    std::lock_guard lock(HandlesLock());
    // Empty data is refused before any certificate look-up.
    if (data.isEmpty())
        return std::nullopt;
    QString msg;
    const PCertContext cert = FindCertByContainerText(recipientText, storeName, store, msg);
    if (cert.isNull())
        return std::nullopt;
    auto enveloped = pc::cmsEncrypt(data, cert);
    if (!enveloped)
        return std::nullopt;
    return std::move(enveloped).value();
}

void TCryptoPro::EncryptToBuffer(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                                 const QString &recipientText)
{
    auto block = EncryptMessage(data, store, storeName, recipientText);
    // An empty buffer is how failure shows to the caller.
    out = block ? std::move(*block) : QByteArray();
}

bool TCryptoPro::DecryptMessage(const QByteArray &data, HCertStore &store, const QString &storeName, QByteArray &out,
                                const QString &recipientText)
{
    std::lock_guard lock(HandlesLock());
    QString msg;
    const PCertContext cert = FindCertByContainerText(recipientText, storeName, store, msg);
    // On these failures out is left untouched. Only a failed decryption clears it.
    if (cert.isNull() || !store)
        return false;
    auto plain = pc::cmsDecrypt(data, cert);
    if (!plain) {
        out.clear();
        return false;
    }
    out = std::move(plain).value();
    return true;
}

// ---- packet encoding ----------------------------------------------------------

HCertStore TCryptoPro::codecStore()
{
    // With a StoresRoot set, the directory store is opened once per instance and kept in
    // m_codecStore. Otherwise the shared DornStore is used. Either one is opened on first use.
    if (!StoresRoot.isEmpty()) {
        if (!m_codecStore)
            m_codecStore = OpenCertStore(kDornStoreName);
        return m_codecStore;
    }
    if (!DornStore)
        DornStore = OpenCertStore(kDornStoreName);
    return DornStore;
}

std::optional<QByteArray> TCryptoPro::EncodeBuffer(const char *data, qint32 len, quint8 flags, const QString &peerKey,
                                                   const QString &ownKey, qint32 &outLen)
{
    outLen = 0;
    // Zero flags, null data or a non-positive length give no result, and outLen stays 0.
    if (!data || len <= 0 || flags == 0)
        return std::nullopt;
    std::lock_guard lock(HandlesLock());
    HCertStore store = codecStore();
    QByteArray buf(data, len);
    // The steps run in the order sign, compress, encrypt, armour. DecodeBuffer undoes them in
    // reverse. Any failed step returns nullopt with outLen 0.
    if (flags & efSign) {
        QByteArray next;
        SignMessage(buf, next, store, kDornStoreName, ownKey);
        if (next.isEmpty())
            return std::nullopt;
        buf = std::move(next);
    }
    if (flags & efCompress) {
        QByteArray next;
        if (!CompressBuffer(buf, next))
            return std::nullopt;
        buf = std::move(next);
    }
    if (flags & efEncrypt) {
        QByteArray next;
        EncryptToBuffer(buf, next, store, kDornStoreName, peerKey);
        if (next.isEmpty())
            return std::nullopt;
        buf = std::move(next);
    }
    if (flags & efArmour)
        buf = ArmourBuffer(buf);
    outLen = qint32(buf.size());
    return buf;
}

std::optional<QByteArray> TCryptoPro::DecodeBuffer(const char *data, qint32 len, quint8 flags, qint32 &outLen,
                                                   const QString &ownKey, const QString &peerKey, quint8 &signResult)
{
    outLen = 0;
    signResult = srNone;
    if (!data || len <= 0 || flags == 0)
        return std::nullopt;
    std::lock_guard lock(HandlesLock());
    HCertStore store = codecStore();
    QByteArray buf(data, len);
    // Decoding runs in the order unarmour, decrypt, decompress, verify.
    if ((flags & dfUnarmour) && !UnarmourBuffer(buf))
        return std::nullopt;
    if (flags & dfDecrypt) {
        QByteArray next;
        if (!DecryptMessage(buf, store, kDornStoreName, next, ownKey))
            return std::nullopt;
        buf = std::move(next);
    }
    if (flags & dfDecompress) {
        QByteArray next;
        // A failed decompression is not an error. The buffer goes on unchanged.
        if (DecompressBuffer(buf, next))
            buf = std::move(next);
    }
    if (flags & dfVerify) {
        QByteArray next;
        signResult = VerifyMessage(buf, next, store, kDornStoreName, peerKey);
        // On failure signResult still tells the caller why verification failed.
        if (signResult != srValid)
            return std::nullopt;
        buf = std::move(next);
    }
    outLen = qint32(buf.size());
    return buf;
}

QByteArray TCryptoPro::ArmourBuffer(const QByteArray &data)
{
    const QByteArray text = EncodeText6(data);
    const qsizetype t = text.size();
    if (t == 0)
        return QByteArray();
    // Lines of kArmourLine characters joined by CR LF, written in one block.
    const qsizetype breaks = (t - 1) / kArmourLine;
    QByteArray out(t + 2 * breaks, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < t; i += kArmourLine) {
        if (i > 0) {
            *o++ = '\r';
            *o++ = '\n';
        }
        const qsizetype line = std::min<qsizetype>(kArmourLine, t - i);
        std::memcpy(o, text.constData() + i, std::size_t(line));
        o += line;
    }
    return out;
}

bool TCryptoPro::UnarmourBuffer(QByteArray &data)
{
    // Breaks stand after every 60 characters; the positions count in the text as
    // shortened by the earlier removals. Positions past the end are skipped.
    const qsizetype received = data.size();
    // The bound uses the received length while the removals shorten data. With 134 bytes,
    // positions 60 and then 120 are removed, giving 130. The two bytes at each position are
    // removed without checking that they are CR LF.
    for (qsizetype k = 1; kArmourLine * k + 1 <= received; ++k) {
        const qsizetype at = kArmourLine * k;
        if (at < data.size())
            data.remove(at, 2);
    }
    auto decoded = DecodeText6(data);
    if (!decoded)
        return false;
    data = std::move(*decoded);
    return true;
}

bool TCryptoPro::CompressBuffer(const QByteArray &in, QByteArray &out)
{
    // Without a compressor, the input is copied through unchanged and the call succeeds.
    if (m_compressor)
        return m_compressor->compress(in, out);
    out = in;
    return true;
}

bool TCryptoPro::DecompressBuffer(const QByteArray &in, QByteArray &out)
{
    if (m_compressor)
        return m_compressor->decompress(in, out);
    out = in;
    return true;
}

} // namespace xlink
