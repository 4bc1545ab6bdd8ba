#pragma once

// The filter dialogs of the two futures position windows: the instrument
// chooser on the futures market's active contracts for one window code, and
// the box that links the other window's filter to this one.

#include "market/filters/filter_dialog.h"

class QCheckBox;
class QGroupBox;

namespace market {

class TFilterFrame;

// What both dialogs share: code is the window's condition, linkedCode the
// other window's.
class FutPosFilterDialog : public FilterDialog {
    Q_OBJECT
public:
    FutPosFilterDialog(const QString &caption, const QString &name, int code, int linkedCode,
                       const QString &linkCaption, QWidget *parent = nullptr);

    TFilterFrame *FilterFrame;
    QGroupBox *GroupBox1;
    QCheckBox *LinkFiltersCB;

    void FormShow();
    // "Установить": the filter, the link flag and, when linked, the other condition.
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    int m_code, m_linkedCode;
};

// "Фильтр позиций КЧ" (condition 16, linked to 17).
class TfrmFilterFutOwnPos : public FutPosFilterDialog {
    Q_OBJECT
public:
    explicit TfrmFilterFutOwnPos(QWidget *parent = nullptr);
};

} // namespace market
