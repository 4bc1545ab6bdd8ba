/*
 * Runs the PKI update end to end against the simulator's web service. The fixture publishes a
 * configuration, two self-signed roots, a zipped revocation list with its change marker, and a
 * directory file under pki/web. Each test then calls UpdatePki one part at a time. INI comes first
 * because it fills cfg, and ROOT, CRL and SPR then read that same cfg. RecordingInstaller keeps
 * what each part hands to the certificate stores. The last test instead uses the real crypto
 * class, with its stores moved into a temporary folder.
 */
#include "link/pki/pki_update.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_trust.h"
#include "support/sim_fixture.h"

#include "link/test_pki.h"

#include <QDir>
#include <QScopeGuard>

#include <zip.h>

using namespace xlink;
using testsupport::TempDir;

namespace {

// Records what the update asks of the certificate stores.
class RecordingInstaller : public PkiInstaller {
public:
    // Keeps the file's bytes and writes a key id at the slot the update passes. The pinned root is
    // the second [ROOT] entry, so it lands at index 1 as "key 1" with serial "01". The index must
    // already exist in RootKeyIds, which the INI part sizes to two entries.
    bool InstallRootCertificate(const QString &file, int index, TCertPathStoreSPREDO &config, QString &serial,
                                QString &msg) override
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        roots << f.readAll();
        config.RootKeyIds[index] = QStringLiteral("key %1").arg(index);
        serial = QStringLiteral("0%1").arg(index);
        msg = "root installed " + QFileInfo(file).fileName();
        return true;
    }
    // This check and VerifyRootChain always succeed, so any refusal in these tests comes from
    // UpdatePki's own pin and signature checks.
    bool CheckRootAgainstRoots(const QString &, const TCertPathStoreSPREDO &, QString &msg) override
    {
        msg = "hash checked";
        return true;
    }
    bool VerifyRootChain(const QString &serial, const TCertPathStoreSPREDO &, QString &msg) override
    {
        msg = "chain of " + serial;
        return true;
    }
    // The key id is returned with spaces around it, and the first test expects "aa bb" in
    // CrlKeyIds, so the update must trim it before storing.
    bool InstallCrlArchive(const QString &crlFile, const TCertPathStoreSPREDO &, QString &msg, QString &keyId,
                           int &status) override
    {
        QFile f(crlFile);
        f.open(QIODevice::ReadOnly);
        crls << f.readAll();
        keyId = " aa bb ";
        status = 0;
        msg = "crl installed";
        return true;
    }
    bool InstallDirectoryCertificates(const QString &file, QString &msg) override
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        directories << f.readAll();
        msg = "directory installed";
        return true;
    }

    // Each list grows by one entry per install, in call order, and tests compare them with exact
    // lists.
    QList<QByteArray> roots, crls, directories;
};

// Builds a one-entry zip on disk and returns its bytes. The name is stored raw, so a name like
// "../root.crl" survives as is for the escape test. The buffer source does not copy data, but data
// outlives zip_close here.
QByteArray zipOf(const QByteArray &name, const QByteArray &data)
{
    testsupport::TempDir d;
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(d.file("a.zip")).constData(), ZIP_CREATE, &err);
    zip_source_t *src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
    zip_file_add(z, name.constData(), src, ZIP_FL_ENC_RAW);
    zip_close(z);
    return d.read("a.zip");
}

} // namespace

class PkiUpdateE2E : public testsupport::SimFixture {
protected:
    // Creates the keys and both roots, plus a list signed by the root that revokes serial 7. In
    // ts.ini, other.cer comes first and root.cer second. The " #exchange" tail must be dropped,
    // because INI is expected to yield just the two paths.
    void adjust(sim::SimConfig &cfg) override
    {
        rootKey = testpki::newKey();
        otherKey = testpki::newKey();
        root = testpki::makeRoot(rootKey.get(), "Exchange root", 1);
        other = testpki::makeRoot(otherKey.get(), "Stranger", 2);
        crl = testpki::makeCrl(root, rootKey.get(), {7});
        cfg.pkiDir = dir().file("pki");
        web("ts/ts.ini", "[ROOT]\r\n1=/ts/other.cer\r\n2=/ts/root.cer #exchange\r\n"
                         "[CRL]\r\n1=/ts/root.crl\r\n[CERTS]\r\n1=/ts/dorn.pem\r\n"
                         "[NECESSARY_OID]\r\n1=1.3.6.1.5.5.7.3.2\r\n[ONEOFOIDS]\r\n1=1.2.643.2.2.34.6\r\n");
        web("ts/root.cer", root);
        web("ts/other.cer", other);
        web("ts/root.crl.zip", zipOf("root.crl", crl));
        web("ts/root.crl.chg", "one\r\n");
        web("ts/dorn.pem", "directory bytes");
    }
    // Creates the parent folders first, since a path such as ts/root.crl.zip may sit in a folder
    // that does not exist yet.
    void web(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(dir().file("pki/web/" + path)).absolutePath());
        dir().write("pki/web/" + path, bytes);
    }
    // Only the real root's SHA-256 is pinned, so the stranger must be refused. WorkFolder is a
    // separate temporary folder so tests can check that downloads are cleaned up.
    PkiSettings settings()
    {
        PkiSettings s;
        s.WebPort = sim().port(sim::SimCore::Service::Web);
        s.RootPins = {Sha256Fingerprint(root)};
        s.WorkFolder = work.file("docs");
        return s;
    }
    // Every call shares installer and cfg, so one part's results feed the next. The host and
    // program path never change.
    bool run(const QString &part, const PkiSettings &s, QString &msg, QStringList *list = nullptr)
    {
        return UpdatePki(installer, "LOANDCHECK", part, "/pki/ts/ts.ini", program, "127.0.0.2", s, cfg, list, msg);
    }
    QStringList workFiles() { return QDir(work.file("docs")).entryList(QDir::Files); }

    testpki::Key rootKey, otherKey;
    QByteArray root, other, crl;
    TempDir work;
    QString program = "/opt/tarvo/tarvo_tw";
    RecordingInstaller installer;
    TCertPathStoreSPREDO cfg;
};

TEST_F(PkiUpdateE2E, AllPartsInstallOnlyWhatIsPinnedAndSigned)
{
    // Key creation yields null when the signing engine is missing, and nothing below can run
    // without both keys.
    ASSERT_TRUE(rootKey && otherKey) << "the gost engine is needed";
    const PkiSettings s = settings();
    QString msg;
    QStringList list;

    ASSERT_TRUE(run("INI", s, msg)) << msg.toStdString();
    EXPECT_TRUE(cfg.Loaded);
    EXPECT_EQ(cfg.RootFiles, (QStringList{"/ts/other.cer", "/ts/root.cer"}));

    // the stranger's root is refused, the pinned one installed
    ASSERT_TRUE(run("ROOT", s, msg, &list)) << msg.toStdString();
    EXPECT_EQ(installer.roots, QList<QByteArray>{root});
    EXPECT_TRUE(msg.contains("Установка отклонена")) << msg.toStdString();
    EXPECT_TRUE(msg.contains(Sha256Fingerprint(other)));
    // The refused stranger at index 0 keeps an empty key id; only index 1 is filled.
    EXPECT_EQ(cfg.RootKeyIds, (QStringList{"", "key 1"}));
    // The first entry of the returned list is a separator of 219 dashes.
    EXPECT_EQ(list.first(), QString(219, '-'));
    // Downloaded roots are removed from the working folder after the part finishes.
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(',').toStdString();

    ASSERT_TRUE(run("CRL", s, msg)) << msg.toStdString();
    EXPECT_EQ(installer.crls, QList<QByteArray>{crl});
    EXPECT_EQ(cfg.CrlKeyIds, QStringList{"aa bb"});
    // The marker recorded for the list comes from the "one" line of root.crl.chg.
    EXPECT_EQ(cfg.CrlMarkers, QStringList{"-one"});

    // an unchanged marker skips the download; a changed one fetches the list again
    ASSERT_TRUE(run("CRL", s, msg));
    EXPECT_TRUE(msg.startsWith("Файл CRL-сертификата не будет скачан, т к есть соответствие!  = /ts/root.crl, "));
    EXPECT_EQ(installer.crls.size(), 1);
    web("ts/root.crl.chg", "two\r\n");
    ASSERT_TRUE(run("CRL", s, msg));
    EXPECT_EQ(installer.crls.size(), 2);

    ASSERT_TRUE(run("SPR", s, msg)) << msg.toStdString();
    EXPECT_EQ(installer.directories, QList<QByteArray>{"directory bytes"});
    EXPECT_TRUE(workFiles().isEmpty());
}

TEST_F(PkiUpdateE2E, EmptyPinListRefusesRootsAndListsNamingTheSetting)
{
    // With no pins, both ROOT and CRL must fail and name the setting, without needing the keys.
    PkiSettings s = settings();
    s.RootPins.clear();
    QString msg;
    ASSERT_TRUE(run("INI", s, msg));
    for (const char *part : {"ROOT", "CRL"}) {
        SCOPED_TRACE(part);
        EXPECT_FALSE(run(part, s, msg));
        EXPECT_TRUE(msg.contains("RootPins раздела [Pki] файла tarvo_edo.ini")) << msg.toStdString();
    }
    EXPECT_TRUE(installer.roots.isEmpty());
    EXPECT_TRUE(installer.crls.isEmpty());
}

TEST_F(PkiUpdateE2E, ForgedOrBrokenRevocationListsAreNotInstalled)
{
    ASSERT_TRUE(rootKey && otherKey);
    const PkiSettings s = settings();
    QString msg;
    ASSERT_TRUE(run("INI", s, msg));
    ASSERT_TRUE(run("ROOT", s, msg));

    // the root's name, another key
    web("ts/root.crl.zip", zipOf("root.crl", testpki::makeCrl(root, otherKey.get())));
    EXPECT_FALSE(run("CRL", s, msg));
    EXPECT_TRUE(msg.contains("отклонён")) << msg.toStdString();
    EXPECT_TRUE(installer.crls.isEmpty());
    // The marker is left empty, so the next CRL run downloads again instead of skipping.
    EXPECT_EQ(cfg.CrlMarkers, QStringList{""}) << "a refused list is looked at again next time";

    // an archive that climbs out of the working folder is tried six times and refused
    web("ts/root.crl.zip", zipOf("../root.crl", crl));
    EXPECT_FALSE(run("CRL", s, msg));
    EXPECT_TRUE(msg.contains("Цикл: 6. Файл CRL-сертификата не был установлен!")) << msg.toStdString();
    EXPECT_FALSE(msg.contains("Цикл: 7."));
    EXPECT_TRUE(installer.crls.isEmpty());
    EXPECT_FALSE(QFile::exists(work.file("root.crl")));

    // a list that is not on the endpoint
    QFile::remove(dir().file("pki/web/ts/root.crl.zip"));
    EXPECT_FALSE(run("CRL", s, msg));
    EXPECT_TRUE(msg.contains("Файл CRL-сертификата не был скачан! Проверьте наличие подключения: root.crl.zip. ОШИБКА: "))
        << msg.toStdString();
}

TEST_F(PkiUpdateE2E, HostAndNamesAreChecked)
{
    const PkiSettings s = settings();
    QString msg;
    // A host of " - " is refused before any download, and the message shows it trimmed to "-".
    EXPECT_FALSE(UpdatePki(installer, "LOANDCHECK", "INI", "/pki/ts/ts.ini", program, " - ", s, cfg, nullptr, msg));
    EXPECT_EQ(msg, "Внимание! IP-адрес шлюза не найден! Загрузка данных прервана (\"-\")");

    EXPECT_FALSE(run(
        "INI", [&] { auto t = s; t.WebPort = 1; return t; }(), msg));
    EXPECT_TRUE(msg.startsWith("Конфигурационный файл не скачан! Проверьте ссылку: \"http://127.0.0.2:1/pki/ts/ts.ini\""));

    // a configuration whose paths end in names that are not plain file names
    web("ts/ts.ini", "[ROOT]\r\n1=/ts/..\r\n[CRL]\r\n1=/ts/root.crl\r\n[CERTS]\r\n1=/ts/\r\n"
                     "[NECESSARY_OID]\r\n1=1.2\r\n[ONEOFOIDS]\r\n1=1.3\r\n");
    ASSERT_TRUE(run("INI", s, msg));
    EXPECT_FALSE(run("ROOT", s, msg));
    EXPECT_TRUE(msg.contains("недопустимое имя файла")) << msg.toStdString();
    EXPECT_FALSE(run("SPR", s, msg));
    EXPECT_TRUE(installer.roots.isEmpty());
    EXPECT_TRUE(installer.directories.isEmpty());
}

// An older list that the root itself signed, served from the plain-HTTP
// endpoint, once replaced a newer one and so took a revocation back.
TEST_F(PkiUpdateE2E, OlderRevocationListDoesNotTakeBackARevocation)
{
    ASSERT_TRUE(rootKey);
    namespace pc = platform::crypto;
    TempDir stores;
    // Moves the crypto class's containers and stores into a temporary folder. Releasing shared
    // handles makes later opens use the new roots.
    pc::setRoots({stores.file("containers"), stores.file("stores")});
    TCryptoPro::ReleaseSharedHandles();
    // Runs on every exit, including a failed ASSERT, so later tests see the default stores again.
    auto restore = qScopeGuard([] {
        TCryptoPro::ReleaseSharedHandles();
        pc::setRoots(pc::defaultRoots());
    });
    TCryptoPro cp;
    const PkiSettings s = settings();
    QString msg;
    auto part = [&](const char *name) {
        msg.clear();
        return cp.UpdatePki("LOANDCHECK", name, "/pki/ts/ts.ini", program, "127.0.0.2", s, cfg, nullptr, msg);
    };
    ASSERT_TRUE(part("INI")) << msg.toStdString();
    ASSERT_TRUE(part("ROOT")) << msg.toStdString();
    ASSERT_TRUE(part("CRL")) << msg.toStdString(); // issued yesterday, serial 7 revoked
    auto serial7Revoked = [&] {
        const auto lists = cp.OpenCertStore("ROOT")->crls();
        QString text;
        // A false result for serial "07" is read as the serial being found revoked in the only
        // installed list.
        return lists.size() == 1u && !TCryptoPro::CheckSerialInCrl(lists[0], "07", 0, text);
    };
    ASSERT_TRUE(serial7Revoked());

    // issued three days ago, before serial 7 was revoked, and still current
    web("ts/root.crl.zip", zipOf("root.crl", testpki::makeCrl(root, rootKey.get(), {}, 30, -1, -3)));
    web("ts/root.crl.chg", "two\r\n");
    // The newer marker forces a download, but the older list must be refused and the installed one
    // kept.
    EXPECT_FALSE(part("CRL"));
    EXPECT_TRUE(msg.contains("старше установленного") && msg.contains("Установка отклонена")) << msg.toStdString();
    EXPECT_TRUE(serial7Revoked());
}
