// The main window takes the instrument table, the quote windows and the
// charts: their menu items, the dispatcher's hooks and the restore's.
#include "market/market_windows.h"
#include "market/quotes/quote_context.h"
#include "market/quotes/quote_windows.h"

#include "workstation/Ral_main.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/main_shell.h"

#include <gtest/gtest.h>

#include <QAction>

using namespace workstation;

TEST(QuoteInstall, MenuItemsHooksAndTemplateSwitch)
{
    TRal_mn main;
    market::Install(main);
    for (const char *key : {"frmRalTotal", "frmGraphDoh"})
        EXPECT_TRUE(main.Shell()->Windows.IsBuilt(QString::fromLatin1(key))) << key;
    for (const char *item : {"N2", "N38", "N39"})
        EXPECT_TRUE(main.Item(QString::fromLatin1(item))->isEnabled()) << item;
    // "Шаблон" follows the active quote window
    QAction *model = main.Item(QStringLiteral("N42"));
    EXPECT_FALSE(model->isEnabled());
    market::Quotes().EnableTemplate(true);
    EXPECT_TRUE(model->isEnabled());
    market::Quotes().EnableTemplate(false);
    EXPECT_FALSE(model->isEnabled());
    EXPECT_TRUE(main.Dispatcher()->RefreshQuoteWindow);
    EXPECT_TRUE(main.Dispatcher()->RefreshOffQuoteWindow);
    EXPECT_TRUE(main.Dispatcher()->RefreshOwnVolumes);
    EXPECT_TRUE(main.Shell()->Settings.OpenQuoteWindow);
    EXPECT_TRUE(main.Shell()->Settings.OpenChart);
    // the colours are the main window's options
    main.Shell()->Settings.Options.TopColor = 0x123456;
    EXPECT_EQ(market::Quotes().RiseColor(), 0x123456);
    EXPECT_FALSE(main.Dispatcher()->MarketWindows()->IsOpen(TMarketWindow::RalTotal));
    market::Quotes() = market::QuoteContext();
    market::SetQuoteRegistry(nullptr);
}
