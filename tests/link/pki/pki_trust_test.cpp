/*
 * Checks the PKI trust helpers: parsing pin lists, reading a certificate given as PEM or DER,
 * matching pins by SHA-256 fingerprint, and checking a revocation list's signature against a set
 * of roots. Keys, roots and lists come from the testpki helpers. The last test runs a table of
 * cases through VerifyCrlSignature.
 */
#include "link/pki/pki_trust.h"
#include "link/test_pki.h"

#include <gtest/gtest.h>

using namespace xlink;

TEST(PkiTrust, PinListsAreNormalisedAndBadEntriesNamed)
{
    // A 64-digit pin already in lower case, so it comes out of parsing unchanged.
    const QString fp(64, 'a');
    // 31 "AB:" groups plus a final "AB" make 95 characters. Dropping the 31 colons and lowering
    // the case gives "ab" 32 times, the 64 digits expected below.
    const QString colons = QStringLiteral("AB:").repeated(31) + QStringLiteral("AB");
    QStringList bad;
    // Spaces, semicolons and commas all separate entries, and the run " ;, " yields no empty
    // entry. The entry of the wrong length goes to bad, not pins.
    const QStringList pins = ParsePinList(fp + " ;, " + colons + ",tooshort", &bad);
    EXPECT_EQ(pins, (QStringList{fp, QStringLiteral("ab").repeated(32)}));
    EXPECT_EQ(bad, QStringList{"tooshort"});
    // Blank input gives no pins, and the bad list may be left out.
    EXPECT_TRUE(ParsePinList("  ").isEmpty());
}

TEST(PkiTrust, OnlyAPinnedRootIsPinnedAndPemEqualsDer)
{
    auto key = testpki::newKey();
    ASSERT_TRUE(key) << "the gost engine is needed";
    const QByteArray der = testpki::makeRoot(key.get(), "Root", 1);
    const QByteArray pem = "-----BEGIN CERTIFICATE-----\n" + der.toBase64() + "\n-----END CERTIFICATE-----\n";
    auto fromPem = CertificateDer(pem);
    ASSERT_TRUE(fromPem.ok()) << fromPem.error().text.toStdString();
    EXPECT_EQ(fromPem.value(), der);
    EXPECT_FALSE(CertificateDer("not a certificate").ok());

    // A certificate is pinned when its own SHA-256 fingerprint is in the list; an empty list or a
    // different pin does not match.
    EXPECT_TRUE(IsPinned(der, {Sha256Fingerprint(der)}));
    EXPECT_FALSE(IsPinned(der, {}));
    EXPECT_FALSE(IsPinned(der, {QString(64, '0')}));
    // Empty DER is refused even when its own fingerprint is listed.
    EXPECT_FALSE(IsPinned(QByteArray(), {Sha256Fingerprint(QByteArray())}));
}

TEST(PkiTrust, RevocationListMustBeSignedByAGivenRoot)
{
    auto rootKey = testpki::newKey();
    auto otherKey = testpki::newKey();
    ASSERT_TRUE(rootKey && otherKey);
    const QByteArray root = testpki::makeRoot(rootKey.get(), "Root", 1);
    const QByteArray other = testpki::makeRoot(otherKey.get(), "Other", 2);
    const QByteArray good = testpki::makeCrl(root, rootKey.get(), {5, 6});
    // Names root as issuer but is signed with the other key, so only the signature check can
    // reject it.
    const QByteArray forged = testpki::makeCrl(root, otherKey.get());
    QByteArray flipped = good;
    // Flips the low bit of the fifth byte from the end, which the case table treats as a damaged
    // signature.
    flipped[flipped.size() - 5] = char(flipped[flipped.size() - 5] ^ 1);

    struct Case {
        const char *what;
        QByteArray crl;
        QList<QByteArray> roots;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"signed by its root", good, {other, root}, true},
        {"issuer not among the roots", good, {other}, false},
        {"no roots", good, {}, false},
        {"issuer's name, another key", forged, {root}, false},
        {"damaged signature", flipped, {root}, false},
        {"not a list", "garbage", {root}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto st = VerifyCrlSignature(c.crl, c.roots);
        // The error text is read only when ok() is false.
        EXPECT_EQ(st.ok(), c.ok) << (st.ok() ? std::string() : st.error().text.toStdString());
    }
}
