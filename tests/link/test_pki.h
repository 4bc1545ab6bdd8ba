/*
 * Builds a small GOST R 34.10-2012 256-bit PKI in memory with OpenSSL, for the trust tests. newKey
 * makes key pairs, makeRoot self-signs a CA, makeCert issues a certificate from a root's DER, and
 * makeCrl issues revocation lists. Every certificate and list is returned as DER bytes. newKey
 * loads the GOST engine, and the signing helpers look up the GOST digest by name, so keys are made
 * first. Each helper frees the OpenSSL objects it creates before it returns.
 */
#pragma once
// A small GOST PKI made in memory for tests: roots and revocation lists.

#include "link/pki/pki_trust.h"

#include <QByteArray>
#include <QDateTime>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace testpki {

// This deleter lets Key release the key with EVP_PKEY_free.
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

inline Key newKey()
{
    xlink::LoadGostEngine();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr);
    EVP_PKEY *k = nullptr;
    // If any step fails, k stays null and the returned Key is empty; callers receive no error.
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_ctrl_str(ctx, "paramset", "A") > 0)
        EVP_PKEY_keygen(ctx, &k);
    EVP_PKEY_CTX_free(ctx);
    return Key(k);
}

inline const EVP_MD *digest()
{
    return EVP_get_digestbyname("md_gost12_256");
}

inline QByteArray toDer(X509 *x)
{
    unsigned char *p = nullptr;
    // With p null, i2d_X509 allocates the buffer, which is freed with OPENSSL_free once it has
    // been copied.
    const int n = i2d_X509(x, &p);
    QByteArray out(reinterpret_cast<char *>(p), n);
    OPENSSL_free(p);
    return out;
}

inline void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are set so that "hash" and "keyid:always" can be worked out from their
    // keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext keeps its own copy, so the extension is freed here.
    X509_add_ext(cert, e, -1);
    X509_EXTENSION_free(e);
}

// A self-signed root with a subject key identifier, valid from yesterday.
inline QByteArray makeRoot(EVP_PKEY *key, const char *cn, long serial)
{
    X509 *x = X509_new();
    // Version 2 here means X.509 v3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // notBefore is one day before now and notAfter 365 days after.
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    // Issuer name equals subject name, which makes the root self-issued.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    addExt(x, x, NID_basic_constraints, "critical,CA:true");
    addExt(x, x, NID_subject_key_identifier, "hash");
    X509_sign(x, key, digest());
    QByteArray der = toDer(x);
    X509_free(x);
    return der;
}

// A certificate for subjectKey issued by issuerDer's owner (issuerKey), with
// key identifiers and the given extended key usages, valid for days from yesterday.
inline QByteArray makeCert(const QByteArray &issuerDer, EVP_PKEY *issuerKey, EVP_PKEY *subjectKey, const char *cn,
                           long serial, long days = 365, const char *eku = "clientAuth,emailProtection")
{
    const auto *p = reinterpret_cast<const unsigned char *>(issuerDer.constData());
    // The issuer DER is parsed only for its subject name and key identifier; the result is not
    // checked for null.
    X509 *issuer = d2i_X509(nullptr, &p, long(issuerDer.size()));
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    // notAfter is days * 86400 - 86400 seconds from now: days = 1 ends the validity now, and days
    // = 0 gives a certificate that expired yesterday.
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * days - 86400);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("MC0001"), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(issuer));
    X509_set_pubkey(x, subjectKey);
    addExt(x, issuer, NID_subject_key_identifier, "hash");
    // The authority key identifier is taken from the issuer's subject key identifier.
    addExt(x, issuer, NID_authority_key_identifier, "keyid:always");
    // A null or empty eku leaves out the extended key usage extension.
    if (eku && *eku)
        addExt(x, issuer, NID_ext_key_usage, eku);
    X509_sign(x, issuerKey, digest());
    QByteArray der = toDer(x);
    X509_free(x);
    X509_free(issuer);
    return der;
}

// A revocation list in the name of issuerDer, signed with signKey (the issuer's
// own key or, for a forgery, another one), next update in nextDays days; issued
// thisDays days from now when that is not 0 (else a day before the earlier of
// now and the next update), numbered when number is not negative.
inline QByteArray makeCrl(const QByteArray &issuerDer, EVP_PKEY *signKey, std::vector<long> revoked = {},
                          long nextDays = 30, int reason = -1, long thisDays = 0, long number = -1)
{
    const auto *p = reinterpret_cast<const unsigned char *>(issuerDer.constData());
    X509 *issuer = d2i_X509(nullptr, &p, long(issuerDer.size()));
    X509_CRL *crl = X509_CRL_new();
    // Version 1 means a v2 CRL, which is needed for the CRL extensions.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
    // For example, nextDays = 30 gives lastUpdate yesterday, nextDays = -5 gives lastUpdate 6 days
    // ago, and a non-zero thisDays overrides both.
    const long issued = thisDays != 0 ? thisDays : (nextDays < 0 ? nextDays - 1 : -1);
    ASN1_TIME *t = ASN1_TIME_adj(nullptr, time(nullptr), int(issued), 0);
    X509_CRL_set1_lastUpdate(crl, t);
    // set1 stored a copy, so the same time object is reused for nextUpdate.
    ASN1_TIME_adj(t, time(nullptr), int(nextDays), 0);
    X509_CRL_set1_nextUpdate(crl, t);
    ASN1_TIME_free(t);
    for (long s : revoked) {
        X509_REVOKED *r = X509_REVOKED_new();
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, s);
        X509_REVOKED_set_serialNumber(r, serial);
        ASN1_INTEGER_free(serial);
        // Every revoked serial gets a revocation date of one day ago.
        ASN1_TIME *when = ASN1_TIME_adj(nullptr, time(nullptr), -1, 0);
        X509_REVOKED_set_revocationDate(r, when);
        ASN1_TIME_free(when);
        if (reason >= 0) {
            ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(e, reason);
            // add1 stores its own encoding, so the enumerated reason is freed afterwards.
            X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, e, 0, 0);
            ASN1_ENUMERATED_free(e);
        }
        // add0 hands ownership of r to the CRL.
        X509_CRL_add0_revoked(crl, r);
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer certificate is given so that keyid:always can copy its key identifier.
    X509V3_set_ctx(&ctx, issuer, nullptr, nullptr, crl, 0);
    X509_EXTENSION *e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always");
    X509_CRL_add_ext(crl, e, -1);
    X509_EXTENSION_free(e);
    if (number >= 0) {
        ASN1_INTEGER *n = ASN1_INTEGER_new();
        ASN1_INTEGER_set(n, number);
        X509_CRL_add1_ext_i2d(crl, NID_crl_number, n, 0, 0);
        ASN1_INTEGER_free(n);
    }
    // Revoked entries are sorted before signing, so the signed bytes hold them in sorted order.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, signKey, digest());
    unsigned char *out = nullptr;
    const int n = i2d_X509_CRL(crl, &out);
    QByteArray der(reinterpret_cast<char *>(out), n);
    OPENSSL_free(out);
    X509_CRL_free(crl);
    X509_free(issuer);
    return der;
}

} // namespace testpki
