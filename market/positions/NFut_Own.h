#pragma once

// TfrmFut_Pos_Own "Позиции КЧ": the clearing member's own futures positions,
// one row per contract. Rows are added and updated by the full read and never
// removed there; the filter dialog empties the grid. A contract's "Тек.СС" is
// shared by every contract of its group.

#include "market/market_forms.h"
#include "workstation/shell/kwCustomForm.h"

#include <QPointer>

#include <cstdint>

namespace xlink {
class TZAQQuery;
}

namespace market {

class TfrmFut_Pos_Own : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmFut_Pos_Own(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmFut_Pos_Own() override;

    // Grid columns.
    enum Column { colCode = 0,
                  colInNet,
                  colInBuy,
                  colInSell,
                  colNM,
                  colInSS,
                  colCurNet,
                  colCurBuy,
                  colCurSell,
                  colCurSS,
                  colNNM,
                  colMoneyLimit,
                  colBlocked,
                  colLOP,
                  colCurrency,
                  ColumnCount };

    void RefreshData() override;
    void RefreshIssue(std::int32_t issueId);
    void ActSetFilterExecute() override;
    void FormClose() override;
    void FormDestroy();

    std::unique_ptr<xlink::TZAQQuery> StPr_FO;

private:
    void writeRow(workstation::GridRow *row);
    workstation::GridRow *findRow(std::int32_t issueId) const;
};

} // namespace market
