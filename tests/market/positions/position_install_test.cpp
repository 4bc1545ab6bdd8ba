// The main window takes the position windows: their menu items work (the
// rights still decide whether they show), opening a futures window marks it
// for a full read at the next positions reply, and the dispatcher reaches the
// open windows through the market windows' services.
#include "market/market_windows.h"
#include "market/positions/NFut_Cl.h"

#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <gtest/gtest.h>

#include <QAction>

using namespace workstation;

TEST(PositionWindowsInstall, TheMenuOpensThePositionWindowsWhichTheDispatcherReaches)
{
    TRal_mn main;
    market::Install(main);
    for (const char *key : {"frmObes", "frmFut_Pos_Own", "frmFut_Pos_Cl"})
        EXPECT_TRUE(main.Shell()->Windows.IsBuilt(QString::fromLatin1(key))) << key;
    // hidden until the rights show them (a hidden item is disabled too)
    for (const char *item : {"N59", "N66", "N67", "N16"}) {
        QAction *a = main.Item(QString::fromLatin1(item));
        EXPECT_FALSE(a->isVisible()) << item;
        a->setVisible(true);
        EXPECT_TRUE(a->isEnabled()) << item;
    }
    TStreamDispatcher *d = main.Dispatcher();
    ASSERT_NE(d->MarketWindows(), nullptr);
    EXPECT_FALSE(d->MarketWindows()->IsOpen(TMarketWindow::Fut_Pos_Cl));
    main.Item(QStringLiteral("N67"))->trigger();
    EXPECT_EQ(d->ClientPositionsRefreshPending, 1);
    EXPECT_TRUE(d->MarketWindows()->IsOpen(TMarketWindow::Fut_Pos_Cl));
    EXPECT_NE(market::MarketForms.frmFut_Pos_Cl, nullptr);
    main.Shell()->Windows.CloseAll();
    EXPECT_EQ(market::MarketForms.frmFut_Pos_Cl, nullptr);
    EXPECT_FALSE(d->MarketWindows()->IsOpen(TMarketWindow::Fut_Pos_Cl));
}
