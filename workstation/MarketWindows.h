#pragma once

// What the shell, order entry and the own-orders window call of the market,
// deal and position windows. The windows themselves implement it; until they
// exist a caller holds a null pointer or a test double.

#include <QString>

#include <cstdint>
#include <set>

namespace workstation {

struct TOrderParams;

// The table windows with a refresh operation.
enum class TMarketWindow {
    RalTotal,    // TfrmRalTotal "Финансовые инструменты"
    Sh_dl,       // TfrmSh_dl all deals
    Own_dl,      // TfrmOwn_dl own deals
    RepoP_Trans, // TfrmRepoP_Trans
    RepoDec_Ord, // TfrmRepoDec_Ord
    Obes,        // TfrmObes securities collateral
    Fut_Pos_Own, // TfrmFut_Pos_Own
    Fut_Pos_Cl,  // TfrmFut_Pos_Cl
    PosVal,      // TfrmPosVal
    Mess,        // TfrmMess messages
    Mone,        // TfrmMone money collateral
    Wn_cn,       // TfrmWn_cn order book
    Wn_Offer,    // TfrmWn_Offer off-system quotes
};

// Windows that are created per instrument.
enum class TIssueWindow { Quotes,
                          OffQuotes,
                          PriceChart };

// Result of the order-filter dialog Tfil_or.
struct TOrderFilterChoice {
    bool Accepted = false;
    bool TradeOrders = true;   // TradeCB "Заявки на торги"
    bool AuctionOrders = true; // AuctCB "Заявки на аукцион"
    // The show mode the dialog stored (OrdersShowMode): 0 all orders of the
    // participant, 1 the user's own.
    int32_t ShowMode = 1;
};

class TMarketWindows {
public:
    virtual ~TMarketWindows() = default;

    // Rebuilds the open window's rows from the stream's tables; nothing when
    // the window is not open.
    virtual void RefreshData(TMarketWindow window) = 0;
    virtual bool IsOpen(TMarketWindow window) const = 0;
    // TfrmRalTotal.ApplyChanges / FillAll.
    virtual void ApplyTotalChanges() = 0;
    virtual void FillAllTotals() = 0;
    // TfrmGraphDoh.PrepGraph / UpdateGraph; TfrmGraphIss.PrepGraph of every chart.
    virtual void PrepYieldGraph() = 0;
    virtual void UpdateYieldGraph() = 0;
    virtual void PrepIssueGraphs() = 0;
    // CreateForIssue of the quote, off-system quote and chart windows
    // (settings sections "frmWn_Ch_", "frmWn_Offer_", "frmGraphIss_" + id).
    virtual void CreateForIssue(TIssueWindow kind, int issueIndex) = 0;
    // SaveConfigFile of a quote window under a template key ("Model",
    // "ModelOffert"); an empty key is the window's own section.
    virtual void SaveQuoteTemplate(TIssueWindow kind, int issueIndex, const QString &key) = 0;
    // RefreshIssue of the collateral and futures windows.
    virtual void RefreshIssue(TMarketWindow window, int32_t issueId) = 0;
    // TfrmMone.FillMoney / FillCurrency.
    virtual void FillMoney() = 0;
    virtual void FillCurrency() = 0;
    // TCommonIssFilterDialog: the instrument chooser on the global instrument
    // filter under windowCode; true when "Установить" was pressed.
    virtual bool ChooseIssues(int windowCode, const std::set<int> &leaveOutTypes) = 0;
    // TfrmInputTransferOrder "Перевод": on OK it has set IssueId,
    // TradeAccount, Volume, ClientCode and Comment of params; returns the
    // modal result (1 OK).
    virtual int ExecTransferOrder(TOrderParams &params) = 0;
    // Tfil_or "Фильтр заявок на торги" with the caller's two boxes.
    virtual TOrderFilterChoice ExecOrderFilter(bool tradeOrders, bool auctionOrders) = 0;
    // TfrmFilterSwapOrder "Фильтр своп-заявок": on "Установить" it has set
    // conditions 18 and 19 of IssFilter and the swap filter record; true then.
    virtual bool ExecSwapFilter() = 0;
    // Windows and dialogs the main menu only creates or shows, by class name.
    virtual void ShowWindow(const QString &className) = 0;
};

} // namespace workstation
