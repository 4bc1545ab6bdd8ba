#pragma once

// TFot_Lim_Frm "Лимит": the position limit of one client in one contract.
// Only "Изменить лимит на :" is editable; OK takes a whole number.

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

// A limit text as a whole number (blanks around it allowed); false when it is none.
bool LimitFromText(const QString &text, std::int32_t &value);
// The conversion error shown for such a text.
QString NotAnIntegerText(const QString &text);

} // namespace market
