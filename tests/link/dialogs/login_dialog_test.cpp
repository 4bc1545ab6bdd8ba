// The log-in dialog over a test double of the key checks.
#include "link/common/ConfigDef.h"
#include "link/dialogs/Psw_check.h"
#include "link/crypto/login_keys.h"
#include "platform/format.h"
#include "platform/startup_abort.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace xlink;

namespace {

// Test double of the key checks. Its public fields set up each outcome (fillOk, certDataOk,
// unbindable, goodPin, validTo) and record what the dialog asked for (fills, pinChecks, lastPin,
// boundText), so tests can check both sides.
class FakeKeys : public LoginKeyChecks {
public:
    // Texts in the "name (SN=`serial`) suffix" shape. GetCertData gives "02bb" for any text
    // containing "trader2" and "01aa" otherwise, so the serial follows the chosen entry.
    QStringList containers{QStringLiteral("trader1 (SN=`01aa`) TARVO"), QStringLiteral("trader2 (SN=`02bb`) TARVO")};
    bool fillOk = true;
    QString fillMsg = QStringLiteral("Действующих контейнеров не обнаружено");
    bool certDataOk = true;
    // In the same units as the fake clock, which CertificateExpiryNotices treats as days.
    double validTo = 0;
    QString goodPin = QStringLiteral("12345678");
    // Counts every FillContainers call, failed or not; tests use it to tell a re-read list from a
    // kept one.
    int fills = 0;
    int pinChecks = 0;
    QString lastPin;
    QString boundText;

    void Open() override {}
    bool FillContainers(QComboBox *box, QString &msg) override
    {
        // Counted before the outcome check, so a failed fill also counts.
        ++fills;
        if (!fillOk) {
            msg = fillMsg;
            return false;
        }
        // Appends rather than replacing, so any clearing between fills is left to the dialog.
        box->addItems(containers);
        return true;
    }
    bool AcquireProvider(const QString &, QString &msg) override
    {
        msg = QStringLiteral("Глобальный криптопровайдер успешно подключен!");
        return true;
    }
    QString unbindable; // a container whose certificate cannot be read
    bool InstallContainerCert(const QString &text, QString &msg) override
    {
        // Binding fails only when unbindable is set and the text begins with that name and " (":
        // "trader1" matches "trader1 (SN=…" but not "trader10 (…". An empty unbindable lets every
        // container bind.
        if (unbindable.isEmpty() || !text.startsWith(unbindable + QStringLiteral(" (")))
            return true;
        msg = QStringLiteral("Контекст сертификата установленного ключа - не определен!");
        return false;
    }
    bool InitContainerCertificate(const QString &, const QString &text, QString &) override
    {
        // Keeps the last text bound, so tests can see which entry a pick or a first show bound.
        boundText = text;
        return true;
    }
    bool GetCertData(const QString &text, xlink::TCertData &data, QString &msg) override
    {
        if (!certDataOk) {
            msg = QStringLiteral("Внимание! Контекст сертификата не определен в функции определения параметров серт.");
            return false;
        }
        data.ValidTo = validTo;
        data.Serial = text.contains(QLatin1String("trader2")) ? QStringLiteral("02bb") : QStringLiteral("01aa");
        return true;
    }
    bool CheckContainerPin(const QString &pin, const QString &, const xlink::TCertPathStoreSPREDO &,
                           QString &msg) override
    {
        // The call is recorded before the PIN is compared, so a rejected PIN still shows in
        // pinChecks and lastPin.
        ++pinChecks;
        lastPin = pin;
        // Only an exact match with goodPin passes; every other text, the empty one included, fails
        // with the message the wrong-PIN test checks by its start.
        if (pin != goodPin) {
            msg = QStringLiteral("Пароль на контейнер - не установлен, не верный пароль!. Код ошибки: \"2148532331\"");
            return false;
        }
        return true;
    }
};

// Injected as the dialog's Now, so the expiry cases rest on kNow plus an offset and not on the
// real date.
constexpr double kNow = 46000.5; // a fixed clock

class LoginDialogTest : public ::testing::Test {
protected:
    // Runs in both SetUp and TearDown, so settings written by one test, and the abort flag set by
    // NoContainersEndsTheApplication, don't reach the next test.
    void SetUp() override
    {
        ResetConfig();
        platform::clearStartupAbort();
        // 200 days ahead: well past the 30-day notice, so no expiry box appears unless a test
        // moves it.
        keys.validTo = kNow + 200;
    }
    void TearDown() override
    {
        ResetConfig();
        platform::clearStartupAbort();
    }
    // Uses a fixed clock and a digest that can be read back. SetLogin writes "user|digest" into
    // logins, so tests can see what the dialog handed on.
    std::unique_ptr<TPsw_Check> makeDialog()
    {
        auto d = std::make_unique<TPsw_Check>(&keys);
        d->Now = [] { return kNow; };
        // "secret" for "trader1" gives "D:secret/trader1". The OK test checks LoginDigest against
        // this value cut to 20 characters.
        d->MakeDigest = [](const QString &pw, const QString &user) { return QStringLiteral("D:") + pw + '/' + user; };
        d->SetLogin = [this](const QString &u, const QString &dg) { logins << (u + '|' + dg); };
        return d;
    }
    // Opens the dialog and lets its show handler run.
    void openDialog(TPsw_Check &d)
    {
        // open() does not block; the show handler runs from the event loop. QTRY_VERIFY spins the
        // loop until the list is loaded or the dialog has closed itself, as it does when filling
        // fails.
        d.open();
        QTRY_VERIFY(d.ContainersLoaded || !d.isVisible());
    }
    // keyClicks types one character at a time, so the editors' length limits and filters act as
    // they would on real typing.
    void fill(TPsw_Check &d, const QString &user, const QString &password, const QString &pin)
    {
        QTest::keyClicks(d.Edit1, user);
        QTest::keyClicks(d.Edit2, password);
        QTest::keyClicks(d.ed_passw, pin);
    }
    FakeKeys keys;
    QStringList logins;
};

} // namespace

TEST_F(LoginDialogTest, FirstShowFillsTheListAndBindsTheFirstContainer)
{
    auto d = makeDialog();
    // 34 '~' characters is the serial before any bind; it stays that way when the first bind fails
    // (see the unbindable test).
    EXPECT_EQ(d->CertSerial, QString(34, '~'));
    openDialog(*d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral(" "));
    // The same size is checked again after long container names in the last test.
    EXPECT_EQ(d->size(), QSize(264, 227));
    EXPECT_EQ(d->cmContCryptoPro->count(), 2);
    EXPECT_EQ(d->GetContainerText(), keys.containers[0]);
    EXPECT_EQ(keys.boundText, keys.containers[0]);
    EXPECT_EQ(d->CertSerial, QStringLiteral("01aa"));
    EXPECT_EQ(d->GetCryptoType(), 3);
    EXPECT_TRUE(d->UseCryptoGateCB->isChecked());
    EXPECT_FALSE(d->UseCryptoGateCB->isEnabled());
    EXPECT_TRUE(d->btnKeyInfo->isHidden());
    EXPECT_TRUE(d->GetKeyText().isEmpty());
    EXPECT_FALSE(d->cmContCryptoPro->isEditable());
    EXPECT_EQ(d->Edit1->maxLength(), 11);
    EXPECT_EQ(d->Edit2->maxLength(), 20);
    EXPECT_EQ(d->Edit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->ed_passw->echoMode(), QLineEdit::Password);
    for (QLineEdit *e : {d->Edit2, d->ed_passw}) {
        e->setText(QStringLiteral("abc"));
        EXPECT_EQ(e->displayText(), QStringLiteral("***")); // a star per character
        e->clear();
    }

    // picking the second container binds it and keeps it selected after the re-read
    d->cmContCryptoPro->setCurrentIndex(1);
    // setCurrentIndex alone does not stand for the user's pick, so the pick handler is called
    // directly. It binds the entry, reads its serial and re-reads the list.
    d->cmContCryptoProClick();
    EXPECT_EQ(d->GetContainerText(), keys.containers[1]);
    EXPECT_EQ(keys.boundText, keys.containers[1]);
    EXPECT_EQ(d->CertSerial, QStringLiteral("02bb"));
}

// The container of the settings file (its whole text, or its name alone as
// "Key=" may give it) is the one the first show selects and binds.
TEST_F(LoginDialogTest, FirstShowSelectsTheConfiguredContainer)
{
    for (const QString &configured : {QStringLiteral("trader2 (SN=`02bb`) TARVO"), QStringLiteral("trader2")}) {
        auto d = makeDialog();
        CryptoGateKey = configured;
        // Called before the show; the list is filled only by the show handler.
        d->ShowCryptoGateChoice();
        EXPECT_EQ(d->cmContCryptoPro->currentIndex(), -1); // the list is not filled yet
        openDialog(*d);
        EXPECT_EQ(d->GetContainerText(), keys.containers[1]) << configured.toStdString();
        EXPECT_EQ(keys.boundText, keys.containers[1]);
        EXPECT_EQ(d->CertSerial, QStringLiteral("02bb"));
        d->close();
    }
    // a container no longer in the list: the first one
    auto d = makeDialog();
    // A name missing from the list falls back to the first entry.
    d->SelectContainer(QStringLiteral("trader9"));
    openDialog(*d);
    EXPECT_EQ(d->GetContainerText(), keys.containers[0]);
}

// The report programs fill the list at every show: a show after a failed
// log-in keeps the container the user had, whatever the settings say.
TEST_F(LoginDialogTest, ReportVariantKeepsTheChosenContainerAfterAFailedLogIn)
{
    // Only MakeDigest is injected here, so the real clock and SetLogin are used.
    auto d = std::make_unique<TPsw_Check>(&keys, TPsw_Check::Variant::Reports);
    d->MakeDigest = [](const QString &, const QString &) { return QStringLiteral("CODE"); };
    d->SelectContainer(QStringLiteral("trader1"));
    d->open();
    QTRY_COMPARE(keys.fills, 1);
    EXPECT_EQ(d->GetContainerText(), keys.containers[0]);
    d->cmContCryptoPro->setCurrentIndex(1);
    d->cmContCryptoProClick();
    fill(*d, QStringLiteral("trader2"), QStringLiteral("secret"), QStringLiteral("11111111"));
    {
        // Scoped so the recorder stops before the second show; only the wrong-PIN box falls inside
        // it.
        testsupport::BoxRecorder boxes;
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton); // wrong PIN
    }
    // A wrong PIN closes with the dialog's own mrNo, not with Rejected.
    ASSERT_EQ(d->result(), TPsw_Check::mrNo);
    d->open();
    // Three fills: the first show, the re-read after the pick, and the second show.
    QTRY_COMPARE(keys.fills, 3);
    EXPECT_EQ(d->GetContainerText(), keys.containers[1]);
    EXPECT_EQ(keys.boundText, keys.containers[1]);
}

// The container list takes the arrow keys as the mouse's pick (the picked
// container is bound); a typed letter picks nothing.
TEST_F(LoginDialogTest, ArrowKeysPickAContainerAndLettersDoNot)
{
    auto d = makeDialog();
    openDialog(*d);
    d->cmContCryptoPro->setFocus();
    // Key_Down does what a mouse pick does: it binds the next entry, sets its serial and re-reads
    // the list.
    QTest::keyClick(d->cmContCryptoPro, Qt::Key_Down);
    EXPECT_EQ(d->GetContainerText(), keys.containers[1]);
    EXPECT_EQ(keys.boundText, keys.containers[1]);
    EXPECT_EQ(d->CertSerial, QStringLiteral("02bb"));
    QTest::keyClicks(d->cmContCryptoPro, QStringLiteral("t"));
    EXPECT_EQ(d->GetContainerText(), keys.containers[1]);
    QTest::keyClick(d->cmContCryptoPro, Qt::Key_Home);
    EXPECT_EQ(d->GetContainerText(), keys.containers[0]);
    EXPECT_EQ(keys.boundText, keys.containers[0]);
    // Three fills: the show, Key_Down and Key_Home. The typed "t" added none.
    EXPECT_EQ(keys.fills, 3);
}

// A container that cannot be bound is told in a box; the program goes on and
// the user picks another container and logs on.
TEST_F(LoginDialogTest, AContainerThatCannotBeBoundLeavesTheDialogOpen)
{
    // "trader1" is the first entry, so the first show's own bind is the one that fails.
    keys.unbindable = QStringLiteral("trader1");
    auto d = makeDialog();
    // Made before open so the box raised by the show handler is recorded.
    testsupport::BoxRecorder boxes;
    openDialog(*d);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Не удалось найти/установить сертификат контейнера в хранилище! (\"СЭД ДОРН\")")});
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(platform::startupAborted());
    // No bind has succeeded yet, so the serial keeps its initial value.
    EXPECT_EQ(d->CertSerial, QString(34, '~'));
    QTest::keyClick(d->cmContCryptoPro, Qt::Key_Down);
    EXPECT_EQ(keys.boundText, keys.containers[1]);
    fill(*d, QStringLiteral("trader2"), QStringLiteral("secret"), QStringLiteral("12345678"));
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(LoginCertSerial, QStringLiteral("02bb"));
    // Only the failed bind raised a box; the later log-on raised none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(LoginDialogTest, EmptyPinOrContainerKeepsTheDialogOpen)
{
    struct Case {
        const char *name;
        bool containers;
        const char *pin;
    } cases[] = {{"empty PIN", true, ""}, {"no container", false, "12345678"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // fillOk stays true, so filling succeeds with an empty list and the dialog opens with no
        // entry. This differs from NoContainersEndsTheApplication, where filling fails. The "no
        // container" case runs second, so clearing the list does not affect the first case.
        if (!c.containers)
            keys.containers.clear();
        auto d = makeDialog();
        openDialog(*d);
        fill(*d, QStringLiteral("trader1"), QStringLiteral("secret"), QString::fromLatin1(c.pin));
        // a real box, answered by pressing its OK button
        auto seen = testsupport::clickInNextBox(QStringLiteral("buttonOk"));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        // The box is modal and is answered from the event loop, so the flag is awaited and not
        // read at once.
        QTRY_VERIFY(seen->seen);
        EXPECT_EQ(seen->text, QStringLiteral("Внимание! Список контейнеров или ПИН ключа (пароль) - не заданы! "
                                             "Заполните параметры."));
        EXPECT_TRUE(d->isVisible());
        // The empty-field check comes before any PIN check.
        EXPECT_EQ(keys.pinChecks, 0);
        EXPECT_TRUE(LoginUserName.isEmpty());
    }
}

TEST_F(LoginDialogTest, WrongPinShowsTheCheckTextAndClosesWithNo)
{
    auto d = makeDialog();
    openDialog(*d);
    fill(*d, QStringLiteral("trader1"), QStringLiteral("secret"), QStringLiteral("11111111"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, platform::captionError());
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Пароль на контейнер - не установлен, не верный пароль!")));
    // A wrong PIN ends the dialog with mrNo, and it closes.
    EXPECT_EQ(d->result(), TPsw_Check::mrNo);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->ed_passw->text().isEmpty()); // the PIN is gone from the control
    EXPECT_TRUE(LoginUserName.isEmpty());
    // SetLogin is not called when the check fails.
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_FALSE(platform::startupAborted());
}

TEST_F(LoginDialogTest, OkStoresTheUserAndDigestAndHandsThemToTheStream)
{
    auto d = makeDialog();
    openDialog(*d);
    // The lengths match Edit1 and Edit2's maxLength, so the longest allowed values are typed
    // whole.
    const QString user = QStringLiteral("abcdefghijk");              // 11 characters
    const QString password = QStringLiteral("p1234567890123456789"); // 20 characters
    fill(*d, user, password, QStringLiteral("12345678"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(keys.lastPin, QStringLiteral("12345678"));
    EXPECT_TRUE(d->ed_passw->text().isEmpty());
    EXPECT_EQ(LoginUserName, user);
    // "D:" + 20-character password + "/" + 11-character user is 34 characters; the first 20 are
    // kept, "D:p12345678901234567".
    EXPECT_EQ(LoginDigest, (QStringLiteral("D:") + password + '/' + user).left(20));
    EXPECT_EQ(LoginCertSerial, QStringLiteral("01aa"));
    // The stream gets the user and the already shortened digest.
    EXPECT_EQ(logins, QStringList{user + '|' + LoginDigest});
}

TEST_F(LoginDialogTest, EmptyUserOrPasswordRefusesTheCloseSilently)
{
    auto d = makeDialog();
    openDialog(*d);
    fill(*d, QStringLiteral("trader1"), QString(), QStringLiteral("12345678"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(keys.pinChecks, 1); // the PIN check runs first
    EXPECT_TRUE(d->isVisible());
    // The refusal shows no box; the dialog just stays open.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(LoginUserName.isEmpty());
}

TEST_F(LoginDialogTest, LoginNamesThatCouldLeaveTheFolderAreRefused)
{
    // The refused cases include path separators, a leading dash or dot, a space, non-Latin
    // letters, the empty name and 12 characters, one more than Edit1 allows.
    for (const char *bad : {"../x", "a/b", "a\\b", "-rf", ".ini", "a b", "иван", "", "abcdefghijkl"})
        EXPECT_FALSE(IsSafeLoginName(QString::fromUtf8(bad))) << bad;
    for (const char *good : {"trader1", "chief_1", "A-b", "x"})
        EXPECT_TRUE(IsSafeLoginName(QString::fromLatin1(good))) << good;
    auto d = makeDialog();
    // The editor drops the typed '.' and '/' itself, leaving "trader".
    QTest::keyClicks(d->Edit1, QStringLiteral("../tr/ader"));
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("trader"));
}

TEST_F(LoginDialogTest, CertificateExpiryNotices)
{
    struct Case {
        const char *name;
        bool dataOk;
        double days;       // validTo - now
        const char *start; // expected box text start, "" for none
    } cases[] = {
        {"31 days", true, 31, ""},
        {"30 days", true, 30, "Обращаем Ваше внимание, что срок действия сертификата истекает. Сертификат действителен до: "},
        {"expired", true, -1, "Обращаем Ваше внимание, что срок действия сертификата истек. Сертификат был действителен до: "},
        {"unknown", false, 0, "Не удалось определить дату окончания сертификата."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the log-in accepted in the previous case left stored
        // values.
        ResetConfig();
        keys.certDataOk = c.dataOk;
        // The boundary lies between 31 days (no box) and 30 days (notice); -1 shows the expired
        // text.
        keys.validTo = kNow + c.days;
        auto d = makeDialog();
        openDialog(*d);
        fill(*d, QStringLiteral("trader1"), QStringLiteral("secret"), QStringLiteral("12345678"));
        testsupport::BoxRecorder boxes;
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        // Every case logs on; the notices never block the log-in.
        EXPECT_EQ(d->result(), QDialog::Accepted);
        if (QByteArray(c.start).isEmpty()) {
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8(c.start))) << boxes.boxes[0].text.toStdString();
        // The end date is checked only when the certificate data was read; the unknown case has no
        // date.
        if (c.dataOk) {
            EXPECT_TRUE(boxes.boxes[0].text.endsWith(
                platform::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), keys.validTo)));
        }
    }
}

TEST_F(LoginDialogTest, NoContainersEndsTheApplication)
{
    // Filling fails outright here, which differs from a list that comes back empty.
    keys.fillOk = false;
    auto d = makeDialog();
    testsupport::BoxRecorder boxes;
    d->open();
    // The show handler closes the dialog itself, so the test waits for it to hide.
    QTRY_VERIFY(!d->isVisible());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The box embeds the fake's fillMsg in quotes between CR LF pairs.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Внимание! Список контейнеров не заполнен! \r\n(\"Действующих контейнеров не "
                                                  "обнаружено\")\r\nПроверьте ключ КриптоПро. Выход"));
    EXPECT_TRUE(platform::startupAborted());
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

TEST_F(LoginDialogTest, ShownAgainKeepsTheListAndClearsThePin)
{
    auto d = makeDialog();
    openDialog(*d);
    fill(*d, QStringLiteral("trader1"), QStringLiteral("secret"), QStringLiteral("11111111"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton); // wrong PIN: closes with No
    ASSERT_EQ(d->result(), TPsw_Check::mrNo);
    d->open();
    // A plain wait is used because nothing should happen. The default variant does not re-read the
    // list on later shows, so fills stays 1.
    QTest::qWait(20);
    EXPECT_EQ(keys.fills, 1);
    EXPECT_TRUE(d->ed_passw->text().isEmpty());
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("trader1"));
    QTest::keyClicks(d->ed_passw, QStringLiteral("12345678"));
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // Two checks: the rejected PIN and this one.
    EXPECT_EQ(keys.pinChecks, 2);
}

TEST_F(LoginDialogTest, ReportVariantRefillsOnEveryShowAndHandsNothingToAStream)
{
    auto d = std::make_unique<TPsw_Check>(&keys, TPsw_Check::Variant::Reports);
    d->MakeDigest = [](const QString &, const QString &) { return QStringLiteral("CODE"); };
    d->SetLogin = [this](const QString &u, const QString &) { logins << u; };
    d->open();
    QTRY_COMPARE(keys.fills, 1);
    // Hidden and opened again; the report variant fills the list on each show.
    d->hide();
    d->open();
    QTRY_COMPARE(keys.fills, 2);
    // Still 2 after the second fill although the fake appends each time, so entries don't pile up
    // across shows.
    EXPECT_EQ(d->cmContCryptoPro->count(), 2);
    fill(*d, QStringLiteral("trader1"), QStringLiteral("secret"), QStringLiteral("12345678"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(LoginDigest, QStringLiteral("CODE"));
    // The report variant does not call SetLogin.
    EXPECT_TRUE(logins.isEmpty());
}

// A picture of the dialog for a look by eye (run under Xvfb with
// TARVO_SCREENSHOT_DIR set); skipped otherwise.
TEST_F(LoginDialogTest, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    auto d = makeDialog();
    openDialog(*d);
    QTest::keyClicks(d->Edit1, QStringLiteral("trader1"));
    QTest::keyClicks(d->Edit2, QStringLiteral("secret"));
    QTest::keyClicks(d->ed_passw, QStringLiteral("12345678"));
    // Gives the dialog time to paint before it is grabbed.
    QTest::qWait(200);
    EXPECT_TRUE(d->grab().save(out + QStringLiteral("/login_dialog.png")));
}

TEST_F(LoginDialogTest, DemoTraderGetsTheDigestTheExchangeKeeps)
{
    // Only the clock is injected, so the real digest function runs. Its result for this user and
    // password must equal the fixed value below.
    TPsw_Check d(&keys);
    d.Now = [] { return kNow; };
    d.open();
    QTRY_VERIFY(d.ContainersLoaded);
    fill(d, QStringLiteral("trader1"), QStringLiteral("secret"), QStringLiteral("12345678"));
    testsupport::BoxRecorder boxes;
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(LoginDigest, QStringLiteral("FD3C6E892D67"));
}

// A long container name shows whole in the drop-down; the dialog keeps its size.
TEST_F(LoginDialogTest, LongContainerNamesShowWholeInTheDropDown)
{
    // A third entry is added, far wider than the dialog.
    keys.containers << QStringLiteral("a-container-with-a-very-long-name-for-the-back-office (SN=`0123456789abcdef`) TARVO");
    auto d = makeDialog();
    openDialog(*d);
    EXPECT_EQ(d->size(), QSize(264, 227));
    const QFontMetrics fm(d->cmContCryptoPro->view()->font());
    // The drop-down's list is made at least as wide as the long text, while the combo box itself
    // stays narrower.
    EXPECT_GE(d->cmContCryptoPro->view()->minimumWidth(), fm.horizontalAdvance(keys.containers.last()));
    EXPECT_LT(d->cmContCryptoPro->width(), fm.horizontalAdvance(keys.containers.last()));
}
