#pragma once

// TFot_Lim_Frm "Лимит": the position limit of one client in one contract.
// Only "Изменить лимит на :" is editable; OK takes a whole number from 0 up
// and otherwise says what is wrong and keeps the dialog open.

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace market {

class TFot_Lim_Frm : public QDialog {
    Q_OBJECT
public:
    explicit TFot_Lim_Frm(QWidget *parent = nullptr);

    QLineEdit *EdContract; // "Контракт"
    QLineEdit *EdCode;     // "Код клиента"
    QLineEdit *EdName;     // "Наименование клиента"
    QLineEdit *EdLimit;    // "Изменить лимит на :"
    QPushButton *OKBtn;    // "Установить"
    QPushButton *CancelBtn;

    // The entered limit; valid after OK.
    std::int32_t Limit() const { return m_limit; }
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::int32_t m_limit = 0;
};

} // namespace market
