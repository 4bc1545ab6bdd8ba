/*
 * Tests the platform crypto layer against a demo PKI: certificate and CRL parsing, containers
 * unlocked by PIN, CMS signing, verifying, encrypting and decrypting, certificate stores,
 * certificate bundles and detached file signatures. The CryptoProvider fixture points the provider
 * at the demo containers and at a store folder under a per-test temporary directory, and calls
 * forgetAllKeys before and after each test. Signing and decrypting need a key unlocked beforehand,
 * which the fixture's open() does by container name. Later calls then find that key from the
 * certificate alone. Interoperability is checked both ways through the openssl command run with
 * the gost engine.
 */
#include "platform/crypto_provider.h"

#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <sys/stat.h>

using namespace platform::crypto;

namespace {

// Loads a certificate and records a non-fatal failure with the error text when it cannot. It then
// returns a default Certificate, so the caller keeps running and a later isNull or comparison
// shows the fault. The ternary keeps error() from being called on a successful result.
Certificate certFile(const QString &path)
{
    auto c = Certificate::fromFile(path);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().text.toStdString());
    return c.ok() ? c.value() : Certificate();
}

class CryptoProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends this test before any roots are set, so no test runs against a
        // demo PKI that was not found.
        ASSERT_FALSE(pki.dir.isEmpty());
        // The second root is built under this test's own temporary directory. Certificates and
        // CRLs written to stores by one test are therefore gone when the next one starts, which is
        // what lets StoresAddReplaceAndDelete expect an empty MY store.
        setRoots({pki.containers(), copyStores(pki, dir.path())});
        forgetAllKeys();
    }
    void TearDown() override { forgetAllKeys(); }

    // Each demo container keeps its certificate in DER beside its key, at
    // <containers>/<name>/cert.der.
    Certificate cert(const QString &name) { return certFile(pki.containers() + '/' + name + "/cert.der"); }
    // Unlocks a container's key with its demo PIN. Tests mostly discard the returned context and
    // still sign and decrypt with that certificate afterwards, so the unlock outlives the handle.
    ProviderPtr open(const QString &name)
    {
        auto ctx = ProviderContext::acquire(name, ProviderContext::Silent);
        EXPECT_TRUE(ctx.ok());
        // gtest ASSERT macros only work in functions returning void, so failures here are EXPECTs
        // followed by an early nullptr return.
        if (!ctx)
            return nullptr;
        // A PIN failure is recorded but the context is still returned. The test then fails later
        // at the operation that needed the key.
        auto st = ctx.value()->setPin(testsupport::DemoPki::pin(name));
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text.toStdString());
        return ctx.value();
    }
    // Runs the openssl command with the gost engine; returns stdout, fails the test on error.
    QByteArray openssl(const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess p;
        QStringList all = args;
        // Every subcommand except crl2pkcs7 gets the engine right after the subcommand name. For
        // example {"cms", "-verify", ...} becomes {"cms", "-engine", "gost", "-verify", ...}.
        if (args.value(0) != "crl2pkcs7") {
            all.insert(1, "-engine");
            all.insert(2, "gost");
        }
        p.start("openssl", all);
        // Closing the write channel gives the child end-of-file on stdin even when no input is
        // passed, so a command that reads stdin cannot wait forever.
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(-1)); // bounded by the test's own timeout
        // The exit code check carries stderr into the failure message, but stdout is returned
        // either way, so callers comparing it also fail on a bad run.
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    // The demo PKI object is shared by all tests. dir is created fresh for each test and removed
    // with the fixture.
    const testsupport::DemoPki &pki = testsupport::demoPki();
    testsupport::TempDir dir;
};

} // namespace

// Builds bare certificates holding only a serial and checks both encodings. A magnitude whose top
// bit is set gains a leading 00 so it stays positive: "80" reads as text "0080", and as a blob it
// is the same bytes reversed, "8000". "7f" and the 20-byte value with a clear top bit need no pad,
// and zero stays one byte.
TEST(CryptoSerial, SerialsReadMostSignificantFirstKeepingTheSignPad)
{
    // This test has no fixture, so it must bring up the provider itself before any Certificate is
    // used.
    ASSERT_TRUE(ensureProvider().ok());
    struct Case {
        const char *hex; // the serial's magnitude
        const char *text;
        const char *blob; // least significant first
    } cases[] = {
        {"01", "01", "01"},
        {"7f", "7f", "7f"},
        {"80", "0080", "8000"},
        {"0a1b", "0a1b", "1b0a"},
        {"8a2b3c02", "008a2b3c02", "023c2b8a00"},
        {"00", "00", "00"},
        {"7fffffffffffffffffffffffffffffffffffffff", "7fffffffffffffffffffffffffffffffffffffff",
         "ffffffffffffffffffffffffffffffffffffff7f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        X509 *x = X509_new();
        BIGNUM *bn = nullptr;
        // BN_hex2bn allocates bn because it starts as nullptr, and returns the count of hex digits
        // parsed, which is 0 on bad input.
        ASSERT_GT(BN_hex2bn(&bn, c.hex), 0);
        // The BIGNUM is written into the certificate's own serial field in place, so no separate
        // ASN1_INTEGER has to be freed.
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
        BN_free(bn);
        // x is not freed here; it is handed to Certificate::adopt.
        const Certificate cert = Certificate::adopt(x);
        EXPECT_EQ(cert.serialHex().toStdString(), c.text);
        EXPECT_EQ(cert.serialBlob().toHex().toStdString(), c.blob);
    }
}

TEST_F(CryptoProvider, CertificateFactsOfTheDemoUser)
{
    const Certificate c = cert("trader2");
    const Certificate root = certFile(pki.rootCer());
    ASSERT_FALSE(c.isNull());
    // This is the padded serial traced in CryptoSerial, because its first byte has the top bit
    // set.
    EXPECT_EQ(c.serialHex(), "008a2b3c02");
    EXPECT_EQ(c.serialHex(), pki.serial("trader2"));
    EXPECT_EQ(c.subjectText(), QStringLiteral("2.5.4.3=Сидорова Анна Павловна, 2.5.4.4=Сидорова, "
                                              "2.5.4.42=Анна Павловна, 2.5.4.10=MC0001, 2.5.4.11=trader2"));
    EXPECT_EQ(c.issuerText(), QStringLiteral("2.5.4.3=Демо-биржа. Корневой центр, 2.5.4.10=Демо-биржа, 2.5.4.6=RU"));
    // Formatting the raw issuer DER with the free function must give the same text as the
    // certificate's own issuerText.
    EXPECT_EQ(nameDerToText(c.issuerDer()), c.issuerText());
    EXPECT_EQ(c.simpleDisplayName(), QStringLiteral("Сидорова Анна Павловна"));
    EXPECT_EQ(c.enhancedKeyUsages(),
              QStringList({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.2.643.2.2.34.6", "1.2.643.3.215.1"}));
    EXPECT_EQ(c.authorityKeyId(), root.subjectKeyId());
    EXPECT_FALSE(root.subjectKeyId().isEmpty());
    EXPECT_EQ(c.sha1().size(), 20);
    EXPECT_TRUE(c.verifySignedBy(root).ok());
    // The check is directional: the root is not signed by the user's key.
    EXPECT_FALSE(root.verifySignedBy(c).ok());
    EXPECT_TRUE(root.isSelfIssued());
    EXPECT_LT(c.notBefore(), QDateTime::currentDateTimeUtc());
    EXPECT_GT(c.notAfter(), QDateTime::currentDateTimeUtc());
    // The expired1 container's certificate lies wholly in the past, unlike the trader2 certificate
    // checked just above.
    EXPECT_LT(cert("expired1").notAfter(), QDateTime::currentDateTimeUtc());
}

TEST_F(CryptoProvider, RevocationListListsTheRevokedUser)
{
    auto crl = Crl::fromFile(pki.rootCrl());
    ASSERT_TRUE(crl.ok());
    const Certificate root = certFile(pki.rootCer());
    // The CRL names the root both by key id and by the exact DER of its subject name.
    EXPECT_EQ(crl.value().authorityKeyId(), root.subjectKeyId());
    EXPECT_EQ(crl.value().issuerDer(), root.subjectDer());
    EXPECT_TRUE(crl.value().verifySignedBy(root).ok());
    // A CRL checked against a user certificate instead of its issuer must fail.
    EXPECT_FALSE(crl.value().verifySignedBy(cert("trader1")).ok());
    EXPECT_GT(crl.value().nextUpdate(), QDateTime::currentDateTimeUtc());
    const auto entries = crl.value().entries();
    // Exactly one revoked entry is listed, and it belongs to the revoked1 container.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].serialHex, pki.serial("revoked1"));
    EXPECT_EQ(entries[0].reason, 1);
    ASSERT_EQ(entries[0].extensions.size(), 1u);
    EXPECT_EQ(entries[0].extensions[0].oid, "2.5.29.21");
    // The entry's single extension is exposed as its OID plus the raw DER of its value.
    EXPECT_EQ(entries[0].extensions[0].value.toHex(), "0a0101");
}

TEST_F(CryptoProvider, ContainersAreListedSortedAndOpenOnlyWithTheirPin)
{
    // A verify-only context with no container name is enough to list the containers, and the list
    // comes back sorted by name.
    auto verify = ProviderContext::acquire(QString(), ProviderContext::VerifyOnly);
    ASSERT_TRUE(verify.ok());
    auto names = verify.value()->enumContainers();
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(),
              QStringList({"chief1", "exchange", "expired1", "revoked1", "trader1", "trader2", "trader3"}));

    // Unknown names are refused with kErrBadKeyset, and so are names holding path parts. This
    // includes a relative path that would reach a real container.
    for (const QString &bad : {QStringLiteral("nobody"), QStringLiteral("../containers/trader1"), QStringLiteral("..")}) {
        auto missing = ProviderContext::acquire(bad, 0);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, kErrBadKeyset);
    }

    auto ctx = ProviderContext::acquire("trader1", ProviderContext::Silent);
    ASSERT_TRUE(ctx.ok());
    // Wrong PINs tried: a different one, an empty one, and one longer than the right PIN by a
    // digit, so a prefix match is not accepted.
    for (const QByteArray &wrong : {QByteArray("87654321"), QByteArray(), QByteArray("123456789")}) {
        auto st = ctx.value()->setPin(wrong);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().code, kErrWrongPin);
        // A failed setPin also sets the thread's lastError, not only the returned status.
        EXPECT_EQ(lastError(), kErrWrongPin);
        // The error text must never quote the PIN that was tried. For the empty PIN "x" is
        // searched instead, because contains() of an empty string is always true.
        EXPECT_FALSE(st.error().text.contains(QString::fromLatin1(wrong.isEmpty() ? "x" : wrong)));
    }
    // Failed attempts leave the key locked, so signing is refused until the right PIN is set.
    EXPECT_FALSE(ctx.value()->hasUnlockedKey());
    EXPECT_FALSE(ctx.value()->signData("abc").ok());
    ASSERT_TRUE(ctx.value()->setPin("12345678").ok());
    EXPECT_TRUE(ctx.value()->hasUnlockedKey());
    auto sig = ctx.value()->signData("abc");
    ASSERT_TRUE(sig.ok());
    // A raw signature from the context is 64 bytes.
    EXPECT_EQ(sig.value().size(), 64);
    ctx.value()->clearPin();
    EXPECT_FALSE(ctx.value()->hasUnlockedKey());
    // Once the PIN is cleared, cmsSign with trader1's certificate fails, so signing needs an
    // unlocked key and the certificate alone is not enough.
    EXPECT_FALSE(cmsSign("abc", cert("trader1")).ok());
}

TEST_F(CryptoProvider, SignedMessagesRoundTripAndInteroperate)
{
    open("trader1");
    const Certificate signer = cert("trader1");
    // The content holds a NUL byte and CRLF. sizeof minus 1 drops only the terminator;
    // constructing from a plain char pointer would stop at the NUL.
    static const char kOrder[] = "order \x00\x01\x02 bytes\r\n";
    const QByteArray data = QByteArray(kOrder, sizeof kOrder - 1);
    auto msg = cmsSign(data, signer);
    ASSERT_TRUE(msg.ok()) << msg.error().text.toStdString();

    auto ours = cmsVerify(msg.value(), signer);
    ASSERT_TRUE(ours.ok()) << ours.error().text.toStdString();
    EXPECT_EQ(ours.value().content, data);
    EXPECT_TRUE(ours.value().signer.sameIssuerAndSerial(signer));

    // Digest 1.2.643.7.1.1.2.2 and no signed attributes.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(msg.value().constData());
    // d2i advances p past the parsed bytes. Only the returned structure is used after this.
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, msg.value().size());
    ASSERT_NE(cms, nullptr);
    auto *infos = CMS_get0_SignerInfos(cms);
    ASSERT_EQ(sk_CMS_SignerInfo_num(infos), 1);
    X509_ALGOR *dig = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, nullptr, &dig, nullptr);
    const ASN1_OBJECT *oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, dig);
    char buf[64];
    // With no_name set to 1, OBJ_obj2txt yields the dotted numeric form, so it can be compared
    // with kDigestOid.
    OBJ_obj2txt(buf, sizeof buf, oid, 1);
    EXPECT_STREQ(buf, kDigestOid);
    // CMS_signed_get_attr_count gives -1 when the signer has no attribute set at all, so at most 0
    // accepts both an absent set and an empty one.
    EXPECT_LE(CMS_signed_get_attr_count(sk_CMS_SignerInfo_value(infos, 0)), 0);
    EXPECT_FALSE(CMS_is_detached(cms));
    CMS_ContentInfo_free(cms);

    // The openssl command accepts our signature ...
    const QString sigFile = dir.write("ours.p7s", msg.value());
    // -noverify skips chain building and checks only the signature. Stdout is the embedded
    // content, which must equal the original bytes.
    EXPECT_EQ(openssl({"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", sigFile}), data);

    // ... and we accept one that the openssl command made.
    const QString in = dir.write("data.bin", data);
    const QString theirs = dir.file("theirs.p7s");
    // The openssl command signs with trader2's PEM key, embedding the content (-nodetach) and
    // adding no signed attributes (-noattr).
    openssl({"cms", "-sign", "-binary", "-nodetach", "-noattr", "-md", "md_gost12_256", "-signer",
             pki.containers() + "/trader2/cert.der", "-inkey", pki.containers() + "/trader2/key.p8.pem", "-passin",
             "pass:87654321", "-in", in, "-outform", "DER", "-out", theirs});
    auto verified = cmsVerify(dir.read("theirs.p7s"), cert("trader2"));
    ASSERT_TRUE(verified.ok()) << verified.error().text.toStdString();
    EXPECT_EQ(verified.value().content, data);
    EXPECT_TRUE(verified.value().signer.sameIssuerAndSerial(cert("trader2")));
}

TEST_F(CryptoProvider, TamperedOrForeignBytesDoNotVerify)
{
    open("trader1");
    auto msg = cmsSign(QByteArray(200, 'x'), cert("trader1"));
    ASSERT_TRUE(msg.ok());
    QByteArray tampered = msg.value();
    // The 200 'x' bytes sit in the message as they are. Changing the middle one keeps the
    // structure parseable, so the failure is kErrBadSignature rather than a format error.
    const qsizetype at = tampered.indexOf(QByteArray(200, 'x'));
    ASSERT_GE(at, 0);
    tampered[at + 100] = 'y';
    auto bad = cmsVerify(tampered, cert("trader1"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, kErrBadSignature);
    EXPECT_FALSE(bad.error().text.isEmpty());

    // signed by trader1, expected from trader2: refused
    auto foreign = cmsVerify(msg.value(), cert("trader2"));
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().code, kErrBadSignature);

    // An empty message, plain text, and a message cut to its first 40 bytes all fail to parse and
    // report kErrMessageFormat.
    for (const QByteArray &junk : {QByteArray(), QByteArray("not a message"), msg.value().left(40)}) {
        auto r = cmsVerify(junk, cert("trader1"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, kErrMessageFormat);
    }
}

TEST_F(CryptoProvider, EnvelopedMessagesUseCtrAcpkmAndInteroperate)
{
    open("trader1");
    const QByteArray data(1000, '\x5a');
    auto env = cmsEncrypt(data, cert("trader1"));
    ASSERT_TRUE(env.ok()) << env.error().text.toStdString();
    // the content algorithm OID, DER-encoded, stands in the message
    const QByteArray oidDer = QByteArray::fromHex("06092a8503070101050201");
    EXPECT_TRUE(env.value().contains(oidDer));

    auto plain = cmsDecrypt(env.value(), cert("trader1"));
    ASSERT_TRUE(plain.ok()) << plain.error().text.toStdString();
    EXPECT_EQ(plain.value(), data);

    // not for trader2: no key open, then the wrong recipient
    auto noKey = cmsDecrypt(env.value(), cert("trader2"));
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error().code, kErrNoKey);
    open("trader2");
    auto wrong = cmsDecrypt(env.value(), cert("trader2"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, kErrNotFound);

    // the openssl command opens ours, and we open one that it made
    const QString ours = dir.write("ours.p7m", env.value());
    // The openssl command decrypts our message with trader1's PEM key, and the stdout it returns
    // must be the original 1000 bytes.
    EXPECT_EQ(openssl({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", ours, "-recip",
                       pki.containers() + "/trader1/cert.der", "-inkey", pki.containers() + "/trader1/key.p8.pem",
                       "-passin", "pass:12345678"}),
              data);
    const QString in = dir.write("data.bin", "from the command line");
    openssl({"cms", "-encrypt", "-binary", "-kuznyechik-ctr-acpkm", "-in", in, "-outform", "DER", "-out",
             dir.file("theirs.p7m"), pki.containers() + "/trader2/cert.der"});
    auto theirs = cmsDecrypt(dir.read("theirs.p7m"), cert("trader2"));
    ASSERT_TRUE(theirs.ok()) << theirs.error().text.toStdString();
    EXPECT_EQ(theirs.value(), "from the command line");
}

TEST_F(CryptoProvider, StoresAddReplaceAndDelete)
{
    // A name that climbs out of the store folder and an empty name are both refused.
    EXPECT_FALSE(CertStore::open("../ROOT").ok());
    EXPECT_FALSE(CertStore::open("").ok());
    // With false as the second argument, a store that does not exist is not opened. MY, opened
    // with the default argument, opens even though it starts empty.
    EXPECT_FALSE(CertStore::open("Nothing", false).ok());

    // The store named in Cyrillic comes from the copied roots and already holds 7 certificates.
    auto dorn = CertStore::open(QStringLiteral("СЭД ДОРН"));
    ASSERT_TRUE(dorn.ok());
    EXPECT_EQ(dorn.value()->certificates().size(), 7u);

    auto store = CertStore::open("MY");
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE(store.value()->certificates().empty());
    const Certificate t1 = cert("trader1");
    // Adding the same certificate with UseExisting twice and then with ReplaceExisting still
    // leaves one copy of it. trader2 makes the count two.
    ASSERT_TRUE(store.value()->addCertificate(t1, CertStore::Add::UseExisting).ok());
    ASSERT_TRUE(store.value()->addCertificate(t1, CertStore::Add::UseExisting).ok());
    ASSERT_TRUE(store.value()->addCertificate(t1, CertStore::Add::ReplaceExisting).ok());
    ASSERT_TRUE(store.value()->addCertificate(cert("trader2"), CertStore::Add::ReplaceExisting).ok());
    EXPECT_EQ(store.value()->certificates().size(), 2u);

    // a second handle on the same folder sees the same contents
    auto again = CertStore::open("MY");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->certificates().size(), 2u);
    ASSERT_TRUE(again.value()->deleteCertificate(t1).ok());
    EXPECT_EQ(store.value()->certificates().size(), 1u);
    // Deleting a certificate that is already gone reports kErrNotFound.
    EXPECT_EQ(store.value()->deleteCertificate(t1).error().code, kErrNotFound);

    auto crl = Crl::fromFile(pki.rootCrl());
    ASSERT_TRUE(crl.ok());
    ASSERT_TRUE(store.value()->addCrl(crl.value(), CertStore::Add::ReplaceExisting).ok());
    const QStringList crlFiles = QDir(store.value()->path()).entryList({"*.crl"}, QDir::Files);
    ASSERT_EQ(crlFiles.size(), 1);
    const QString crlFile = store.value()->path() + '/' + crlFiles.first();
    // The inode number tells whether the stored file was left alone or replaced by another file.
    // It is 0 when stat fails.
    auto inode = [](const QString &f) {
        struct stat st {};
        return ::stat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode(crlFile);
    // the same bytes again leave the stored file alone; a damaged copy is written anew
    ASSERT_TRUE(store.value()->addCrl(crl.value(), CertStore::Add::ReplaceExisting).ok());
    EXPECT_EQ(inode(crlFile), first);
    // Even with Always, bytes equal to those stored do not rewrite the file.
    ASSERT_TRUE(store.value()->addCrl(crl.value(), CertStore::Add::Always).ok());
    EXPECT_EQ(inode(crlFile), first);
    // Inverts the last byte of the stored CRL in place, for example 0x30 becomes 0xcf, so the file
    // no longer matches the CRL being added.
    const auto damage = [&] {
        QFile damaged(crlFile);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        damaged.seek(damaged.size() - 1);
        const char last = char(~damaged.read(1).at(0));
        damaged.seek(damaged.size() - 1);
        damaged.write(&last, 1);
    };
    damage();
    ASSERT_TRUE(store.value()->addCrl(crl.value(), CertStore::Add::Always).ok());
    // The damaged copy is replaced by a new file, not patched in place, and it reads back with the
    // original DER.
    EXPECT_NE(inode(crlFile), first);
    EXPECT_EQ(Crl::fromFile(crlFile).value().der(), crl.value().der());
    // a store of fetched copies, not forced to the disk, replaces the file the same way
    store.value()->setForcedWrites(false);
    damage();
    ASSERT_TRUE(store.value()->addCrl(crl.value(), CertStore::Add::Always).ok());
    EXPECT_EQ(Crl::fromFile(crlFile).value().der(), crl.value().der());
    // Hidden files are listed too, so this confirms that no temporary file is left beside the CRL
    // after the unforced write.
    EXPECT_EQ(QDir(store.value()->path()).entryList({"*.crl"}, QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(store.value()->crls().size(), 1u);
    ASSERT_TRUE(store.value()->deleteCrl(crl.value()).ok());
    EXPECT_TRUE(store.value()->crls().empty());

    // a broken file in a store folder is skipped
    QFile junk(store.value()->path() + "/junk.cer");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("garbage");
    junk.close();
    EXPECT_EQ(store.value()->certificates().size(), 1u);
}

TEST_F(CryptoProvider, DetachedSignaturesAndCertificateBundles)
{
    open("chief1");
    const QByteArray file = "file contents\n";
    // The third argument makes the signature detached, so the signed bytes do not appear in it.
    auto sig = cmsSign(file, cert("chief1"), true);
    ASSERT_TRUE(sig.ok());
    EXPECT_FALSE(sig.value().contains(file));
    // No expected certificate is given. The signer comes back from the message and is compared
    // afterwards.
    auto ok = cmsVerifyDetached(sig.value(), file);
    ASSERT_TRUE(ok.ok()) << ok.error().text.toStdString();
    EXPECT_TRUE(ok.value().signer.sameIssuerAndSerial(cert("chief1")));
    // One changed byte in the content gives kErrBadSignature.
    auto bad = cmsVerifyDetached(sig.value(), "file contents?\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, kErrBadSignature);
    // the openssl command checks it too
    const QString sigFile = dir.write("f.sig", sig.value());
    const QString dataFile = dir.write("f", file);
    openssl({"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", sigFile, "-content", dataFile});

    // bundles: PKCS#7 in DER and PEM, PEM certificates in a row, one DER certificate
    QByteArray pems;
    // Each DER certificate is converted to PEM by the openssl command, and the PEM texts are
    // joined into one file in the order trader1, trader2, exchange.
    for (const char *name : {"trader1", "trader2", "exchange"}) {
        const QString pem = dir.file(QString(name) + ".pem");
        openssl({"x509", "-inform", "DER", "-in", pki.containers() + '/' + name + "/cert.der", "-out", pem});
        pems += dir.read(QString(name) + ".pem");
    }
    const QString pemBundle = dir.write("bundle.pem", pems);
    // crl2pkcs7 with -nocrl makes a certificates-only PKCS#7, once in DER and once in PEM. The
    // helper passes no engine for this subcommand.
    openssl({"crl2pkcs7", "-nocrl", "-certfile", pemBundle, "-outform", "DER", "-out", dir.file("bundle.p7b")});
    openssl({"crl2pkcs7", "-nocrl", "-certfile", pemBundle, "-out", dir.file("bundle.p7p")});
    // All three bundle forms yield the three certificates in their original order, so the second
    // one is trader2.
    for (const QString &f : {pemBundle, dir.file("bundle.p7b"), dir.file("bundle.p7p")}) {
        SCOPED_TRACE(f.toStdString());
        auto certs = Certificate::bundleFromFile(f);
        ASSERT_TRUE(certs.ok());
        ASSERT_EQ(certs.value().size(), 3u);
        EXPECT_TRUE(certs.value()[1].sameContent(cert("trader2")));
    }
    // A single DER certificate file is read as a bundle of one.
    auto one = Certificate::bundleFromFile(pki.rootCer());
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value().size(), 1u);
    EXPECT_FALSE(Certificate::bundleFromFile(dir.write("junk", "junk")).ok());
}

namespace {

// Bytes that repeat no 16-byte block, so that a wrong key section shows.
QByteArray patterned(int size)
{
    // Fills the buffer from a 32-bit linear congruential sequence, keeping the top byte of each
    // state. The bytes are the same on every run, so a failure reproduces exactly.
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 0x12345678u;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// The offset of the first byte where a and b differ, -1 when they are equal.
qsizetype firstDifference(const QByteArray &a, const QByteArray &b)
{
    // Compares up to the shorter length. "abc" against "abd" gives 2, "ab" against "abc" gives 2,
    // and equal arrays give -1.
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? -1 : n;
}

} // namespace

// Content past the first key section of CTR-ACPKM (4096 bytes by the engine's
// default) comes back as it was sent, whoever encrypted it.
TEST_F(CryptoProvider, EnvelopedMessagesOfAnySizeDecryptWhole)
{
    open("trader1");
    const Certificate recipient = cert("trader1");
    const QString recipientFile = pki.containers() + "/trader1/cert.der";
    // 4097 is one byte past the first 4096-byte section. The larger sizes cover many sections.
    for (const int size : {4097, 64 * 1024, 1024 * 1024}) {
        const QByteArray data = patterned(size);
        const QString in = dir.write("plain.bin", data);
        struct Source {
            const char *name;
            QByteArray message;
        };
        auto ours = cmsEncrypt(data, recipient);
        ASSERT_TRUE(ours.ok()) << ours.error().text.toStdString();
        std::vector<Source> sources{{"ours", ours.value()}};
        // Both openssl runs write theirs.p7m, but each result is read right after its own run, so
        // overwriting it is harmless.
        for (const char *cipher : {"-kuznyechik-ctr-acpkm", "-gost89"}) {
            openssl({"cms", "-encrypt", "-binary", cipher, "-in", in, "-outform", "DER", "-out", dir.file("theirs.p7m"),
                     recipientFile});
            sources.push_back({cipher, dir.read("theirs.p7m")});
        }
        for (const Source &s : sources) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(size));
            auto back = cmsDecrypt(s.message, recipient);
            ASSERT_TRUE(back.ok()) << back.error().text.toStdString();
            EXPECT_EQ(back.value().size(), data.size());
            // firstDifference reports where the output diverges instead of dumping megabytes of
            // bytes into the failure.
            EXPECT_EQ(firstDifference(back.value(), data), -1);
        }
    }
}

// A message changed on the way is refused, never opened into other bytes.
TEST_F(CryptoProvider, AlteredEnvelopedMessagesAreRefused)
{
    open("trader1");
    const Certificate recipient = cert("trader1");
    const QByteArray data = patterned(20000);
    auto env = cmsEncrypt(data, recipient);
    ASSERT_TRUE(env.ok());

    // The encrypted content key ends just before the content's type (id-data);
    // the key transport carries a check of its own.
    QByteArray badKey = env.value();
    // The first match of the DER content type locates the end of the encrypted key. Requiring more
    // than 40 bytes before it keeps the flipped byte, 20 bytes back, inside the message.
    const qsizetype contentType = badKey.indexOf(QByteArray::fromHex("06092a864886f70d010701"));
    ASSERT_GT(contentType, 40);
    badKey[contentType - 20] = char(badKey[contentType - 20] ^ 0x01);
    auto r1 = cmsDecrypt(badKey, recipient);
    ASSERT_FALSE(r1.ok());
    // A damaged encrypted key cannot be opened by the recipient's key and is reported as
    // kErrNotFound, the same as a message with no matching recipient.
    EXPECT_EQ(r1.error().code, kErrNotFound);

    // content with a tag (the OMAC mode a correspondent may use): a changed byte fails the tag
    const QString in = dir.write("plain.bin", data);
    openssl({"cms", "-encrypt", "-binary", "-kuznyechik-ctr-acpkm-omac", "-in", in, "-outform", "DER", "-out",
             dir.file("omac.p7m"), pki.containers() + "/trader1/cert.der"});
    const QByteArray omac = dir.read("omac.p7m");
    auto sound = cmsDecrypt(omac, recipient);
    ASSERT_TRUE(sound.ok()) << sound.error().text.toStdString();
    EXPECT_EQ(sound.value(), data);
    QByteArray badContent = omac;
    // The content is 20000 bytes and lies near the end of the message, so the byte 10000 from the
    // end falls inside it. A flipped bit there fails the tag check with kErrBadData.
    const qsizetype inContent = badContent.size() - data.size() / 2;
    badContent[inContent] = char(badContent[inContent] ^ 0x01);
    auto r2 = cmsDecrypt(badContent, recipient);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().code, kErrBadData);

    // a cut message
    auto r3 = cmsDecrypt(env.value().left(env.value().size() - 100), recipient);
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error().code, kErrMessageFormat);
}

// The signature of a file for distribution carries the file's name as a signed
// attribute; the file is read as a stream on both sides.
TEST_F(CryptoProvider, DetachedFileSignaturesCarryTheSignedName)
{
    open("chief1");
    const Certificate signer = cert("chief1");
    // 300000 bytes, so that both sides read the file as a stream rather than all at once.
    const QByteArray content = patterned(300000);
    const QString file = dir.write("tarvo_tw", content);

    auto sig = cmsSignDetachedFile(file, signer, QStringLiteral("tarvo_tw"));
    ASSERT_TRUE(sig.ok()) << sig.error().text.toStdString();
    // PKCS #9 friendlyName (1.2.840.113549.1.9.20), one BMPString
    EXPECT_TRUE(sig.value().contains(QByteArray::fromHex("06092a864886f70d010914")));
    // Tag 0x1e with length 0x10 is a BMPString of 16 bytes, the 8 UTF-16 code units of "tarvo_tw".
    // The length is given explicitly because the leading NUL would end a C string.
    EXPECT_TRUE(sig.value().contains(QByteArray::fromHex("1e10") + QByteArray("\0t\0a\0r\0v\0o\0_\0t\0w", 16)));
    auto ok = cmsVerifyDetachedFile(sig.value(), file);
    ASSERT_TRUE(ok.ok()) << ok.error().text.toStdString();
    EXPECT_TRUE(ok.value().signer.sameContent(signer));
    EXPECT_EQ(ok.value().signedName, QStringLiteral("tarvo_tw"));
    // the in-memory check agrees, and a verifier that does not know the name ignores it
    EXPECT_TRUE(cmsVerifyDetached(sig.value(), content).ok());
    const QString sigFile = dir.write("tarvo_tw.sig", sig.value());
    openssl({"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", sigFile, "-content", file});

    // a name beyond Latin, and none at all
    auto cyr = cmsSignDetachedFile(file, signer, QStringLiteral("Отчёт №1.txt"));
    ASSERT_TRUE(cyr.ok());
    EXPECT_EQ(cmsVerifyDetachedFile(cyr.value(), file).value().signedName, QStringLiteral("Отчёт №1.txt"));
    // An empty QString adds no name, and the verifier then reports an empty signedName.
    auto unnamed = cmsSignDetachedFile(file, signer, QString());
    ASSERT_TRUE(unnamed.ok());
    EXPECT_TRUE(cmsVerifyDetachedFile(unnamed.value(), file).value().signedName.isEmpty());
    // one that the openssl command made, with its own signed attributes and no name
    openssl({"cms", "-sign", "-binary", "-md", "md_gost12_256", "-signer", pki.containers() + "/trader2/cert.der",
             "-inkey", pki.containers() + "/trader2/key.p8.pem", "-passin", "pass:87654321", "-in", file, "-outform",
             "DER", "-out", dir.file("theirs.sig")});
    auto theirs = cmsVerifyDetachedFile(dir.read("theirs.sig"), file);
    ASSERT_TRUE(theirs.ok()) << theirs.error().text.toStdString();
    EXPECT_TRUE(theirs.value().signer.sameContent(cert("trader2")));
    EXPECT_TRUE(theirs.value().signedName.isEmpty());

    // Refused: another name put in, a changed file, a missing file, no signature.
    QByteArray renamed = sig.value();
    const qsizetype at = renamed.indexOf(QByteArray("\0t\0a\0r\0v\0o\0_\0t\0w", 16));
    ASSERT_GE(at, 0);
    // at+15 is the low byte of the last UTF-16 unit. Changing it alters a signed attribute, so the
    // signature check fails rather than the parse.
    renamed[at + 15] = 'p'; // "tarvo_tp"
    auto r1 = cmsVerifyDetachedFile(renamed, file);
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error().code, kErrBadSignature);
    QByteArray changed = content;
    // XOR with 0x20 flips one bit at byte 250000, deep in the streamed part of the file.
    changed[250000] = char(changed[250000] ^ 0x20);
    auto r2 = cmsVerifyDetachedFile(sig.value(), dir.write("changed", changed));
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().code, kErrBadSignature);
    // A content file that does not exist is reported as kErrFileNotFound rather than as a bad
    // signature.
    auto r3 = cmsVerifyDetachedFile(sig.value(), dir.file("none"));
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error().code, kErrFileNotFound);
    auto r4 = cmsVerifyDetachedFile("not a signature", file);
    ASSERT_FALSE(r4.ok());
    EXPECT_EQ(r4.error().code, kErrMessageFormat);
    auto r5 = cmsSignDetachedFile(dir.file("none"), signer, QStringLiteral("none"));
    ASSERT_FALSE(r5.ok());
    EXPECT_EQ(r5.error().code, kErrFileNotFound);
    // A folder passed as the file must fail; no error code is required for it.
    auto r6 = cmsSignDetachedFile(dir.path(), signer, QStringLiteral("folder"));
    ASSERT_FALSE(r6.ok());
    // trader3 is never unlocked in this test, so signing with its certificate fails.
    EXPECT_FALSE(cmsSignDetachedFile(file, cert("trader3"), QStringLiteral("tarvo_tw")).ok()); // no open key
}

// A name attribute that is not one BMPString is refused, not read as no name.
TEST_F(CryptoProvider, AMalformedSignedNameIsRefused)
{
    open("chief1");
    const Certificate signer = cert("chief1");
    const QString file = dir.write("f", "content");
    // The key chief1's open() unlocked is looked up from the certificate and signs the hand-built
    // message below.
    auto key = unlockedKeyFor(signer);
    ASSERT_TRUE(key);
    // CMS_PARTIAL lets the signer and an attribute be added before CMS_final computes the
    // signature. Without it CMS_sign would finish at once with no content.
    const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
    CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    CMS_SignerInfo *si = CMS_add1_signer(cms, signer.handle(), key.get(), EVP_get_digestbyname("md_gost12_256"), flags);
    ASSERT_NE(si, nullptr);
    // friendlyName is added as a UTF8String instead of a BMPString. The signature over it is
    // valid, so the refusal has to come from the attribute check.
    ASSERT_EQ(CMS_signed_add1_attr_by_NID(si, NID_friendlyName, V_ASN1_UTF8STRING, "f", 1), 1);
    BIO *in = BIO_new_file(file.toLocal8Bit().constData(), "rb");
    // CMS_final reads the file through the BIO to compute the digest.
    ASSERT_EQ(CMS_final(cms, in, nullptr, flags), 1);
    BIO_free(in);
    unsigned char *der = nullptr;
    // Given a null output pointer, i2d allocates the buffer itself, which is why it is released
    // with OPENSSL_free.
    const int len = i2d_CMS_ContentInfo(cms, &der);
    const QByteArray sig(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    auto r = cmsVerifyDetachedFile(sig, file);
    ASSERT_FALSE(r.ok());
    // The malformed name gives kErrBadData, neither a bad signature nor an empty signedName.
    EXPECT_EQ(r.error().code, kErrBadData);
}
