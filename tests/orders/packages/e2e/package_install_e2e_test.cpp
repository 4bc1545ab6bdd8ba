// The package windows as the workstation installs them: the main menu opens
// them over the main window's connection, the trading package refreshes when
// the stream reports a changed package, and "Квота" puts the quota window
// into the main window's area.
#include "orders/OrderDialogs.h"
#include "orders/packages/NOrder_a.h"
#include "orders/packages/Order_t.h"

#include "link/dialogs/load_and_check_cert.h"
#include "sim/sim_db.h"
#include "support/main_window_fixture.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/window_registry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

using namespace workstation;

namespace {

class PackageInstallE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { orders::InstallOrderEntry(main); }
    bool logIn() { return MainWindowFixture::logIn(QStringLiteral("trader1"), QStringLiteral("secret")); }
};

} // namespace

TEST_F(PackageInstallE2E, TheMenuOpensThePackagesAndAChangedPackageIsShownAgain)
{
    ASSERT_TRUE(logIn()) << script->boxes.join(" | ").toStdString();
    WindowRegistry &reg = w->Shell()->Windows;
    QAction *tradeItem = w->Item(QStringLiteral("N11"));
    QAction *auctionItem = w->Item(QStringLiteral("N29"));
    ASSERT_TRUE(tradeItem && auctionItem);
    EXPECT_TRUE(reg.IsBuilt(QStringLiteral("frmOrde_T")));
    EXPECT_TRUE(reg.IsBuilt(QStringLiteral("frmOrde_A")));
    EXPECT_TRUE(tradeItem->isEnabled());
    tradeItem->trigger();
    auto *t = qobject_cast<orders::TfrmOrde_T *>(reg.Find(QStringLiteral("frmOrde_T")));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Rows->TopCount(), 2);
    EXPECT_EQ(t->PackageSending, &w->Dispatcher()->PackageSending);

    // The exchange reports a changed package: shown again, unless a run is posting.
    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim()
                        .db()
                        .exec("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob) "
                              "VALUES (1, 101, 't', 1002, 'B', 250, 1, 'S', 'p')")
                        .ok());
    });
    ASSERT_TRUE(w->Dispatcher()->RefreshPackage);
    t->BusyPosting = true;
    w->Dispatcher()->RefreshPackage();
    EXPECT_EQ(t->Rows->TopCount(), 2);
    t->BusyPosting = false;
    w->Dispatcher()->RefreshPackage();
    EXPECT_EQ(t->Rows->TopCount(), 3);

    auctionItem->trigger();
    auto *a = qobject_cast<orders::TfrmOrde_A *>(reg.Find(QStringLiteral("frmOrde_A")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Rows->TopCount(), 2);
    EXPECT_FALSE(a->Button8->isVisibleTo(a)); // "Собрать": no clearing role
    QTest::mouseClick(a->Button9, Qt::LeftButton);
    auto *q = qobject_cast<orders::TQvot *>(reg.Find(QStringLiteral("Qvot")));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(a->Quota.data(), q);
    EXPECT_EQ(q->Rows->TopCount(), 3);
    // "Квота" again shows the same window
    QTest::mouseClick(a->Button9, Qt::LeftButton);
    EXPECT_EQ(reg.Find(QStringLiteral("Qvot")), q);
}
