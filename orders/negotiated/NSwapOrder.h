#pragma once

// TfrmSwapOrder "Своп-заявки": the swap orders of the trading stream with both
// legs side by side, filtered by the instruments of the legs, by whose orders
// they are and by the sale price; and TfrmSwapQuot, the swap quotes of one
// pair of instruments in both directions.

#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>

namespace workstation {
class TTradeStream;
class TMarketWindows;
struct FilterRecords;
} // namespace workstation

namespace orders::negotiated {

class TfrmSwapQuot;

class TfrmSwapOrder : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colTime,
                  colBuyIssue,
                  colSaleIssue,
                  colBuyPrice,
                  colSalePrice,
                  colBuyVolume,
                  colSaleVolume,
                  colBuySum,
                  colSaleSum,
                  colBuyYield,
                  colSaleYield,
                  colPriceDiff,
                  colYieldDiff,
                  colAccount,
                  colDepo,
                  colClient,
                  colComment,
                  colMode,
                  colCount };

    explicit TfrmSwapOrder(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmSwapOrder() override;

    QAction *ActShowQuot, *ActAddSwapOrder, *ActEditSwapOrder, *ActDelSwapOrder, *ActAcceptSwapOrder,
        *ActAddPriceSwapOrder, *ActDelAllTrader;
    // The swap filter record of the session (null: everything shown).
    workstation::FilterRecords *Filters = nullptr;
    // The market windows, whose swap filter dialog the filter action runs
    // (null: no filter).
    std::function<workstation::TMarketWindows *()> MarketWindows;
    // The main window's "Шаблон" item that an active quote window enables.
    QPointer<QAction> TemplateItem;
    // Puts a quote window into the main window (null: it stays on its own).
    std::function<void(workstation::TkwForm *)> AdoptWindow;
    // The session the window shows (null: the sender's stream and the
    // session's trader and participant).
    workstation::TTradeStream *Stream = nullptr;
    int32_t TraderIdOverride = 0, PartIdOverride = 0;

    bool SortPending = false;
    int RowCount = 0;
    std::map<std::pair<int, int>, QPointer<TfrmSwapQuot>> SwapQuoteMatrix;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void ActSetFilterExecute() override;
    void ApplyChanges();
    void SelectOrder(int32_t number);
    bool CanManageSwapOrder(const workstation::TOrderRec &r) const;
    void PMenuPopup();
    void ElTreeDblClick();

    void ActAddSwapOrderExecute();
    void ActAcceptSwapOrderExecute();
    void ActAddPriceSwapOrderExecute();
    void ActEditSwapOrderExecute();
    void ActDelSwapOrderExecute();
    void ActShowQuotExecute();

    workstation::TTradeStream *stream() const;
    int32_t traderId() const;
    int32_t partId() const;
    workstation::GridRow *RowOf(int32_t number) const;

private:
    void ShowSwapRow(const workstation::TOrderRec &r);
    // A row came in out of the grid's order: the grid sorts again, once.
    void sortIfPending();
    void writeRow(workstation::GridRow *row, const workstation::TOrderRec &r);
    bool selectedOrder(workstation::TOrderRec &r) const;
    bool manageable(const workstation::TOrderRec &r) const;
    void refreshQuotes(const workstation::TOrderRec &r);
};

class TfrmSwapQuot : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    TfrmSwapQuot(workstation::UserSettings *settings, int saleIdx, int buyIdx, TfrmSwapOrder *swapWindow,
                 QWidget *parent = nullptr);
    ~TfrmSwapQuot() override;

    int SaleIdx, BuyIdx;
    bool FullTreeView = false;
    QPointer<TfrmSwapOrder> SwapWindow;
    QAction *N4, *N5, *N6, *N2;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void LoadConfigFile() override;
    void SaveConfigFile(bool open, const QString &key = {}) override;
    QString TemplateKey() const override;
    void SetFullView(bool on);
    void N2Click();
    void PMenuPopup();
    void ElTreeDblClick();
    void ActAcceptSwapOrderExecute();
    void ActAddPriceSwapOrderExecute();
    void ActDelSwapOrderExecute();
    QString PairKey() const;
    QString ViewKey() const;
    // The main window's "Шаблон" item (null: none).
    QPointer<QAction> TemplateItem;

    // The window became active or stopped being so.
    void FormActivate();
    void FormDeactivate();

private:
    bool selectedNumber(int32_t &number) const;
    void runInSwapWindow(void (TfrmSwapOrder::*action)());
    bool m_creating = true;
};

} // namespace orders::negotiated
