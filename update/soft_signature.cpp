/*
 * Checks a distributed file's detached CMS signature and then the signer's certificate against
 * pinned roots and their revocation lists. CheckSoftwareSignature and the descriptor overload of
 * CheckSoftwareSignatureFile verify the signature first and pass the signer to checkSigner.
 * checkSigner finds the issuing root with IssuingRoot, asks RevocationOf what that root's lists
 * say, and turns an unchecked revocation into text with UncheckedRevocationText. The path overload
 * only opens both files and hands them to the descriptor overload, which runs CheckSignedName
 * last, so a name mismatch is reported only for a signer that passed. Each refusal is an Error
 * with code 1 and a Russian reason.
 */
#include "update/soft_signature.h"

#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"

#include "update/file_ops.h"

#include <QFile>

namespace freshen {

namespace pc = platform::crypto;

namespace {

// All refusals share code 1, so only the text tells one reason from another.
platform::Error refused(const QString &why)
{
    return platform::Error{1, why};
}

} // namespace

pc::Certificate IssuingRoot(const pc::CertStore &roots, const pc::Certificate &cert,
                            const std::function<bool(const pc::Certificate &)> &accept)
{
    // Roots are tried in the store's order and the first that matches wins. accept runs before the
    // signature check, so a root it rejects is never verified against.
    for (const pc::Certificate &r : roots.certificates())
        if (r.subjectDer() == cert.issuerDer() && (!accept || accept(r)) && cert.verifySignedBy(r).ok())
            return r;
    return {};
}

Revocation RevocationOf(const pc::CertStore &roots, const pc::Certificate &root, const pc::Certificate &cert, const QDateTime &now)
{
    Revocation r;
    for (const pc::Crl &crl : roots.crls()) {
        // Lists of other issuers, or lists whose signature by this root fails, are ignored
        // entirely, for revocation as well as for dates.
        if (crl.issuerDer() != root.subjectDer() || !crl.verifySignedBy(root).ok())
            continue;
        // An entry naming cert revokes it whatever the list's dates, so revoked can come from an
        // old list while inForce comes from another.
        for (const pc::CrlEntry &e : crl.entries())
            if (e.serialHex == cert.serialHex())
                r.revoked = true;
        const QDateTime from = crl.thisUpdate();
        const QDateTime until = crl.nextUpdate();
        // Without nextUpdate a list is in force from thisUpdate on, and a list without a valid
        // thisUpdate is never in force. Example: a list issued ten days ago whose next update fell
        // three days ago is out of its dates. If it is the newest such list, its two dates are
        // kept for the message.
        if (from.isValid() && from <= now && (!until.isValid() || now <= until))
            r.inForce = true;
        else if (!r.listFrom.isValid() || from > r.listFrom) {
            r.listFrom = from;
            r.listUntil = until;
        }
    }
    // The dates matter only when no list is in force, so they are cleared once one is.
    if (r.inForce)
        r.listFrom = r.listUntil = QDateTime();
    return r;
}

QString UncheckedRevocationText(const Revocation &revocation)
{
    if (revocation.inForce)
        return QString();
    // No dated list at all: either the store holds no list of this root, or none of its lists had
    // a valid thisUpdate.
    if (!revocation.listFrom.isValid())
        return QStringLiteral("нет списка отзыва его корневого центра");
    const auto text = [](const QDateTime &t) { return t.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); };
    // A list out of its dates that has no nextUpdate can only be one not yet issued, and it gets
    // no " по …" part.
    const QString until = revocation.listUntil.isValid() ? QStringLiteral(" по %1").arg(text(revocation.listUntil)) : QString();
    return QStringLiteral("нет действующего списка отзыва его корневого центра: список в хранилище действует с %1%2 (UTC)")
        .arg(text(revocation.listFrom), until);
}

namespace {

// The signer's certificate against the trust: in force, allowed to sign
// software, the exchange's, issued by a pinned root that has not revoked it.
platform::Status checkSigner(const pc::Certificate &signer, const SignatureTrust &trust, const QDateTime &now, QString *revocationUnchecked)
{
    // The checks run in this order and the first one that fails names the refusal. A signer that
    // is both out of its dates and revoked is therefore reported as out of its dates.
    if (signer.isNull())
        return refused(QStringLiteral("в подписи нет сертификата подписавшего"));
    if (now < signer.notBefore() || now > signer.notAfter())
        return refused(QStringLiteral("срок действия сертификата подписавшего истек или не наступил"));
    if (!signer.enhancedKeyUsages().contains(QLatin1String(kSoftwareSigningOid)))
        return refused(QStringLiteral("сертификат подписавшего не разрешает подпись программ"));
    if (!signer.subjectValues().contains(kExchangeSignerSubject, Qt::CaseInsensitive))
        return refused(QStringLiteral("файл подписан не биржей"));
    // An empty pin list is refused before the ROOT store is opened.
    if (trust.rootPins.isEmpty())
        return refused(QStringLiteral("не заданы отпечатки корневых сертификатов (RootPins)"));
    auto roots = pc::CertStore::open(QStringLiteral("ROOT"), false, trust.storesRoot);
    if (!roots)
        return refused(QStringLiteral("нет хранилища корневых сертификатов"));
    // The root must be cert's issuer by name, be pinned and have signed the signer. An unpinned
    // root with the same name is skipped.
    const pc::Certificate root = IssuingRoot(*roots.value(), signer,
                                             [&](const pc::Certificate &r) { return xlink::IsPinned(r.der(), trust.rootPins); });
    if (root.isNull())
        return refused(QStringLiteral("сертификат подписавшего не выдан доверенным корневым центром"));
    if (now < root.notBefore() || now > root.notAfter())
        return refused(QStringLiteral("срок действия корневого сертификата истек"));
    const Revocation revocation = RevocationOf(*roots.value(), root, signer, now);
    if (revocation.revoked)
        return refused(QStringLiteral("сертификат подписавшего отозван"));
    // Set only on the passing path; an empty text means a list in force was consulted.
    if (revocationUnchecked)
        *revocationUnchecked = UncheckedRevocationText(revocation);
    return {};
}

} // namespace

platform::Status CheckSoftwareSignature(const QByteArray &data, const QByteArray &signature,
                                        const SignatureTrust &trust, const QDateTime &now, QString *revocationUnchecked)
{
    // An empty signature is refused before any verification.
    if (signature.isEmpty())
        return refused(QStringLiteral("нет подписи"));
    auto verified = pc::cmsVerifyDetached(signature, data);
    if (!verified)
        return refused(QStringLiteral("подпись не верна (%1)").arg(verified.error().text));
    return checkSigner(verified.value().signer, trust, now, revocationUnchecked);
}

platform::Status CheckSignedName(const QString &signedName, const QString &expectedName, bool requireName)
{
    // An exact, case-sensitive comparison; a missing name is refused only under requireName.
    if (signedName.isEmpty())
        return requireName ? refused(QStringLiteral("в подписи нет имени файла (RequireSignedName=1)")) : platform::Status();
    if (signedName != expectedName)
        return refused(QStringLiteral("подпись выдана для файла %1").arg(signedName));
    return {};
}

platform::Status CheckSoftwareSignatureFile(const QString &file, const QString &signatureFile, const QString &expectedName,
                                            bool requireName, const SignatureTrust &trust, const QDateTime &now,
                                            QString *revocationUnchecked)
{
    // each read only as the regular file at its name, never waited for
    const auto sigIn = OpenedFile::Open(signatureFile);
    // The signature is opened before the data, so when both fail the signature's error is the one
    // reported; the data's error text is returned bare.
    if (!sigIn)
        return refused(QStringLiteral("подпись не читается (%1)").arg(sigIn.error().text));
    const auto dataIn = OpenedFile::Open(file);
    if (!dataIn)
        return refused(dataIn.error().text);
    return CheckSoftwareSignatureFile(dataIn.value(), sigIn.value(), expectedName, requireName, trust, now, revocationUnchecked);
}

platform::Status CheckSoftwareSignatureFile(const OpenedFile &file, const OpenedFile &signatureFile, const QString &expectedName,
                                            bool requireName, const SignatureTrust &trust, const QDateTime &now,
                                            QString *revocationUnchecked)
{
    // The size is the one recorded at opening, so an oversized signature is refused without
    // reading a byte.
    if (signatureFile.Opened().size > kMaxSignatureSize)
        return refused(QStringLiteral("подпись больше %1 байт").arg(kMaxSignatureSize));
    auto signature = signatureFile.Reader().readAll(kMaxSignatureSize);
    if (!signature)
        return refused(QStringLiteral("подпись не читается (%1)").arg(signature.error().text));
    if (signature.value().isEmpty())
        return refused(QStringLiteral("нет подписи"));
    // the file through its descriptor, no further than its size when it was opened
    BoundedRead data = file.Reader();
    auto verified = pc::cmsVerifyDetachedStream(signature.value(), [&data](char *buf, qint64 max) { return data.read(buf, max); });
    // The read failure is checked before the verification result, so a file that could not be
    // read, or changed while it was read, is reported as such rather than as a signature that does
    // not hold.
    if (data.failed())
        return refused(data.error().text);
    if (!verified)
        return refused(QStringLiteral("подпись не верна (%1)").arg(verified.error().text));
    if (auto st = checkSigner(verified.value().signer, trust, now, revocationUnchecked); !st)
        return st;
    // The signed name is checked only after the signature and signer pass.
    return CheckSignedName(verified.value().signedName, expectedName, requireName);
}

} // namespace freshen
