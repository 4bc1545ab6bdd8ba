#pragma once

// The filter dialogs as the workstation reaches them: the chooser, order and
// swap filter services that the market windows give the shell, and the items
// of "&Сервис" / "&Фильтры" in the main menu.

#include "market/filters/kwCommonIssFilterDlg.h"
#include "workstation/MarketWindows.h"

#include <QPointer>

#include <set>

namespace workstation {
class TRal_mn;
}

namespace market {

class FilterServices {
public:
    // windows: the market windows the dialogs' OK rebuilds.
    FilterServices(workstation::TRal_mn *main, workstation::TMarketWindows *windows);
    ~FilterServices();

    // TCommonIssFilterDialog for windowCode (made once and kept); true after
    // "Установить", which has replaced IssFilter.
    bool ChooseIssues(int windowCode, const std::set<int> &leaveOutTypes);
    // Tfil_or with the caller's two boxes; on "Установить" the show mode, the
    // link switch and condition 1 of IssFilter are stored.
    workstation::TOrderFilterChoice ExecOrderFilter(bool tradeOrders, bool auctionOrders);
    // TfrmFilterSwapOrder; true after "Установить".
    bool ExecSwapFilter();

    // The items of "&Фильтры".
    void N28Click(); // "&Инструменты": Tfil_ins
    void N57Click(); // "&Заявки на торги": Tfil_or
    void N41Click(); // "&Свои сделки": Tfow_dl
    void N31Click(); // "&Все сделки": TFall_dl
    void N17Click(); // "Своп-заявки": the swap filter

    TCommonIssFilterDialog *CommonDialog() const { return m_common; }

private:
    // Shows a dialog whose FormShow may fail on the SQL relay; true on OK.
    template <class Dialog>
    bool run(Dialog &dialog, const char *where);
    void afterInstrumentFilter();
    void refreshWindow(const QString &key);

    workstation::TRal_mn *m_main;
    workstation::TMarketWindows *m_windows;
    QPointer<TCommonIssFilterDialog> m_common;
};

// Enables the filter items and wires them to services.
void InstallFilterItems(workstation::TRal_mn &main, FilterServices &services);

} // namespace market
