// The certificate loading dialog over a test double of the PKI update.
#include "link/dialogs/load_and_check_cert.h"
#include "platform/startup_abort.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QProgressBar>
#include <QTest>

using namespace xlink;

namespace {

// Stands in for the PKI update: it records each call, fails on the part named in failPart with a
// message naming that part, and marks the configuration loaded when the INI part succeeds.
class FakeUpdater : public PkiPartUpdater {
public:
    QString failPart;
    QStringList calls; // "part|container|path|host"
    bool UpdatePki(const QString &mode, const QString &part, const QString &configPath, const QString &containerName,
                   const QString &host, xlink::TCertPathStoreSPREDO &config, QStringList &lines,
                   QString &msg) override
    {
        EXPECT_EQ(mode, QStringLiteral("LOANDCHECK"));
        calls << (part + '|' + containerName + '|' + configPath + '|' + host);
        if (part == failPart) {
            msg = QStringLiteral("Не удалось загрузить ") + part;
            return false;
        }
        if (part == QLatin1String("INI"))
            config.Loaded = true;
        lines << (part + QStringLiteral(": готово"));
        return true;
    }
};

class CertDialogTest : public ::testing::Test {
protected:
    // The abort flag is cleared before and after each test, so a rejection in one test does not
    // show in the next.
    void SetUp() override { platform::clearStartupAbort(); }
    void TearDown() override { platform::clearStartupAbort(); }
    static int run(Tfrm_LoadandCheckCertRC &d)
    {
        // open() returns at once, so the test waits up to five seconds for the dialog to hide; -1
        // means it was still showing.
        d.open();
        (void)QTest::qWaitFor([&] { return !d.isVisible(); }, 5000);
        return d.isVisible() ? -1 : d.result();
    }
    FakeUpdater updater;
};

} // namespace

TEST_F(CertDialogTest, AllFourPartsCloseTheWindowWithOk)
{
    Tfrm_LoadandCheckCertRC d(&updater);
    d.Config.EdoType = QStringLiteral("0");
    d.Host = QStringLiteral("127.0.0.2");
    EXPECT_EQ(d.size(), QSize(920, 203));
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    testsupport::BoxRecorder boxes;
    EXPECT_EQ(run(d), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes.empty());
    // The parts go in the order INI, ROOT, CRL, SPR to the configuration path for document type 0,
    // and only INI gets "-" as its container name.
    EXPECT_EQ(updater.calls, (QStringList{"INI|-|/pki/ts/ts.ini|127.0.0.2", "ROOT||/pki/ts/ts.ini|127.0.0.2",
                                          "CRL||/pki/ts/ts.ini|127.0.0.2", "SPR||/pki/ts/ts.ini|127.0.0.2"}));
    EXPECT_TRUE(d.Config.Loaded);
    ASSERT_EQ(d.lbLog->count(), 4);
    // The log has one line per part, and its last line is the current one.
    EXPECT_EQ(d.lbLog->currentRow(), 3);
    EXPECT_EQ(d.pbLoad->value(), 100);
    EXPECT_FALSE(platform::startupAborted());
}

TEST_F(CertDialogTest, AFailedPartEndsTheProgramAfterOneBox)
{
    updater.failPart = QStringLiteral("CRL");
    Tfrm_LoadandCheckCertRC d(&updater);
    d.Config.EdoType = QStringLiteral("0");
    testsupport::BoxRecorder boxes;
    EXPECT_EQ(run(d), QDialog::Rejected);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Не удалось загрузить CRL"));
    // Only INI, ROOT and CRL are called, because the first failure stops the sequence.
    EXPECT_EQ(updater.calls.size(), 3); // SPR is never asked for
    EXPECT_TRUE(platform::startupAborted());
}

TEST_F(CertDialogTest, DocumentSystemTypes)
{
    EXPECT_EQ(EdoConfigPath(QStringLiteral("5")), QStringLiteral("/pki/ts/ts2.ini"));
    EXPECT_EQ(EdoConfigPath(QStringLiteral("9")), QStringLiteral("/pki/test/tts.ini"));
    // Out-of-range, negative, non-numeric, empty and fractional types are each refused with the
    // same box before any part is asked for.
    for (const char *bad : {"10", "-1", "x", "", "1.5"}) {
        SCOPED_TRACE(bad);
        // Cleared for each case, since every rejected case sets it.
        platform::clearStartupAbort();
        updater.calls.clear();
        Tfrm_LoadandCheckCertRC d(&updater);
        d.Config.EdoType = QString::fromLatin1(bad);
        testsupport::BoxRecorder boxes;
        EXPECT_EQ(run(d), QDialog::Rejected);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Значение ТИП - ЭДО системы указан неверно, проверьте конф. файл"));
        EXPECT_TRUE(updater.calls.isEmpty());
        EXPECT_TRUE(platform::startupAborted());
    }
}
