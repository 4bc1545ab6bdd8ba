#include "update/soft_signature.h"

#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"

namespace freshen {

namespace pc = platform::crypto;

namespace {

platform::Error refused(const QString &why)
{
    return platform::Error{1, why};
}

// The pinned root of the ROOT store that issued cert, or null.
pc::Certificate issuingRoot(const pc::CertStore &roots, const pc::Certificate &cert, const QStringList &pins)
{
    for (const pc::Certificate &r : roots.certificates())
        if (r.subjectDer() == cert.issuerDer() && xlink::IsPinned(r.der(), pins) && cert.verifySignedBy(r).ok())
            return r;
    return {};
}

bool revokedBy(const pc::CertStore &roots, const pc::Certificate &root, const pc::Certificate &cert)
{
    for (const pc::Crl &crl : roots.crls()) {
        if (crl.issuerDer() != root.subjectDer() || !crl.verifySignedBy(root).ok())
            continue;
        for (const pc::CrlEntry &e : crl.entries())
            if (e.serialHex == cert.serialHex())
                return true;
    }
    return false;
}

} // namespace

platform::Status CheckSoftwareSignature(const QByteArray &data, const QByteArray &signature,
                                        const SignatureTrust &trust, const QDateTime &now)
{
    if (signature.isEmpty())
        return refused(QStringLiteral("нет подписи"));
    auto verified = pc::cmsVerifyDetached(signature, data);
    if (!verified)
        return refused(QStringLiteral("подпись не верна (%1)").arg(verified.error().text));
    const pc::Certificate &signer = verified.value().signer;
    if (signer.isNull())
        return refused(QStringLiteral("в подписи нет сертификата подписавшего"));
    if (now < signer.notBefore() || now > signer.notAfter())
        return refused(QStringLiteral("срок действия сертификата подписавшего истек или не наступил"));
    if (!signer.enhancedKeyUsages().contains(QLatin1String(kSoftwareSigningOid)))
        return refused(QStringLiteral("сертификат подписавшего не разрешает подпись программ"));
    if (!signer.subjectValues().contains(kExchangeSignerSubject, Qt::CaseInsensitive))
        return refused(QStringLiteral("файл подписан не биржей"));
    if (trust.rootPins.isEmpty())
        return refused(QStringLiteral("не заданы отпечатки корневых сертификатов (RootPins)"));
    auto roots = pc::CertStore::open(QStringLiteral("ROOT"), false, trust.storesRoot);
    if (!roots)
        return refused(QStringLiteral("нет хранилища корневых сертификатов"));
    const pc::Certificate root = issuingRoot(*roots.value(), signer, trust.rootPins);
    if (root.isNull())
        return refused(QStringLiteral("сертификат подписавшего не выдан доверенным корневым центром"));
    if (now < root.notBefore() || now > root.notAfter())
        return refused(QStringLiteral("срок действия корневого сертификата истек"));
    if (revokedBy(*roots.value(), root, signer))
        return refused(QStringLiteral("сертификат подписавшего отозван"));
    return {};
}

} // namespace freshen
