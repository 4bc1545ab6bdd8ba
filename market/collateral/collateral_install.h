#pragma once

// The collateral windows in the main window: the table windows of the
// registry ("Обеспечение по деньгам", "Позиции по валюте"), the modal
// windows behind their menu items ("Переводы аукц.разделов", "Лимиты
// трейдеров", "Депоненты"), and what the market windows' services run of
// them on the status word.

#include <QString>

namespace workstation {
class TRal_mn;
class WindowRegistry;
} // namespace workstation

namespace market {

inline const QString kMoneyWindow = QStringLiteral("frmMone");
inline const QString kCurrencyPositionsWindow = QStringLiteral("frmPosVal");

void InstallCollateral(workstation::TRal_mn &main);
// The registry's kinds alone (the tests' registries).
void RegisterCollateralWindows(workstation::WindowRegistry &registry);

// TfrmMone.FillMoney / FillCurrency and the refresh of the currency
// positions window, when they are open.
void FillMoney(workstation::WindowRegistry &registry);
void FillCurrency(workstation::WindowRegistry &registry);
void RefreshMoney(workstation::WindowRegistry &registry);
void RefreshCurrencyPositions(workstation::WindowRegistry &registry);

} // namespace market
