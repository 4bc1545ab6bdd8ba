#pragma once

// TfrmFilterSwapOrder "Фильтр своп-заявок": the instruments of both legs of
// the swap orders window (window codes 18, sale, and 19, buy), whose orders
// it shows and the interval of sale prices.

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace workstation {
struct FilterRecords;
}

namespace market {

class TFilterFrame;

// The key filter of the price edits: the character that goes into the text
// for a typed one (a separator becomes "."), or nothing when it is dropped.
// Backspace (QChar(8)) always passes.
std::optional<QChar> PriceKeyPress(const QString &text, int caret, bool hasSelection, QChar key);

class TfrmFilterSwapOrder : public QDialog {
    Q_OBJECT
public:
    // filters: the swap filter record (show flags and price bounds).
    explicit TfrmFilterSwapOrder(workstation::FilterRecords &filters, QWidget *parent = nullptr);

    static constexpr int HelpContext = 1146;

    TFilterFrame *FilterFrameBuy;  // in "Покупка"
    TFilterFrame *FilterFrameSale; // in "Продажа"
    QGroupBox *GBox;               // "Показать"
    QCheckBox *CBOwn;              // "Свои"
    QCheckBox *CBOwnDealer;        // "Дилера"
    QCheckBox *CBOther;            // "Других дилеров"
    QGroupBox *GBPrice;            // "Интервал цен на продажу"
    QLineEdit *MinPrice;
    QLineEdit *MaxPrice;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    void FormShow();
    // The close with OK: stores the instrument choices and the boxes, then
    // checks and stores the prices; false (the dialog stays open) when a
    // price is refused.
    bool FormClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A bound from its edit: empty or not above 0 gives 0; nothing when the
    // text cannot be read.
    static std::optional<double> readBound(const QString &text);
    workstation::FilterRecords &m_filters;
};

} // namespace market
