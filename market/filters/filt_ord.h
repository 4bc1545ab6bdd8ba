#pragma once

// Tfil_or "Фильтр заявок на торги": the instruments of the orders window
// (window code 1), the link to the instrument table, whose orders a chief
// trader sees ("Показать": "Все" or "Свои"), and the regimes shown.

#include "market/filters/filter_dialog.h"
#include "platform/radio_group.h"

class QCheckBox;
class QAbstractButton;

namespace workstation {
struct UserOptions;
struct FilterRecords;
} // namespace workstation

namespace market {

class TFilterFrame;

class Tfil_or : public FilterDialog {
    Q_OBJECT
public:
    // options: the link switch; filters: the show mode OrdersShowMode;
    // chiefTrader: the user holds role 5, 6 or 47 in some sector.
    Tfil_or(workstation::UserOptions &options, workstation::FilterRecords &filters, bool chiefTrader,
            QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;
    QCheckBox *LinkFiltersCB;
    platform::RadioGroup *RGSH; // "Показать"
    QAbstractButton *RGSHItems[2];
    // Read and set by the caller.
    QCheckBox *TradeCB; // "Заявки на торги"
    QCheckBox *AuctCB;  // "Заявки на аукцион"

    void FormShow();
    // "Установить": the show mode (the chosen item, or 1 when the choice is
    // not the user's), the instrument choice and the link.
    void BitBtn1Click();
    int RGSHItemIndex() const;

private:
    workstation::UserOptions &m_options;
    workstation::FilterRecords &m_filters;
    bool m_chief;
};

} // namespace market
