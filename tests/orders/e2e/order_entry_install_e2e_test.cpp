// The order dialog as the workstation installs it: logged in to the
// simulated exchange, the main window's REPO lists and connection reach the
// dialog, and the hidden menu item reloads the lists.
#include "orders/OrderDialogs.h"

#include "link/dialogs/load_and_check_cert.h"
#include "orders/Inp_or.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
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

class OrderEntryInstallE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { dialogs = orders::InstallOrderEntry(main); }
    // Starts the workstation with its order entry and logs trader1 in.
    bool logIn() { return MainWindowFixture::logIn(QStringLiteral("trader1"), QStringLiteral("secret")); }

    orders::TOrderDialogs *dialogs = nullptr;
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
