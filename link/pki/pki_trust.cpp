/*
 * Makes the trust checks of the PKI update with OpenSSL. It parses certificates and revocation
 * lists in DER or PEM, computes SHA-256 fingerprints and pin lists, and verifies a list's
 * signature against given roots. Functions that parse first call loadGostEngine so GOST algorithms
 * are available when the engine exists; parsing goes on without it. The error queue is cleared
 * after each expected failure, so sslReason reports the step that actually failed.
 */
#define OPENSSL_SUPPRESS_DEPRECATED // the gost engine is reached through the ENGINE interface
#include "link/pki/pki_trust.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace xlink {

namespace {

// Takes the earliest queued OpenSSL error and clears the rest of the queue; an empty queue yields
// "unknown reason".
QString sslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("unknown reason");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct CrlFree {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

// DER is tried first; d2i advances only the local copy p. When it fails, its errors are cleared
// and the same bytes are read as PEM, giving the first certificate or null. parseCrl below follows
// the same order.
X509Ptr parseCert(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    X509Ptr x(d2i_X509(nullptr, &p, long(bytes.size())));
    if (!x) {
        ERR_clear_error();
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
        x.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    return x;
}

CrlPtr parseCrl(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    CrlPtr c(d2i_X509_CRL(nullptr, &p, long(bytes.size())));
    if (!c) {
        ERR_clear_error();
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
        c.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    return c;
}

// The result is ignored, so callers go on with OpenSSL's built-in algorithms when the engine is
// absent.
void loadGostEngine()
{
    LoadGostEngine();
}

} // namespace

bool LoadGostEngine()
{
    static bool loaded = false;
    static std::once_flag once;
    // call_once loads on the first call only, even across threads; later calls return the stored
    // outcome.
    std::call_once(once, [] {
        ENGINE_load_builtin_engines();
        ENGINE *e = ENGINE_by_id("gost");
        if (!e)
            return;
        // ENGINE_init takes a working reference that remains while the engine is the default for
        // every method but random numbers. ENGINE_free drops only the lookup reference from
        // ENGINE_by_id.
        if (ENGINE_init(e))
            loaded = ENGINE_set_default(e, ENGINE_METHOD_ALL & ~ENGINE_METHOD_RAND) == 1;
        ENGINE_free(e);
        ERR_clear_error();
    });
    return loaded;
}

platform::Result<QByteArray> CertificateDer(const QByteArray &bytes)
{
    loadGostEngine();
    X509Ptr x = parseCert(bytes);
    if (!x)
        return platform::Error{1, QStringLiteral("не сертификат X.509: %1").arg(sslReason())};
    unsigned char *der = nullptr;
    // Re-encoding yields DER for PEM input too; i2d_X509 allocates der itself, and it is freed
    // after the copy.
    const int len = i2d_X509(x.get(), &der);
    if (len <= 0)
        return platform::Error{1, sslReason()};
    QByteArray out(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    return out;
}

QString Sha256Fingerprint(const QByteArray &der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

QStringList ParsePinList(const QString &text, QStringList *bad)
{
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    QStringList pins;
    // Example: "AB:CD:..." loses its colons and is lowercased. An entry that is not then exactly
    // 64 hex digits goes to bad in its original form. Duplicates are kept.
    for (const QString &raw : text.split(sep, Qt::SkipEmptyParts)) {
        const QString p = QString(raw).remove(':').toLower();
        if (hex64.match(p).hasMatch())
            pins << p;
        else if (bad)
            *bad << raw;
    }
    return pins;
}

bool IsPinned(const QByteArray &der, const QStringList &pins)
{
    // The match is exact against the lowercase fingerprint, so pins must be normalised as
    // ParsePinList does; empty DER is never pinned.
    return !der.isEmpty() && pins.contains(Sha256Fingerprint(der));
}

platform::Status VerifyCrlSignature(const QByteArray &crlBytes, const QList<QByteArray> &roots)
{
    loadGostEngine();
    CrlPtr crl = parseCrl(crlBytes);
    if (!crl)
        return platform::Error{1, QStringLiteral("список отзыва не читается: %1").arg(sslReason())};
    bool issuerKnown = false;
    // Every root whose subject equals the issuer is tried, and unreadable roots are skipped. Code
    // 2 means no root matched the issuer; code 3 means some did but none verified the signature.
    for (const QByteArray &der : roots) {
        X509Ptr root = parseCert(der);
        if (!root || X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(root.get())) != 0)
            continue;
        issuerKnown = true;
        EVP_PKEY *key = X509_get0_pubkey(root.get());
        if (key && X509_CRL_verify(crl.get(), key) == 1)
            return {};
        ERR_clear_error();
    }
    if (!issuerKnown)
        return platform::Error{2, QStringLiteral("издатель списка отзыва не входит в число допущенных корневых сертификатов")};
    return platform::Error{3, QStringLiteral("подпись списка отзыва не подтверждена ключом допущенного корневого сертификата")};
}

} // namespace xlink
