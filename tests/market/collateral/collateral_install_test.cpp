// The main window takes the collateral windows: the registry builds the
// money and currency positions windows, their menu items and those of the
// modal windows work, and the traders' limits open only for a manager.
#include "market/market_windows.h"

#include "support/modal_answer.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

using namespace workstation;

TEST(CollateralInstall, MenuItemsAndWindowsAreInThePlace)
{
    ClearGlobalData();
    TRal_mn main;
    market::Install(main);
    for (const char *key : {"frmMone", "frmPosVal"})
        EXPECT_TRUE(main.Shell()->Windows.IsBuilt(QString::fromLatin1(key))) << key;
    for (const char *item : {"N19", "N15", "N5", "N6", "N44"}) {
        main.Item(QString::fromLatin1(item))->setVisible(true);
        EXPECT_TRUE(main.Item(QString::fromLatin1(item))->isEnabled()) << item;
    }
    TMarketWindows *w = main.Dispatcher()->MarketWindows();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->IsOpen(TMarketWindow::Mone));
    EXPECT_FALSE(w->IsOpen(TMarketWindow::PosVal));
    w->FillMoney(); // nothing open: nothing to do
    w->FillCurrency();

    // without a manager's role the traders' limits do not open
    bool opened = false;
    testsupport::answerNextModal(
        [&opened](QWidget *m) {
            opened = true;
            m->close();
        },
        300);
    main.Item(QStringLiteral("N6"))->trigger();
    QTest::qWait(400);
    EXPECT_FALSE(opened);
    ClearGlobalData();
}
