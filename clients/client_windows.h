#pragma once

// The register windows behind the report module's menu items: one register
// per market, brought to the front when it is open already.

#include <QString>

namespace reports {
class TRal_mn;
}

namespace clients {

class TPartClientsForm2015;

// Sets the openers of the items "N_F" and "N_V" of the main window.
void RegisterClientWindows(reports::TRal_mn &main);
// Opens the register of a market (or shows the open one) in the main window.
TPartClientsForm2015 *OpenMarketRegister(reports::TRal_mn &main, const QString &market, const QString &caption);

} // namespace clients
