#pragma once

// Tfow_dl "Фильтр своих сделок": the instruments (window code 2), money
// accounts and depositors of the own deal windows, and the sides shown. The
// listed accounts and depositors follow the chosen instruments.

#include "market/filters/filter_dialog.h"

class QCheckBox;
class QGroupBox;

namespace workstation {
struct FilterRecords;
}

namespace market {

class TFilterFrame;
class TAccFilterFrame;

class Tfow_dl : public FilterDialog {
    Q_OBJECT
public:
    // filters: the side boxes ShowOwnBuys and ShowOwnSells.
    explicit Tfow_dl(workstation::FilterRecords &filters, QWidget *parent = nullptr);

    TFilterFrame *IssFilterFrame;
    TAccFilterFrame *AccFilterFrame;
    QGroupBox *GroupBox1; // "Вид"
    QCheckBox *ChBye;     // "Купля"
    QCheckBox *ChSell;    // "Продажа"

    void FormShow();
    // "Установить": the sides and the three filters.
    void BitBtn1Click();

private:
    workstation::FilterRecords &m_filters;
};

} // namespace market
