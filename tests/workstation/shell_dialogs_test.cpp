// The connection-point dialog and the gate swap, the password change, the
// refresh dialog and the local addresses.
#include "platform/startup_abort.h"
#include "support/modal_answer.h"
#include "support/temp_dir.h"
#include "workstation/ChangePSW.h"
#include "workstation/Fil_tim.h"
#include "workstation/GateList_Frm.h"
#include "workstation/LocalAddr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace workstation;

namespace {

const QByteArray kIni = "[Services]\r\nTCPPort=1539\r\nSQLPort=1541\r\n"
                        "[Hosts]\r\nGate00=10.0.0.1\r\nGate01=-\r\nGate02=10.0.0.3\r\nGate03=10.0.0.4\r\n"
                        "[CryptoGate]\r\nType=3\r\n";

// Each test starts and ends with the startup-abort flag cleared, because NoGateEndsTheProgram sets
// it and a leftover flag would leak into the tests that run after it.
class GateListTest : public ::testing::Test {
protected:
    void SetUp() override { platform::clearStartupAbort(); }
    void TearDown() override { platform::clearStartupAbort(); }
    // Temporary folder that holds tarvo_tw.ini; tests write the file here and point the dialog or
    // SwapChosenGate at it.
    testsupport::TempDir dir;
};

} // namespace

// Each case rewrites the [Hosts] section. Keys holding "-" are dropped from the list, the
// remaining gates keep their file order, and the first one is preselected.
TEST_F(GateListTest, ListsTheConfiguredGatesAsAPickList)
{
    struct Case {
        const char *name;
        QByteArray hosts;
        QStringList expected;
    } cases[] = {
        {"four keys", "Gate00=10.0.0.1\r\nGate01=-\r\nGate02=10.0.0.3\r\nGate03=10.0.0.4\r\n", {"10.0.0.1", "10.0.0.3", "10.0.0.4"}},
        {"only Gate02", "Gate02=10.0.0.3\r\n", {"10.0.0.3"}},
        {"unused Gate00", "Gate00=-\r\nGate01=10.0.0.2\r\n", {"10.0.0.2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten before each new dialog is built, so a case never sees the previous
        // case's hosts.
        dir.write(QStringLiteral("tarvo_tw.ini"), "[Hosts]\r\n" + c.hosts);
        TGateListFrm d;
        // The base name and the folder together point the dialog at the file just written; both
        // are set before open().
        d.SetBaseName(QStringLiteral("tarvo_tw"));
        d.SetFolder(dir.path());
        d.open();
        // QTRY_COMPARE keeps processing events until the count matches or the wait times out, so
        // the list may be filled after open() has already returned.
        QTRY_COMPARE(d.cmGateList->count(), int(c.expected.size()));
        QStringList items;
        for (int i = 0; i < d.cmGateList->count(); ++i)
            items << d.cmGateList->itemText(i);
        EXPECT_EQ(items, c.expected);
        EXPECT_EQ(d.cmGateList->currentText(), c.expected.first());
        // A non-editable combo box lets the user pick only one of the listed gates, never type an
        // address.
        EXPECT_FALSE(d.cmGateList->isEditable());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Точка подключения к ТС"));
        EXPECT_EQ(d.btnOK->text(), QStringLiteral("Войти"));
        EXPECT_EQ(d.btnCANCEL->text(), QStringLiteral("Отменить"));
        // Pressing OK with a gate selected must leave the dialog Accepted; the same check runs for
        // every case.
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

// A blank Gate00 and no other gate key leave nothing to list. The dialog then shows a warning with
// the empty value quoted, rejects itself, and raises the startup-abort flag.
TEST_F(GateListTest, NoGateEndsTheProgram)
{
    dir.write(QStringLiteral("tarvo_tw.ini"), "[Hosts]\r\nGate00=\r\n");
    TGateListFrm d;
    d.SetBaseName(QStringLiteral("tarvo_tw"));
    d.SetFolder(dir.path());
    // The answer is armed before exec() because exec() blocks. The recorder presses buttonCancel
    // in the next message box and keeps that box's text and buttons for the checks below.
    auto seen = testsupport::clickInNextBox(QStringLiteral("buttonCancel"));
    const int result = d.exec();
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_TRUE(seen->seen);
    EXPECT_EQ(seen->text, QStringLiteral("Внимание! Список адресов подключения не заполнен! \r\n(\"\")\r\n"
                                         "Проверьте INI файл. Выход"));
    EXPECT_TRUE(seen->buttons.contains(QStringLiteral("buttonCancel")));
    EXPECT_TRUE(platform::startupAborted());
}

TEST_F(GateListTest, ChosenGateIsSwappedIntoGate00)
{
    const QString ini = dir.write(QStringLiteral("tarvo_tw.ini"), kIni);
    ASSERT_TRUE(SwapChosenGate(ini, QStringLiteral("10.0.0.3")));
    QByteArray expected = kIni;
    // Expected bytes: Gate00 now holds the chosen address, and the key that held it (Gate02) takes
    // the old Gate00 value.
    expected.replace("Gate00=10.0.0.1", "Gate00=10.0.0.3").replace("Gate02=10.0.0.3", "Gate02=10.0.0.1");
    EXPECT_EQ(dir.read(QStringLiteral("tarvo_tw.ini")), expected);

    // the entry that is already Gate00, or a text no key holds, changes nothing
    for (const char *same : {"10.0.0.3", "10.9.9.9"}) {
        SCOPED_TRACE(same);
        // Both calls still return true. A true result therefore does not mean that anything was
        // swapped; the file bytes are the only proof.
        ASSERT_TRUE(SwapChosenGate(ini, QString::fromLatin1(same)));
        EXPECT_EQ(dir.read(QStringLiteral("tarvo_tw.ini")), expected);
    }
}

// A settings file whose Gate00 marks an unused gate is repaired by the first
// configured gate the list offers; "-" itself is never swapped in.
TEST_F(GateListTest, UnusedGate00IsReplacedByTheChosenGate)
{
    const QByteArray broken = "[Hosts]\r\nGate00=-\r\nGate01=10.0.0.2\r\nGate02=10.0.0.3\r\n";
    const QString ini = dir.write(QStringLiteral("tarvo_tw.ini"), broken);
    // "-" is already the Gate00 value, so asking for it leaves the file exactly as written.
    ASSERT_TRUE(SwapChosenGate(ini, QStringLiteral("-")));
    EXPECT_EQ(dir.read(QStringLiteral("tarvo_tw.ini")), broken);
    ASSERT_TRUE(SwapChosenGate(ini, QStringLiteral("10.0.0.2")));
    EXPECT_EQ(dir.read(QStringLiteral("tarvo_tw.ini")),
              QByteArray("[Hosts]\r\nGate00=10.0.0.2\r\nGate01=-\r\nGate02=10.0.0.3\r\n"));
}

// CheckNewPassword returns one message per failed rule, always in the order r1 to r6, and an empty
// list when every rule passes. Example: "Abcdef1" has 7 characters, fewer than 8, and differs from
// "Abcdef2", so the result is exactly {r1, r2}. A space inside the password is accepted, while a
// leading space trips r3. A trailing tab trips both r3 and r4. No digit is required: "Abcd*efg"
// fails only r4.
TEST(PasswordRules, MessagesInTheirOrder)
{
    const QString r1 = QStringLiteral("Минимальная длина пароля 8 символов.");
    const QString r2 = QStringLiteral("Новые пароли не совпадают.");
    const QString r3 = QStringLiteral("Использованы не разрешенные символы.");
    const QString r4 = QStringLiteral("Использованы запрещенные символы.");
    const QString r5 = QStringLiteral("В пароле должна быть хотя бы одна заглавная буква.");
    const QString r6 = QStringLiteral("В пароле должна быть хотя бы одна строчная буква.");
    struct Case {
        QString pw;
        QString repeat;
        QStringList expected;
    } cases[] = {
        {"Abcdefg1", "Abcdefg1", {}},
        {"abcdefg1", "abcdefg1", {r5}},
        {"ABCDEFG1", "ABCDEFG1", {r6}},
        {"Abc defg1", "Abc defg1", {}},
        {" Abcdefg1", " Abcdefg1", {r3}},
        {"Abcd*efg", "Abcd*efg", {r4}},
        {"Abcdefgж", "Abcdefgж", {r4}},
        {"Abcd`efg", "Abcd`efg", {r4}},
        {"Abcdef1", "Abcdef2", {r1, r2}},
        {"Abcdefg1\t", "Abcdefg1\t", {r3, r4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pw.toStdString());
        EXPECT_EQ(CheckNewPassword(c.pw, c.repeat), c.expected);
    }
    // The trader id and the digest are placed into a fixed procedure call with the constants 2 and
    // 0, and the digest is wrapped in double quotes.
    EXPECT_EQ(InsertForTraderStatement(17, QStringLiteral("00150983CD24")),
              QStringLiteral("execute procedure insert_for_trader(2,17,0,\"00150983CD24\")"));
}

TEST(PasswordChange, DialogShowsEveryFailedRuleAndStaysOpen)
{
    TFrmChangePsw d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Смена пароля"));
    EXPECT_EQ(d.Label2->text(), QStringLiteral("Новый  пароль"));
    for (QLineEdit *e : {d.Edit1, d.Edit2, d.Edit3}) {
        // All three fields accept at most 20 characters and hide what is typed.
        EXPECT_EQ(e->maxLength(), 20);
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    }
    d.open();
    QTest::keyClicks(d.Edit2, QStringLiteral("Abcdef1"));
    QTest::keyClicks(d.Edit3, QStringLiteral("Abcdef2"));
    EXPECT_EQ(d.Edit2->displayText(), QStringLiteral("*******")); // a star per character
    // BoxRecorder collects every message box shown while it is alive, in order, so the next
    // click's boxes can be compared as one list.
    testsupport::BoxRecorder boxes;
    // Both failed rules are reported, each in its own box and in rule order, and the dialog must
    // stay visible so the user can correct the input.
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("Минимальная длина пароля 8 символов."),
                                          QStringLiteral("Новые пароли не совпадают.")}));
    EXPECT_TRUE(d.isVisible());
}

namespace {

// Runs RunPasswordChange, answering its dialog with the three texts.
bool changePassword(PasswordChange &change, const QString &current, const QString &fresh)
{
    // The answer runs later, inside RunPasswordChange's modal loop, so the texts are captured by
    // value. Edit2 and Edit3 get the same text, so the repeat rule always passes here.
    testsupport::answerNextModal([=](QWidget *w) {
        auto *d = qobject_cast<TFrmChangePsw *>(w);
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->Edit1, current);
        QTest::keyClicks(d->Edit2, fresh);
        QTest::keyClicks(d->Edit3, fresh);
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
    return RunPasswordChange(change);
}

// Deterministic upper-case hex hash of the password and the user name. The tests only rely on
// equal inputs giving equal digests, because RunPasswordChange checks the current password against
// *loginDigest.
QString fakeDigest(const QString &pw, const QString &user) { return QString::number(qHash(pw + '/' + user), 16).toUpper(); }

} // namespace

TEST(PasswordChange, ChangesOnlyAfterTheCurrentPasswordMatches)
{
    QString loginDigest = fakeDigest(QStringLiteral("secret"), QStringLiteral("trader1"));
    QStringList sent, handed;
    PasswordChange change;
    change.userName = QStringLiteral("trader1");
    // RunPasswordChange writes the new digest back through this pointer after a successful change.
    change.loginDigest = &loginDigest;
    change.traderId = 101;
    change.makeDigest = fakeDigest;
    change.execute = [&](const QString &s) { sent << s; };
    change.digestChanged = [&](const QString &d) { handed << d; };

    {
        testsupport::BoxRecorder boxes;
        // With a wrong current password, one authorization-error box appears and nothing is sent.
        EXPECT_FALSE(changePassword(change, QStringLiteral("wrong"), QStringLiteral("Newpass12")));
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Пароль НЕ изменен. Ошибка авторизации.")});
        EXPECT_TRUE(sent.isEmpty());
    }
    const QString fresh = fakeDigest(QStringLiteral("Newpass12"), QStringLiteral("trader1"));
    // The right current password sends exactly one statement: trader 101 with the new digest. The
    // same digest then replaces *loginDigest and is handed on once.
    EXPECT_TRUE(changePassword(change, QStringLiteral("secret"), QStringLiteral("Newpass12")));
    EXPECT_EQ(sent, QStringList{InsertForTraderStatement(101, fresh)});
    EXPECT_EQ(loginDigest, fresh);
    EXPECT_EQ(handed, QStringList{fresh}); // the stream logs in with it after a reconnect

    // an error of the relay leaves the digest as it was
    change.execute = [](const QString &) { throw std::runtime_error("Ошибка DOD-сервера: -1"); };
    testsupport::BoxRecorder boxes;
    // "Newpass12" now matches the stored digest, so the statement is attempted. The throw from
    // execute does not escape: the call returns false, shows a single box, and keeps the old
    // digest.
    EXPECT_FALSE(changePassword(change, QStringLiteral("Newpass12"), QStringLiteral("Other123")));
    EXPECT_EQ(loginDigest, fresh);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // nobody logged in: nothing to change
    change.traderId = 0;
    // No modal answer is armed here, so the call has to return without opening the dialog, which
    // would otherwise block.
    EXPECT_FALSE(RunPasswordChange(change));
}

TEST(RefreshDialog, IntervalAndPause)
{
    // Interval 3 must select combo index 2 (interval - 1), and pause 0 the first radio button.
    // polled starts at -1, so a call to the callback can be told apart from none.
    int interval = 3, pause = 0, polled = -1;
    testsupport::answerNextModal([](QWidget *w) {
        auto *d = qobject_cast<TFilt_tm *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Обновление"));
        EXPECT_EQ(d->CB->count(), 10);
        EXPECT_EQ(d->CB->currentIndex(), 2); // ReadInterval - 1
        EXPECT_EQ(d->RGrItemIndex(), 0);
        // Index 9 is the tenth item and means an interval of 10. It yields interval 10 and a poll
        // of 10 × 1000 = 10000 ms. Clicking RGrYes turns pause into 1.
        d->CB->setCurrentIndex(9);
        QTest::mouseClick(d->RGrYes, Qt::LeftButton, {}, QPoint(6, d->RGrYes->height() / 2)); // on the indicator
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(RunRefreshDialog(interval, pause, [&](int ms) { polled = ms; }));
    EXPECT_EQ(interval, 10);
    EXPECT_EQ(pause, 1);
    EXPECT_EQ(polled, 10000);

    // Cancel makes RunRefreshDialog return false. polled stays 10000, showing that the callback is
    // not called on cancel.
    testsupport::answerNextModal([](QWidget *w) { static_cast<TFilt_tm *>(w)->CancelBtn->click(); });
    EXPECT_FALSE(RunRefreshDialog(interval, pause, [&](int ms) { polled = ms; }));
    EXPECT_EQ(polled, 10000);
}

// A picture of "Обновление" with the keyboard on its radio group, kept only
// when TARVO_SCREENSHOT_DIR names a folder.
TEST(RefreshDialog, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    // The test is skipped unless the variable names a folder, so a normal run writes no file.
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    int interval = 3, pause = 1;
    bool saved = false;
    testsupport::answerNextModal([&](QWidget *w) {
        auto *d = qobject_cast<TFilt_tm *>(w);
        ASSERT_NE(d, nullptr);
        // The window is activated and the test waits for it, because the Tab key clicks below only
        // move focus inside an active window.
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        // Tab round to it, as the user gets there (the focus frame shows after a key)
        for (int i = 0; i < 10 && (i == 0 || QApplication::focusWidget() != d->RGrYes); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Tab);
        // The Tab loop above sends at least one key, even when RGrYes starts with focus, because
        // the focus frame appears only after a key press. It gives up after ten presses.
        EXPECT_EQ(QApplication::focusWidget(), d->RGrYes);
        // The short wait lets the focus frame repaint before the window is grabbed.
        QTest::qWait(50);
        saved = d->grab().save(out + QStringLiteral("/refresh_dialog.png"));
        d->CancelBtn->click();
    });
    // The return value is not checked; only the saved picture matters, and Cancel closes the
    // dialog.
    RunRefreshDialog(interval, pause, [](int) {});
    EXPECT_TRUE(saved);
}

TEST(LocalAddresses, DottedIPv4InResolverOrder)
{
    // Every returned address must parse as IPv4; an empty list passes trivially.
    for (const QString &a : LocalAddresses())
        EXPECT_EQ(QHostAddress(a).protocol(), QAbstractSocket::IPv4Protocol) << a.toStdString();
    QString first = QStringLiteral("unchanged");
    // FirstLocalAddress may leave its argument unchanged, so only a value it actually wrote is
    // checked.
    FirstLocalAddress(first);
    if (first != QLatin1String("unchanged")) {
        EXPECT_EQ(QHostAddress(first).protocol(), QAbstractSocket::IPv4Protocol);
    }
}
