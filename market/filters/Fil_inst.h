#pragma once

// Tfil_ins "Фильтр финансовых инструментов": the instruments of the instrument
// table (window code 0), and the link that gives the orders window the same
// choice.

#include "market/filters/filter_dialog.h"

class QCheckBox;

namespace workstation {
struct UserOptions;
}

namespace market {

class TFilterFrame;

class Tfil_ins : public FilterDialog {
    Q_OBJECT
public:
    // options: the main window's options (the link switch LinkFilters).
    explicit Tfil_ins(workstation::UserOptions &options, QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;
    QCheckBox *LinkFiltersCB;

    void FormShow();
    // "Установить": the frame's choice becomes IssFilter; with the link
    // ticked, condition 0 is copied into condition 1.
    void OKBtnClick();

private:
    workstation::UserOptions &m_options;
};

} // namespace market
