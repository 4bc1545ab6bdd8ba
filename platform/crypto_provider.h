#pragma once

// Our GOST crypto provider: key containers, certificates, revocation lists,
// certificate stores and CMS messages on OpenSSL 3 with the "gost" engine.
//
// Key container: a folder <containers root>/<name>/ holding key.p8.pem (the
// private key, PKCS#8 encrypted with the PIN) and cert.der (its certificate).
// Certificate store: a folder <stores root>/<store name>/ of DER certificates
// (*.cer, *.der, *.crt) and revocation lists (*.crl).
//
// Every failure comes back as an Error carrying one of the codes below and the
// library's reason, and is also kept as the calling thread's last error.

#include "platform/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct evp_pkey_st EVP_PKEY;

namespace platform::crypto {

// Content encryption of enveloped messages: Kuznyechik in CTR-ACPKM mode.
inline constexpr char kContentEncryptionOid[] = "1.2.643.7.1.1.5.2.1";
// Digest of signed messages: GOST R 34.11-2012, 256 bits.
inline constexpr char kDigestOid[] = "1.2.643.7.1.1.2.2";

// Error codes: the values of the system codes they stand for.
enum ErrorCode : int {
    kOk = 0,
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrNotEnoughMemory = 8,
    kErrInvalidParameter = 87,
    kErrNoMoreItems = 259,
    kErrBadData = int(0x80090005u),
    kErrBadSignature = int(0x80090006u),
    kErrNoKey = int(0x8009000Du),
    kErrBadKeyset = int(0x80090016u),       // no such container
    kErrProvDllNotFound = int(0x8009001Eu), // the gost engine cannot be loaded
    kErrNotFound = int(0x80092004u),        // certificate, key or recipient not found
    kErrMessageFormat = int(0x8009200Du),   // not a CMS message of the expected kind
    kErrExists = int(0x80092005u),          // already in the store
    kErrWrongPin = int(0x8010006Bu),        // the PIN does not open the key
    kErrCertExpired = int(0x800B0101u),     // a certificate outside its validity period
    kErrLibrary = int(0x80093000u),         // any other failure of the library
};

// The calling thread's last error (code and the reason that came with it).
void setLastError(int code, const QString &reason = QString());
int lastError();
QString lastErrorReason();
// The system's text of a code, as the error message table gives it.
QString errorText(int code);

// Loads the gost engine once and makes it the default for its algorithms.
Status ensureProvider();

// Where containers and stores live. Defaults: $XDG_DATA_HOME/tarvo/containers and
// $XDG_DATA_HOME/tarvo/stores (~/.local/share/tarvo/...); the environment variables
// TARVO_CONTAINERS_DIR and TARVO_STORES_DIR override the defaults.
struct Roots {
    QString containers;
    QString stores;
};
Roots defaultRoots();
Roots roots();
void setRoots(const Roots &roots);

// An encoded X.500 name as "2.5.4.3=Ivanov, 2.5.4.10=Bank"; empty when it does not decode.
QString nameDerToText(const QByteArray &der);

// Overwrites the bytes with zeros (PINs and other secrets).
void wipe(QByteArray &bytes);
void wipe(QString &text);

// One extension: its OID, the critical flag and the encoded value (extnValue content).
struct Extension {
    QString oid;
    bool critical = false;
    QByteArray value;
};

// An X.509 certificate; shared, immutable, cheap to copy. A default one is null.
class Certificate {
public:
    Certificate() = default;
    static Result<Certificate> fromDer(const QByteArray &der);
    static Result<Certificate> fromFile(const QString &path); // DER or PEM
    static Certificate adopt(X509 *x);                        // takes the reference
    // Every certificate of a file: one DER certificate, a PKCS#7 certificate bundle
    // (DER or PEM) or PEM certificates one after another.
    static Result<std::vector<Certificate>> bundleFromFile(const QString &path);

    bool isNull() const { return !m_x; }
    explicit operator bool() const { return !isNull(); }
    X509 *handle() const { return m_x.get(); }

    QByteArray der() const;
    QByteArray serialBlob() const; // INTEGER content octets, least significant first
    QString serialHex() const;     // most significant first, lowercase, leading 00 kept
    QByteArray issuerDer() const;
    QByteArray subjectDer() const;
    QString issuerText() const; // "2.5.4.3=Ivanov, 2.5.4.10=Bank"
    QString subjectText() const;
    QString simpleDisplayName() const;     // CN, else OU, else O, else e-mail
    QString subjectValues() const;         // the subject's values only, ", " between them
    QDateTime notBefore() const;           // UTC
    QDateTime notAfter() const;            // UTC
    QStringList enhancedKeyUsages() const; // from the extension, in order
    std::vector<Extension> extensions() const;
    QByteArray sha1() const;
    QByteArray sha256() const;
    QByteArray subjectKeyId() const;   // empty when absent
    QByteArray authorityKeyId() const; // keyIdentifier of 2.5.29.35, empty when absent
    bool sameIssuerAndSerial(const Certificate &other) const;
    bool isSelfIssued() const;
    bool sameContent(const Certificate &other) const;
    Status verifySignedBy(const Certificate &issuer) const;

private:
    std::shared_ptr<X509> m_x;
};

struct CrlEntry {
    QString serialHex;
    QByteArray serialBlob;
    QDateTime revoked; // UTC
    int reason = -1;   // the reason code, -1 when the entry has none
    std::vector<Extension> extensions;
};

// A revocation list; shared, immutable. A default one is null.
class Crl {
public:
    Crl() = default;
    static Result<Crl> fromDer(const QByteArray &der);
    static Result<Crl> fromFile(const QString &path); // DER or PEM
    static Crl adopt(X509_CRL *c);                    // takes the reference
    bool isNull() const { return !m_c; }
    explicit operator bool() const { return !isNull(); }
    X509_CRL *handle() const { return m_c.get(); }

    QByteArray der() const;
    QByteArray issuerDer() const;
    QString issuerText() const;
    QDateTime thisUpdate() const;      // UTC
    QDateTime nextUpdate() const;      // UTC, null when absent
    QByteArray authorityKeyId() const; // the key identifier of the list
    QByteArray number() const;         // the list number (2.5.29.20), big-endian, empty when absent
    // Compares the list numbers: -1, 0 or 1; 0 as well when either has none.
    int compareNumber(const Crl &other) const;
    std::vector<Extension> extensions() const;
    std::vector<CrlEntry> entries() const;
    QByteArray sha1() const;
    bool sameContent(const Crl &other) const;
    Status verifySignedBy(const Certificate &issuer) const;

private:
    std::shared_ptr<X509_CRL> m_c;
};

// A certificate store: a folder of certificate and revocation-list files.
class CertStore {
public:
    enum class Add { ReplaceExisting,
                     UseExisting,
                     Always };

    // Opens <stores root>/<name>, creating the folder when create is set.
    static Result<std::shared_ptr<CertStore>> open(const QString &name, bool create = true,
                                                   const QString &storesRoot = QString());

    QString name() const { return m_name; }
    QString path() const { return m_path; }

    std::vector<Certificate> certificates() const;
    std::vector<Crl> crls() const;
    // Existing means the same issuer and serial for a certificate, the same issuer for a list.
    Status addCertificate(const Certificate &cert, Add how);
    Status deleteCertificate(const Certificate &cert);
    Status addCrl(const Crl &crl, Add how);
    Status deleteCrl(const Crl &crl);
    // Whether a file the store writes is forced to the disk before the write
    // returns (the default). A store of copies that are fetched again at every
    // start (the exchange's published roots, lists and directory) need not
    // wait for the disk: a crash leaves the old file or the new one, never
    // half of one, and the next start writes what differs.
    void setForcedWrites(bool forced);

private:
    CertStore(QString name, QString path) : m_name(std::move(name)), m_path(std::move(path)) {}
    struct Item {
        QString file;
        Certificate cert;
        Crl crl;
    };
    void loadLocked() const;
    Status writeLocked(const QByteArray &der, const QString &suffix);
    // Shared by the certificate and revocation-list operations: `same` picks the
    // items an addition competes with, or the items a deletion removes.
    Status addLocked(const std::function<bool(const Item &)> &same, Add how, const QByteArray &der,
                     const QString &suffix);
    Status deleteLocked(const std::function<bool(const Item &)> &same, const QString &notFoundText);

    QString m_name;
    QString m_path;
    mutable std::mutex m_mutex;
    mutable std::vector<Item> m_items;
    mutable QDateTime m_loadedStamp;
    mutable qint64 m_loadedCount = -1;
    mutable quint64 m_loadedGeneration = 0;
    mutable qint64 m_checkedAt = 0;
    bool m_forcedWrites = true;
};
using CertStorePtr = std::shared_ptr<CertStore>;

// A provider context: verify-only (no container) or bound to one key container.
class ProviderContext {
public:
    enum Flag : unsigned { VerifyOnly = 1,
                           Silent = 2 };

    // An empty name with VerifyOnly gives a context without a container; a name
    // whose folder holds no key gives kErrBadKeyset.
    static Result<std::shared_ptr<ProviderContext>> acquire(const QString &container, unsigned flags,
                                                            const QString &containersRoot = QString());

    bool verifyOnly() const { return m_name.isEmpty(); }
    QString container() const { return m_name; }
    QString containersRoot() const { return m_root; }

    // Names of the containers under the root, sorted.
    Result<QStringList> enumContainers() const;
    // The certificate kept with the container's key.
    Result<Certificate> certificate() const;
    Status setCertificate(const Certificate &cert);
    // Opens the key with the PIN and keeps it unlocked for the process, so that
    // signing and decryption need no prompt. A wrong PIN gives kErrWrongPin.
    Status setPin(const QByteArray &pin);
    // Forgets the unlocked key of this container.
    void clearPin();
    bool hasUnlockedKey() const;
    // A GOST R 34.10-2012 signature over the GOST R 34.11-2012 (256) hash of the data.
    Result<QByteArray> signData(const QByteArray &data) const;

private:
    ProviderContext(QString name, QString root) : m_name(std::move(name)), m_root(std::move(root)) {}
    QString folder() const;
    QString m_name;
    QString m_root;
};
using ProviderPtr = std::shared_ptr<ProviderContext>;

// The unlocked private key whose public key is the certificate's, or null.
std::shared_ptr<EVP_PKEY> unlockedKeyFor(const Certificate &cert);
// Forgets every unlocked key.
void forgetAllKeys();
// Adds a function that drops objects of the library held in static storage:
// at exit it runs, with the unlocked keys' release, before the library's own
// clean-up (later statics would be freed after it).
void atCryptoExit(void (*release)());

// CMS messages. Signing: attached content, the signer's certificate included,
// one signer, no signed attributes, digest kDigestOid. The key is the unlocked key
// of the certificate.
// With detached set the message carries no content (a signature file).
Result<QByteArray> cmsSign(const QByteArray &data, const Certificate &signer, bool detached = false);
struct VerifiedMessage {
    QByteArray content;
    Certificate signer;
};
// Checks that the message is signed by expected alone, with expected's own key:
// the certificates the message carries are never trusted, and one of them in
// expected's name that differs from it fails the check. The chain of expected
// is the caller's business. kErrMessageFormat when the bytes are no signed
// message, kErrBadSignature when the signature does not hold.
Result<VerifiedMessage> cmsVerify(const QByteArray &message, const Certificate &expected);
// The same for a detached signature over content; the result's content is empty.
Result<VerifiedMessage> cmsVerifyDetached(const QByteArray &signature, const QByteArray &content);
// A signed message with its content, checked with the certificate that the
// message itself carries for its first signer (found by issuer and serial).
// Nothing is trusted by that: the signer's chain, validity and revocation are
// the caller's business. signingTime is the time the signer signed with the
// content (null when it signed none). kErrMessageFormat when the bytes are no
// signed message or carry no content, kErrBadSignature when a signature does
// not hold or the signer's certificate is not in the message.
struct CarriedSignature {
    QByteArray content;
    Certificate signer;
    QDateTime signingTime; // UTC
};
Result<CarriedSignature> cmsVerifyCarried(const QByteArray &message);

// A detached signature of the file at path, read as a stream (memory stays flat
// in the file's size). signedName, when not empty, is signed with it as the
// PKCS #9 friendlyName attribute (a BMPString): pass the file's base name, so
// that the signature cannot be passed off for another file. The message then
// carries signed attributes (content type, digest, signing time, the name);
// without a name it carries none, as cmsSign makes it.
Result<QByteArray> cmsSignDetachedFile(const QString &path, const Certificate &signer, const QString &signedName);
struct VerifiedFile {
    Certificate signer; // the first signer's certificate, as the signature carries it
    QString signedName; // the friendlyName the signer signed; empty when absent
};
// Checks a detached signature against the file at path, read as a stream. As
// with cmsVerifyDetached the signer's chain is the caller's business.
// kErrFileNotFound when the file cannot be read, kErrMessageFormat when the
// signature is no signed message, kErrBadSignature when it does not hold,
// kErrBadData when the signed name is not one BMPString.
Result<VerifiedFile> cmsVerifyDetachedFile(const QByteArray &signature, const QString &path);
// The same check over the bytes that read gives, block by block: the count
// put into buf (at most max), 0 at the end, less than 0 when the bytes cannot
// be had (the check then fails with kErrFileNotFound; the source knows why).
using ReadSource = std::function<qint64(char *buf, qint64 max)>;
Result<VerifiedFile> cmsVerifyDetachedStream(const QByteArray &signature, const ReadSource &read);
// Enveloped data for one recipient, content encrypted with kContentEncryptionOid.
Result<QByteArray> cmsEncrypt(const QByteArray &data, const Certificate &recipient);
// Opens an enveloped message with the unlocked key of the recipient's certificate.
// A key transport that does not open, or content whose cipher reports a failure
// (a wrong tag of an OMAC mode), is refused; nothing of the content comes back.
// Content in CTR-ACPKM mode carries no tag: a change of its bytes is found only
// by a signature inside it.
Result<QByteArray> cmsDecrypt(const QByteArray &message, const Certificate &recipient);

} // namespace platform::crypto
