// The main window takes this library's windows: their menu items work and the
// dispatcher's status word reaches the messages window.
#include "market/market_windows.h"

#include "workstation/MarketWindows.h"
#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <gtest/gtest.h>

#include <QAction>

using namespace workstation;

TEST(MarketInstall, TheMainWindowsMenuOpensTheBuiltWindowsAndTheDispatcherReachesThem)
{
    TRal_mn main;
    EXPECT_FALSE(main.Shell()->Windows.IsBuilt(QStringLiteral("frmMess")));
    market::Install(main);
    for (const char *key : {"frmMess", "frmIssue", "frmFIndex", "DepozPartLimitsFrm"})
        EXPECT_TRUE(main.Shell()->Windows.IsBuilt(QString::fromLatin1(key))) << key;
    // a hidden item is disabled too: the defaults' item counts once the rights show it
    main.Item(QStringLiteral("N72"))->setVisible(true);
    for (const char *item : {"N36", "N4", "N25", "N72"})
        EXPECT_TRUE(main.Item(QString::fromLatin1(item))->isEnabled()) << item;
    // the deposit limits stay out of sight
    EXPECT_FALSE(main.Item(QStringLiteral("N43"))->isVisible());
    EXPECT_FALSE(main.Item(QStringLiteral("N210"))->isVisible());
    ASSERT_NE(main.Dispatcher()->MarketWindows(), nullptr);
    EXPECT_FALSE(main.Dispatcher()->MarketWindows()->IsOpen(TMarketWindow::Mess));
}
