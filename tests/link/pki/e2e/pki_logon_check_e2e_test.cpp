// The PKI update against the simulator's web endpoint serving the demo PKI, into
// empty stores, followed by the certificate checks before a log-on.
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/login_keys.h"
#include "link/dialogs/Psw_check.h"
#include "link/pki/web_download.h"
#include "link/pki/pki_trust.h"
#include "link/test_pki.h"
#include "platform/message_box.h"
#include "platform/startup_abort.h"
#include "support/demo_pki.h"
#include "support/modal_answer.h"
#include "support/sim_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace xlink;
namespace pc = platform::crypto;
using testsupport::TempDir;

namespace {

// The shared demo PKI of the test run.
QString demoPki()
{
    // The demo PKI is made once per run; its dir is empty when making it failed, which SetUp
    // checks first.
    return testsupport::demoPki().dir;
}

} // namespace

class PkiLogonCheckE2E : public testsupport::SimFixture {
protected:
    // adjust runs before the simulator starts, so its web endpoint serves the demo PKI.
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = demoPki(); }
    void SetUp() override
    {
        ASSERT_FALSE(demoPki().isEmpty()) << "the demo PKI could not be made";
        SimFixture::SetUp();
        // Containers come from the shared demo PKI, while stores sit in this test's TempDir, so
        // every test starts with empty stores.
        pc::setRoots({demoPki() + "/containers", stores.file("stores")});
        resetHandles();
        settings.WebPort = sim().port(sim::SimCore::Service::Web);
        QFile root(demoPki() + "/root/root.cer");
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        // The pinned root is the SHA-256 fingerprint of the demo root file, the only pin the
        // update is given.
        settings.RootPins = {Sha256Fingerprint(root.readAll())};
        settings.WorkFolder = work.file("docs");
    }
    void TearDown() override
    {
        resetHandles();
        pc::setRoots(pc::defaultRoots());
        SimFixture::TearDown();
    }
    // Clears TCryptoPro's static handles so the next call reopens stores and providers from disk;
    // called around each test and between checks.
    static void resetHandles() { TCryptoPro::ReleaseSharedHandles(); }
    bool update(const char *part, QString &msg)
    {
        // Every part is fetched with the same arguments; only the part name differs between calls.
        return cp.UpdatePki("LOANDCHECK", part, "/pki/ts/ts.ini", "/opt/tarvo/tarvo_tw", "127.0.0.2", settings, cfg,
                            &lines, msg);
    }
    PCertContext containerCert(const QString &name)
    {
        auto c = pc::Certificate::fromFile(demoPki() + "/containers/" + name + "/cert.der");
        // Returns a null context when the container has no certificate file; callers assert on it.
        return c ? c.value() : PCertContext();
    }
    QString serialOf(const QString &name) { return containerCert(name).serialHex(); }
    void updateAll()
    {
        QString msg;
        // The order matches the first test: the list is matched against the installed root, so
        // ROOT comes before CRL.
        for (const char *part : {"INI", "ROOT", "CRL", "SPR"})
            ASSERT_TRUE(update(part, msg)) << part << ": " << msg.toStdString();
    }
    // Containers of the test's own, so that writing a certificate back touches no shared file.
    void ownContainers()
    {
        // Copies the demo containers under this test's folder and keeps the stores there too.
        pc::setRoots({testsupport::copyContainers(testsupport::demoPki(), stores.path()), stores.file("stores")});
    }
    // A key container of the test's own: the key under pin and the certificate.
    static void writeContainer(const QString &name, EVP_PKEY *key, const PCertContext &cert, const char *pin)
    {
        const QString folder = pc::roots().containers + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The key is stored as PKCS#8 PEM encrypted with AES-256-CBC under the PIN; the BIO is
        // freed before the asserts so a failed write does not leak it.
        BIO *out = BIO_new_file(QFile::encodeName(folder + "/key.p8.pem").constData(), "w");
        ASSERT_NE(out, nullptr);
        QByteArray secret(pin);
        const int written = PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), secret.data(),
                                                          int(secret.size()), nullptr, nullptr);
        BIO_free(out);
        ASSERT_EQ(written, 1);
        QFile cer(folder + "/cert.der");
        ASSERT_TRUE(cer.open(QIODevice::WriteOnly));
        cer.write(cert.der());
    }
    static EVP_PKEY *newGostKey()
    {
        // A 256-bit GOST 2012 key with parameter set A; any failed step leaves key null, and every
        // caller asserts on that.
        EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr);
        EVP_PKEY *key = nullptr;
        if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_CTX_ctrl_str(kctx, "paramset", "A") <= 0 ||
            EVP_PKEY_keygen(kctx, &key) <= 0)
            key = nullptr;
        EVP_PKEY_CTX_free(kctx);
        return key;
    }

    TempDir stores, work;
    PkiSettings settings;
    TCryptoPro cp;
    TCertPathStoreSPREDO cfg;
    QStringList lines;
};

TEST_F(PkiLogonCheckE2E, UpdateIntoEmptyStoresThenCertificateChecks)
{
    QString msg;
    for (const char *part : {"INI", "ROOT", "CRL", "SPR"}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(update(part, msg)) << msg.toStdString();
    }
    // After the four parts the configuration is loaded with one root key identifier and one list
    // identifier, and the two are equal; the docs folder stays empty.
    EXPECT_TRUE(cfg.Loaded);
    ASSERT_EQ(cfg.RootKeyIds.size(), 1);
    EXPECT_FALSE(cfg.RootKeyIds[0].isEmpty());
    ASSERT_EQ(cfg.CrlKeyIds.size(), 1);
    EXPECT_TRUE(TCryptoPro::KeyIdEquals(cfg.CrlKeyIds[0], cfg.RootKeyIds[0]));
    EXPECT_TRUE(QDir(work.file("docs")).entryList(QDir::Files).isEmpty());

    auto root = pc::CertStore::open(kRootStoreName, false);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.value()->certificates().size(), 1u);
    EXPECT_EQ(root.value()->crls().size(), 1u);
    auto dorn = pc::CertStore::open(kDornStoreName, false);
    ASSERT_TRUE(dorn.ok());
    EXPECT_GE(dorn.value()->certificates().size(), 4u);

    // running the update again changes nothing and still succeeds
    ASSERT_TRUE(update("ROOT", msg)) << msg.toStdString();
    EXPECT_TRUE(msg.contains("Загружаемый корневой сертификат уже установлен")) << msg.toStdString();
    ASSERT_TRUE(update("CRL", msg));
    EXPECT_TRUE(msg.contains("не будет скачан")) << msg.toStdString();

    struct Case {
        const char *container;
        bool ok;
        const char *text;
    };
    const Case cases[] = {
        {"trader1", true, "\r\nСертификат успешно определен, основные проверки пройдены!"},
        {"trader2", true, "\r\nСертификат успешно определен, основные проверки пройдены!"},
        {"revoked1", false, "присутствует в списке отзывов. Причина отзыва: \"Ключ скомпрометирован!\" (Дата отзыва: "},
        {"expired1", false, "В функции проверки на СОС, некорректно задан сертификат пользователя/или срок истек ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.container);
        PCertContext cert = containerCert(c.container);
        ASSERT_FALSE(cert.isNull());
        TCertData data;
        HCertStore store, crlStore;
        // The container text has the "name (SN=`serial`)" form that SerialFromContainerText
        // parses.
        const QString text = QString(c.container) + " (SN=`" + cert.serialHex() + "`)";
        EXPECT_EQ(cp.CheckUserCertificate(text, kDornStoreName, store, crlStore, cert, 0, msg, data, cfg.RootKeyIds,
                                          cfg.CrlKeyIds),
                  c.ok)
            << msg.toStdString();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.text))) << msg.toStdString();
        if (c.ok) {
            EXPECT_TRUE(msg.startsWith("Идентификатор ключа центра сертификатов (\"ROOT\") сооответствует заложенному!"));
            EXPECT_EQ(data.Serial, cert.serialHex());
            EXPECT_EQ(data.Thumbprint.size(), 60);
            // 1.3.6.1.5.5.7.3.2 is the standard client-authentication extended key usage.
            EXPECT_TRUE(data.KeyUsages.contains("1.3.6.1.5.5.7.3.2"));
            EXPECT_EQ(data.IssuerO, "Демо-биржа");
        }
    }
    // a revoked serial against the list directly, before and after its revocation time
    PCrlContext crl;
    // The revoked certificate is looked up directly; at moment 1.0 its serial counts as valid at
    // signing time, unlike the log-on check above.
    ASSERT_TRUE(cp.FindUserCrl(cfg.RootKeyIds, cfg.CrlKeyIds, 0, containerCert("revoked1"), crl, msg)) << msg.toStdString();
    EXPECT_TRUE(msg.startsWith("Контекст СОС-серт. для пользователя в системе, найден. (\"(издатель СОС: \""));
    EXPECT_TRUE(TCryptoPro::CheckSerialInCrl(crl, serialOf("revoked1"), 1.0, msg));
    EXPECT_EQ(msg, "Сертификат с ID = \"" + serialOf("revoked1") + "\" - действующий на момент подписания!");
}

TEST_F(PkiLogonCheckE2E, WithoutTheUpdateNoRevocationListCoversTheUser)
{
    PCertContext cert = containerCert("trader1");
    TCertData data;
    HCertStore store, crlStore;
    QString msg;
    // Without the update no list covers the user, and the message carries the "##
    // ------------>##" marker after the user's details.
    EXPECT_FALSE(cp.CheckRevocation("trader1", "InputandSign", cert.serialHex(), kDornStoreName, store, crlStore, cert,
                                    0, msg, {}, {}));
    EXPECT_TRUE(msg.startsWith("В функции проверки на СОС, не найден СОС для сертификата пользователя (")) << msg.toStdString();
    EXPECT_TRUE(msg.contains("##  ------------>##"));
    // A blank container name is refused before any list search, with the exact message below.
    EXPECT_FALSE(cp.CheckRevocation(" ", "InputandSign", cert.serialHex(), kDornStoreName, store, crlStore, cert, 0, msg,
                                    {}, {}));
    EXPECT_EQ(msg, "Проверка CRL! Ключевой контейнер не задан (\" \")! Обратитесь к разработчикам");
}

TEST_F(PkiLogonCheckE2E, PinAndCertificateCheckBeforeLogOn)
{
    // updateAll asserts inside a helper, so its fatal failure has to be caught here.
    ASSERT_NO_FATAL_FAILURE(updateAll());
    ownContainers();
    QString msg;

    auto textOf = [&](const char *name) { return QString(name) + " (SN=`" + serialOf(name) + "`)"; };
    // A copy of cfg demanding an OID the demo certificate lacks, so only the "usage missing" case
    // differs.
    TCertPathStoreSPREDO wantsOtherUsage = cfg;
    wantsOtherUsage.NecessaryOids = {"1.2.643.100.113.1"};
    struct Case {
        const char *what;
        QString container;
        const char *pin;
        const TCertPathStoreSPREDO *config;
        bool ok;
        QString text; // the message begins with it
    };
    // Per the case names, a wrong PIN on trader1 ends with the certificate not found in the
    // container list because later containers follow, while trader3, the last container, ends with
    // the password message; an expired user is likewise not found.
    const Case cases[] = {
        {"good user", textOf("trader1"), "12345678", &cfg, true,
         "Все проверки пройдены успешно!\r\nВнимание! Проверка необязательных OID-ов отключена. Продолжаем"},
        {"good user, leading 00 in the serial", textOf("trader2"), "87654321", &cfg, true, "Все проверки пройдены успешно!"},
        {"wrong PIN, later containers follow", textOf("trader1"), "00000000", &cfg, false,
         "В списке контейнеров не найден сертификат (SN = \"" + serialOf("trader1") + "\")"},
        {"wrong PIN, last container", textOf("trader3"), "00000000", &cfg, false,
         "Пароль на контейнер - не установлен, не верный пароль!. Код ошибки: \""},
        {"revoked user", textOf("revoked1"), "44444444", &cfg, false,
         "Сертификат с ID = \"" + serialOf("revoked1") + "\" - присутствует в списке отзывов. Причина отзыва: \"Ключ скомпрометирован!\""},
        {"expired user", textOf("expired1"), "55555555", &cfg, false, "В списке контейнеров не найден сертификат"},
        {"unknown container", "nobody (SN=`01`)", "12345678", &cfg, false, "Криптопровайдер не подключен!"},
        {"usage missing", textOf("trader1"), "12345678", &wantsOtherUsage, false,
         "Внимание! Количество OID-ов в сертификате не совпадает с числом требуемых OID-ов!\r\nВнимание! Обнаружены ошибки"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Handles and unlocked keys are cleared per case, so a PIN accepted earlier cannot unlock
        // a later case.
        resetHandles();
        pc::forgetAllKeys();
        HProvider prov;
        PCertContext cert;
        HCertStore dorn, root;
        msg.clear();
        EXPECT_EQ(cp.CheckContainerPin(c.pin, c.container, kDornStoreName, *c.config, prov, cert, dorn, root,
                                       "проверка подписи", msg),
                  c.ok)
            << msg.toStdString();
        EXPECT_TRUE(msg.startsWith(c.text)) << msg.toStdString();
        // Each message is also checked not to contain the PIN itself.
        EXPECT_FALSE(msg.contains(c.pin)) << "the PIN never shows";
    }
    pc::forgetAllKeys();

    // an expired container gets no container text
    TCryptoPro::ProviderHandle = pc::ProviderContext::acquire(QString(), pc::ProviderContext::VerifyOnly).value();
    EXPECT_FALSE(cp.ContainerTextOf("expired1", msg));
    EXPECT_EQ(msg, "Внимание! Срок действия ключа истек (SN): `" + serialOf("expired1") + "`");
}

// A key container whose certificate copies trader1's (issuer, serial, subject)
// around another key, self-signed: the log-on check does not let it replace
// trader1's certificate in "СЭД ДОРН", and the log-on fails with the check's text.
TEST_F(PkiLogonCheckE2E, ForgedContainerCertificateDoesNotReplaceTheStoredOne)
{
    ASSERT_NO_FATAL_FAILURE(updateAll());
    ownContainers();
    const PCertContext real = containerCert("trader1");
    HCertStore dorn = cp.OpenCertStore(kDornStoreName);
    PCertContext stored;
    QString msg;
    // The update put trader1's real certificate in the store; the comparison below must still see
    // it after the check.
    ASSERT_TRUE(cp.FindCertBySerial(real.serialHex(), kDornStoreName, dorn, stored, msg));
    ASSERT_EQ(stored.der(), real.der());

    // the attacker's container
    EVP_PKEY *key = newGostKey();
    ASSERT_NE(key, nullptr);
    // A copy of trader1's certificate given a new public key and signed by that key, so its
    // issuer's signature does not hold.
    X509 *x = X509_dup(real.handle());
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_get_digestbyname("md_gost12_256"));
    const PCertContext forged = PCertContext::adopt(x);
    const char pin[] = "66666666";
    writeContainer("mallory", key, forged, pin);
    EVP_PKEY_free(key);
    // writeContainer's asserts return only from itself, so the test checks for a fatal failure
    // before going on.
    ASSERT_FALSE(HasFatalFailure());

    resetHandles();
    HProvider prov;
    PCertContext cert;
    HCertStore dornStore, rootStore;
    msg.clear();
    EXPECT_FALSE(cp.CheckContainerPin(pin, "mallory (SN=`" + real.serialHex() + "`)", kDornStoreName, cfg, prov, cert,
                                      dornStore, rootStore, "проверка подписи", msg));
    EXPECT_EQ(msg, "Издатель сертификата (SN: \"" + real.serialHex() + "\") - не найден!");
    // The handles are cleared and the store is reopened, so the comparison reads what is on disk
    // rather than what a cached handle holds.
    resetHandles();
    dorn = cp.OpenCertStore(kDornStoreName);
    stored = PCertContext();
    ASSERT_TRUE(cp.FindCertBySerial(real.serialHex(), kDornStoreName, dorn, stored, msg));
    EXPECT_EQ(stored.der(), real.der()) << "the stored certificate stays";
    pc::forgetAllKeys();
}

namespace {

// The container of that name in the log-in dialog's list, picked with the
// arrow keys on the list as a user does.
void pickContainer(TPsw_Check &d, const QString &name)
{
    QComboBox *box = d.cmContCryptoPro;
    int wanted = -1;
    // The match needs "name (" as a prefix, so "trader1" does not pick an item such as "trader10
    // (…)".
    for (int i = 0; i < box->count() && wanted < 0; ++i)
        if (box->itemText(i).startsWith(name + " ("))
            wanted = i;
    ASSERT_GE(wanted, 0) << name.toStdString() << " is not in the list";
    box->setFocus();
    // At most count presses, each one step toward the wanted index, stopping as soon as it is
    // reached.
    for (int keys = box->count(); keys > 0 && box->currentIndex() != wanted; --keys)
        QTest::keyClick(box, box->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), wanted) << "the arrow keys did not pick " << name.toStdString();
}

} // namespace

// The log-in dialog as the workstation makes it, over the stores the update
// filled. A container whose certificate is revoked, forged (the issuer's
// signature does not hold) or covered by no revocation list is listed and
// binds without a word; OK refuses it with the reason, hands nothing on and
// closes the dialog with No, which ends that log-on. A dialog shown again
// lets the user pick another container and log on.
TEST_F(PkiLogonCheckE2E, LogInDialogRefusesUntrustedContainersAtOk)
{
    ASSERT_NO_FATAL_FAILURE(updateAll());
    ownContainers();
    // trader1's certificate under another serial and the test's own key, signed by that key
    EVP_PKEY *key = newGostKey();
    ASSERT_NE(key, nullptr);
    X509 *x = X509_dup(containerCert("trader1").handle());
    // A new serial, 0x1a2b3c99, so the forged certificate is not in the store under any serial the
    // update put there.
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1a2b3c99);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_get_digestbyname("md_gost12_256"));
    const PCertContext forged = PCertContext::adopt(x);
    writeContainer("mallory", key, forged, "66666666");
    EVP_PKEY_free(key);
    ASSERT_FALSE(HasFatalFailure());

    // Handles, configuration and the startup-abort flag are cleared so nothing from earlier tests
    // reaches the dialog.
    resetHandles();
    ResetConfig();
    platform::clearStartupAbort();
    CryptoProLoginKeys keys(&cp);
    QStringList handedOn;
    // Each call makes a new dialog over a copy of cfg, records every user handed on, waits until
    // the containers are loaded or the dialog has closed, and types the user name and a password.
    const auto showDialog = [&] {
        auto d = std::make_unique<TPsw_Check>(&keys, TPsw_Check::Variant::Workstation);
        d->PkiConfig = cfg;
        d->SetLogin = [&handedOn](const QString &user, const QString &) { handedOn << user; };
        d->ShowCryptoGateChoice(); // no container in the settings: the list's first one
        d->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->ContainersLoaded || !d->isVisible(); }));
        QTest::keyClicks(d->Edit1, "trader1");
        QTest::keyClicks(d->Edit2, "secret");
        return d;
    };
    struct Refusal {
        const char *container;
        const char *pin;
        QString text;       // the box begins with it
        bool whole = false; // the box says it and nothing more
    };
    // Picking a container must show no box; OK must show exactly one error box, close the dialog
    // with mrNo without aborting startup, clear the PIN field, hand nothing on and leave the
    // log-in globals empty.
    const auto refuse = [&](TPsw_Check &d, const Refusal &r) {
        SCOPED_TRACE(r.container);
        testsupport::BoxRecorder boxes;
        ASSERT_NO_FATAL_FAILURE(pickContainer(d, r.container));
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
        QTest::keyClicks(d.ed_passw, r.pin);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 1u) << boxes.texts().join(" | ").toStdString();
        EXPECT_EQ(boxes.boxes[0].caption, platform::captionError());
        if (r.whole) {
            EXPECT_EQ(boxes.boxes[0].text.toStdString(), r.text.toStdString());
        } else {
            EXPECT_TRUE(boxes.boxes[0].text.startsWith(r.text)) << boxes.boxes[0].text.toStdString();
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), TPsw_Check::mrNo);
        EXPECT_FALSE(platform::startupAborted());
        EXPECT_TRUE(d.ed_passw->text().isEmpty());
        EXPECT_TRUE(handedOn.isEmpty());
        EXPECT_TRUE(LoginUserName.isEmpty() && LoginDigest.isEmpty());
    };

    const Refusal untrusted[] = {
        {"revoked1", "44444444",
         "Сертификат с ID = \"" + serialOf("revoked1") +
             "\" - присутствует в списке отзывов. Причина отзыва: \"Ключ скомпрометирован!\" (Дата отзыва: "},
        {"mallory", "66666666", "Издатель сертификата (SN: \"" + forged.serialHex() + "\") - не найден!"},
    };
    // A new dialog for each refusal, since each refusal closes the one it was made in.
    for (const Refusal &r : untrusted) {
        auto d = showDialog();
        ASSERT_TRUE(d->isVisible());
        refuse(*d, r);
    }
    // neither certificate took a place in the store
    HCertStore dorn = cp.OpenCertStore(kDornStoreName);
    // After both refusals neither serial is in the store.
    for (const QString &serial : {serialOf("revoked1"), forged.serialHex()}) {
        PCertContext none;
        QString found;
        EXPECT_FALSE(cp.FindCertBySerial(serial, kDornStoreName, dorn, none, found)) << serial.toStdString();
    }

    // another container logs on
    auto d = showDialog();
    {
        testsupport::BoxRecorder boxes;
        ASSERT_NO_FATAL_FAILURE(pickContainer(*d, "trader1"));
        QTest::keyClicks(d->ed_passw, "12345678");
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join(" | ").toStdString();
    }
    // The good container is accepted, handed on once as "trader1", and its serial becomes
    // LoginCertSerial.
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(handedOn, QStringList{"trader1"});
    EXPECT_EQ(LoginCertSerial, serialOf("trader1"));
    d.reset();

    // the root's revocation list gone from the store: trader1 is refused, with that reason and
    // what the search for its list found (nothing), as the check before the log-on words it
    for (const QString &crl : QDir(stores.file("stores/ROOT")).entryList({"*.crl"}, QDir::Files))
        ASSERT_TRUE(QFile::remove(stores.file("stores/ROOT/" + crl)));
    resetHandles();
    pc::forgetAllKeys();
    ResetConfig();
    handedOn.clear();
    d = showDialog();
    refuse(*d, {"trader1", "12345678",
                "В функции проверки на СОС, не найден СОС для сертификата пользователя (Петров Иван Сергеевич) , "
                "SN= \"" +
                    serialOf("trader1") + "\")##  ------------>####",
                true});
    d.reset();

    // only another issuer's list in the store: the refusal says what the search for the user's list made of it
    testpki::Key otherKey = testpki::newKey();
    ASSERT_TRUE(otherKey);
    const QByteArray otherRoot = testpki::makeRoot(otherKey.get(), "Другой УЦ", 77);
    // A list from an unrelated root is written straight into the store folder; the refusal then
    // adds what the search made of that list.
    QFile otherList(stores.file("stores/ROOT/other.crl"));
    ASSERT_TRUE(otherList.open(QIODevice::WriteOnly));
    otherList.write(testpki::makeCrl(otherRoot, otherKey.get()));
    otherList.close();
    resetHandles();
    pc::forgetAllKeys();
    ResetConfig();
    d = showDialog();
    refuse(*d, {"trader1", "12345678",
                "В функции проверки на СОС, не найден СОС для сертификата пользователя (Петров Иван Сергеевич) , "
                "SN= \"" +
                    serialOf("trader1") +
                    "\")##  ------------>##Не найден СОС-сертификат, привязанный к сертификату пользователя в "
                    "системе! (издатель СОС: \""});
    d.reset();
    // The log-in globals and unlocked keys are cleared so later tests start without them.
    ResetConfig();
    pc::forgetAllKeys();
}

namespace {

// A detached CMS signature (DER) of data by cert with key.
QByteArray signDetached(const PCertContext &cert, EVP_PKEY *key, const QByteArray &data)
{
    BIO *in = BIO_new_mem_buf(data.constData(), int(data.size()));
    // Signs with no extra certificates, detached and binary, so the content stays outside the
    // signature and is hashed as raw bytes.
    CMS_ContentInfo *cms = CMS_sign(cert.handle(), key, nullptr, in, CMS_DETACHED | CMS_BINARY);
    BIO_free(in);
    if (!cms)
        return {};
    unsigned char *der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    // i2d allocates the DER buffer; it is copied into the QByteArray and then freed. A failed sign
    // returns an empty array, which the cases assert against.
    QByteArray out(reinterpret_cast<char *>(der), n);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    return out;
}

} // namespace

TEST_F(PkiLogonCheckE2E, DetachedSignaturesAndSerialsBySubject)
{
    ASSERT_NO_FATAL_FAILURE(updateAll());
    ownContainers();
    const PCertContext trader1 = containerCert("trader1");
    const PCertContext trader2 = containerCert("trader2");
    auto unlock = [&](const char *name, const char *pin) {
        // The container is acquired and its PIN set before unlockedKeyFor returns its key for
        // signing.
        auto ctx = pc::ProviderContext::acquire(name, 0);
        EXPECT_TRUE(ctx.ok());
        EXPECT_TRUE(ctx.value()->setPin(pin).ok());
        return pc::unlockedKeyFor(containerCert(name));
    };
    auto key1 = unlock("trader1", "12345678");
    auto key2 = unlock("trader2", "87654321");
    ASSERT_TRUE(key1 && key2);

    // a certificate that copies trader1's issuer, serial, key identifier and usages over another key
    X509 *forgedX = X509_dup(trader1.handle());
    X509_set_pubkey(forgedX, key2.get());
    X509_sign(forgedX, key2.get(), EVP_get_digestbyname("md_gost12_256"));
    const PCertContext forged = PCertContext::adopt(forgedX);
    // The forged certificate shares trader1's identifiers, so only the signature and the key tell
    // them apart.
    ASSERT_TRUE(TCryptoPro::SameCertId(forged, trader1) && TCryptoPro::KeyIdsMatch(forged, trader1));

    const QByteArray data = "платёжное поручение 42";
    TempDir files;
    const QString dataFile = files.write("doc.txt", data);
    struct Case {
        const char *what;
        QByteArray signature;
        QByteArray content;
        QString container;
        bool ok;
        QString text;
        QString signerSerial;
    };
    const QString t1 = serialOf("trader1");
    const Case cases[] = {
        {"signed by the named user", signDetached(trader1, key1.get(), data), data, "trader1", true,
         QStringLiteral("Подпись верна! Cертификат c SN: \"") + t1 + '"', t1},
        {"signed by another user", signDetached(trader2, key2.get(), data), data, "trader1", false,
         "Ошибки при проверке подписи подписчика и тек. пользователя! (SN тек пользователя: \"" + t1 + '"',
         serialOf("trader2")},
        {"forged certificate", signDetached(forged, key2.get(), data), data, "trader1", false,
         "Ошибки при проверке подписи подписчика и тек. пользователя! (SN тек пользователя: \"" + t1 + '"', t1},
        {"data changed", signDetached(trader1, key1.get(), data), data + "0", "trader1", false,
         "Не удалось проверить подпись! Код ошибки: \"", ""},
        {"provider not set", signDetached(trader1, key1.get(), data), data, "trader1 ", false,
         "Внимание! Провайдер не задан, проверьте  контейнер \"trader1\".", ""},
        {"no container", signDetached(trader1, key1.get(), data), data, "nobody", false,
         "Внимание! Проверьте наличие ключевого носителя в считывателе устройства, не сопоставлен контейнер и ключ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.signature.isEmpty());
        resetHandles();
        // the program acquired its user's container before (the log-on does)
        if (QString(c.what) != "provider not set")
            TCryptoPro::ProviderHandle = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent).value();
        const QString sig = files.write("doc.txt.sig", c.signature);
        files.write("doc.txt", c.content);
        TCertData certData;
        QString msg, msg2;
        // The expected serial is passed with spaces around it, and the first case still passes.
        EXPECT_EQ(cp.VerifyDetachedSignature("-", c.container, dataFile, sig, " " + t1 + " ", 0, certData, msg, msg2), c.ok)
            << msg.toStdString();
        EXPECT_TRUE(msg.startsWith(c.text)) << msg.toStdString();
        // The forged case reports t1 as the signer, because its certificate copies trader1's
        // serial.
        EXPECT_EQ(certData.Serial, c.signerSerial);
    }
    files.write("doc.txt", data);

    // The directory update left the revoked and the expired user out; a store
    // filled before still holds them, and their own signatures are refused:
    // the revoked one with the list's text, the expired one by the check itself.
    {
        HCertStore dorn = cp.OpenCertStore(kDornStoreName);
        for (const char *name : {"revoked1", "expired1"}) {
            QString found;
            PCertContext none;
            EXPECT_FALSE(cp.FindCertBySerial(serialOf(name), kDornStoreName, dorn, none, found)) << name;
            // Each one is confirmed absent and then added straight into the store.
            ASSERT_TRUE(dorn->addCertificate(containerCert(name), pc::CertStore::Add::UseExisting).ok());
        }
    }
    struct Refusal {
        const char *name;
        const char *pin;
        QString text;
    } refusals[] = {
        {"revoked1", "44444444", "Сертификат с ID = \"" + serialOf("revoked1") + "\" - присутствует в списке отзывов."},
        {"expired1", "55555555",
         QStringLiteral("Не удалось проверить подпись! Код ошибки: \"%1\"").arg(quint32(pc::kErrCertExpired))},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        auto key = unlock(r.name, r.pin);
        ASSERT_TRUE(key);
        const QString sig = files.write("doc.txt.sig", signDetached(containerCert(r.name), key.get(), data));
        // checked by trader1's program
        resetHandles();
        TCryptoPro::ProviderHandle = pc::ProviderContext::acquire("trader1", pc::ProviderContext::Silent).value();
        TCertData certData;
        QString msg, msg2;
        EXPECT_FALSE(cp.VerifyDetachedSignature("-", "trader1", dataFile, sig, serialOf(r.name), 0, certData, msg, msg2));
        EXPECT_TRUE(msg.startsWith(r.text)) << msg.toStdString();
    }

    // serials by subject: five demo users of MC0001, the rest blank; no match leaves the list alone
    resetHandles();
    QString msg;
    QStringList serials = {"untouched"};
    // The subject is searched with "mc0001" in lower case and the five demo users are still found;
    // the list is resized to kSubjectSerialSlots, with the found serials first in any order, hence
    // the sort.
    ASSERT_TRUE(cp.FindSerialsBySubject("-", "mc0001", nullptr, msg, serials));
    ASSERT_EQ(serials.size(), TCryptoPro::kSubjectSerialSlots);
    QStringList got = serials.mid(0, 5);
    got.sort();
    QStringList want = {serialOf("trader1"), serialOf("trader2"), serialOf("chief1"), serialOf("revoked1"),
                        serialOf("expired1")};
    want.sort();
    EXPECT_EQ(got, want);
    // Index 99 being blank shows the slots run to at least 100.
    EXPECT_TRUE(serials[5].isEmpty() && serials[99].isEmpty());
    serials = {"untouched"};
    // A subject that matches nothing still returns true and leaves the list as it was.
    EXPECT_TRUE(cp.FindSerialsBySubject("-", "nobody at all", nullptr, msg, serials));
    EXPECT_EQ(serials, QStringList{"untouched"});
    pc::forgetAllKeys();
}

TEST_F(PkiLogonCheckE2E, TheEndpointServesThePublicFilesOnly)
{
    const QString base = PkiBaseUrl("127.0.0.2", settings.WebPort);
    TempDir out;
    // Each public file of the PKI folder downloads.
    for (const char *path : {"/pki/ts/ts.ini", "/pki/ts/root.cer", "/pki/ts/root.crl.zip", "/pki/ts/root.crl.chg",
                             "/pki/ts/dorn.pem"}) {
        SCOPED_TRACE(path);
        QString local = out.file("f");
        EXPECT_TRUE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", base + path, local));
    }
    // Container keys, a path that climbs out with "..", the root folder and the user list are all
    // refused.
    for (const char *path : {"/pki/containers/trader1/key.p8.pem", "/pki/../containers/trader1/key.p8.pem",
                             "/pki/root/root.cer", "/pki/users.txt"}) {
        SCOPED_TRACE(path);
        QString local = out.file("g");
        EXPECT_FALSE(DownloadUrl(nullptr, nullptr, false, "tarvo_tw", base + path, local));
    }
}
