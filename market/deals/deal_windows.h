#pragma once

// The deal windows on the main window: their factories in the window
// registry (the menu items follow), the hooks each window calls, and the
// refresh the dispatcher runs on every deal reply.

#include "workstation/MarketWindows.h"

#include <QString>

namespace workstation {
class TRal_mn;
class WindowRegistry;
} // namespace workstation

namespace market {

// The settings key of a deal window; empty for any other window.
QString DealWindowKey(workstation::TMarketWindow window);
// RefreshData of the open deal window; false when the window is no deal window.
bool RefreshDealWindow(workstation::WindowRegistry &reg, workstation::TMarketWindow window);

void InstallDealWindows(workstation::TRal_mn &main);

} // namespace market
