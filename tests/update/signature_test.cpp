// The check of distributed files against the exchange's detached signature,
// attacked with forged signers, changed files, damaged signatures and unpinned roots.
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "support/demo_pki.h"
#include "update/soft_signature.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace freshen;
namespace pc = platform::crypto;

namespace {

// A file that cannot be opened yields an empty array rather than an error.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A detached signature of data with a container of the demo PKI.
QByteArray signWith(const QString &container, const QByteArray &data)
{
    const auto &pki = testsupport::demoPki();
    // The software-signing container is under the demo PKI's signing folder, and every other
    // container is under the users' containers folder. Its PIN is likewise fixed here instead of
    // being taken from DemoPki::pin.
    const QString root = container == "softsign" ? pki.dir + "/signing" : pki.containers();
    auto ctx = pc::ProviderContext::acquire(container, pc::ProviderContext::Silent, root);
    EXPECT_TRUE(ctx.ok());
    // On a failed acquire the failure is recorded and an empty signature is returned, so the
    // caller still gets a value.
    if (!ctx)
        return {};
    EXPECT_TRUE(ctx.value()->setPin(container == "softsign" ? QByteArray("66666666") : testsupport::DemoPki::pin(container)).ok());
    auto cert = ctx.value()->certificate();
    EXPECT_TRUE(cert.ok());
    auto sig = pc::cmsSign(data, cert.value(), true);
    EXPECT_TRUE(sig.ok());
    return sig.valueOr({});
}

// Trusts exactly one root, pinned by the SHA-256 fingerprint of the demo root certificate file,
// and uses the demo stores to build the chain.
SignatureTrust demoTrust()
{
    const auto &pki = testsupport::demoPki();
    return {{xlink::Sha256Fingerprint(readFile(pki.rootCer()))}, pki.stores()};
}

} // namespace

// Signs once with softsign and shows that the good signature passes at the current time. Each case
// then alters one input and expects a refusal whose text contains the given reason.
TEST(FreshenSignature, ExchangeSignatureAcceptedAndForgeriesRefused)
{
    const QByteArray data = "program bytes\x7f\x00\x01";
    const QByteArray good = signWith("softsign", data);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(CheckSoftwareSignature(data, good, demoTrust(), now).ok());

    QByteArray damaged = good;
    // Flips the lowest bit of the last signature byte, so the damaged signature keeps its length.
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 1);
    SignatureTrust unpinned = demoTrust();
    // The pin list no longer holds the demo root's fingerprint, so the chain ends at a root that
    // is not pinned.
    unpinned.rootPins = {QString(64, QLatin1Char('0'))};
    SignatureTrust noPins = demoTrust();
    // An empty pin list is refused outright, and the message names RootPins.
    noPins.rootPins.clear();
    // Each case changes one of data, signature, trust or time from the good combination. The times
    // one year back and five years ahead fall outside the signing certificate's validity, and
    // trader1's certificate lacks the permission to sign programs.
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray signature;
        SignatureTrust trust;
        QDateTime when;
        const char *reason;
    } cases[] = {
        {"changed file", data + "x", good, demoTrust(), now, "подпись не верна"},
        {"damaged signature", data, damaged, demoTrust(), now, "подпись не верна"},
        {"no signature", data, QByteArray(), demoTrust(), now, "нет подписи"},
        {"not a signature", data, "garbage", demoTrust(), now, "подпись не верна"},
        {"a trader's key", data, signWith("trader1", data), demoTrust(), now, "не разрешает подпись программ"},
        {"root not pinned", data, good, unpinned, now, "не выдан доверенным"},
        {"no pins set", data, good, noPins, now, "RootPins"},
        {"certificate not yet valid", data, good, demoTrust(), now.addYears(-1), "срок действия"},
        {"certificate expired", data, good, demoTrust(), now.addYears(5), "срок действия"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto st = CheckSoftwareSignature(c.data, c.signature, c.trust, c.when);
        ASSERT_FALSE(st.ok());
        // Only a substring of the error text is checked, and the full text is printed when the
        // check fails.
        EXPECT_TRUE(st.error().text.contains(QString::fromUtf8(c.reason))) << st.error().text.toStdString();
    }
}

// Signs a 200000-byte file with softsign under various embedded file names, then checks it as
// prog.bin. A name other than the listed one is refused even when names are not required. A
// missing name is refused only when names are required.
TEST(FreshenSignature, SignedNameMustBeTheListedOne)
{
    const auto &pki = testsupport::demoPki();
    auto ctx = pc::ProviderContext::acquire("softsign", pc::ProviderContext::Silent, pki.dir + "/signing");
    ASSERT_TRUE(ctx.ok());
    ASSERT_TRUE(ctx.value()->setPin("66666666").ok());
    const pc::Certificate cert = ctx.value()->certificate().valueOr({});
    QTemporaryDir dir;
    const QString file = dir.filePath("prog.bin");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'p'));
    f.close();
    // Writes the signature for a signed name to name.sig, or to unnamed.sig when there is no name.
    // The signature made in the first case is therefore prog.bin.sig, and it is reused after the
    // file changes.
    auto sign = [&](const QString &name) {
        const QString sig = dir.filePath(name.isEmpty() ? "unnamed.sig" : name + ".sig");
        QFile s(sig);
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(pc::cmsSignDetachedFile(file, cert, name).valueOr({}));
        return sig;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char *name;
        QString signedAs;
        bool requireName;
        const char *refusal; // empty: accepted
    } cases[] = {
        {"the listed name", "prog.bin", true, ""},
        {"another file's name", "data.txt", true, "подпись выдана для файла data.txt"},
        {"another name, names not required", "data.txt", false, "подпись выдана для файла data.txt"},
        {"no name", "", true, "в подписи нет имени файла"},
        {"no name, names not required", "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto st = CheckSoftwareSignatureFile(file, sign(c.signedAs), "prog.bin", c.requireName, demoTrust(), now);
        // An empty refusal text marks a case that is expected to pass.
        if (*c.refusal == 0) {
            EXPECT_TRUE(st.ok()) << st.error().text.toStdString();
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_TRUE(st.error().text.contains(QString::fromUtf8(c.refusal))) << st.error().text.toStdString();
        }
    }
    // the file changed after signing
    QFile g(file);
    // Appending one byte after signing must make the prog.bin signature fail as invalid, not as a
    // name mismatch.
    ASSERT_TRUE(g.open(QIODevice::Append));
    g.write("x");
    g.close();
    auto st = CheckSoftwareSignatureFile(file, dir.filePath("prog.bin.sig"), "prog.bin", true, demoTrust(), now);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().text.contains(QStringLiteral("подпись не верна"))) << st.error().text.toStdString();
}
