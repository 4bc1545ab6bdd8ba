#pragma once

// What the program gives its main window besides the shell: the market, deal
// and position windows, order entry and the negotiated markets, in this order
// (the negotiated dialogs go in front of the order entry dialogs). Header-only:
// include it only where the market and order libraries are linked.

#include "market/market_windows.h"
#include "orders/OrderDialogs.h"
#include "orders/negotiated/NegotiatedWindows.h"
#include "workstation/Ral_main.h"

namespace workstation {

inline void InstallModules(TRal_mn &mainWindow)
{
    market::Install(mainWindow);
    orders::InstallOrderEntry(mainWindow);
    orders::negotiated::InstallNegotiated(mainWindow);
}

} // namespace workstation
