// The console signer's own wrapper operations in process: their results and
// messages on the demo PKI.
#include "update/notary/notary_cryptopro.h"
#include "update/notary/notary_fixture.h"

#include "update/notary/notary.h"

using namespace notarytest;
namespace pc = platform::crypto;

namespace {

// Tests that drive notary::TCryptoPro in process against the demo containers and check both each
// operation's boolean result and the message it writes. SetUp saves the process-wide crypto roots,
// installs ones built from four containers, points the PIN callback at m_pin and parses the root
// ids. TearDown forgets opened keys, releases shared handles and restores the saved roots, so
// nothing carries over between tests. A test picks a key's PIN by setting m_pin before the call
// that opens that key. The text helper builds the container description, with the certificate
// serial, that the operations use to find their certificate.
class NotaryCryptoPro : public NotaryTest {
protected:
    void SetUp() override
    {
        NotaryTest::SetUp();
        // The roots are saved before they are replaced, so TearDown can put back exactly what was
        // installed before this test.
        m_saved = pc::roots();
        pc::setRoots({containers({"corr1new", "revoked1", "softsign", "trader1"}), m_stores});
        // The lambda reads m_pin when it is called, not when it is set up, so a later assignment
        // to m_pin takes effect for the next key that is opened.
        m_cp.PinSource = [this] { return m_pin; };
        m_rootIds = notary::ParseRootCertIds(readAll(m_rid));
    }
    void TearDown() override
    {
        // Opened keys and shared handles are dropped before the roots are restored, so no cached
        // key or handle outlives this test's roots.
        pc::forgetAllKeys();
        notary::TCryptoPro::ReleaseSharedHandles();
        pc::setRoots(m_saved);
    }
    QString text(const QString &container) const
    {
        // For trader1 with serial S this yields "trader1 (SN=`S`) TARVO". value() expects the
        // container's cert.der to load.
        return container + " (SN=`" + pc::Certificate::fromFile(containerSource(container) + "/cert.der").value().serialHex() + "`) TARVO";
    }
    pc::Certificate cert(const QString &container) const
    {
        return pc::Certificate::fromFile(containerSource(container) + "/cert.der").value();
    }

    notary::TCryptoPro m_cp;
    QByteArray m_pin;
    QStringList m_rootIds;
    const QStringList m_usages{"1.3.6.1.5.5.7.3.2"};
    // These handles stay default-constructed and are only passed through to the wrapper.
    xlink::HCertStore m_store, m_roots;
    pc::Roots m_saved;
};

} // namespace

TEST_F(NotaryCryptoPro, SigningKeyNeedsTheSoftwareSigningUsage)
{
    QString msg;
    EXPECT_TRUE(m_cp.CheckSigningKey(text("softsign"), {}, msg));
    EXPECT_EQ(msg, QStringLiteral("Сертификат активного контейнера имеет доступ к подписанию софта"));
    EXPECT_FALSE(m_cp.CheckSigningKey(text("trader1"), {}, msg));
    EXPECT_EQ(msg, QStringLiteral("Сертификат активного контейнера НЕ имеет доступа к подписанию софта"));
    // A description whose serial matches no container fails, and the message opens with a
    // not-found warning.
    EXPECT_FALSE(m_cp.CheckSigningKey("nobody (SN=`01`)", {}, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Внимание! Сертификат активного контейнера не обнаружен!")));
}

TEST_F(NotaryCryptoPro, MessagesOfTheMessageOperations)
{
    QByteArray out;
    QString msg;
    // Empty data is refused with the empty-buffer message before the recipient is looked up.
    EXPECT_FALSE(m_cp.EncryptData({}, cert("corr1new").serialHex(), text("trader1"), out, xlink::kDornStoreName, m_store,
                                  m_roots, m_rootIds, m_rootIds, m_usages, m_usages, 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Буфер пуст. Обратитесь к разработчикам"));
    // A recipient serial that matches no certificate gives the undefined-recipient message.
    EXPECT_FALSE(m_cp.EncryptData("x", "0badc0de", text("trader1"), out, xlink::kDornStoreName, m_store, m_roots,
                                  m_rootIds, m_rootIds, m_usages, m_usages, 0, msg));
    EXPECT_EQ(msg, QStringLiteral("Получатель не определен"));

    // encrypted for a revoked certificate: decryption works, the check refuses it
    auto enc = pc::cmsEncrypt("secret", cert("revoked1"));
    ASSERT_TRUE(enc.ok());
    // Decryption opens the recipient's key, so the PIN must belong to the recipient, not to the
    // sender.
    m_pin = pinOf("revoked1");
    QString serial;
    EXPECT_FALSE(m_cp.DecryptData(enc.value(), text("revoked1"), serial, out, xlink::kDornStoreName, m_store, m_roots,
                                  m_rootIds, m_rootIds, m_usages, m_usages, 0, msg));
    // The revocation check fails after decryption, yet no plaintext is handed back.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(msg.contains(QStringLiteral("присутствует в списке отзывов"))) << msg.toStdString();

    // a sound round trip
    m_pin = pinOf("corr1new");
    ASSERT_TRUE(m_cp.EncryptData("secret", cert("corr1new").serialHex(), text("trader1"), out, xlink::kDornStoreName,
                                 m_store, m_roots, m_rootIds, m_rootIds, m_usages, m_usages, 0, msg))
        << msg.toStdString();
    // The copy is needed because out is also DecryptData's output buffer.
    const QByteArray message = out;
    EXPECT_TRUE(m_cp.DecryptData(message, text("corr1new"), serial, out, xlink::kDornStoreName, m_store, m_roots,
                                 m_rootIds, m_rootIds, m_usages, m_usages, 0, msg));
    EXPECT_EQ(out, "secret");
    EXPECT_EQ(msg, QStringLiteral("Данные успешно расшифрованы"));
    EXPECT_EQ(serial, cert("corr1new").serialHex());
}

TEST_F(NotaryCryptoPro, VerifyAndExtractOfASignatureOnlyMessage)
{
    m_pin = pinOf("trader1");
    QByteArray signedMsg, out;
    QString msg, serial;
    xlink::PCertContext signer;
    // a signature without signed attributes signs nothing but the absent content: refused
    ASSERT_TRUE(m_cp.SignData("content", text("trader1"), signedMsg, xlink::kDornStoreName, m_store, m_roots, m_rootIds,
                              m_rootIds, m_usages, m_usages, 0, msg, true))
        << msg.toStdString();
    EXPECT_FALSE(m_cp.VerifyAndExtract(signedMsg, msg, signer, m_roots, m_store, xlink::kDornStoreName, out, serial,
                                       text("trader1")));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Не удалось проверить подпись. Код ошибки: "))) << msg.toStdString();

    // a signature with signed attributes: the signer's signature over them holds
    // (the key was opened by the signing above)
    auto withAttributes = pc::cmsSignDetachedFile(path("data.txt"), cert("trader1"), "data.txt");
    ASSERT_TRUE(withAttributes.ok()) << withAttributes.error().text.toStdString();
    EXPECT_TRUE(m_cp.VerifyAndExtract(withAttributes.value(), msg, signer, m_roots, m_store, xlink::kDornStoreName, out,
                                      serial, text("trader1")))
        << msg.toStdString();
    // A signature-only message has no content to extract, so out stays empty while the serial
    // still names the signer.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(msg, QStringLiteral("Подпись верна, проверка файла содержащего только подпись! "));
    EXPECT_EQ(serial, cert("trader1").serialHex());

    // With false, the content travels inside the message and comes back in out.
    ASSERT_TRUE(m_cp.SignData("content", text("trader1"), signedMsg, xlink::kDornStoreName, m_store, m_roots, m_rootIds,
                              m_rootIds, m_usages, m_usages, 0, msg, false));
    EXPECT_TRUE(m_cp.VerifyAndExtract(signedMsg, msg, signer, m_roots, m_store, xlink::kDornStoreName, out, serial,
                                      text("trader1")));
    EXPECT_EQ(out, "content");
    EXPECT_EQ(msg, QStringLiteral("Подпись верна! "));
}

TEST_F(NotaryCryptoPro, SignFileToSigReplacesAnOlderSignatureOnlyWhenAsked)
{
    m_pin = pinOf("softsign");
    const QString file = path("data.txt");
    // A .sig file already exists, to test whether it is replaced.
    m_tmp.write("data.txt.sig", "old");
    notary::TCertData data;
    QString msg, sig;
    xlink::HProvider prov;
    // With the replace flag false the call fails and leaves the old .sig untouched.
    EXPECT_FALSE(m_cp.SignFileToSig(prov, m_store, msg, false, sig, file, "softsign", text("softsign"), data, cert("softsign")));
    EXPECT_EQ(readAll(file + ".sig"), "old");
    EXPECT_TRUE(m_cp.SignFileToSig(prov, m_store, msg, true, sig, file, "softsign", text("softsign"), data, cert("softsign")))
        << msg.toStdString();
    EXPECT_EQ(sig, file + ".sig");
    EXPECT_TRUE(pc::cmsVerifyDetached(readAll(sig), readAll(file)).ok());
    EXPECT_EQ(data.Serial, cert("softsign").serialHex());
    EXPECT_TRUE(data.Valid);
    // Clear empties Serial and resets Valid, but it blanks each KeyUsages entry instead of
    // removing them.
    data.Clear();
    EXPECT_FALSE(data.Valid);
    EXPECT_TRUE(data.Serial.isEmpty());
    EXPECT_FALSE(data.KeyUsages.isEmpty()); // the list keeps its length
    EXPECT_TRUE(data.KeyUsages.first().isEmpty());

    // The container name "none" with an empty certificate fails, and the message names the missing
    // container.
    EXPECT_FALSE(m_cp.SignFileToSig(prov, m_store, msg, true, sig, file, "none", text("softsign"), data, {}));
    EXPECT_EQ(msg, QStringLiteral("Сертификат не найден: none"));
}
