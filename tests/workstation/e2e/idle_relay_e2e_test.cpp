// The workstation as its program builds it against an exchange whose gate
// ends a relay session that sends nothing for two seconds: after the idle
// spell the SQL-backed windows the menu opens and the REPO collateral
// estimate of the order dialog work on the new session, the user identified
// on it again; a session on which the exchange refuses the user runs nothing.
#include "orders/Inp_or.h"
#include "orders/OrderDialogs.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"
#include "support/main_window_fixture.h"
#include "support/modal_answer.h"
#include "workstation/OrderSender.h"
#include "workstation/main/tarvo_tw_modules.h"

#include "link/sqlrelay/DODQuery.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>

using namespace workstation;

namespace {

constexpr int kIdleSeconds = 2;

class IdleRelayE2E : public testsupport::MainWindowFixture {
protected:
    void adjust(sim::SimConfig &cfg) override
    {
        MainWindowFixture::adjust(cfg);
        cfg.gateIdleSeconds = kIdleSeconds;
    }
    void install(TRal_mn &main) override { InstallModules(main); }

    bool logInTrader() { return logIn(QStringLiteral("trader1"), QStringLiteral("secret")); }

    // The exchange's SQL relay sessions open now.
    int relaySessions()
    {
        int n = -1;
        sim().runOnSimThread([&] {
            if (sim::SqlServer *s = sim::SqlServer::listeningOn(sim().port(sim::SimCore::Service::Sql)))
                n = s->connectionCount();
        });
        return n;
    }
    // Waits past the gate's idle limit: the exchange has ended the relay session.
    void idleSpell()
    {
        QTest::qWait(kIdleSeconds * 1000 + 600);
        EXPECT_TRUE(QTest::qWaitFor([this] { return relaySessions() == 0; }, 5000))
            << "the exchange kept the idle relay session";
    }
    // Triggers a menu item as the user can (shown and enabled); a modal
    // window it opens is closed once it shows. False when the item is not
    // offered.
    bool choose(const QString &item)
    {
        QAction *a = w->Item(item);
        if (!a || !a->isVisible() || !a->isEnabled())
            return false;
        testsupport::answerNextModal(
            [](QWidget *m) {
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
                else
                    m->close();
            },
            1500);
        a->trigger();
        QTest::qWait(50);
        return true;
    }
    orders::TOrd_in *orderDialog() const
    {
        // the order entry that the program installs (behind the negotiated dialogs)
        auto *dialogs = w->findChild<orders::TOrderDialogs *>();
        return dialogs ? dialogs->OrderDialog() : nullptr;
    }
    // The REPO tab's collateral estimate (">>") for 100 lots of the demo contract.
    QString estimate()
    {
        orders::TOrd_in *d = orderDialog();
        if (!d)
            return QStringLiteral("no order dialog");
        ResetOrderRecord();
        OrderParams.IssueId = 1016;
        OrderParams.Kind = 'R';
        d->show();
        d->FormShow();
        d->SumRep->setText(QStringLiteral("100"));
        emit d->SumRep->textEdited(d->SumRep->text());
        d->ButtonShowObes->click();
        const QString text = d->LabelcalcQobes->text();
        shot(d, "idle_relay_repo_estimate");
        d->done(QDialog::Rejected);
        return text;
    }
    // With TARVO_SCREENSHOT_DIR set, the widget as it shows now.
    static void shot(QWidget *widget, const char *name)
    {
        const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    static bool notIdentified(const QString &text)
    {
        return text.contains(QStringLiteral("не идентифицирован")) || text.contains(QStringLiteral("DOD"));
    }
};

} // namespace

// Every window of the tables, the reference lists and the analytics that the
// menu offers trader1 opens after an idle spell with no relay error, and so do
// "Обеспечение по деньгам" and the REPO estimate after a spell of their own.
TEST_F(IdleRelayE2E, WindowsAndTheRepoEstimateWorkAfterTheExchangeEndedTheIdleRelaySession)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    testsupport::BoxRecorder boxes;
    const int windowsBefore = int(w->MdiArea->subWindowList().size());
    idleSpell();

    const QStringList items = {
        // "Справочники"
        "N4", "N5", "N6", "N44", "updateREPOinstr",
        // "Таблицы"
        "N2", "N9", "N70", "N64", "N74", "N33", "N10", "N35", "N40", "N11", "N29", "N19", "N59", "N15", "N66",
        "N67", "N36", "N43", "N210",
        // "Аналитика"
        "N38", "N39", "N25",
        // "Сервис": the price control with the own limits, the defaults, the chief trader's options
        "N23", "N72", "N49"};
    QStringList opened;
    for (const QString &item : items)
        if (choose(item))
            opened << item;
    EXPECT_TRUE(opened.contains(QStringLiteral("N19"))) << opened.join(' ').toStdString();
    EXPECT_TRUE(opened.contains(QStringLiteral("N5"))) << opened.join(' ').toStdString();
    EXPECT_GT(int(w->MdiArea->subWindowList().size()), windowsBefore + 5);
    w->resize(1600, 1000);
    shot(w.get(), "idle_relay_windows");
    for (const QString &text : boxes.texts())
        EXPECT_FALSE(notIdentified(text)) << text.toStdString();

    // "Обеспечение по деньгам" again on a session of its own
    idleSpell();
    const int boxesBefore = int(boxes.boxes.size());
    w->Item(QStringLiteral("N19"))->trigger();
    QTest::qWait(50);
    if (QMdiSubWindow *money = w->MdiArea->activeSubWindow())
        shot(money, "idle_relay_money_collateral");
    EXPECT_EQ(int(boxes.boxes.size()), boxesBefore) << boxes.texts().join(" | ").toStdString();

    idleSpell();
    const QString estimated = estimate();
    EXPECT_TRUE(estimated.contains(QStringLiteral("Код ЦБ = SU26207RMFS / количество = 112")))
        << estimated.toStdString() << " | " << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(w->Terminated());
}

// The attacker's way in: the exchange ends the session and then refuses the
// user (blocked meanwhile). The connection does not pass a statement on the
// new, unidentified session: every one fails with the reason, none succeeds
// quietly, and the exchange answers nothing of the user's.
TEST_F(IdleRelayE2E, ASessionOnWhichTheUserIsRefusedRunsNoStatement)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    xlink::TZAQConnection *conn = w->DODConnection1;
    ASSERT_TRUE(conn->HasSessionIdentity());
    sim().runOnSimThread([&] { ASSERT_TRUE(sim().db().exec("UPDATE traders SET blocked = 1 WHERE login = 'trader1'").ok()); });
    idleSpell();

    for (int attempt = 0; attempt < 2; ++attempt) {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn);
        q.SetSQL(QStringLiteral("execute procedure get_repo_acc(:part)"));
        q.ParamByName(QStringLiteral("part")).SetAsInteger(WsSession.PartId);
        try {
            q.Open();
            ADD_FAILURE() << "a statement ran on a session whose user the exchange refused";
        } catch (const xlink::EZAQException &e) {
            EXPECT_EQ(e.ErrorCode, xlink::zaq_errors::NotReidentified);
            EXPECT_TRUE(e.Message.contains(QStringLiteral("заблокирован"))) << e.Message.toStdString();
        }
    }

    // unblocked, the next statement identifies the session and runs
    sim().runOnSimThread([&] { ASSERT_TRUE(sim().db().exec("UPDATE traders SET blocked = 0 WHERE login = 'trader1'").ok()); });
    xlink::TZAQQuery q;
    q.SetDODConnection(conn);
    q.SetSQL(QStringLiteral("execute procedure get_repo_acc(:part)"));
    q.ParamByName(QStringLiteral("part")).SetAsInteger(WsSession.PartId);
    ASSERT_NO_THROW(q.Open());
    EXPECT_FALSE(q.IsEmpty());
}

// Closing the connection ends the user's session: a connection its owner
// opens again is not identified behind the owner's back.
TEST_F(IdleRelayE2E, AClosedConnectionForgetsTheIdentification)
{
    ASSERT_TRUE(logInTrader()) << script->boxes.join(" | ").toStdString();
    xlink::TZAQConnection *conn = w->DODConnection1;
    ASSERT_TRUE(conn->HasSessionIdentity());
    conn->SetActive(false);
    EXPECT_FALSE(conn->HasSessionIdentity());
    xlink::TZAQQuery q;
    q.SetDODConnection(conn);
    q.SetSQL(QStringLiteral("execute procedure get_repo_acc(:part)"));
    q.ParamByName(QStringLiteral("part")).SetAsInteger(WsSession.PartId);
    try {
        q.Open();
        ADD_FAILURE() << "a statement ran for the user on a session nobody identified";
    } catch (const xlink::EZAQException &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("не идентифицирован"))) << e.Message.toStdString();
    }
}
