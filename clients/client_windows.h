#pragma once

// The register windows behind the report module's menu items: one register
// per market, brought to the front when it is open already.

#include <QHash>
#include <QString>

#include <functional>

class QMdiArea;

namespace reports {
struct TReportFolders;
}

namespace clients {

class TPartClientsForm2015;

// Sets the openers of the menu items "N_F" and "N_V" of the main window that
// holds area: each opens its market's register in area, titled by the item's
// caption. The export dialog proposes the file names of folders.
void RegisterClientWindows(QMdiArea *area, QHash<QString, std::function<void()>> &openers,
                           reports::TReportFolders &folders);
// Opens the register of a market (or shows the open one) in area.
TPartClientsForm2015 *OpenMarketRegister(QMdiArea *area, const QString &market, const QString &caption);

} // namespace clients
