// The workstation's start-up against the simulated exchange with the demo PKI:
// the gate choice, the PKI update, the log-in dialog, the log-in through the
// crypto gate, the session load and the end of the initial load; refused
// log-ins; a broken link and the exit timer.
#include "workstation/Ral_main.h"

#include "link/gate/CGKernel.h"
#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "link/dialogs/load_and_check_cert.h"
#include "link/dialogs/Psw_check.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_trust.h"
#include "platform/crypto_provider.h"
#include "platform/ini_file.h"
#include "platform/startup_abort.h"
#include "sim/TradeServer.h"
#include "sim/sim_db.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/logon_script.h"
#include "support/main_window_fixture.h"
#include "workstation/GateList_Frm.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QMenu>

using namespace workstation;
namespace pc = platform::crypto;

namespace {

class LogOnE2E : public testsupport::MainWindowFixture {
protected:
    // Runs the statement on the simulator's thread, against the exchange's own database, so a test
    // can change what the exchange knows before the window starts. A failing statement fails the
    // test with the database's error text, but the ASSERT only returns from the lambda, so the
    // calling test keeps running after such a failure.
    void simSql(const QString &text, const QVector<QVariant> &params = {})
    {
        sim().runOnSimThread([&] {
            auto st = sim().db().query(text, params);
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        });
    }
};

} // namespace

// A full start with no arguments: gate choice, log-in answered by the script, then the initial
// load, which runs on after StartUp returns.
TEST_F(LogOnE2E, TraderLogsInThroughTheGateAndTheInitialLoadEnds)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({})) << script->boxes.join(" | ").toStdString();
    ASSERT_NE(w->Stream(), nullptr);
    EXPECT_EQ(w->Stream()->Gate(1), "127.0.0.1"); // only the local relay
    // Either flag ends the wait, so a program that ended early fails at the next ASSERT with the
    // boxes it showed instead of waiting out the 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded) << script->boxes.join(" | ").toStdString();

    // One log-in dialog means the script's first password was taken; trader 101 of participant 1
    // is the trader the demo exchange knows as trader1.
    EXPECT_EQ(script->loginShown, 1);
    EXPECT_EQ(WsSession.TraderId, 101);
    EXPECT_EQ(WsSession.PartId, 1);
    EXPECT_TRUE(w->Stream()->LoggedIn());
    EXPECT_TRUE(w->Stream()->CacheSaveAllowed());
    EXPECT_EQ(w->LoginDialog(), nullptr);
    // More than ten entries shows the error texts were loaded from the exchange; a text for "add"
    // that begins with the administrator message would count here as a lookup that found nothing.
    EXPECT_GT(WsSession.ErrorList.Count(), 10);
    QString text;
    WsSession.ErrorList.GetText("add", -1, text);
    EXPECT_FALSE(text.startsWith("Обратитесь к администратору! Код ошибки")) << text.toStdString();
    EXPECT_FALSE(WsSession.PrivTable.empty());
    // reference data: accounts, deponents and commissions of the demo market
    EXPECT_FALSE(WsSession.Deponents[5].empty());
    // Accounts in any one sector slot are enough, as are a positive first commission on any one
    // issue.
    bool accounts = false;
    for (int sector = 0; sector < SectorSlots; ++sector)
        accounts = accounts || !WsSession.MoneyAccounts[size_t(sector)].empty();
    EXPECT_TRUE(accounts);
    bool commission = false;
    for (int i = 0; i < w->Stream()->Issues().Count(); ++i)
        commission = commission || w->Stream()->Issues()[i].Commission1 > 0;
    EXPECT_TRUE(commission);
    EXPECT_FALSE(WsSession.Sectors.empty());
    EXPECT_GT(w->Stream()->IssueCount(), 0);
    // Either the participant code or the " ( " form of the title is accepted.
    EXPECT_TRUE(w->windowTitle().contains("MC0001") || w->windowTitle().contains(" ( ")) << w->windowTitle().toStdString();
    // the menu: on, with the items of a trader with the trading right
    EXPECT_TRUE(w->Item("N21")->isEnabled());
    EXPECT_TRUE(w->Item("N33")->isVisible());
    EXPECT_TRUE(w->Item("N9")->isVisible());
    EXPECT_FALSE(w->Item("N49")->isVisible()); // chief-trader options
    EXPECT_FALSE(w->Item("mnToPelm")->isVisible());
    // The last box of the start is the one about no open windows, so no error box came after it.
    EXPECT_TRUE(script->boxes.last().startsWith("Нет открытых окон")) << script->boxes.join(" | ").toStdString();
    EXPECT_EQ(xlink::CryptoGateType, 3);
    // after a password change the next log-in carries the new code; the session stays
    const auto before = w->Stream()->LoginRequest();
    w->StreamDigestChanged("0123456789AB");
    EXPECT_NE(w->Stream()->LoginRequest(), before);
    EXPECT_TRUE(w->Stream()->LoggedIn());
    // the chosen container was written back for the next start
    platform::IniFile ini(work.file("tarvo_tw.ini"));
    EXPECT_EQ(ini.readString("CryptoGate", "Key"), "trader1");
}

// A carrier whose first container is revoked, and no container in the
// settings: the log-in dialog shows with that container bound and no box. OK
// with it is refused with the revocation's reason, hands nothing to the
// stream and ends this log-on; at the next start the user picks a valid
// container with the arrow key, types its PIN and logs on.
TEST_F(LogOnE2E, RevokedFirstContainerIsRefusedAtOkAndAnotherLogsOn)
{
    // Removing the two containers listed before revoked1 makes revoked1 the first the dialog
    // offers; with no Key in the settings the dialog binds that first one.
    const QString containers = platform::crypto::roots().containers;
    for (const char *before : {"chief1", "exchange"}) // they come before revoked1
        ASSERT_TRUE(QDir(containers + "/" + before).removeRecursively());
    platform::IniFile ini(work.file("tarvo_tw.ini"));
    ASSERT_TRUE(ini.readString("CryptoGate", "Key").isEmpty());

    // The user, not the script, answers the log-in dialog.
    using Test = std::remove_pointer_t<decltype(this)>;
    // Plays the user on the first log-in dialog shown: it types the login, password and PIN, then
    // presses OK, and records what the dialog and the stream did so the test can check it after
    // StartUp returns.
    struct User : QObject {
        Test *test = nullptr;
        bool pickAnother = false; // else OK with the container first shown
        QPointer<xlink::TPsw_Check> login;
        QString firstShown;
        QStringList boxesBefore;
        QString refusal;
        bool handedOnAtRefusal = true;
        bool closedAtRefusal = false;
        int result = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *d = qobject_cast<xlink::TPsw_Check *>(watched);
            // Only the first dialog is answered; QPointer turns null if that dialog is deleted,
            // which act() and the later checks rely on.
            if (d && event->type() == QEvent::Show && !login) {
                // Set while the Show event is still on its way to the script's filter, which runs
                // after this one.
                d->setProperty("answered", true);
                login = d;
                // Deferring to the event loop lets the dialog finish showing before any key
                // reaches it; returning false passes the Show on.
                QTimer::singleShot(0, this, [this] { act(); });
            }
            return false;
        }
        void act()
        {
            if (!login)
                return;
            // Containers load after the dialog shows; act() retries every 10 ms until they are in.
            if (!login->ContainersLoaded) {
                QTimer::singleShot(10, this, [this] { act(); });
                return;
            }
            // The container and the boxes are read before any key, so they show what the dialog
            // offered unprompted.
            firstShown = login->GetContainerText();
            boxesBefore = test->script->boxes;
            QTest::keyClicks(login->Edit1, "trader1");
            QTest::keyClicks(login->Edit2, "secret");
            // Down arrow on the container list moves to the next container after revoked1; the
            // test later expects trader1's certificate to be the one used.
            if (pickAnother) {
                login->cmContCryptoPro->setFocus();
                QTest::keyClick(login->cmContCryptoPro, Qt::Key_Down);
                QTest::keyClicks(login->ed_passw, "12345678");
                QTest::mouseClick(login->BitBtn1, Qt::LeftButton);
                return;
            }
            QTest::keyClicks(login->ed_passw, "44444444");
            // The click runs the OK handler, and the refusal box the script answers inside it,
            // before it returns; the snapshot taken beforehand shows whether the handler changed
            // the stream's request.
            const auto request = test->w->Stream()->LoginRequest();
            QTest::mouseClick(login->BitBtn1, Qt::LeftButton); // the script answers the box
            // The first box after those already present; value() yields an empty string if no box
            // came.
            refusal = test->script->boxes.value(boxesBefore.size());
            // A deleted dialog counts as closed, and its result can then not be read.
            closedAtRefusal = !login || !login->isVisible();
            if (login)
                result = login->result();
            // True if the stream got a new log-in request or the user name was passed on; either
            // means the refused container reached the stream.
            handedOnAtRefusal = test->w->Stream()->LoginRequest() != request || !xlink::LoginUserName.isEmpty();
        }
    };

    {
        SCOPED_TRACE("OK with the revoked container");
        makeWindow();
        User user;
        user.test = this;
        qApp->installEventFilter(&user); // after the script's: it sees the dialog first
        // The refused OK ends this log-on, so StartUp reports failure and the initial load never
        // starts.
        const bool started = w->StartUp({});
        qApp->removeEventFilter(&user);
        EXPECT_FALSE(started) << script->boxes.join(" | ").toStdString();
        EXPECT_TRUE(user.firstShown.startsWith("revoked1 (")) << user.firstShown.toStdString();
        EXPECT_TRUE(user.boxesBefore.isEmpty()) << user.boxesBefore.join(" | ").toStdString();
        EXPECT_TRUE(user.refusal.startsWith("Сертификат с ID = \"" + testsupport::demoPki().serial("revoked1") +
                                            "\" - присутствует в списке отзывов. Причина отзыва: \"Ключ скомпрометирован!\""))
            << user.refusal.toStdString();
        EXPECT_TRUE(user.closedAtRefusal);
        EXPECT_EQ(user.result, xlink::TPsw_Check::mrNo);
        EXPECT_FALSE(user.handedOnAtRefusal);
        EXPECT_FALSE(loaded);
    }
    {
        SCOPED_TRACE("the next start: another container picked with the arrow key");
        platform::clearStartupAbort(); // the first start ended the program
        makeWindow();
        User user;
        user.test = this;
        user.pickAnother = true;
        qApp->installEventFilter(&user);
        const bool started = w->StartUp({});
        qApp->removeEventFilter(&user);
        ASSERT_TRUE(started) << script->boxes.join(" | ").toStdString();
        EXPECT_TRUE(user.firstShown.startsWith("revoked1 (")) << user.firstShown.toStdString();
        EXPECT_TRUE(user.boxesBefore.isEmpty()) << user.boxesBefore.join(" | ").toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
        ASSERT_TRUE(loaded) << script->boxes.join(" | ").toStdString();
        // The user's filter answered the dialog, so the script counted no log-in dialog of its
        // own.
        EXPECT_EQ(script->loginShown, 0);
        EXPECT_EQ(WsSession.TraderId, 101);
        EXPECT_EQ(xlink::LoginCertSerial, testsupport::demoPki().serial("trader1"));
        platform::IniFile written(work.file("tarvo_tw.ini"));
        EXPECT_EQ(written.readString("CryptoGate", "Key"), "trader1");
    }
}

TEST_F(LogOnE2E, WrongPasswordIsOfferedAgain)
{
    makeWindow();
    // Each log-in dialog takes the next password: the first is refused with the box, and the
    // second logs on.
    script->passwords = {"wrong1", "secret"};
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded) << script->boxes.join(" | ").toStdString();
    EXPECT_EQ(script->loginShown, 2);
    EXPECT_TRUE(script->boxes.contains("Неверный пароль !"));
    // The failure count is back at 0 once the log-in succeeds.
    EXPECT_EQ(w->LoginFailCount, 0);
}

TEST_F(LogOnE2E, FourWrongPasswordsEndTheProgram)
{
    makeWindow();
    script->passwords = {"wrong1", "wrong2", "wrong3", "wrong4"};
    ASSERT_TRUE(w->StartUp({}));
    // Four refusals take four dialog round trips, hence the longer wait than the other starts.
    QTRY_VERIFY_WITH_TIMEOUT(w->Terminated(), 30000);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(script->loginShown, 4);
    EXPECT_EQ(script->boxes.count("Неверный пароль !"), 4) << script->boxes.join(" | ").toStdString();
    // After the fourth refusal the program ends with the count at 4.
    EXPECT_EQ(w->LoginFailCount, 4);
    // a refused first log-in never asks to restore the link
    EXPECT_TRUE(script->boxes.filter("Восстановить").isEmpty());
}

TEST_F(LogOnE2E, OutOfDateProgramShowsOneMessageAndEnds)
{
    // The exchange's row for trader 101 carries a refusal code, so the log-in through the gate is
    // answered with a refusal instead of a session.
    simSql("UPDATE traders SET login_refusal = -5 WHERE trader_id = 101");
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(w->Terminated(), 20000);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(script->loginShown, 1);
    EXPECT_EQ(script->boxes.count("Ваша версия программы устарела ! Сделайте обновление"), 1)
        << script->boxes.join(" | ").toStdString();
}

TEST_F(LogOnE2E, BrokenLinkAsksToRestoreAndTheExitTimerSavesAndEnds)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded) << script->boxes.join(" | ").toStdString();
    // The cache file is removed so that finding it again proves the exit saved it.
    const QString cache = w->Stream()->CachePath();
    QFile::remove(cache);

    // Stopping the whole simulator breaks the link; the script is not told to answer the restore
    // question here, unlike the next tests, so only the exit timer can end the program.
    sim().stop();
    QTRY_VERIFY_WITH_TIMEOUT(w->Terminated(), 20000);
    const QString seen = script->boxes.join(" | ");
    EXPECT_TRUE(seen.contains("). Восстановить соединение?")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("Время для восстановление соединения истекло. Программа будет завершена."))
        << seen.toStdString();
    EXPECT_EQ(w->ExitTimedOut, 1);
    EXPECT_TRUE(QFile::exists(cache));
}

// A trader who leaves a broken session hears when its deals could not be kept.
TEST_F(LogOnE2E, LeavingABrokenSessionReportsAFailedDealsSave)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded) << script->boxes.join(" | ").toStdString();
    script->answerReconnect = true;
    script->reconnectButton = "buttonNo";
    // a folder where the cache file belongs: the save cannot replace it
    const QString cache = w->Stream()->CachePath();
    QFile::remove(cache);
    ASSERT_TRUE(QDir().mkpath(cache));

    sim().stop();
    QTRY_VERIFY_WITH_TIMEOUT(w->Terminated(), 20000);
    const QString seen = script->boxes.join(" | ");
    EXPECT_TRUE(seen.contains("Восстановить соединение?")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("Ошибка при сохранении сделок: ")) << seen.toStdString();
    // The user's "No" ends the program before the exit timer does.
    EXPECT_NE(w->ExitTimedOut, 1);
}

TEST_F(LogOnE2E, RestoredLinkLogsInAgainIntoTheSameSession)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded);
    script->answerReconnect = true;
    script->reconnectButton = "buttonYes";
    const int32_t session = w->Stream()->SessionId();
    int logins = 0;
    // Connected after the first load ended, so only a second load would count.
    QObject::connect(w.get(), &TRal_mn::initialLoadFinished, [&] { ++logins; });

    // the local relay goes away and comes back: the stream's link breaks
    w->CryptoKernel->SetActive(false);
    w->CryptoKernel->SetActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(!script->boxes.filter("Восстановить соединение?").isEmpty(), 10000);
    // Logged in again with the default connection active, or ended; whichever comes first stops
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT((w->Stream() && w->Stream()->LoggedIn() && xlink::DefaultConnection()->Active()) ||
                                 w->Terminated(),
                             10000);
    EXPECT_FALSE(w->Terminated()) << script->boxes.join(" | ").toStdString();
    EXPECT_EQ(w->Stream()->SessionId(), session);
    EXPECT_EQ(w->LoginFailCount, 0);
    EXPECT_EQ(logins, 0); // the session is not loaded again
    EXPECT_TRUE(script->boxes.filter("перезапустить").isEmpty());
    // the relay still answers for the session
    xlink::TZAQQuery q;
    q.SetSQL("select count(*) from mess_usr where gter=:p or gter=0");
    q.ParamByName("p").SetAsInteger(1);
    EXPECT_NO_THROW(q.Open());
}

TEST_F(LogOnE2E, ReconnectIntoAnotherSessionEndsTheProgram)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded);
    script->answerReconnect = true;
    script->reconnectButton = "buttonYes";
    // The exchange now reports a different session id, so the reconnect finds another session than
    // the one loaded.
    sim().runOnSimThread([&] {
        auto *trade = dynamic_cast<sim::TradeServer *>(sim().service(sim::SimCore::Service::Trade));
        ASSERT_NE(trade, nullptr);
        trade->setSessionId(trade->sessionId() + 1);
    });
    w->CryptoKernel->SetActive(false);
    w->CryptoKernel->SetActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(w->Terminated(), 20000);
    EXPECT_EQ(script->boxes.count("Необходимо перезапустить программу !"), 1) << script->boxes.join(" | ").toStdString();
    // The mismatch leaves the failure count at 4, the value four refused log-ins also reach.
    EXPECT_EQ(w->LoginFailCount, 4);
}

TEST_F(LogOnE2E, Screenshot)
{
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    makeWindow();
    w->resize(1024, 700);
    w->show();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded);
    QTest::qWait(1500); // a few polls: the status bar shows the server's time
    // The menu is popped up once and hidden again before the grab.
    w->Item("N21")->menu()->popup(w->mapToGlobal(QPoint(0, 0)));
    w->Item("N21")->menu()->hide();
    EXPECT_TRUE(w->grab().save(out + QStringLiteral("/main_window.png")));
}

TEST_F(LogOnE2E, RestartIntoTheSameSessionLogsInAgain)
{
    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated(), 20000);
    ASSERT_TRUE(loaded);
    // Ends the first program before a second window starts against the same exchange session.
    endProgram();

    makeWindow();
    ASSERT_TRUE(w->StartUp({}));
    // A restore question also ends the wait, so a second start that stalls fails quickly.
    QTRY_VERIFY_WITH_TIMEOUT(loaded || w->Terminated() || !script->boxes.filter("Восстановить").isEmpty(), 20000);
    if (!loaded) {
        // The open result is ignored; an unreadable log just adds nothing, and only its last 3000
        // bytes go into the failure message.
        QFile log(work.file("logs/c_gate.log"));
        (void)log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << script->boxes.join(" | ").toStdString() << "\n"
                      << log.readAll().right(3000).toStdString();
    }
}
