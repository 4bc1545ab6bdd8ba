#pragma once

namespace workstation {
class TRal_mn;
}

namespace orders {

class TOrderDialogs;

// Gives the main window the draft package windows and the quota window:
// their factories (the menu items follow the rights), the order dialog as
// their draft editor, and the trading package's refresh after the exchange
// reports a changed package.
void InstallPackages(workstation::TRal_mn &mainWindow, TOrderDialogs *dialogs);

} // namespace orders
