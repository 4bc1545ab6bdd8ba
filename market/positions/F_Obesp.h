#pragma once

// TFil_obesp "Фильтр обеспечения по бумагам": the instruments of the
// securities collateral window (IssFilter window code 4).

#include "market/filters/filter_dialog.h"

namespace market {

class TFilterFrame;

class TFil_obesp : public FilterDialog {
    Q_OBJECT
public:
    explicit TFil_obesp(QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;

    void FormShow();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace market
