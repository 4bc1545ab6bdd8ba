// The check of distributed files against the exchange's detached signature,
// attacked with forged signers, changed files, damaged signatures and unpinned roots.
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "support/demo_pki.h"
#include "update/soft_signature.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace freshen;
namespace pc = platform::crypto;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A detached signature of data with a container of the demo PKI.
QByteArray signWith(const QString &container, const QByteArray &data)
{
    const auto &pki = testsupport::demoPki();
    const QString root = container == "softsign" ? pki.dir + "/signing" : pki.containers();
    auto ctx = pc::ProviderContext::acquire(container, pc::ProviderContext::Silent, root);
    EXPECT_TRUE(ctx.ok());
    if (!ctx)
        return {};
    EXPECT_TRUE(ctx.value()->setPin(container == "softsign" ? QByteArray("66666666") : testsupport::DemoPki::pin(container)).ok());
    auto cert = ctx.value()->certificate();
    EXPECT_TRUE(cert.ok());
    auto sig = pc::cmsSign(data, cert.value(), true);
    EXPECT_TRUE(sig.ok());
    return sig.valueOr({});
}

SignatureTrust demoTrust()
{
    const auto &pki = testsupport::demoPki();
    return {{xlink::Sha256Fingerprint(readFile(pki.rootCer()))}, pki.stores()};
}

} // namespace

TEST(FreshenSignature, ExchangeSignatureAcceptedAndForgeriesRefused)
{
    const QByteArray data = "program bytes\x7f\x00\x01";
    const QByteArray good = signWith("softsign", data);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(CheckSoftwareSignature(data, good, demoTrust(), now).ok());

    QByteArray damaged = good;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 1);
    SignatureTrust unpinned = demoTrust();
    unpinned.rootPins = {QString(64, QLatin1Char('0'))};
    SignatureTrust noPins = demoTrust();
    noPins.rootPins.clear();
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
        EXPECT_TRUE(st.error().text.contains(QString::fromUtf8(c.reason))) << st.error().text.toStdString();
    }
}
