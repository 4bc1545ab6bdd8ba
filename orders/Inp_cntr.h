#pragma once

// TIp_cnt "Пределы": one instrument's own minimum and maximum price and
// maximum volume. OK checks the fields and keeps the dialog open on a fault.

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace orders {

class TIp_cnt : public QDialog {
    Q_OBJECT
public:
    explicit TIp_cnt(QWidget *parent = nullptr);

    QComboBox *CBIs;
    QLineEdit *mn_pr, *mx_pr, *_vol;
    QPushButton *BBOk, *BBCancel;

    // The entered values after OK (volume -1: none).
    int32_t MaxVolume = -1;
    double MinPrice = 0;
    double MaxPrice = 0;

    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool check();
    bool fail(const QString &text, QWidget *focus);
    bool m_typingPoint = false;
};

} // namespace orders
