// The filter items of the main menu and the market windows' filter services:
// the own deals' and all deals' filters mark their windows for a rebuild on
// "Установить" only; the order filter gives a trader who is not a chief his
// own orders.
#include "filter_fixture.h"

#include "market/market_windows.h"
#include "support/modal_answer.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace workstation;

namespace {

class FilterMenu : public filtertest::FilterFixture {};

void pressInNextDialog(const char *button)
{
    testsupport::answerNextModal([button](QWidget *w) {
        auto *b = w->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    });
}

TEST_F(FilterMenu, DealFiltersMarkTheirWindowsForARebuildOnlyOnInstall)
{
    TRal_mn main;
    market::Install(main);
    FilterRecords &f = main.Shell()->Settings.Filters;
    // the rights show the items of the trading right
    main.Item("N57")->setVisible(true);
    main.Item("N41")->setVisible(true);
    for (const char *item : {"N28", "N57", "N41", "N31", "N17"})
        EXPECT_TRUE(main.Item(QString::fromLatin1(item))->isEnabled()) << item;

    pressInNextDialog("BitBtn2");
    main.Item("N41")->trigger();
    pressInNextDialog("BitBtn2");
    main.Item("N31")->trigger();
    EXPECT_EQ(f.RebuildOwnDeals(), 0);
    EXPECT_EQ(f.RebuildAllDeals(), 0);

    pressInNextDialog("BitBtn1");
    main.Item("N41")->trigger();
    EXPECT_EQ(f.RebuildOwnDeals(), 1);
    EXPECT_EQ(f.RebuildRepoTrans(), 1);
    EXPECT_EQ(f.RebuildRepoDeclined(), 1);
    EXPECT_EQ(f.RebuildAllDeals(), 0);
    pressInNextDialog("BitBtn1");
    main.Item("N31")->trigger();
    EXPECT_EQ(f.RebuildAllDeals(), 1);
}

TEST_F(FilterMenu, TheOrderFilterOfANonChiefStoresOwnOrdersAndTheCallersBoxes)
{
    TRal_mn main;
    market::Install(main);
    main.ChiefTraderMode = false;
    FilterRecords &f = main.Shell()->Settings.Filters;
    f.SetOrdersShowMode(0);
    TMarketWindows *m = main.Dispatcher()->MarketWindows();
    testsupport::answerNextModal([](QWidget *w) {
        w->findChild<QCheckBox *>("AuctCB")->setChecked(false);
        QTest::mouseClick(w->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    });
    const TOrderFilterChoice c = m->ExecOrderFilter(true, true);
    EXPECT_TRUE(c.Accepted);
    EXPECT_TRUE(c.TradeOrders);
    EXPECT_FALSE(c.AuctionOrders);
    EXPECT_EQ(c.ShowMode, 1);
    EXPECT_EQ(f.OrdersShowMode(), 1);

    // the menu item without an open orders window keeps the boxes in the record
    main.Item("N57")->setVisible(true);
    pressInNextDialog("BitBtn1");
    main.Item("N57")->trigger();
    EXPECT_TRUE(f.OrdersTrading());
    EXPECT_TRUE(f.OrdersAuction());

    // the common chooser is kept between uses
    pressInNextDialog("BitBtn2");
    EXPECT_FALSE(m->ChooseIssues(12, {}));
    QPointer<QDialog> kept = main.findChild<market::TCommonIssFilterDialog *>();
    pressInNextDialog("BitBtn1");
    EXPECT_TRUE(m->ChooseIssues(14, {}));
    EXPECT_EQ(main.findChild<market::TCommonIssFilterDialog *>(), kept.data());
}

TEST_F(FilterMenu, TheSwapFilterHookStoresTheRecordOnInstall)
{
    TRal_mn main;
    market::Install(main);
    FilterRecords &f = main.Shell()->Settings.Filters;
    testsupport::answerNextModal([](QWidget *w) {
        w->findChild<QCheckBox *>("CBOther")->setChecked(false);
        w->findChild<QLineEdit *>("MaxPrice")->setText("150");
        QTest::mouseClick(w->findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(main.Dispatcher()->MarketWindows()->ExecSwapFilter());
    EXPECT_FALSE(f.SwapShowOthers());
    EXPECT_EQ(f.SwapMaxPrice(), 150.0);
    pressInNextDialog("CancelBtn");
    EXPECT_FALSE(main.Dispatcher()->MarketWindows()->ExecSwapFilter());
}

} // namespace
