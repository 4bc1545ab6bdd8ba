// The order dialog as the workstation installs it: logged in to the
// simulated exchange, the main window's REPO lists and connection reach the
// dialog, and the hidden menu item reloads the lists.
#include "orders/OrderDialogs.h"

#include "link/dialogs/load_and_check_cert.h"
#include "orders/Inp_or.h"
#include "sim/sim_db.h"
#include "support/logon_fixture.h"
#include "support/logon_script.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/Ral_main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

using namespace workstation;

namespace {

class OrderEntryInstallE2E : public testsupport::LogOnFixture {
protected:
    void clearProgramState() override { ClearGlobalData(); }
    void TearDown() override
    {
        w.reset();
        script.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LogOnFixture::TearDown();
    }
    // Starts the workstation with its order entry and logs trader1 in.
    bool logIn()
    {
        w = std::make_unique<TRal_mn>();
        dialogs = orders::InstallOrderEntry(*w);
        w->WorkDir = work.path();
        w->ExitTimeoutMs = 300;
        w->OnTerminate = [] {};
        w->MakePkiUpdater = [this](xlink::TCryptoPro *cp) -> std::unique_ptr<xlink::PkiPartUpdater> {
            return std::make_unique<xlink::WebPkiPartUpdater>(cp, QStringLiteral("/opt/tarvo/tarvo_tw"), pki);
        };
        QObject::connect(w.get(), &TRal_mn::initialLoadFinished, [this] { loaded = true; });
        script = std::make_unique<testsupport::LogOnScript>();
        script->passwords = {QStringLiteral("secret")};
        script->pin = testsupport::DemoPki::pin(QStringLiteral("trader1"));
        if (!w->StartUp({}))
            return false;
        return QTest::qWaitFor([this] { return loaded || w->Terminated(); }, 20000) && loaded;
    }

    std::unique_ptr<TRal_mn> w;
    orders::TOrderDialogs *dialogs = nullptr;
    std::unique_ptr<testsupport::LogOnScript> script;
    bool loaded = false;
};

} // namespace

TEST_F(OrderEntryInstallE2E, TheMainWindowsRepoListsReachTheOrderDialog)
{
    ASSERT_TRUE(logIn()) << script->boxes.join(" | ").toStdString();
    orders::TOrd_in *d = dialogs->OrderDialog();
    EXPECT_TRUE(d->TN1->isTabVisible(orders::TOrd_in::pgRepo));
    EXPECT_TRUE(d->TN1->isTabVisible(orders::TOrd_in::pgMkr));
    ASSERT_EQ(d->CBrep->count(), 3);
    EXPECT_EQ(d->CBrep->itemText(0), QStringLiteral("------------"));
    EXPECT_EQ(d->CBrep->itemText(1), QStringLiteral("RP26207_1D"));
    EXPECT_EQ(d->CBCliRep_portfolio->count(), 2);

    // The collateral estimate goes over the main window's connection.
    ResetOrderRecord();
    OrderParams.IssueId = 1016;
    OrderParams.Kind = 'R';
    d->show();
    d->FormShow();
    EXPECT_EQ(d->TN1->currentIndex(), orders::TOrd_in::pgRepo);
    d->SumRep->setText(QStringLiteral("100"));
    emit d->SumRep->textEdited(d->SumRep->text());
    EXPECT_EQ(d->sum_in_rub->text(), QStringLiteral("100 000 руб."));
    d->PrRep->setText(QStringLiteral("14.5"));
    d->ButtonShowObes->click();
    EXPECT_TRUE(d->LabelcalcQobes->text().contains(QStringLiteral("Код ЦБ = SU26207RMFS / количество = 112")))
        << d->LabelcalcQobes->text().toStdString();
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(d->grab().save(out + QStringLiteral("/order_repo_workstation.png")));
    }
    d->done(QDialog::Rejected);

    // "Получение списков РЕПО" reads the lists again.
    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim()
                        .db()
                        .exec("INSERT INTO repo_acc(part_id, pair_id, code, name, depo_code, ts_code, sector_id, "
                              "depo_id, acc_id) VALUES (1, 3, 'MC0001-R03', 'Третья пара', 'DEP-1003', 'MC0001', 16, "
                              "8, 1)")
                        .ok());
    });
    QAction *reload = w->Item(QStringLiteral("updateREPOinstr"));
    ASSERT_NE(reload, nullptr);
    emit reload->triggered(); // a hidden item: only code sets it off
    EXPECT_EQ(d->CBCliRep_portfolio->count(), 3);
    EXPECT_EQ(d->CBCliRep_portfolio->itemText(2), QStringLiteral("MC0001-R03"));
}
