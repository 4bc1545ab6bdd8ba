/*
 * Exercises TCryptoPro against a demo PKI from CryptoProFixture, which holds containers with
 * certificates and keys, named certificate stores and a root CRL. The text helpers are called as
 * statics, while container listing, store lookups, signing, enveloping and the
 * EncodeBuffer/DecodeBuffer packet pipeline run through the fixture's cp instance. A key must be
 * unlocked with its PIN through a provider context before anything signs or decrypts with it. Some
 * cases repoint the provider through pc::setRoots, and the threading case relies on the static
 * ProviderHandle being shared by every TCryptoPro.
 */
#include "link/crypto/Psw_cryptopro.h"

#include "link/crypto_fixture.h"
#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using xlink::TCryptoPro;
namespace pc = platform::crypto;

namespace {

class CryptoPro : public testsupport::CryptoProFixture {
protected:
    // Opens a silent provider context for the container and sets its demo PIN, so that later
    // signing and decryption with that key succeed.
    void unlock(const QString &name)
    {
        auto ctx = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent);
        ASSERT_TRUE(ctx.ok());
        ASSERT_TRUE(ctx.value()->setPin(testsupport::DemoPki::pin(name)).ok());
    }
    pc::Certificate cert(const QString &name)
    {
        // A read failure gives a null Certificate rather than an error, so callers check isNull.
        auto c = pc::Certificate::fromFile(pki.containers() + '/' + name + "/cert.der");
        return c.ok() ? c.value() : pc::Certificate();
    }
    // The container's display text, the same form that FillContainerList reports.
    QString text(const QString &name) { return pki.containerText(name); }
};

QByteArray order122()
{
    // A fixed 122-byte payload in which byte i is i*7+3 cut to 8 bits: byte 0 is 3 and byte 1 is
    // 10.
    QByteArray b(122, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

} // namespace

// ---- text pickers and conversions --------------------------------------------

TEST(CryptoProText, NamePickersTakeOneAttributeOrGiveTheWholeText)
{
    // Each name is a list of "OID=value" pairs joined by ", ", using the X.500 OIDs for CN, O, GN
    // and SN. Every picker returns its attribute's value, or the whole text when that attribute is
    // absent.
    const QString a = "2.5.4.3=Ivanov, 2.5.4.10=Bank";
    const QString b = "2.5.4.42=Ivan, 2.5.4.4=Petrov";
    EXPECT_EQ(TCryptoPro::ExtractOrganization(a), "Bank");
    EXPECT_EQ(TCryptoPro::ExtractCommonName(a), "Ivanov");
    EXPECT_EQ(TCryptoPro::ExtractSurname(b), "Petrov");
    EXPECT_EQ(TCryptoPro::ExtractGivenName(b), "Ivan");
    EXPECT_EQ(TCryptoPro::ExtractOrganization(b), b);
    EXPECT_EQ(TCryptoPro::ExtractSurname(a), a);
    EXPECT_EQ(TCryptoPro::ExtractGivenName("2.5.4.4=Petrov"), "2.5.4.4=Petrov");
}

TEST(CryptoProText, HexConversionsAndContainerNames)
{
    // The byte order is reversed, so 01 02 03 prints as 030201.
    EXPECT_EQ(TCryptoPro::BlobToHex(QByteArray::fromHex("010203")), "030201");
    EXPECT_EQ(TCryptoPro::BlobToHex(QByteArray()), "");
    struct Case {
        const char *in;
        const char *out;
    } pairs[] = {{"0a1b", "1b 0a "}, {"abc", "ab "}, {"a1b2c3", "c3 b2 a1 "}, {"", "ошибка реверса строки"}, {"   ", "ошибка реверса строки"}, {"a", ""}};
    for (const Case &c : pairs) {
        SCOPED_TRACE(c.in);
        QString r;
        TCryptoPro::ReverseHexPairs(QString::fromUtf8(c.in), r);
        EXPECT_EQ(r, QString::fromUtf8(c.out));
    }
    // Only the text before the serial part is kept, trimmed, and anything after the serial is
    // ignored.
    EXPECT_EQ(TCryptoPro::ContainerNameOnly("key1 (SN=`0a1b`)"), "key1");
    EXPECT_EQ(TCryptoPro::ContainerNameOnly(" key1 "), "key1");
    EXPECT_EQ(TCryptoPro::ContainerNameOnly("key1 (SN=`0a1b`) TARVO"), "key1");
    EXPECT_TRUE(TCryptoPro::BlobsEqual("ab", "ab"));
    EXPECT_FALSE(TCryptoPro::BlobsEqual("ab", "abc"));

    int bytes = 0;
    // "Ок" becomes two UTF-16 units plus a terminating zero: 3 units, or 6 bytes.
    auto wide = TCryptoPro::StrToWide(QStringLiteral("Ок"), bytes);
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(wide[0], u'О');
    EXPECT_EQ(wide[2], 0);

    // 02.01.1900 12:00 local time
    const QDateTime local(QDate(1900, 1, 2), QTime(12, 0), Qt::LocalTime);
    // The result counts days with day 0 on 30 Dec 1899, so 2 Jan 1900 is day 3 and noon adds 0.5.
    // The UTC input is read back in local time.
    EXPECT_DOUBLE_EQ(TCryptoPro::FileTimeToDateTime(local.toUTC()), 3.5);
}

TEST(CryptoProText, LastErrorTextAppendsCodeAndSystemText)
{
    pc::setLastError(5);
    // The code is appended after "\n\r" in hex without leading zeros, followed by the system's
    // text for that code.
    EXPECT_EQ(TCryptoPro::LastErrorText("Ошибка"), QStringLiteral("Ошибка\n\r0x5 Отказано в доступе."));
    pc::setLastError(pc::kErrWrongPin);
    EXPECT_TRUE(TCryptoPro::LastErrorText("x").startsWith("x\n\r0x8010006b "));
}

TEST(CryptoProText, RevocationReasonTexts)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {{0, "Причина отзыва не указана!"},
                 {1, "Ключ скомпрометирован!"},
                 {2, "Ключ центр сертификации скомпрометирован!"},
                 {3, "Изменение имени владельца сертификата или иной информации!"},
                 {4, "Сертификат заменен!"},
                 {5, "Сертификат не используется!"},
                 {6, "Действие сертификата приостановлено!"},
                 {7, "Причина отзыва сертификата не ясна!"},
                 {8, "Сертификат ранее был приостановлен и должен быть удалён из СОС!"},
                 {9, "Владелец сертификата лишен привилегий!"},
                 {10, "Причина отзыва сертификата не ясна!"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        QString msg;
        const pc::Extension ext{"2.5.29.21", false, QByteArray::fromHex("0a01") + char(c.code)};
        EXPECT_EQ(TCryptoPro::CrlReasonText(pc::Crl(), ext, msg, "0a1b"), c.code);
        EXPECT_EQ(msg, QString::fromUtf8(c.text));
    }
    QString msg;
    // A value with a different tag makes the call return -1, with an error message that ends in
    // the serial.
    EXPECT_EQ(TCryptoPro::CrlReasonText(pc::Crl(), {"2.5.29.21", false, QByteArray::fromHex("0401")}, msg, "0a1b"), -1);
    EXPECT_TRUE(msg.startsWith("Поиск кода ошибка отзыва сертификата, завершился с ошибками (код ошибки : \""));
    EXPECT_TRUE(msg.endsWith(")сер номер серт: (\"0a1b\")"));
}

// ---- certificates, containers and stores ----------------------------------

TEST_F(CryptoPro, CertificateDataFromTheDemoPki)
{
    const pc::Certificate t1 = cert("trader1");
    QString thumb;
    ASSERT_TRUE(TCryptoPro::CertThumbprint(t1, thumb));
    // A SHA-1 thumbprint is 20 hex pairs, each followed by a space: 20 × 3 = 60 characters.
    EXPECT_EQ(thumb.size(), 60);
    EXPECT_EQ(thumb.remove(' '), QString::fromLatin1(t1.sha1().toHex()));
    // On failure the same out parameter receives an error text.
    EXPECT_FALSE(TCryptoPro::CertThumbprint(pc::Certificate(), thumb));
    EXPECT_TRUE(thumb.startsWith("Свойства контекста сертификата не определены (размер имени владельца сертификата):\r\n\n\r0x"));

    EXPECT_EQ(TCryptoPro::KeyUsageCount(t1), 4);
    EXPECT_EQ(TCryptoPro::KeyUsageCount(pc::Certificate()), 0);
    // The list is given two slots and receives the first two usages, even though the certificate
    // has four.
    QStringList two(2);
    TCryptoPro::GetKeyUsages(t1, two);
    EXPECT_EQ(two, QStringList({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
    EXPECT_TRUE(TCryptoPro::SameCertId(t1, cert("trader1")));
    EXPECT_FALSE(TCryptoPro::SameCertId(t1, cert("trader2")));
    EXPECT_EQ(TCryptoPro::NameToStr(t1.issuerDer()), t1.issuerText());

    auto crl = pc::Crl::fromFile(pki.rootCrl());
    ASSERT_TRUE(crl.ok());
    auto root = pc::Certificate::fromFile(pki.rootCer());
    ASSERT_TRUE(root.ok());
    QString kid, aki;
    ASSERT_TRUE(TCryptoPro::CrlKeyIdText(crl.value(), kid));
    ASSERT_TRUE(TCryptoPro::CrlAuthorityKeyId(crl.value(), aki));
    QString ski;
    for (char c : root.value().subjectKeyId())
        ski += QString::asprintf("%.2x ", unsigned(quint8(c)));
    EXPECT_EQ(kid, ski);
    EXPECT_EQ(aki, ski.trimmed());
}

TEST_F(CryptoPro, ContainerListShowsOnlyValidContainers)
{
    QString last, error;
    // In "Other" mode with no box, last receives the text of the last valid container in sorted
    // order.
    ASSERT_TRUE(cp.FillContainerList("Other", last, nullptr, "", error));
    // sorted: chief1, exchange, expired1 (not valid), revoked1, trader1, trader2, trader3
    EXPECT_EQ(last, text("trader3"));
    // A non-empty fourth argument adds " TARVO" to each text.
    ASSERT_TRUE(cp.FillContainerList("Other", last, nullptr, "Edo", error));
    EXPECT_EQ(last, text("trader3") + " TARVO");
    EXPECT_TRUE(TCryptoPro::ProviderHandle != nullptr) << "the other mode keeps its context";

    QComboBox box;
    const auto kept = TCryptoPro::ProviderHandle;
    // "Tcb" mode fills the box with the six valid containers and leaves ProviderHandle unchanged.
    ASSERT_TRUE(cp.FillContainerList("Tcb", last, &box, "Edo", error));
    EXPECT_EQ(TCryptoPro::ProviderHandle, kept);
    ASSERT_EQ(box.count(), 6);
    EXPECT_EQ(box.itemText(0), text("chief1") + " TARVO");
    EXPECT_EQ(box.itemText(4), text("trader2") + " TARVO");
    EXPECT_EQ(TCryptoPro::ContainerNameOnly(box.itemText(4)), "trader2");
    EXPECT_EQ(text("trader2"), "trader2 (SN=`008a2b3c02`)");

    QString msg;
    EXPECT_FALSE(cp.ContainerTextOf("expired1", msg));
    EXPECT_EQ(msg, "Внимание! Срок действия ключа истек (SN): `" + pki.serial("expired1") + "`");
    EXPECT_FALSE(cp.ContainerTextOf("nobody", msg));
    EXPECT_EQ(msg, "Внимание! Ключевая информация не найдена!");

    error.clear();
    // "Tcb" mode without a box fails with the not-initialised message.
    EXPECT_FALSE(cp.FillContainerList("Tcb", last, nullptr, "", error));
    EXPECT_EQ(error, "Внимание! Список контейнеров не инициализирован");

    // no containers folder, then one without valid containers
    pc::setRoots({dir.file("none"), stores});
    QComboBox empty;
    EXPECT_FALSE(cp.FillContainerList("Tcb", last, &empty, "", error));
    EXPECT_EQ(error, "Действующих контейнеров не обнаружено");
    EXPECT_FALSE(cp.FillContainerList("Other", last, nullptr, "", error));
    EXPECT_EQ(error, "Список контейнеров отсутствует! Проверьте носитель на наличие списка ключей!");
    // A folder holding only the expired container gives the same error as having no valid
    // containers.
    QDir().mkpath(dir.file("only/expired1"));
    QFile::copy(pki.containers() + "/expired1/cert.der", dir.file("only/expired1/cert.der"));
    QFile::copy(pki.containers() + "/expired1/key.p8.pem", dir.file("only/expired1/key.p8.pem"));
    pc::setRoots({dir.file("only"), stores});
    EXPECT_FALSE(cp.FillContainerList("Other", last, nullptr, "", error));
    EXPECT_EQ(error, "Действующих контейнеров не обнаружено");
}

TEST_F(CryptoPro, StoreLookUps)
{
    xlink::HCertStore store;
    pc::Certificate found;
    QString msg;
    // blanks inside a bare serial and upper case do not matter
    QString spaced = pki.serial("trader1").toUpper();
    spaced.insert(2, ' ');
    found = cp.FindCertByContainerText(spaced, " СЭД ДОРН ", store, msg);
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(msg, "Сертификата найден!");
    EXPECT_EQ(found.serialHex(), pki.serial("trader1"));
    ASSERT_TRUE(store != nullptr);

    found = cp.FindCertByContainerText(text("trader2") + " TARVO", "СЭД ДОРН", store, msg);
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.serialHex(), "008a2b3c02");

    // Text with no readable serial fails before any store search is made.
    for (const QString &noSerial : {QStringLiteral("key1 (SN=`)"), QStringLiteral("  "), QStringLiteral("x (SN=``)")}) {
        SCOPED_TRACE(noSerial.toStdString());
        EXPECT_TRUE(cp.FindCertByContainerText(noSerial, "СЭД ДОРН", store, msg).isNull());
        EXPECT_TRUE(msg.startsWith("Внимание SN сертификата не определен! (\"")) << msg.toStdString();
    }
    EXPECT_TRUE(cp.FindCertByContainerText("ffff", "СЭД ДОРН", store, msg).isNull());
    EXPECT_EQ(msg, "Поиск сертификата (SN= \"ffff\") в справочнике сертификатов не дал результатов!");

    pc::Certificate c;
    xlink::HCertStore fresh;
    ASSERT_TRUE(cp.FindCertBySerial(pki.serial("trader1"), "SPR", fresh, c, msg));
    EXPECT_EQ(msg, "Сертификат (N=\"" + pki.serial("trader1") + "\", CN= \"Петров Иван Сергеевич, SN=\"Петров\", GN=\"Иван Сергеевич\", O=\"MC0001\"\")");
    // With c already holding a certificate, an unknown serial still returns true, and the message
    // has a different prefix.
    EXPECT_TRUE(cp.FindCertBySerial("whatever", "SPR", fresh, c, msg));
    EXPECT_TRUE(msg.startsWith("Сертификат задан (N=\""));

    xlink::HCertStore empty;
    pc::Certificate none;
    EXPECT_FALSE(cp.FindCertBySerial("0a1b", "EMPTY", empty, none, msg));
    EXPECT_EQ(msg, "Сертификат не задан в хранилище.");
    xlink::HCertStore bad;
    // A store name containing ".." is reported as not found.
    EXPECT_FALSE(cp.FindCertBySerial("0a1b", "../x", bad, none, msg));
    EXPECT_EQ(msg, "Хранилище сертификатов (функция поиска св-в сертификата), не найдено (\"../x\")");

    QString init;
    xlink::HCertStore s2;
    pc::Certificate c2;
    EXPECT_TRUE(cp.InitContainerCertificate("", text("chief1"), "СЭД ДОРН", s2, c2, init));
    EXPECT_EQ(init, "Инициализация КРИПТО-ПРО: Сертификата найден!");
    ASSERT_TRUE(cp.OpenCertStore("CRL") != nullptr);
    // The CRL store holds the single root CRL, and ROOT holds one certificate.
    EXPECT_EQ(cp.OpenCertStore("CRL")->crls().size(), 1u);
    EXPECT_EQ(cp.OpenCertStore("ROOT")->certificates().size(), 1u);
}

// ---- messages ------------------------------------------------------------

TEST_F(CryptoPro, SignedMessagesVerifyAgainstTheExpectedSigner)
{
    unlock("trader1");
    unlock("trader2");
    xlink::HCertStore store;
    const QString dorn = xlink::kDornStoreName;
    QByteArray signed1, out;
    cp.SignMessage("payload", signed1, store, dorn, text("trader1"));
    ASSERT_FALSE(signed1.isEmpty());
    EXPECT_EQ(cp.VerifyMessage(signed1, out, store, dorn, text("trader1")), TCryptoPro::srValid);
    EXPECT_EQ(out, "payload");

    // a sound signature by another certificate
    EXPECT_EQ(cp.VerifyMessage(signed1, out, store, dorn, text("trader2")), TCryptoPro::srInvalid);
    EXPECT_TRUE(out.isEmpty());
    // unknown expected signer, garbage, tampered content
    EXPECT_EQ(cp.VerifyMessage(signed1, out, store, dorn, "ffff"), TCryptoPro::srInvalid);
    // Bytes that do not parse as a signed message give srSizeFailed rather than srInvalid.
    EXPECT_EQ(cp.VerifyMessage("garbage", out, store, dorn, text("trader1")), TCryptoPro::srSizeFailed);
    QByteArray tampered = signed1;
    // Changes the first byte of the embedded payload.
    tampered[tampered.indexOf("payload")] = 'P';
    EXPECT_EQ(cp.VerifyMessage(tampered, out, store, dorn, text("trader1")), TCryptoPro::srInvalid);

    // no key open for chief1, unknown signer
    QByteArray none = "stale";
    // Signing with a locked key, or for an unknown signer, clears the output instead of leaving
    // its old contents.
    cp.SignMessage("payload", none, store, dorn, text("chief1"));
    EXPECT_TRUE(none.isEmpty());
    cp.SignMessage("payload", none, store, dorn, "ffff");
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(CryptoPro, EnvelopedMessagesOpenOnlyForTheirRecipient)
{
    unlock("trader1");
    unlock("exchange");
    xlink::HCertStore store;
    const QString dorn = xlink::kDornStoreName;
    // An empty payload and an unknown recipient both give no envelope.
    EXPECT_FALSE(cp.EncryptMessage(QByteArray(), store, dorn, text("exchange")).has_value());
    EXPECT_FALSE(cp.EncryptMessage("x", store, dorn, "ffff").has_value());
    QByteArray out = "stale";
    cp.EncryptToBuffer("x", out, store, dorn, "ffff");
    EXPECT_TRUE(out.isEmpty());

    const auto env = cp.EncryptMessage("secret order", store, dorn, text("exchange"));
    ASSERT_TRUE(env.has_value());
    QByteArray plain;
    EXPECT_TRUE(cp.DecryptMessage(*env, store, dorn, plain, text("exchange")));
    EXPECT_EQ(plain, "secret order");

    // another recipient: empty output
    plain = "stale";
    EXPECT_FALSE(cp.DecryptMessage(*env, store, dorn, plain, text("trader1")));
    EXPECT_TRUE(plain.isEmpty());
    // a recipient not in the store: output left as it was
    plain = "kept";
    EXPECT_FALSE(cp.DecryptMessage(*env, store, dorn, plain, "ffff"));
    EXPECT_EQ(plain, "kept");
}

// ---- packet encoding ---------------------------------------------------------

TEST_F(CryptoPro, PacketsRoundTripBetweenTraderAndExchange)
{
    unlock("trader1");
    unlock("exchange");
    const QString trader = text("trader1");
    const QString exchange = pki.serial("exchange"); // the gate names the peer by its serial
    const QByteArray order = order122();
    // Each case pairs the encode flags with the decode flags that the receiving side needs, and
    // with the signature status decode must report. That status is 0 where the encode flags
    // include 0x01 and 3 otherwise.
    struct Case {
        quint8 enc;
        quint8 dec;
        quint8 signResult;
    } cases[] = {
        {0x01, 0x01 | 0x02, 0},
        {0x02, 0x04, 3},
        {0x03, 0x04 | 0x01 | 0x02, 0},
        {0x07, 0x0C | 0x03, 0},
        {0x0F, 0x1C | 0x03, 0},
        {0x08, 0x10, 3},
        {0x04, 0x08, 3},
        {0x40, 0x02, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.enc));
        qint32 len = -1;
        const auto wire = cp.EncodeBuffer(order.constData(), order.size(), c.enc, exchange, trader, len);
        ASSERT_TRUE(wire.has_value());
        // The length out parameter always equals the size of the returned block.
        EXPECT_EQ(len, wire->size());
        if ((c.enc & 0x0B) == 0) {
            EXPECT_EQ(*wire, order); // compress without a compressor, or no known step: a copy
        }
        if (c.enc & 0x08) {
            // The first byte's top six bits must be 0x40, so the byte lies between 0x40 and 0x43.
            EXPECT_EQ(wire->at(0) & 0xFC, 0x40);
        }
        // the exchange side: own key = exchange, peer = the trader
        quint8 sr = 99;
        qint32 outLen = -1;
        // The roles swap on the receiving side: the exchange is the own key and the trader is the
        // peer.
        const auto back = cp.DecodeBuffer(wire->constData(), wire->size(), c.dec, outLen, exchange, trader, sr);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, order);
        EXPECT_EQ(outLen, order.size());
        EXPECT_EQ(sr, c.signResult);
    }
}

TEST_F(CryptoPro, PacketStepsRunInTheFixedOrder)
{
    unlock("trader1");
    unlock("exchange");
    const QString trader = text("trader1");
    const QString exchange = text("exchange");
    const QByteArray order = order122();
    qint32 len = 0;
    // sign, then encrypt, then armour: peeling the layers one by one shows the order
    const auto wire = cp.EncodeBuffer(order.constData(), order.size(), 0x0B, exchange, trader, len);
    ASSERT_TRUE(wire.has_value());
    QByteArray layer = *wire;
    // The layers come off outermost first: unarmour, then decrypt with the exchange key, then
    // verify the trader's signature.
    ASSERT_TRUE(TCryptoPro::UnarmourBuffer(layer));
    xlink::HCertStore store;
    QByteArray inner;
    ASSERT_TRUE(cp.DecryptMessage(layer, store, xlink::kDornStoreName, inner, exchange));
    QByteArray content;
    EXPECT_EQ(cp.VerifyMessage(inner, content, store, xlink::kDornStoreName, trader), TCryptoPro::srValid);
    EXPECT_EQ(content, order);
}

TEST_F(CryptoPro, PacketErrorsGiveNoBlock)
{
    unlock("trader1");
    unlock("exchange");
    const QString trader = text("trader1");
    const QString exchange = text("exchange");
    const QByteArray order = order122();
    qint32 len = 5;
    quint8 sr = 0;
    // Flags of 0 are rejected, and len is reset to 0. Null data and a zero length also fail.
    EXPECT_FALSE(cp.EncodeBuffer(order.constData(), order.size(), 0, exchange, trader, len).has_value());
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(cp.EncodeBuffer(nullptr, 10, 0x01, exchange, trader, len).has_value());
    EXPECT_FALSE(cp.EncodeBuffer(order.constData(), 0, 0x01, exchange, trader, len).has_value());
    // Decoding fails both for flags 0 with real data and for null data with 0x01. Each time len is
    // reset to 0 and sr to srNone.
    for (quint8 flags : {quint8(0), quint8(0x01)}) {
        sr = 0;
        len = 5;
        EXPECT_FALSE(cp.DecodeBuffer(flags ? nullptr : order.constData(), 10, flags, len, exchange, trader, sr));
        EXPECT_EQ(len, 0);
        EXPECT_EQ(sr, TCryptoPro::srNone);
    }
    // unknown keys, and the own key not open (wrong PIN never given)
    EXPECT_FALSE(cp.EncodeBuffer(order.constData(), order.size(), 0x01, exchange, "ffff", len).has_value());
    EXPECT_FALSE(cp.EncodeBuffer(order.constData(), order.size(), 0x02, "ffff", trader, len).has_value());
    // The chief1 key was never unlocked, so signing fails.
    EXPECT_FALSE(cp.EncodeBuffer(order.constData(), order.size(), 0x01, exchange, text("chief1"), len).has_value());
    EXPECT_EQ(len, 0);

    const auto signedOnly = cp.EncodeBuffer(order.constData(), order.size(), 0x01, exchange, trader, len);
    ASSERT_TRUE(signedOnly.has_value());
    // verified against another peer: status 2
    EXPECT_FALSE(cp.DecodeBuffer(signedOnly->constData(), len, 0x03, len, exchange, text("trader2"), sr));
    EXPECT_EQ(sr, TCryptoPro::srInvalid);
    // a plain packet where a signed one was expected: status 1
    EXPECT_FALSE(cp.DecodeBuffer(order.constData(), order.size(), 0x03, len, exchange, trader, sr));
    EXPECT_EQ(sr, TCryptoPro::srSizeFailed);

    // encrypted for the exchange, opened by the trader's key: no block
    const auto enc = cp.EncodeBuffer(order.constData(), order.size(), 0x02, exchange, trader, len);
    ASSERT_TRUE(enc.has_value());
    EXPECT_FALSE(cp.DecodeBuffer(enc->constData(), enc->size(), 0x04, len, trader, exchange, sr));
    // tampered ciphertext: no signature holds
    const auto both = cp.EncodeBuffer(order.constData(), order.size(), 0x03, exchange, trader, len);
    ASSERT_TRUE(both.has_value());
    QByteArray bad = *both;
    // Flips one byte near the end of the encrypted block.
    bad[bad.size() - 10] = char(bad[bad.size() - 10] ^ 0x55);
    EXPECT_FALSE(cp.DecodeBuffer(bad.constData(), bad.size(), 0x07, len, exchange, trader, sr));
    // armour flag on bytes that are no armour
    EXPECT_FALSE(cp.DecodeBuffer(order.constData(), order.size(), 0x10, len, exchange, trader, sr));
}

TEST_F(CryptoPro, CompressorStepsUseTheCompressorWhenOneIsSet)
{
    // A compressor that reverses the bytes makes the compress step visible. No keys are involved,
    // so the key names are left empty.
    struct Reverse : xlink::TCompressor {
        bool compress(const QByteArray &in, QByteArray &out) override
        {
            out = in;
            std::reverse(out.begin(), out.end());
            return true;
        }
        bool decompress(const QByteArray &in, QByteArray &out) override { return compress(in, out); }
    } reverse;
    // Only the pointer is stored, and reverse outlives every use of it in this case.
    cp.SetCompressor(&reverse);
    qint32 len = 0;
    quint8 sr = 0;
    const auto wire = cp.EncodeBuffer("abc", 3, 0x04, "", "", len);
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(*wire, "cba");
    const auto back = cp.DecodeBuffer(wire->constData(), len, 0x08, len, "", "", sr);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "abc");
}

TEST_F(CryptoPro, GateThreadsAndTheWindowThreadShareTheHandles)
{
    unlock("trader1");
    unlock("exchange");
    const QString trader = text("trader1");
    const QString exchange = text("exchange");
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> gate;
    // Three gate threads each make their own TCryptoPro and round-trip a signed, encrypted order
    // 15 times. Any failed decode, changed payload or non-zero sr is counted.
    for (int t = 0; t < 3; ++t)
        gate.emplace_back([&] {
            TCryptoPro mine;
            const QByteArray order = order122();
            for (int i = 0; i < 15 && !stop; ++i) {
                qint32 len = 0;
                quint8 sr = 9;
                const auto w = mine.EncodeBuffer(order.constData(), order.size(), 0x03, exchange, trader, len);
                const auto b = w ? mine.DecodeBuffer(w->constData(), len, 0x07, len, exchange, trader, sr)
                                 : std::nullopt;
                if (!b || *b != order || sr != 0)
                    ++failures;
            }
        });
    // meanwhile the window thread refills the container list, which swaps ProviderHandle
    for (int i = 0; i < 10; ++i) {
        QComboBox box;
        QString last, error;
        cp.FillContainerList("Tcb", last, &box, "", error);
    }
    for (auto &t : gate)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(CryptoPro, PinsAreNeverInMessages)
{
    // Flags 0 instead of Silent. A wrong PIN must fail with kErrWrongPin, and neither the error
    // text, the last error reason nor LastErrorText may contain the PIN.
    auto ctx = pc::ProviderContext::acquire("trader2", 0);
    ASSERT_TRUE(ctx.ok());
    auto st = ctx.value()->setPin("12345678");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, pc::kErrWrongPin);
    EXPECT_FALSE(st.error().text.contains("12345678"));
    EXPECT_FALSE(pc::lastErrorReason().contains("12345678"));
    EXPECT_TRUE(TCryptoPro::LastErrorText("PIN").endsWith(pc::errorText(pc::kErrWrongPin)));
}

// Importing the certificate that the carrier and the store already hold writes
// neither again (a file written anew is a new inode); one missing from the
// store is written.
TEST_F(CryptoPro, ImportingAHeldCertificateLeavesItsFilesAlone)
{
    // Works on a copy of the containers in the temp folder, so their files can be inspected and
    // removed.
    const QString containers = testsupport::copyContainers(pki, dir.path());
    pc::setRoots({containers, stores});
    auto ctx = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent, containers);
    ASSERT_TRUE(ctx.ok());
    const pc::Certificate c = cert("trader1");
    ASSERT_FALSE(c.isNull());
    const QString onCarrier = containers + "/trader1/cert.der";
    const QString inStore = stores + "/СЭД ДОРН/" + QString::fromLatin1(c.sha1().toHex()) + ".cer";
    // Returns inode 0 when stat fails, which lets ASSERT_NE catch a file that is missing.
    const auto inode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto import = [&](bool toCarrier) {
        xlink::HCertStore store, roots;
        QString msg;
        const bool ok = cp.ImportCertificate("СЭД ДОРН", store, msg, ctx.value(), c, toCarrier, roots);
        EXPECT_EQ(msg, "Сертификат импортирован в хранилище сертификатов!");
        return ok;
    };
    // the store's own file for it
    ASSERT_TRUE(import(true));
    const ino_t carrierBefore = inode(onCarrier), storeBefore = inode(inStore);
    ASSERT_NE(storeBefore, ino_t(0));

    // A second import must leave both inodes unchanged.
    ASSERT_TRUE(import(true));
    EXPECT_EQ(inode(onCarrier), carrierBefore);
    EXPECT_EQ(inode(inStore), storeBefore);

    // With the store file removed, an import that does not write to the carrier must still
    // recreate the file with the certificate's DER.
    ASSERT_TRUE(QFile::remove(inStore));
    ASSERT_TRUE(import(false));
    QFile back(inStore);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), c.der());
}
