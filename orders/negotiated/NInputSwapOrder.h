#pragma once

// TfrmInputSwapOrder "Своп-заявка": one order that sells a security and buys
// another of the same sector. It shows the amounts of both legs and the buy
// volume while the trader types; the order carries the two instruments, the
// two prices and the sale volume.

#include "orders/negotiated/negotiated_rules.h"
#include "orders/order_calc.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace orders::negotiated {

class TfrmInputSwapOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInputSwapOrder(QWidget *parent = nullptr);

    QComboBox *CBIsSale, *CBIsBuy, *CBCli, *CBCliName, *CBKodAcc, *CBAccount;
    QLineEdit *VolSale, *PriceSale, *SumSale, *VolBuy, *PriceBuy, *SumBuy, *SubKod, *AccName, *Com;
    QPushButton *BBOk, *BBCancel;
    int SaleIdx = -1, BuyIdx = -1;
    bool ConfirmActions = true;

    void FormCreate();
    void FormShow();
    void CBIsSaleChange();
    void CBIsBuyChange();
    void CBCliChange(QComboBox *changed);
    void CBKodAccChange(QComboBox *changed);
    void CalcAllParams();
    void SubKodExit();
    void VolSaleEnter();
    void FillLegLists();
    bool FormClose(int r);
    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSalePrice(bool withOrderPrice);
    // What the key filter of a field (e, standing at text, caret and
    // selection) makes of a character typed.
    KeyAction fieldKey(const QLineEdit *e, const QString &text, int caret, bool selection, QChar c, bool backspace) const;
    int32_t m_market = 0;
};

} // namespace orders::negotiated
