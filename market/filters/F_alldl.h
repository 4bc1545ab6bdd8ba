#pragma once

// TFall_dl "Фильтр всех сделок": the instruments of the all deals window
// (window code 3).

#include "market/filters/filter_dialog.h"

namespace market {

class TFilterFrame;

class TFall_dl : public FilterDialog {
    Q_OBJECT
public:
    explicit TFall_dl(QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;

    void FormShow();
    void BitBtn1Click();
};

} // namespace market
