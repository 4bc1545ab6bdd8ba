#define OPENSSL_SUPPRESS_DEPRECATED // the gost engine is reached through the ENGINE interface
#include "platform/crypto_provider.h"

#include "platform/sanitizer_build.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef TARVO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace platform::crypto {

namespace {

// What the GOST engine allocates inside one call of ours and keeps for good:
// when it refuses the unprotected attributes of an altered enveloped message
// it looks up an object identifier and never frees it. The object is the
// engine's own and never reaches us; the leak check of a sanitizer build
// passes over what is allocated while this stands. Marked at the call, not
// by a frame of the engine's: OpenSSL is built without frame pointers, so
// the default unwinder never reaches the engine's frames.
class EngineKeepsItsOwn {
public:
#ifdef TARVO_ADDRESS_SANITIZER
    EngineKeepsItsOwn()
    {
        __lsan_disable();
    }
    ~EngineKeepsItsOwn() { __lsan_enable(); }
#else
    EngineKeepsItsOwn() = default;
#endif
    EngineKeepsItsOwn(const EngineKeepsItsOwn &) = delete;
    EngineKeepsItsOwn &operator=(const EngineKeepsItsOwn &) = delete;
};

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024; // certificates, lists and keys are small

thread_local int t_lastError = 0;
thread_local QString t_lastReason;

// The library's queued reasons, oldest first, and the queue cleared.
QString takeLibraryReason()
{
    QStringList parts;
    unsigned long e;
    char buf[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.join(QStringLiteral("; "));
}

Error fail(int code, const QString &what)
{
    const QString reason = takeLibraryReason();
    const QString text = reason.isEmpty() ? what : what + QStringLiteral(": ") + reason;
    setLastError(code, text);
    return Error{code, text};
}

struct BioFree {
    void operator()(BIO *b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct CmsFree {
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

BioPtr memIn(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray memOut(BIO *b)
{
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    return n > 0 ? QByteArray(p, int(n)) : QByteArray();
}

Result<QByteArray> readCapped(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const int code = f.exists() ? kErrAccessDenied : kErrFileNotFound;
        setLastError(code, path);
        return Error{code, QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
    }
    if (f.size() > kMaxFileSize) {
        setLastError(kErrBadData, path);
        return Error{kErrBadData, QStringLiteral("%1 is too large").arg(path)};
    }
    return f.readAll();
}

// forced: the write reaches the disk before it returns; else a copy that is
// fetched again when lost, written in one step all the same.
Status writeWhole(const QString &path, const QByteArray &bytes, bool forced = true)
{
    const QString failure = QStringLiteral("cannot write %1: %2");
    if (auto st = forced ? writeFileWhole(path, bytes, failure) : writeFileWholeUnforced(path, bytes, failure); !st) {
        setLastError(kErrAccessDenied, path);
        return Error{kErrAccessDenied, st.error().text};
    }
    return {};
}

QString oidText(const ASN1_OBJECT *o)
{
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
    return n > 0 ? QString::fromLatin1(buf, qMin(n, int(sizeof buf) - 1)) : QString();
}

QString asn1Text(const ASN1_STRING *s)
{
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0)
        return QString();
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return r;
}

QDateTime asn1Time(const ASN1_TIME *t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return QDateTime();
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QByteArray nameDer(const X509_NAME *name)
{
    const unsigned char *p = nullptr;
    size_t len = 0;
    if (!name || X509_NAME_get0_der(const_cast<X509_NAME *>(name), &p, &len) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(p), int(len));
}

// "2.5.4.3=Ivanov, 2.5.4.10=Bank": attributes in encoded order, a multi-valued
// RDN joined with " + ".
QString nameText(const X509_NAME *name)
{
    QString out;
    const int n = X509_NAME_entry_count(name);
    int lastSet = -1;
    for (int i = 0; i < n; ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(e);
        if (i > 0)
            out += set == lastSet ? QStringLiteral(" + ") : QStringLiteral(", ");
        lastSet = set;
        out += oidText(X509_NAME_ENTRY_get_object(e)) + '=' + asn1Text(X509_NAME_ENTRY_get_data(e));
    }
    return out;
}

QString firstOf(const X509_NAME *name, int nid)
{
    const int i = X509_NAME_get_index_by_NID(const_cast<X509_NAME *>(name), nid, -1);
    return i < 0 ? QString() : asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

// The DER content octets of an INTEGER (sign pad kept), most significant first.
QByteArray integerContent(const ASN1_INTEGER *v)
{
    unsigned char *der = nullptr;
    const int n = i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER *>(v), &der);
    QByteArray r;
    if (n > 2) {
        int hdr = 2;
        if (der[1] & 0x80)
            hdr = 2 + (der[1] & 0x7F);
        if (hdr < n)
            r = QByteArray(reinterpret_cast<const char *>(der) + hdr, n - hdr);
    }
    OPENSSL_free(der);
    return r;
}

QByteArray reversed(QByteArray b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

QByteArray digestOf(const QByteArray &bytes, const EVP_MD *md)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), buf, &len, md, nullptr))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(buf), int(len));
}

template <class GetExt>
std::vector<Extension> readExtensions(int count, GetExt get)
{
    std::vector<Extension> out;
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *e = get(i);
        const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(e);
        out.push_back({oidText(X509_EXTENSION_get_object(e)), X509_EXTENSION_get_critical(e) > 0,
                       QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                                  ASN1_STRING_length(v))});
    }
    return out;
}

QByteArray pubkeyDer(EVP_PKEY *k)
{
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(k, &der);
    if (n <= 0)
        return QByteArray();
    QByteArray r(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    return r;
}

bool validName(const QString &name)
{
    return !name.trimmed().isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') && !name.contains('\\') && !name.contains(QChar(0));
}

// Unlocked keys, by container folder.
struct UnlockedKey {
    std::shared_ptr<EVP_PKEY> key;
    QByteArray pub;
};
std::mutex g_keysMutex;
std::map<QString, UnlockedKey> g_keys;

// What runs at exit before the library cleans itself up.
std::mutex g_exitMutex;
std::vector<void (*)()> g_exitReleases;

void releaseAtExit()
{
    std::vector<void (*)()> releases;
    {
        std::lock_guard lock(g_exitMutex);
        releases.swap(g_exitReleases);
    }
    for (auto it = releases.rbegin(); it != releases.rend(); ++it)
        (*it)();
    forgetAllKeys();
}

// One change counter per store folder, bumped by every change this process makes
// there, so that other handles on the same folder reload even when the folder's
// time stamp did not move, and handles on other folders keep what they read.
std::atomic<quint64> &folderGeneration(const QString &path)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<std::atomic<quint64>>> counters;
    std::lock_guard lock(mutex);
    auto &counter = counters[QDir::cleanPath(path)];
    if (!counter)
        counter = std::make_shared<std::atomic<quint64>>(1);
    return *counter;
}

// The store file that holds der: its SHA-1 in hex with the kind's suffix.
QString storeFileFor(const QString &folder, const QByteArray &der, const QString &suffix)
{
    return folder + '/' + QString::fromLatin1(digestOf(der, EVP_sha1()).toHex()) + suffix;
}

bool fileHolds(const QString &file, const QByteArray &der)
{
    QFile f(file);
    return f.size() == der.size() && f.open(QIODevice::ReadOnly) && f.readAll() == der;
}

std::mutex g_rootsMutex;
Roots g_roots;
bool g_rootsSet = false;

const EVP_MD *gostDigest()
{
    return EVP_get_digestbyobj(OBJ_txt2obj(kDigestOid, 1));
}

// Files are read and decrypted content taken in chunks of this size.
constexpr int kStreamChunk = 64 * 1024;

// The key section (ACPKM) that CTR-ACPKM content of enveloped messages uses:
// 256 KiB for Kuznyechik, 8 KiB for Magma; 0 for other content ciphers.
int envelopedKeySection(int cipherNid)
{
    const ASN1_OBJECT *o = OBJ_nid2obj(cipherNid);
    if (!o) {
        ERR_clear_error();
        return 0;
    }
    const QString oid = oidText(o);
    if (oid == QLatin1String("1.2.643.7.1.1.5.2.1") || oid == QLatin1String("1.2.643.7.1.1.5.2.2"))
        return 256 * 1024;
    if (oid == QLatin1String("1.2.643.7.1.1.5.1.1") || oid == QLatin1String("1.2.643.7.1.1.5.1.2"))
        return 8 * 1024;
    return 0;
}

} // namespace

void setLastError(int code, const QString &reason)
{
    t_lastError = code;
    t_lastReason = reason;
}
int lastError() { return t_lastError; }
QString lastErrorReason() { return t_lastReason; }

QString errorText(int code)
{
    switch (code) {
    case kOk: return QStringLiteral("Операция успешно завершена.");
    case kErrFileNotFound: return QStringLiteral("Не удается найти указанный файл.");
    case kErrAccessDenied: return QStringLiteral("Отказано в доступе.");
    case kErrNotEnoughMemory: return QStringLiteral("Недостаточно памяти для обработки команды.");
    case kErrInvalidParameter: return QStringLiteral("Параметр задан неверно.");
    case kErrNoMoreItems: return QStringLiteral("Больше данных нет.");
    case kErrBadData: return QStringLiteral("Неправильные данные.");
    case kErrBadSignature: return QStringLiteral("Неправильная подпись.");
    case kErrCertExpired: return QStringLiteral("Истек или не наступил срок действия требуемого сертификата при проверке по системным часам или по отметке времени в подписанном файле.");
    case kErrNoKey: return QStringLiteral("Ключ не существует.");
    case kErrBadKeyset: return QStringLiteral("Набор ключей не существует");
    case kErrProvDllNotFound: return QStringLiteral("Не найден модуль криптопровайдера.");
    case kErrNotFound: return QStringLiteral("Не удается найти объект или свойство.");
    case kErrMessageFormat: return QStringLiteral("Ошибка при декодировании данных ASN1.");
    case kErrExists: return QStringLiteral("Объект или свойство уже существует.");
    case kErrWrongPin: return QStringLiteral("Указан неправильный PIN-код.");
    case kErrLibrary: return QStringLiteral("Внутренняя ошибка криптопровайдера.");
    default: return QStringLiteral("Неизвестная ошибка.");
    }
}

Status ensureProvider()
{
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        ENGINE *e = ENGINE_by_id("gost");
        if (!e) {
            failure = QStringLiteral("the gost engine cannot be loaded: %1").arg(takeLibraryReason());
            return;
        }
        if (!ENGINE_init(e)) {
            failure = QStringLiteral("the gost engine cannot start: %1").arg(takeLibraryReason());
            ENGINE_free(e);
            return;
        }
        if (!ENGINE_set_default(e, ENGINE_METHOD_ALL & ~ENGINE_METHOD_RAND))
            failure = QStringLiteral("the gost engine cannot be made the default: %1").arg(takeLibraryReason());
        ENGINE_free(e); // the functional reference from ENGINE_init stays for the process
        // The library cleans itself up at exit; unlocked keys must go before it does,
        // not with the static map after it. Handlers run in reverse order, and this
        // one is registered after the library's own.
        std::atexit(releaseAtExit);
        if (failure.isEmpty() && (!gostDigest() || !EVP_get_cipherbyobj(OBJ_txt2obj(kContentEncryptionOid, 1))))
            failure = QStringLiteral("the gost engine lacks GOST R 34.11-2012 or the content cipher");
    });
    if (!failure.isEmpty()) {
        setLastError(kErrProvDllNotFound, failure);
        return Error{kErrProvDllNotFound, failure};
    }
    return {};
}

Roots defaultRoots()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    Roots r{base + QStringLiteral("/tarvo/containers"), base + QStringLiteral("/tarvo/stores")};
    const QString c = qEnvironmentVariable("TARVO_CONTAINERS_DIR");
    const QString s = qEnvironmentVariable("TARVO_STORES_DIR");
    if (!c.isEmpty())
        r.containers = c;
    if (!s.isEmpty())
        r.stores = s;
    return r;
}

Roots roots()
{
    std::lock_guard lock(g_rootsMutex);
    if (!g_rootsSet) {
        g_roots = defaultRoots();
        g_rootsSet = true;
    }
    return g_roots;
}

void setRoots(const Roots &r)
{
    std::lock_guard lock(g_rootsMutex);
    g_roots = r;
    g_rootsSet = true;
}

QString nameDerToText(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509_NAME *n = d2i_X509_NAME(nullptr, &p, long(der.size()));
    if (!n) {
        takeLibraryReason();
        setLastError(kErrMessageFormat);
        return QString();
    }
    const QString r = nameText(n);
    X509_NAME_free(n);
    return r;
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

namespace {

// A certificate or a revocation list from a file: PEM text goes through
// readPem, anything else is DER for fromDer. noneText ("%1" the path) is the
// error when the PEM text holds no such object.
template <class T, class Raw>
Result<T> fromPemOrDerFile(const QString &path, Raw *(*readPem)(BIO *, Raw **, pem_password_cb *, void *),
                           T (*adopt)(Raw *), Result<T> (*fromDer)(const QByteArray &), const char *noneText)
{
    auto bytes = readCapped(path);
    if (!bytes)
        return bytes.error();
    if (!bytes.value().startsWith("-----BEGIN"))
        return fromDer(bytes.value());
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto bio = memIn(bytes.value());
    Raw *raw = readPem(bio.get(), nullptr, nullptr, nullptr);
    if (!raw)
        return fail(kErrMessageFormat, QString::fromLatin1(noneText).arg(path));
    return adopt(raw);
}

} // namespace

// ---- Certificate ---------------------------------------------------------

Certificate Certificate::adopt(X509 *x)
{
    Certificate c;
    if (x)
        c.m_x.reset(x, X509_free);
    return c;
}

Result<Certificate> Certificate::fromDer(const QByteArray &der)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return fail(kErrMessageFormat, QStringLiteral("not a certificate"));
    return adopt(x);
}

Result<Certificate> Certificate::fromFile(const QString &path)
{
    return fromPemOrDerFile<Certificate, X509>(path, &PEM_read_bio_X509, &Certificate::adopt, &Certificate::fromDer,
                                               "%1 holds no certificate");
}

Result<std::vector<Certificate>> Certificate::bundleFromFile(const QString &path)
{
    auto bytes = readCapped(path);
    if (!bytes)
        return bytes.error();
    if (auto st = ensureProvider(); !st)
        return st.error();
    std::vector<Certificate> out;
    const QByteArray &b = bytes.value();
    auto fromPkcs7 = [&out](PKCS7 *p7) {
        STACK_OF(X509) *certs = nullptr;
        const int type = OBJ_obj2nid(p7->type);
        if (type == NID_pkcs7_signed && p7->d.sign)
            certs = p7->d.sign->cert;
        else if (type == NID_pkcs7_signedAndEnveloped && p7->d.signed_and_enveloped)
            certs = p7->d.signed_and_enveloped->cert;
        for (int i = 0; i < sk_X509_num(certs); ++i) {
            X509 *x = sk_X509_value(certs, i);
            X509_up_ref(x);
            out.push_back(adopt(x));
        }
        PKCS7_free(p7);
    };
    if (b.startsWith("-----BEGIN")) {
        if (b.contains("-----BEGIN PKCS7-----")) {
            auto bio = memIn(b);
            if (PKCS7 *p7 = PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr))
                fromPkcs7(p7);
        } else {
            auto bio = memIn(b);
            while (X509 *x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
                out.push_back(adopt(x));
        }
        takeLibraryReason(); // the end of the PEM sequence leaves a "no start line"
    } else {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b.constData());
        if (PKCS7 *p7 = d2i_PKCS7(nullptr, &p, long(b.size()))) {
            fromPkcs7(p7);
        } else {
            takeLibraryReason();
            auto one = fromDer(b);
            if (one)
                out.push_back(one.value());
        }
    }
    if (out.empty())
        return fail(kErrMessageFormat, QStringLiteral("%1 holds no certificates").arg(path));
    return out;
}

QByteArray Certificate::der() const
{
    if (!m_x)
        return QByteArray();
    unsigned char *der = nullptr;
    const int n = i2d_X509(m_x.get(), &der);
    if (n <= 0)
        return QByteArray();
    QByteArray r(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    return r;
}

QByteArray Certificate::serialBlob() const
{
    return m_x ? reversed(integerContent(X509_get0_serialNumber(m_x.get()))) : QByteArray();
}

QString Certificate::serialHex() const
{
    return m_x ? QString::fromLatin1(integerContent(X509_get0_serialNumber(m_x.get())).toHex()) : QString();
}

QByteArray Certificate::issuerDer() const { return m_x ? nameDer(X509_get_issuer_name(m_x.get())) : QByteArray(); }
QByteArray Certificate::subjectDer() const { return m_x ? nameDer(X509_get_subject_name(m_x.get())) : QByteArray(); }
QString Certificate::issuerText() const { return m_x ? nameText(X509_get_issuer_name(m_x.get())) : QString(); }
QString Certificate::subjectText() const { return m_x ? nameText(X509_get_subject_name(m_x.get())) : QString(); }

QString Certificate::simpleDisplayName() const
{
    if (!m_x)
        return QString();
    const X509_NAME *n = X509_get_subject_name(m_x.get());
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        const QString v = firstOf(n, nid);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

QString Certificate::subjectValues() const
{
    if (!m_x)
        return QString();
    const X509_NAME *name = X509_get_subject_name(m_x.get());
    QStringList parts;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i)
        parts << asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
    return parts.join(QStringLiteral(", "));
}

QDateTime Certificate::notBefore() const { return m_x ? asn1Time(X509_get0_notBefore(m_x.get())) : QDateTime(); }
QDateTime Certificate::notAfter() const { return m_x ? asn1Time(X509_get0_notAfter(m_x.get())) : QDateTime(); }

QStringList Certificate::enhancedKeyUsages() const
{
    QStringList out;
    if (!m_x)
        return out;
    auto *eku = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(m_x.get(), NID_ext_key_usage, nullptr, nullptr));
    if (!eku)
        return out;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i)
        out << oidText(sk_ASN1_OBJECT_value(eku, i));
    EXTENDED_KEY_USAGE_free(eku);
    return out;
}

std::vector<Extension> Certificate::extensions() const
{
    if (!m_x)
        return {};
    X509 *x = m_x.get();
    return readExtensions(X509_get_ext_count(x), [x](int i) { return X509_get_ext(x, i); });
}

QByteArray Certificate::sha1() const { return m_x ? digestOf(der(), EVP_sha1()) : QByteArray(); }
QByteArray Certificate::sha256() const { return m_x ? digestOf(der(), EVP_sha256()) : QByteArray(); }

QByteArray Certificate::subjectKeyId() const
{
    const ASN1_OCTET_STRING *k = m_x ? X509_get0_subject_key_id(m_x.get()) : nullptr;
    return k ? QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(k)), ASN1_STRING_length(k))
             : QByteArray();
}

QByteArray Certificate::authorityKeyId() const
{
    const ASN1_OCTET_STRING *k = m_x ? X509_get0_authority_key_id(m_x.get()) : nullptr;
    return k ? QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(k)), ASN1_STRING_length(k))
             : QByteArray();
}

bool Certificate::sameIssuerAndSerial(const Certificate &o) const
{
    return m_x && o.m_x && issuerDer() == o.issuerDer() && serialBlob() == o.serialBlob();
}

bool Certificate::isSelfIssued() const { return m_x && issuerDer() == subjectDer(); }

bool Certificate::sameContent(const Certificate &o) const
{
    return m_x && o.m_x && X509_cmp(m_x.get(), o.m_x.get()) == 0;
}

Status Certificate::verifySignedBy(const Certificate &issuer) const
{
    if (!m_x || !issuer.m_x) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no certificate")};
    }
    EVP_PKEY *pub = X509_get0_pubkey(issuer.m_x.get());
    if (!pub || X509_verify(m_x.get(), pub) != 1)
        return fail(kErrBadSignature, QStringLiteral("the certificate's signature does not verify"));
    return {};
}

// ---- Crl -----------------------------------------------------------------

Crl Crl::adopt(X509_CRL *c)
{
    Crl r;
    if (c)
        r.m_c.reset(c, X509_CRL_free);
    return r;
}

Result<Crl> Crl::fromDer(const QByteArray &der)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509_CRL *c = d2i_X509_CRL(nullptr, &p, long(der.size()));
    if (!c)
        return fail(kErrMessageFormat, QStringLiteral("not a revocation list"));
    return adopt(c);
}

Result<Crl> Crl::fromFile(const QString &path)
{
    return fromPemOrDerFile<Crl, X509_CRL>(path, &PEM_read_bio_X509_CRL, &Crl::adopt, &Crl::fromDer,
                                           "%1 holds no revocation list");
}

QByteArray Crl::der() const
{
    if (!m_c)
        return QByteArray();
    unsigned char *der = nullptr;
    const int n = i2d_X509_CRL(m_c.get(), &der);
    if (n <= 0)
        return QByteArray();
    QByteArray r(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    return r;
}

QByteArray Crl::issuerDer() const { return m_c ? nameDer(X509_CRL_get_issuer(m_c.get())) : QByteArray(); }
QString Crl::issuerText() const { return m_c ? nameText(X509_CRL_get_issuer(m_c.get())) : QString(); }
QDateTime Crl::thisUpdate() const { return m_c ? asn1Time(X509_CRL_get0_lastUpdate(m_c.get())) : QDateTime(); }
QDateTime Crl::nextUpdate() const { return m_c ? asn1Time(X509_CRL_get0_nextUpdate(m_c.get())) : QDateTime(); }

QByteArray Crl::authorityKeyId() const
{
    if (!m_c)
        return QByteArray();
    auto *aki = static_cast<AUTHORITY_KEYID *>(
        X509_CRL_get_ext_d2i(m_c.get(), NID_authority_key_identifier, nullptr, nullptr));
    QByteArray r;
    if (aki && aki->keyid)
        r = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(aki->keyid)),
                       ASN1_STRING_length(aki->keyid));
    AUTHORITY_KEYID_free(aki);
    return r;
}

QByteArray Crl::number() const
{
    if (!m_c)
        return QByteArray();
    auto *n = static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(m_c.get(), NID_crl_number, nullptr, nullptr));
    QByteArray r;
    if (n && ASN1_STRING_type(n) == V_ASN1_INTEGER) {
        r = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(n)), ASN1_STRING_length(n));
        while (r.size() > 1 && r[0] == '\0')
            r.remove(0, 1);
    }
    ASN1_INTEGER_free(n);
    return r;
}

int Crl::compareNumber(const Crl &other) const
{
    const QByteArray a = number(), b = other.number();
    if (a.isEmpty() || b.isEmpty())
        return 0;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
}

std::vector<Extension> Crl::extensions() const
{
    if (!m_c)
        return {};
    X509_CRL *c = m_c.get();
    return readExtensions(X509_CRL_get_ext_count(c), [c](int i) { return X509_CRL_get_ext(c, i); });
}

std::vector<CrlEntry> Crl::entries() const
{
    std::vector<CrlEntry> out;
    if (!m_c)
        return out;
    STACK_OF(X509_REVOKED) *rev = X509_CRL_get_REVOKED(m_c.get());
    for (int i = 0; i < sk_X509_REVOKED_num(rev); ++i) {
        X509_REVOKED *r = sk_X509_REVOKED_value(rev, i);
        CrlEntry e;
        const QByteArray serial = integerContent(X509_REVOKED_get0_serialNumber(r));
        e.serialHex = QString::fromLatin1(serial.toHex());
        e.serialBlob = reversed(serial);
        e.revoked = asn1Time(X509_REVOKED_get0_revocationDate(r));
        if (auto *reason = static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr))) {
            e.reason = int(ASN1_ENUMERATED_get(reason));
            ASN1_ENUMERATED_free(reason);
        }
        e.extensions = readExtensions(X509_REVOKED_get_ext_count(r),
                                      [r](int k) { return X509_REVOKED_get_ext(r, k); });
        out.push_back(std::move(e));
    }
    return out;
}

QByteArray Crl::sha1() const { return m_c ? digestOf(der(), EVP_sha1()) : QByteArray(); }
bool Crl::sameContent(const Crl &o) const { return m_c && o.m_c && der() == o.der(); }

Status Crl::verifySignedBy(const Certificate &issuer) const
{
    if (!m_c || issuer.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no revocation list or certificate")};
    }
    EVP_PKEY *pub = X509_get0_pubkey(issuer.handle());
    if (!pub || X509_CRL_verify(m_c.get(), pub) != 1)
        return fail(kErrBadSignature, QStringLiteral("the revocation list's signature does not verify"));
    return {};
}

// ---- CertStore -------------------------------------------------------------

Result<CertStorePtr> CertStore::open(const QString &name, bool create, const QString &storesRoot)
{
    if (!validName(name)) {
        setLastError(kErrInvalidParameter, name);
        return Error{kErrInvalidParameter, QStringLiteral("bad store name \"%1\"").arg(name)};
    }
    if (auto st = ensureProvider(); !st)
        return st.error();
    const QString root = storesRoot.isEmpty() ? roots().stores : storesRoot;
    const QString path = root + '/' + name;
    if (!QFileInfo(path).isDir()) {
        if (!create) {
            setLastError(kErrFileNotFound, path);
            return Error{kErrFileNotFound, QStringLiteral("no store %1").arg(path)};
        }
        if (!QDir().mkpath(path)) {
            setLastError(kErrAccessDenied, path);
            return Error{kErrAccessDenied, QStringLiteral("cannot create the store %1").arg(path)};
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return CertStorePtr(new CertStore(name, path));
}

void CertStore::loadLocked() const
{
    // Changes made through this process are seen at once; changes by other
    // processes within half a second (the folder is not scanned for every look-up).
    const quint64 generation = folderGeneration(m_path).load();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_loadedCount >= 0 && generation == m_loadedGeneration && now - m_checkedAt < 500)
        return;
    m_checkedAt = now;
    const QFileInfo di(m_path);
    QDir dir(m_path);
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    const QDateTime stamp = di.lastModified();
    if (m_loadedCount == files.size() && stamp == m_loadedStamp && generation == m_loadedGeneration)
        return;
    m_items.clear();
    for (const QFileInfo &fi : files) {
        const QString suffix = fi.suffix().toLower();
        Item item;
        item.file = fi.absoluteFilePath();
        if (suffix == QLatin1String("crl")) {
            auto c = Crl::fromFile(item.file);
            if (!c)
                continue; // a foreign or broken file does not spoil the store
            item.crl = c.value();
        } else if (suffix == QLatin1String("cer") || suffix == QLatin1String("der") || suffix == QLatin1String("crt")) {
            auto c = Certificate::fromFile(item.file);
            if (!c)
                continue;
            item.cert = c.value();
        } else {
            continue;
        }
        m_items.push_back(std::move(item));
    }
    m_loadedStamp = stamp;
    m_loadedCount = files.size();
    m_loadedGeneration = generation;
}

std::vector<Certificate> CertStore::certificates() const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    std::vector<Certificate> out;
    for (const Item &i : m_items)
        if (i.cert)
            out.push_back(i.cert);
    return out;
}

std::vector<Crl> CertStore::crls() const
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    std::vector<Crl> out;
    for (const Item &i : m_items)
        if (i.crl)
            out.push_back(i.crl);
    return out;
}

Status CertStore::writeLocked(const QByteArray &der, const QString &suffix)
{
    const QString file = storeFileFor(m_path, der, suffix);
    if (fileHolds(file, der))
        return {}; // nothing changes: the store keeps the file it has
    auto st = writeWhole(file, der, m_forcedWrites);
    m_loadedCount = -1;
    ++folderGeneration(m_path);
    return st;
}

void CertStore::setForcedWrites(bool forced)
{
    std::lock_guard lock(m_mutex);
    m_forcedWrites = forced;
}

Status CertStore::addCertificate(const Certificate &cert, Add how)
{
    if (cert.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no certificate")};
    }
    std::lock_guard lock(m_mutex);
    return addLocked([&](const Item &i) { return i.cert && i.cert.sameIssuerAndSerial(cert); }, how, cert.der(),
                     QStringLiteral(".cer"));
}

Status CertStore::deleteCertificate(const Certificate &cert)
{
    std::lock_guard lock(m_mutex);
    return deleteLocked([&](const Item &i) { return i.cert && i.cert.sameContent(cert); },
                        QStringLiteral("the certificate is not in the store"));
}

Status CertStore::addLocked(const std::function<bool(const Item &)> &same, Add how, const QByteArray &der,
                            const QString &suffix)
{
    loadLocked();
    const QString target = storeFileFor(m_path, der, suffix);
    for (const Item &i : m_items) {
        if (!same(i))
            continue;
        if (how == Add::UseExisting)
            return {};
        // the same bytes under the same name are kept, not removed and written again
        if (how == Add::ReplaceExisting && i.file == target && fileHolds(target, der))
            continue;
        if (how == Add::ReplaceExisting) {
            const bool removed = QFile::remove(i.file);
            if (!removed && QFile::exists(i.file)) {
                setLastError(kErrAccessDenied, i.file);
                return Error{kErrAccessDenied, QStringLiteral("cannot remove %1").arg(i.file)};
            }
            if (removed) {
                m_loadedCount = -1;
                ++folderGeneration(m_path);
            }
        }
    }
    return writeLocked(der, suffix);
}

Status CertStore::deleteLocked(const std::function<bool(const Item &)> &same, const QString &notFoundText)
{
    loadLocked();
    bool found = false;
    for (const Item &i : m_items)
        if (same(i)) {
            found = true;
            QFile::remove(i.file);
        }
    m_loadedCount = -1;
    ++folderGeneration(m_path);
    if (!found) {
        setLastError(kErrNotFound);
        return Error{kErrNotFound, notFoundText};
    }
    return {};
}

Status CertStore::addCrl(const Crl &crl, Add how)
{
    if (crl.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no revocation list")};
    }
    std::lock_guard lock(m_mutex);
    return addLocked([&](const Item &i) { return i.crl && i.crl.issuerDer() == crl.issuerDer(); }, how, crl.der(),
                     QStringLiteral(".crl"));
}

Status CertStore::deleteCrl(const Crl &crl)
{
    std::lock_guard lock(m_mutex);
    return deleteLocked([&](const Item &i) { return i.crl && i.crl.sameContent(crl); },
                        QStringLiteral("the revocation list is not in the store"));
}

// ---- ProviderContext -------------------------------------------------------

Result<ProviderPtr> ProviderContext::acquire(const QString &container, unsigned flags, const QString &containersRoot)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    const QString root = containersRoot.isEmpty() ? roots().containers : containersRoot;
    if (container.isEmpty()) {
        if (flags & VerifyOnly)
            return ProviderPtr(new ProviderContext(QString(), root));
        setLastError(kErrBadKeyset);
        return Error{kErrBadKeyset, QStringLiteral("no container named")};
    }
    ProviderPtr ctx(new ProviderContext(container, root));
    if (!validName(container) || !QFileInfo::exists(ctx->folder() + QStringLiteral("/key.p8.pem"))) {
        setLastError(kErrBadKeyset, container);
        return Error{kErrBadKeyset, QStringLiteral("no key container \"%1\"").arg(container)};
    }
    return ctx;
}

QString ProviderContext::folder() const { return m_root + '/' + m_name; }

Result<QStringList> ProviderContext::enumContainers() const
{
    QDir dir(m_root);
    if (!dir.exists()) {
        setLastError(kErrNoMoreItems, m_root);
        return Error{kErrNoMoreItems, QStringLiteral("no containers folder %1").arg(m_root)};
    }
    QStringList out;
    for (const QString &n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(dir.filePath(n) + QStringLiteral("/key.p8.pem")))
            out << n;
    return out;
}

Result<Certificate> ProviderContext::certificate() const
{
    if (verifyOnly()) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("a verify-only context has no key")};
    }
    const QString path = folder() + QStringLiteral("/cert.der");
    if (!QFileInfo::exists(path)) {
        setLastError(kErrNotFound, path);
        return Error{kErrNotFound, QStringLiteral("the container \"%1\" holds no certificate").arg(m_name)};
    }
    return Certificate::fromFile(path);
}

Status ProviderContext::setCertificate(const Certificate &cert)
{
    if (verifyOnly() || cert.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no container or no certificate")};
    }
    return writeWhole(folder() + QStringLiteral("/cert.der"), cert.der());
}

Status ProviderContext::setPin(const QByteArray &pin)
{
    if (verifyOnly()) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("a verify-only context has no key")};
    }
    auto pem = readCapped(folder() + QStringLiteral("/key.p8.pem"));
    if (!pem)
        return Error{kErrBadKeyset, pem.error().text};
    struct Ctx {
        const QByteArray *pin;
    } ctx{&pin};
    auto cb = [](char *buf, int size, int, void *u) -> int {
        const QByteArray *p = static_cast<Ctx *>(u)->pin;
        if (p->isEmpty() || p->size() > size)
            return -1;
        std::memcpy(buf, p->constData(), size_t(p->size()));
        return int(p->size());
    };
    if (!pem.value().contains("-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
        wipe(pem.value());
        setLastError(kErrBadData);
        return Error{kErrBadData, QStringLiteral("the key of \"%1\" is not PIN-protected").arg(m_name)};
    }
    auto bio = memIn(pem.value());
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio.get(), nullptr, cb, &ctx);
    bio.reset();
    wipe(pem.value());
    if (!k)
        return fail(kErrWrongPin, QStringLiteral("the PIN does not open the key of \"%1\"").arg(m_name));
    UnlockedKey u{std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free), pubkeyDer(k)};
    std::lock_guard lock(g_keysMutex);
    g_keys[QFileInfo(folder()).absoluteFilePath()] = std::move(u);
    return {};
}

void ProviderContext::clearPin()
{
    std::lock_guard lock(g_keysMutex);
    g_keys.erase(QFileInfo(folder()).absoluteFilePath());
}

bool ProviderContext::hasUnlockedKey() const
{
    std::lock_guard lock(g_keysMutex);
    return g_keys.count(QFileInfo(folder()).absoluteFilePath()) > 0;
}

Result<QByteArray> ProviderContext::signData(const QByteArray &data) const
{
    std::shared_ptr<EVP_PKEY> key;
    {
        std::lock_guard lock(g_keysMutex);
        auto it = g_keys.find(QFileInfo(folder()).absoluteFilePath());
        if (it != g_keys.end())
            key = it->second.key;
    }
    if (!key) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("the key of \"%1\" is not open").arg(m_name)};
    }
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray sig;
    bool ok = md && EVP_DigestSignInit(md, nullptr, gostDigest(), nullptr, key.get()) == 1 && EVP_DigestSignUpdate(md, data.constData(), size_t(data.size())) == 1 && EVP_DigestSignFinal(md, nullptr, &len) == 1;
    if (ok) {
        sig.resize(qsizetype(len));
        ok = EVP_DigestSignFinal(md, reinterpret_cast<unsigned char *>(sig.data()), &len) == 1;
        sig.resize(qsizetype(len));
    }
    EVP_MD_CTX_free(md);
    if (!ok)
        return fail(kErrLibrary, QStringLiteral("signing failed"));
    return sig;
}

std::shared_ptr<EVP_PKEY> unlockedKeyFor(const Certificate &cert)
{
    if (cert.isNull())
        return nullptr;
    const QByteArray pub = pubkeyDer(X509_get0_pubkey(cert.handle()));
    if (pub.isEmpty())
        return nullptr;
    std::lock_guard lock(g_keysMutex);
    for (const auto &[path, u] : g_keys)
        if (u.pub == pub)
            return u.key;
    return nullptr;
}

void atCryptoExit(void (*release)())
{
    std::lock_guard lock(g_exitMutex);
    g_exitReleases.push_back(release);
}

void forgetAllKeys()
{
    std::lock_guard lock(g_keysMutex);
    g_keys.clear();
}

// ---- CMS ---------------------------------------------------------------

Result<QByteArray> cmsSign(const QByteArray &data, const Certificate &signer, bool detached)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto key = unlockedKeyFor(signer);
    if (!key) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("no open key for the signer's certificate")};
    }
    const unsigned flags = CMS_BINARY | CMS_NOATTR | CMS_NOSMIMECAP | (detached ? CMS_DETACHED : 0u);
    auto in = memIn(data);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    if (!cms || !CMS_add1_signer(cms.get(), signer.handle(), key.get(), gostDigest(), flags) || !CMS_final(cms.get(), in.get(), nullptr, flags))
        return fail(kErrLibrary, QStringLiteral("signing failed"));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!i2d_CMS_bio(out.get(), cms.get()))
        return fail(kErrLibrary, QStringLiteral("encoding the signed message failed"));
    return memOut(out.get());
}

Result<VerifiedMessage> cmsVerify(const QByteArray &message, const Certificate &expected)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    if (expected.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no expected signer")};
    }
    auto in = memIn(message);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(kErrMessageFormat, QStringLiteral("not a signed message"));
    // A certificate the message carries in the expected signer's name must be
    // that very certificate: a copy with another key is a forgery.
    if (STACK_OF(X509) *carried = CMS_get1_certs(cms.get())) {
        bool forged = false;
        for (int i = 0; i < sk_X509_num(carried); ++i) {
            const Certificate c = Certificate::adopt(X509_dup(sk_X509_value(carried, i)));
            if (c.sameIssuerAndSerial(expected) && c.der() != expected.der())
                forged = true;
        }
        sk_X509_pop_free(carried, X509_free);
        if (forged)
            return fail(kErrBadSignature, QStringLiteral("the message carries another certificate in the signer's name"));
    }
    // Only the stored certificate of the expected peer may verify it; the
    // certificates inside the message are not looked at.
    STACK_OF(X509) *trusted = sk_X509_new_null();
    sk_X509_push(trusted, expected.handle());
    BioPtr out(BIO_new(BIO_s_mem()));
    const int ok = CMS_verify(cms.get(), trusted, nullptr, nullptr, out.get(),
                              CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    sk_X509_free(trusted);
    if (ok != 1)
        return fail(kErrBadSignature, QStringLiteral("the signature does not verify with the expected signer's certificate"));
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    const int count = signers ? sk_X509_num(signers) : 0;
    const Certificate first = count > 0 ? Certificate::adopt(X509_dup(sk_X509_value(signers, 0))) : Certificate();
    sk_X509_free(signers);
    if (count != 1 || first.der() != expected.der())
        return fail(kErrBadSignature, QStringLiteral("the message is not signed by the expected signer alone"));
    return VerifiedMessage{memOut(out.get()), first};
}

namespace {

// The first signer's certificate of a verified message (null when it names none).
Certificate firstSigner(CMS_ContentInfo *cms)
{
    STACK_OF(X509) *signers = CMS_get0_signers(cms);
    X509 *first = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    if (first)
        X509_up_ref(first);
    sk_X509_free(signers);
    return first ? Certificate::adopt(first) : Certificate();
}

} // namespace

Result<VerifiedMessage> cmsVerifyDetached(const QByteArray &signature, const QByteArray &content)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto in = memIn(signature);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(kErrMessageFormat, QStringLiteral("not a signature"));
    auto data = memIn(content);
    if (CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return fail(kErrBadSignature, QStringLiteral("the signature does not verify"));
    Certificate signer = firstSigner(cms.get());
    if (signer.isNull())
        return fail(kErrNotFound, QStringLiteral("the signature carries no signer's certificate"));
    return VerifiedMessage{QByteArray(), signer};
}

Result<CarriedSignature> cmsVerifyCarried(const QByteArray &message)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto in = memIn(message);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(kErrMessageFormat, QStringLiteral("not a signed message"));
    if (CMS_is_detached(cms.get()))
        return fail(kErrMessageFormat, QStringLiteral("the message carries no content"));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (CMS_verify(cms.get(), nullptr, nullptr, nullptr, out.get(), CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return fail(kErrBadSignature, QStringLiteral("the signature does not verify with the certificate it carries"));
    Certificate signer = firstSigner(cms.get());
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    if (signer.isNull() || sk_CMS_SignerInfo_num(infos) < 1)
        return fail(kErrBadSignature, QStringLiteral("the message carries no signer's certificate"));
    CarriedSignature result{memOut(out.get()), signer, QDateTime()};
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
    const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (at >= 0) {
        X509_ATTRIBUTE *attr = CMS_signed_get_attr(si, at);
        const ASN1_TYPE *t = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
        if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME))
            result.signingTime = asn1Time(reinterpret_cast<const ASN1_TIME *>(t->value.asn1_string));
    }
    return result;
}

namespace {

// The friendlyName attribute as a BMPString: UTF-16 big-endian.
QByteArray bmpString(const QString &text)
{
    QByteArray b;
    b.reserve(text.size() * 2);
    for (const QChar c : text) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// The friendlyName that a signer signed: empty when absent, an error when the
// attribute is there but not one BMPString.
Result<QString> signedFriendlyName(CMS_SignerInfo *si)
{
    const int at = CMS_signed_get_attr_by_NID(si, NID_friendlyName, -1);
    if (at < 0)
        return QString();
    X509_ATTRIBUTE *attr = CMS_signed_get_attr(si, at);
    const ASN1_TYPE *value = attr && X509_ATTRIBUTE_count(attr) == 1 ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    if (!value || value->type != V_ASN1_BMPSTRING || CMS_signed_get_attr_by_NID(si, NID_friendlyName, at) >= 0) {
        setLastError(kErrBadData);
        return Error{kErrBadData, QStringLiteral("the signed file name is not one BMPString")};
    }
    const ASN1_STRING *bmp = value->value.bmpstring;
    const int len = ASN1_STRING_length(bmp);
    const unsigned char *p = ASN1_STRING_get0_data(bmp);
    if (len % 2 != 0) {
        setLastError(kErrBadData);
        return Error{kErrBadData, QStringLiteral("the signed file name is not one BMPString")};
    }
    QString name;
    name.reserve(len / 2);
    for (int i = 0; i < len; i += 2)
        name.append(QChar(char16_t((p[i] << 8) | p[i + 1])));
    return name;
}

Error fileError(const QString &path, const QString &reason)
{
    const int code = QFileInfo::exists(path) ? kErrAccessDenied : kErrFileNotFound;
    const QString text = QStringLiteral("cannot read %1: %2").arg(path, reason);
    setLastError(code, text);
    return Error{code, text};
}

} // namespace

Result<QByteArray> cmsSignDetachedFile(const QString &path, const Certificate &signer, const QString &signedName)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto key = unlockedKeyFor(signer);
    if (!key) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("no open key for the signer's certificate")};
    }
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return fileError(path, file.errorString());
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP | CMS_PARTIAL | (signedName.isEmpty() ? CMS_NOATTR : 0u);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo *si = cms ? CMS_add1_signer(cms.get(), signer.handle(), key.get(), gostDigest(), flags) : nullptr;
    if (!si)
        return fail(kErrLibrary, QStringLiteral("signing failed"));
    if (!signedName.isEmpty()) {
        const QByteArray bmp = bmpString(signedName);
        if (!CMS_signed_add1_attr_by_NID(si, NID_friendlyName, V_ASN1_BMPSTRING, bmp.constData(), int(bmp.size())))
            return fail(kErrLibrary, QStringLiteral("the file name cannot be added to the signature"));
    }
    // The file runs through the digest in chunks; the message keeps no content.
    BioPtr digest(CMS_dataInit(cms.get(), nullptr));
    if (!digest)
        return fail(kErrLibrary, QStringLiteral("signing failed"));
    std::vector<char> chunk(kStreamChunk);
    for (;;) {
        const qint64 n = file.read(chunk.data(), qint64(chunk.size()));
        if (n < 0)
            return fileError(path, file.errorString());
        if (n == 0)
            break;
        if (BIO_write(digest.get(), chunk.data(), int(n)) != int(n))
            return fail(kErrLibrary, QStringLiteral("signing failed"));
    }
    if (!file.atEnd())
        return fileError(path, file.errorString());
    if (!CMS_dataFinal(cms.get(), digest.get()))
        return fail(kErrLibrary, QStringLiteral("signing failed"));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!i2d_CMS_bio(out.get(), cms.get()))
        return fail(kErrLibrary, QStringLiteral("encoding the signature failed"));
    return memOut(out.get());
}

namespace {

// A source BIO over a ReadSource: what CMS_verify digests is what the
// source gives, and no more.
struct StreamSource {
    const ReadSource *read = nullptr;
    bool eof = false;
    bool failed = false;
};

int streamRead(BIO *b, char *buf, int len)
{
    auto *s = static_cast<StreamSource *>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0 || s->eof || s->failed)
        return 0;
    const qint64 n = (*s->read)(buf, len);
    if (n < 0) {
        s->failed = true;
        return -1;
    }
    if (n == 0)
        s->eof = true;
    return int(n);
}

long streamCtrl(BIO *b, int cmd, long, void *)
{
    const auto *s = static_cast<const StreamSource *>(BIO_get_data(b));
    switch (cmd) {
    case BIO_CTRL_EOF: return s->eof ? 1 : 0;
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
    }
}

const BIO_METHOD *streamMethod()
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "read source");
        if (m) {
            BIO_meth_set_read(m, streamRead);
            BIO_meth_set_ctrl(m, streamCtrl);
            BIO_meth_set_create(m, [](BIO *b) {
                BIO_set_init(b, 1);
                return 1;
            });
        }
        return m;
    }();
    return method;
}

// The signed message of the signature, the provider ready to verify it; an
// error for anything else.
Result<CmsPtr> signedMessage(const QByteArray &signature)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto in = memIn(signature);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(kErrMessageFormat, QStringLiteral("not a signature"));
    return cms;
}

// What the verified message says of its signer and the name it signed.
Result<VerifiedFile> verifiedSigner(CMS_ContentInfo *cms);

} // namespace

Result<VerifiedFile> cmsVerifyDetachedStream(const QByteArray &signature, const ReadSource &read)
{
    auto cms = signedMessage(signature);
    if (!cms)
        return cms.error();
    StreamSource source{&read};
    const BIO_METHOD *method = streamMethod();
    BioPtr data(method ? BIO_new(method) : nullptr);
    if (!data)
        return fail(kErrLibrary, QStringLiteral("no source for the signed bytes"));
    BIO_set_data(data.get(), &source);
    const bool holds = CMS_verify(cms.value().get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    if (source.failed) {
        // the source knows why; the library's reason is only that it stopped
        takeLibraryReason();
        const QString why = QStringLiteral("the signed bytes cannot be read");
        setLastError(kErrFileNotFound, why);
        return Error{kErrFileNotFound, why};
    }
    if (!holds)
        return fail(kErrBadSignature, QStringLiteral("the signature does not verify"));
    // every byte went into the digest
    if (!source.eof)
        return fail(kErrFileNotFound, QStringLiteral("reading stopped before the end"));
    return verifiedSigner(cms.value().get());
}

Result<VerifiedFile> cmsVerifyDetachedFile(const QByteArray &signature, const QString &path)
{
    auto parsed = signedMessage(signature);
    if (!parsed)
        return parsed.error();
    CmsPtr cms = std::move(parsed).value();
    if (QFileInfo(path).isDir())
        return fileError(path, QStringLiteral("a folder"));
    BioPtr data(BIO_new_file(QFile::encodeName(path).constData(), "rb"));
    if (!data) {
        takeLibraryReason();
        return fileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return fail(kErrBadSignature, QStringLiteral("the signature does not verify"));
    // every byte of the file went into the digest
    if (BIO_eof(data.get()) != 1)
        return fileError(path, QStringLiteral("reading stopped before the end"));
    return verifiedSigner(cms.get());
}

namespace {

Result<VerifiedFile> verifiedSigner(CMS_ContentInfo *cms)
{
    Certificate signer = firstSigner(cms);
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    if (signer.isNull() || !infos || sk_CMS_SignerInfo_num(infos) < 1)
        return fail(kErrNotFound, QStringLiteral("the signature carries no signer's certificate"));
    VerifiedFile result{signer, QString()};
    auto name = signedFriendlyName(sk_CMS_SignerInfo_value(infos, 0));
    if (!name)
        return name.error();
    result.signedName = name.value();
    return result;
}

} // namespace

Result<QByteArray> cmsEncrypt(const QByteArray &data, const Certificate &recipient)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    if (recipient.isNull()) {
        setLastError(kErrInvalidParameter);
        return Error{kErrInvalidParameter, QStringLiteral("no recipient")};
    }
    const EVP_CIPHER *cipher = EVP_get_cipherbyobj(OBJ_txt2obj(kContentEncryptionOid, 1));
    // The recipient is added with its own key context (CMS_KEY_PARAM): the engine
    // derives the key transport (KEXP15) from the content cipher only that way.
    auto in = memIn(data);
    CmsPtr cms(CMS_encrypt(nullptr, in.get(), cipher, CMS_BINARY | CMS_PARTIAL));
    if (!cms || !CMS_add1_recipient_cert(cms.get(), recipient.handle(), CMS_KEY_PARAM) || !CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY))
        return fail(kErrLibrary, QStringLiteral("encryption failed"));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!i2d_CMS_bio(out.get(), cms.get()))
        return fail(kErrLibrary, QStringLiteral("encoding the enveloped message failed"));
    return memOut(out.get());
}

Result<QByteArray> cmsDecrypt(const QByteArray &message, const Certificate &recipient)
{
    if (auto st = ensureProvider(); !st)
        return st.error();
    auto key = unlockedKeyFor(recipient);
    if (!key) {
        setLastError(kErrNoKey);
        return Error{kErrNoKey, QStringLiteral("no open key for the recipient's certificate")};
    }
    auto in = memIn(message);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped)
        return fail(kErrMessageFormat, QStringLiteral("not an enveloped message"));
    // A key transport that does not open must fail here: by default the library
    // goes on with a random key and hands back noise as the content.
    CMS_decrypt(cms.get(), nullptr, nullptr, nullptr, nullptr, CMS_DEBUG_DECRYPT);
    if (CMS_decrypt_set1_pkey(cms.get(), key.get(), recipient.handle()) != 1)
        return fail(kErrNotFound, QStringLiteral("the message cannot be opened with this key"));
    BioPtr content;
    {
        [[maybe_unused]] const EngineKeepsItsOwn engine;
        content.reset(CMS_dataInit(cms.get(), nullptr));
    }
    BIO *cipher = content ? BIO_find_type(content.get(), BIO_TYPE_CIPHER) : nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
    if (!cipher || BIO_get_cipher_ctx(cipher, &ctx) != 1 || !ctx)
        return fail(kErrBadData, QStringLiteral("the content cipher cannot be set up"));
    // The library sets the cipher up anew after reading its parameters, and the
    // engine then falls back to its own key section: the section of enveloped
    // messages is set again before the first byte is read.
    const int section = envelopedKeySection(EVP_CIPHER_CTX_get_nid(ctx));
    if (section > 0 && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_KEY_MESH, section, nullptr) <= 0)
        return fail(kErrBadData, QStringLiteral("the key section of the content cipher cannot be set"));
    QByteArray out;
    std::vector<char> chunk(kStreamChunk);
    for (;;) {
        const int n = BIO_read(content.get(), chunk.data(), int(chunk.size()));
        if (n > 0) {
            out.append(chunk.data(), n);
            continue;
        }
        if (n < 0 || BIO_get_cipher_status(cipher) <= 0) {
            wipe(out);
            OPENSSL_cleanse(chunk.data(), chunk.size());
            return fail(kErrBadData, QStringLiteral("the content does not decrypt"));
        }
        break;
    }
    OPENSSL_cleanse(chunk.data(), chunk.size());
    return out;
}

} // namespace platform::crypto
