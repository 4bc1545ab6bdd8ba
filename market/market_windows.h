#pragma once

// The market windows' services for the main window: the refresh of the open
// windows that the stream's status word reaches, and the windows this library
// builds, given to the main window's registry and menu.

#include "market/filters/filter_menu.h"
#include "workstation/MarketWindows.h"

#include <QObject>

#include <memory>

namespace workstation {
class TRal_mn;
class WindowRegistry;
} // namespace workstation

namespace market {

class MarketWindows : public QObject, public workstation::TMarketWindows {
    Q_OBJECT
public:
    explicit MarketWindows(workstation::WindowRegistry *registry, QObject *parent = nullptr);

    void RefreshData(workstation::TMarketWindow window) override;
    bool IsOpen(workstation::TMarketWindow window) const override;
    // The instrument table, quote windows and charts (quotes/quote_services.cpp).
    void ApplyTotalChanges() override;
    void FillAllTotals() override;
    void PrepYieldGraph() override;
    void UpdateYieldGraph() override;
    void PrepIssueGraphs() override;
    void CreateForIssue(workstation::TIssueWindow kind, int issueIndex) override;
    void SaveQuoteTemplate(workstation::TIssueWindow kind, int issueIndex, const QString &key) override;
    void RefreshIssue(workstation::TMarketWindow window, int32_t issueId) override;
    void FillMoney() override;
    void FillCurrency() override;
    bool ChooseIssues(int windowCode, const std::set<int> &leaveOutTypes) override;
    int ExecTransferOrder(workstation::TOrderParams &params) override;
    workstation::TOrderFilterChoice ExecOrderFilter(bool tradeOrders, bool auctionOrders) override;
    bool ExecSwapFilter() override;
    void ShowWindow(const QString &className) override;

    // The filter dialogs and the filter items of the main menu.
    std::unique_ptr<FilterServices> Filters;

private:
    workstation::WindowRegistry *m_registry;
};

// Gives the main window the windows of this library: their factories, the
// menu items of the dialogs, and the market windows' services for the
// dispatcher and the order sender.
void Install(workstation::TRal_mn &main);
// The instrument table and the quote windows among the table windows: their
// refresh (true when the kind is one of them) and whether one is open.
bool RefreshQuoteKinds(workstation::TMarketWindow window);
bool IsQuoteKind(workstation::TMarketWindow window);
bool QuoteKindOpen(workstation::TMarketWindow window);
// The instrument table, quote windows and charts with their menu items.
void InstallQuotes(workstation::TRal_mn &main, MarketWindows &services);

} // namespace market
