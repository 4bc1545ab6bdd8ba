/*
 * Tests TCryptoPro's PKI helpers against certificates and revocation lists that testpki makes at
 * run time: key identifier comparison, the root key identifier check, serial look-ups in a list,
 * installing roots, lists and directory certificates into stores, and the certificate policy check
 * before a log-on. The fixture points the crypto platform's roots at its own TempDir and clears
 * TCryptoPro's static store and provider handles before and after each test. It then builds a
 * fresh root key and user key, a self-signed root with serial 0x5a and a user certificate with
 * serial 0x1a2b issued by that root. Tests that work on lists, chains or directory certificates
 * install the root first, because those checks are made against the root in the "ROOT" store.
 */
#include "link/crypto/Psw_cryptopro.h"
#include "support/temp_dir.h"
#include "link/test_pki.h"

#include <gtest/gtest.h>

using namespace xlink;
namespace pc = platform::crypto;
using testsupport::TempDir;

namespace {

// Stores in a folder of the test's own, process-wide handles cleared around it.
class CryptoProPkiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The roots change before the static handles are cleared, so any handle reopened
        // afterwards resolves under this test's folders rather than a previous test's.
        pc::setRoots({dir.file("containers"), dir.file("stores")});
        reset();
        // newKey yields an empty key when the gost engine is missing; the assert ends SetUp before
        // makeRoot or makeCert could be handed a null key.
        rootKey = testpki::newKey();
        userKey = testpki::newKey();
        ASSERT_TRUE(rootKey && userKey) << "the gost engine is needed";
        // Serial 0x5a shows up later in messages as "5a", and the user's 0x1a2b as "1a2b".
        root = testpki::makeRoot(rootKey.get(), "Exchange root", 0x5a);
        user = testpki::makeCert(root, rootKey.get(), userKey.get(), "Trader", 0x1a2b);
    }
    void TearDown() override
    {
        // The handles are dropped before the default roots come back, so no handle into the
        // TempDir outlives the test that owns it.
        reset();
        pc::setRoots(pc::defaultRoots());
    }
    static void reset()
    {
        // These are static members shared by every TCryptoPro, which is why each test clears them
        // on both sides.
        TCryptoPro::RootStore.reset();
        TCryptoPro::DornStore.reset();
        TCryptoPro::ProviderHandle.reset();
    }
    QString file(const QString &name, const QByteArray &bytes) { return dir.write(name, bytes); }
    static PCertContext cert(const QByteArray &der) { return pc::Certificate::fromDer(der).value(); }
    static PCrlContext crl(const QByteArray &der) { return pc::Crl::fromDer(der).value(); }
    QString rootSki()
    {
        QString t;
        // SubjectKeyIdText writes each identifier byte as two hex digits and a space, so a 20-byte
        // identifier gives 60 characters ending in a space.
        TCryptoPro::SubjectKeyIdText(cert(root), t);
        return t;
    }
    // Opened through the instance, so the store lives under the roots that SetUp chose.
    HCertStore rootStore() { return cp.OpenCertStore("ROOT"); }

    TempDir dir;
    TCryptoPro cp;
    testpki::Key rootKey, userKey;
    QByteArray root, user;
};

} // namespace

// Key identifiers are compared after spaces are dropped and case is ignored ("ab 01 ff " equals
// "AB01FF"). A prefix is not a match, and an empty or blank side never matches, not even another
// blank.
TEST(CryptoProKeyIds, EqualityOfNormalisedHexAndNeverABlank)
{
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"ab 01 ff ", "AB01FF", true},
        {" ab 01 ff", "ab 01 ff ", true},
        {"ab 01", "ab 01 ff", false}, // one inside the other is not enough
        {"", "", false},
        {"  ", "ab", false},
        {"", "ab 01", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(TCryptoPro::KeyIdEquals(c.a, c.b), c.same);
    }
    QString text;
    // BytesToText gives one character per byte, unlike the spaced hex of SubjectKeyIdText: three
    // bytes make a three-character string.
    TCryptoPro::BytesToText(QByteArray("\xab\x01\xff", 3), text);
    EXPECT_EQ(text.size(), 3);
}

TEST_F(CryptoProPkiTest, RootKeyIdsWithBlankEntriesDoNotMatch)
{
    QString msg;
    const QString ski = rootSki();
    EXPECT_EQ(ski.size(), 20 * 3);
    EXPECT_TRUE(ski.endsWith(' '));
    // Blank entries in the expected list never count as a match, so the user's certificate fails
    // even though the root issued it.
    EXPECT_FALSE(TCryptoPro::CheckRootKeyId(cert(user), msg, {"", " "}));
    EXPECT_TRUE(msg.startsWith("Идентификатор ключа центра сертификатов (\"ROOT\") НЕ сооответствует заложенному"));
    // One matching entry among blanks is enough for the check to pass.
    EXPECT_TRUE(TCryptoPro::CheckRootKeyId(cert(user), msg, {"", ski}));
    EXPECT_EQ(msg, "Идентификатор ключа центра сертификатов (\"ROOT\") сооответствует заложенному!");
    // With no expected identifiers the check fails and leaves msg untouched; the preset "kept"
    // shows that it was not written.
    msg = "kept";
    EXPECT_FALSE(TCryptoPro::CheckRootKeyId(cert(user), msg, {}));
    EXPECT_EQ(msg, "kept");
    // the root's own certificate has no authority key identifier
    EXPECT_FALSE(TCryptoPro::CheckRootKeyId(cert(root), msg, {ski}));
    EXPECT_TRUE(msg.startsWith("Функция получения ключа центра сертификатов"));
}

TEST_F(CryptoProPkiTest, SerialsInARevocationList)
{
    QString msg;
    // A list with no revoked serials passes any serial and says so.
    EXPECT_TRUE(TCryptoPro::CheckSerialInCrl(crl(testpki::makeCrl(root, rootKey.get())), "1a2b", 0, msg));
    EXPECT_EQ(msg, "Список отзыва пуст. Ошибок не обнаружено.");

    // The list revokes 0x1a2b and 0x77. With 0 as the moment, 1a2b is reported revoked with its
    // reason and date.
    const PCrlContext list = crl(testpki::makeCrl(root, rootKey.get(), {0x1a2b, 0x77}, 30, 1));
    EXPECT_FALSE(TCryptoPro::CheckSerialInCrl(list, "1a2b", 0, msg));
    EXPECT_TRUE(msg.startsWith("Сертификат с ID = \"1a2b\" - присутствует в списке отзывов. Причина отзыва: "
                               "\"Ключ скомпрометирован!\" (Дата отзыва: "))
        << msg.toStdString();
    // revoked after the moment asked about
    EXPECT_TRUE(TCryptoPro::CheckSerialInCrl(list, "1a2b", 1.0, msg));
    EXPECT_EQ(msg, "Сертификат с ID = \"1a2b\" - действующий на момент подписания!");
    // A serial missing from the list passes.
    EXPECT_TRUE(TCryptoPro::CheckSerialInCrl(list, "5555", 0, msg));

    HCertStore store;
    // A null list context is refused with its own message.
    EXPECT_FALSE(cp.DeleteCrl(PCrlContext(), "ROOT", store, msg));
    EXPECT_EQ(msg, "Ошибка при удалении CRL сертификата! Контекст CRL сертификата не задан!");
}

TEST_F(CryptoProPkiTest, RootInstallation)
{
    QString msg, serial;
    QStringList ids;
    HCertStore store;
    const QString rootFile = file("root.cer", root);

    // Only the "ROOT" kind installs anything: for "SPR" the call still returns true, with a
    // message that only root certificates are installed, and the store stays empty.
    EXPECT_TRUE(cp.InstallRootCertificate("SPR", rootFile, store, msg, ids, serial, 0));
    EXPECT_EQ(msg, "Установки корневых сертификатов, другие игнорируются.");
    EXPECT_TRUE(rootStore()->certificates().empty());

    store.reset();
    ASSERT_TRUE(cp.InstallRootCertificate("ROOT", rootFile, store, msg, ids, serial, 1)) << msg.toStdString();
    EXPECT_EQ(msg, "Сертификат, сер. номер: \"5a\" - установлен в (ROOT)");
    // ids gets an empty first entry and the root's subject key identifier as the second.
    EXPECT_EQ(ids, (QStringList{"", rootSki()}));
    EXPECT_TRUE(cp.VerifyCertificateChain("ROOT", "-", msg, PCrlContext(), ids, store, serial));
    EXPECT_EQ(msg, "Корневой сертификат (SN: \"5a\")-проверен");

    // Installing the same root a second time also succeeds, but nothing is replaced and the
    // message says so.
    ASSERT_TRUE(cp.InstallRootCertificate("ROOT", rootFile, store, msg, ids, serial, 1));
    EXPECT_EQ(msg, "Загружаемый корневой сертификат уже установлен (SN: \"5a\"). Установка проигнорирована");

    // the same name and serial under another key does not replace the stored root
    auto otherKey = testpki::newKey();
    // Same subject name and serial 0x5a but a different key: the install is refused, and the store
    // keeps exactly one certificate with the original bytes.
    const QByteArray impostor = testpki::makeRoot(otherKey.get(), "Exchange root", 0x5a);
    EXPECT_FALSE(cp.InstallRootCertificate("ROOT", file("impostor.cer", impostor), store, msg, ids, serial, 1));
    EXPECT_TRUE(msg.contains("Замена отклонена")) << msg.toStdString();
    ASSERT_EQ(rootStore()->certificates().size(), 1u);
    EXPECT_EQ(rootStore()->certificates()[0].der(), root);
}

TEST_F(CryptoProPkiTest, RevocationListInstallationAndLookUp)
{
    QString msg, serial;
    QStringList ids;
    HCertStore store;
    ASSERT_TRUE(cp.InstallRootCertificate("ROOT", file("root.cer", root), store, msg, ids, serial, 0));

    PCrlContext ctx;
    // Preset to a non-zero value, so the 0 expected later can only come from an install call
    // writing it.
    int status = 7;
    // InstallCrlFile appends its text after "\r\n" rather than replacing msg, as the expected
    // prefix "before\r\n…" shows.
    msg = "before";
    // With -1 as the fourth argument of makeCrl, the list is refused as out of date and the ROOT
    // store gets no list.
    EXPECT_FALSE(cp.InstallCrlFile("ROOT", file("old.crl", testpki::makeCrl(root, rootKey.get(), {}, -1)), store, msg,
                                   ctx, status));
    EXPECT_TRUE(msg.startsWith("before\r\nВнимание! CRL-сертификат устарел!\r\nНеверная дата след. обновления: \""))
        << msg.toStdString();
    EXPECT_TRUE(rootStore()->crls().empty());

    const QString good = file("root.crl", testpki::makeCrl(root, rootKey.get(), {0x1a2b}, 30, 1));
    QString keyId, text, msg2;
    msg.clear();
    // The archive route matches the list with the installed root and returns the list's key
    // identifier in keyId; after this call it equals ids[0].
    ASSERT_TRUE(cp.InstallCrlArchive("-", "LOANDCHECK", "CRL", "ROOT", good, store, msg2, text, ids, msg, keyId, status))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains("найден и сопоставлен с корневым сертификатом")) << msg.toStdString();
    EXPECT_TRUE(TCryptoPro::KeyIdEquals(keyId, ids[0]));

    msg.clear();
    // The same file again returns false with status 0 and a message that it is already installed.
    EXPECT_FALSE(cp.InstallCrlFile("ROOT", good, store, msg, ctx, status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(msg.contains(" уже установлен : ") && msg.endsWith(". Установка проигнорирована")) << msg.toStdString();

    // a list signed with another key under the root's name matches no root
    auto otherKey = testpki::newKey();
    // A list carrying the root's name but signed with another key matches no root.
    EXPECT_FALSE(cp.MatchCrlWithRoot("ROOT", msg, crl(testpki::makeCrl(root, otherKey.get())), ids, store));

    // the user's list is found through the root's key identifier while fewer
    // than two list identifiers are known, through those identifiers otherwise
    PCrlContext found;
    ASSERT_TRUE(cp.FindUserCrl(ids, {keyId}, 0, cert(user), found, msg)) << msg.toStdString();
    EXPECT_TRUE(msg.startsWith("Контекст СОС-серт. для пользователя в системе, найден. (\"(издатель СОС: \""));
    // Blank root identifiers with a single list identifier find nothing. With no root identifiers,
    // the two list identifiers {"00 11", keyId} are enough because one of them is the list's,
    // while two unrelated ones find nothing.
    EXPECT_FALSE(cp.FindUserCrl({"", ""}, {keyId}, 0, cert(user), found, msg));
    ASSERT_TRUE(cp.FindUserCrl({}, {"00 11", keyId}, 0, cert(user), found, msg)) << msg.toStdString();
    EXPECT_TRUE(msg.startsWith("Контекст СОС-серт. для пользователя в системе, найден и сопоставлен! "));
    EXPECT_FALSE(cp.FindUserCrl(ids, {"00 11", "22 33"}, 0, cert(user), found, msg));
}

// The update's report keeps a line for every certificate of the file in its
// order: the refusals written before an accepted certificate stay there.
TEST_F(CryptoProPkiTest, DirectoryCertificatesMustComeFromARootAndEveryRefusalIsReported)
{
    QString msg, serial;
    QStringList ids;
    HCertStore store;
    ASSERT_TRUE(cp.InstallRootCertificate("ROOT", file("root.cer", root), store, msg, ids, serial, 0));
    auto strangerKey = testpki::newKey();
    const QByteArray strangerRoot = testpki::makeRoot(strangerKey.get(), "Stranger", 9);
    // foreign is issued by a root never installed, so it cannot be confirmed by the stored root.
    const QByteArray foreign = testpki::makeCert(strangerRoot, strangerKey.get(), userKey.get(), "Foreign", 0x99);
    // The base64 body has no line breaks; the parser accepts one long line.
    auto pem = [](const QByteArray &der) {
        return "-----BEGIN CERTIFICATE-----\n" + der.toBase64() + "\n-----END CERTIFICATE-----\n";
    };
    // issued by the root, but over or revoked in a list that root signed
    const QByteArray expired = testpki::makeCert(root, rootKey.get(), userKey.get(), "Expired", 0x77, 0);
    const QByteArray revoked = testpki::makeCert(root, rootKey.get(), userKey.get(), "Revoked", 0x78);
    const QByteArray second = testpki::makeCert(root, rootKey.get(), userKey.get(), "Second trader", 0x1a2c);
    PCrlContext list;
    int status = 0;
    // This list revokes 0x78, which is why the "Revoked" certificate is refused later.
    ASSERT_TRUE(cp.InstallCrlFile("ROOT", file("root.crl", testpki::makeCrl(root, rootKey.get(), {0x78})), store, msg,
                                  list, status));
    // each line as its beginning and its end (a refusal's middle names dates)
    using Line = std::pair<QString, QString>;
    const QString refused = QStringLiteral("Установка отклонена");
    // Serial 0x99 has its high bit set, so its DER integer gets a leading zero byte and prints as
    // "0099", while 0x77 and 0x78 print as "77" and "78".
    const Line foreignLine{QStringLiteral("Внимание! Сертификат из справочника (SN:\"0099\", CN:\"Foreign\") не "
                                          "подтверждён корневым сертификатом."),
                           refused};
    const Line expiredLine{QStringLiteral("Внимание! Сертификат из справочника (SN:\"77\", CN:\"Expired\") вне срока "
                                          "действия (с "),
                           refused};
    const Line revokedLine{QStringLiteral("Внимание! Сертификат из справочника (SN:\"78\", CN:\"Revoked\") отозван: "
                                          "Сертификат с ID = \"78\" - присутствует в списке отзывов."),
                           refused};
    const auto added = [](const char *cn) {
        const QString line = QStringLiteral("Сертификат из справочника - добавлен (\"%1\")").arg(QLatin1String(cn));
        return Line{line, line};
    };
    const QString doneText = QStringLiteral("Блок информации обработан успешно");
    const Line done{doneText, doneText};
    // The number of "\r\n"-separated lines must match exactly; each line is then checked only by
    // prefix and suffix, because refusal lines carry dates in the middle.
    const auto expectLines = [](const QString &msg, const std::vector<Line> &lines) {
        const QStringList got = msg.split(QStringLiteral("\r\n"));
        ASSERT_EQ(got.size(), qsizetype(lines.size())) << msg.toStdString();
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(got[qsizetype(i)].startsWith(lines[i].first) && got[qsizetype(i)].endsWith(lines[i].second))
                << "line " << i << ": " << got[qsizetype(i)].toStdString() << "\nexpected: "
                << lines[i].first.toStdString() << " ... " << lines[i].second.toStdString();
    };

    // every refusal before the accepted certificate
    HCertStore dorn;
    msg.clear();
    ASSERT_TRUE(cp.InstallDirectoryCertificates(file("dorn.pem", pem(foreign) + pem(expired) + pem(revoked) + pem(user)),
                                                dorn, msg));
    expectLines(msg, {foreignLine, expiredLine, revokedLine, added("Trader"), done});
    // Of the four certificates only the user's is stored.
    ASSERT_EQ(dorn->certificates().size(), 1u);
    EXPECT_EQ(dorn->certificates()[0].der(), user);

    // an installed one, a refused one, an accepted one and a refused one: a line each
    msg.clear();
    ASSERT_TRUE(cp.InstallDirectoryCertificates(file("again.pem", pem(user) + pem(revoked) + pem(second) + pem(foreign)),
                                                dorn, msg));
    const QString installed = QStringLiteral("Загружаемый сертификат уже установлен (SN:\"1a2b\", CN:\"Trader\"). "
                                             "Установка проигнорирована");
    // The already-installed user gets a line of its own, and the second trader is added next to
    // it, giving two certificates.
    expectLines(msg, {{installed, installed}, revokedLine, added("Second trader"), foreignLine, done});
    EXPECT_EQ(dorn->certificates().size(), 2u);
    // A file with no certificate in it makes the update fail.
    EXPECT_FALSE(cp.InstallDirectoryCertificates(file("junk.pem", "junk"), dorn, msg));
}

TEST(CryptoProLogOn, RequiredCertificatePolicies)
{
    const struct {
        const char *what;
        QStringList cert, necessary, oneOf;
        bool checkOneOf, ok;
        const char *msg;
    } cases[] = {
        {"necessary missing", {"A", "A", "C"}, {"A", "B"}, {}, false, false, "Внимание! Количество OID-ов в сертификате не совпадает с числом требуемых OID-ов!"},
        {"all there, one-of off", {"B", "C", "A"}, {"A", "B"}, {}, false, true, "Внимание! Проверка необязательных OID-ов отключена. Продолжаем"},
        {"none required", {"A"}, {}, {}, false, false, "Внимание! Список необходимых OID-ов пуст! Обратитесь в техподдержку"},
        {"fewer than required", {"A"}, {"A", "B"}, {}, false, false, "Внимание! Количество OID-ов в сертификате меньше числа требуемых OID-ов!"},
        {"one-of found", {"A", "C"}, {"A"}, {"X", "C"}, true, true, "Проверки на совпадение и кол-во OID-ов завершены успешно"},
        {"one-of missing", {"A", "C"}, {"A"}, {"X", "Y"}, true, false, "Внимание! Не найден OID в сертификате из числа необязательных OID-ов!"},
        {"one-of empty", {"A"}, {"A"}, {}, true, false, "Внимание! Список необязательных OID-ов пуст! Обратитесь в техподдержку"},
        {"case matters", {"a"}, {"A"}, {}, false, false, "Внимание! Количество OID-ов в сертификате не совпадает с числом требуемых OID-ов!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString msg;
        EXPECT_EQ(TCryptoPro::CheckCertOIDs(c.cert, c.necessary, c.oneOf, c.checkOneOf, msg), c.ok);
        EXPECT_EQ(msg, QString::fromUtf8(c.msg));
    }
    // The serial between the backquotes after "SN=" is returned in lower case; bare text is
    // trimmed and lowered; an unclosed backquote yields an empty string.
    EXPECT_EQ(TCryptoPro::SerialFromContainerText("key1 (SN=`0A1B`)"), "0a1b");
    EXPECT_EQ(TCryptoPro::SerialFromContainerText(" 0A1B "), "0a1b");
    EXPECT_EQ(TCryptoPro::SerialFromContainerText("key1 (SN=`0a1b"), "");
}

TEST_F(CryptoProPkiTest, OlderRevocationListsNeverReplaceNewerOnes)
{
    QString msg, serial;
    QStringList ids;
    HCertStore store;
    ASSERT_TRUE(cp.InstallRootCertificate("ROOT", file("root.cer", root), store, msg, ids, serial, 0));
    PCrlContext ctx;
    int status = 0;
    // issued two days ago as number 5, serial 0x1a2b revoked
    ASSERT_TRUE(cp.InstallCrlFile("ROOT", file("new.crl", testpki::makeCrl(root, rootKey.get(), {0x1a2b}, 30, -1, -2, 5)),
                                  store, msg, ctx, status))
        << msg.toStdString();
    struct Case {
        const char *what;
        long thisDays, number;
        bool installed;
    } cases[] = {
        {"issued earlier", -3, -1, false},
        {"issued earlier, higher number", -3, 9, false},
        {"issued later, lower number", -1, 4, false},
        {"issued later, next number", -1, 6, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        msg.clear();
        // Only a list that is both issued later and numbered higher replaces the stored one; the
        // store keeps a single list either way.
        const QByteArray der = testpki::makeCrl(root, rootKey.get(), {}, 30, -1, c.thisDays, c.number);
        EXPECT_EQ(cp.InstallCrlFile("ROOT", file("other.crl", der), store, msg, ctx, status), c.installed)
            << msg.toStdString();
        EXPECT_EQ(msg.contains("старше установленного"), !c.installed) << msg.toStdString();
        ASSERT_EQ(rootStore()->crls().size(), 1u);
        QString text;
        // These lists revoke nothing, so 1a2b passes exactly when the newer list replaced the
        // stored one.
        EXPECT_EQ(TCryptoPro::CheckSerialInCrl(rootStore()->crls()[0], "1a2b", 0, text), c.installed);
    }
}
