#pragma once

// TCommonIssFilterDialog "Выбор финансовых инструментов": the instrument
// chooser for a window code its caller sets (10 to 14 the file exports, 15
// the price charts). Made once by its first user and kept.

#include "market/filters/filter_dialog.h"

#include <set>

namespace market {

class TFilterFrame;

class TCommonIssFilterDialog : public FilterDialog {
    Q_OBJECT
public:
    explicit TCommonIssFilterDialog(QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;
    // Instrument types left out of the trees (none for the exports and charts).
    std::set<int> ExcludedTypes;

    // Stores the code in the frame before the dialog is shown.
    void SetWindowCode(int code);
    void FormShow();
    void BitBtn1Click();
};

} // namespace market
