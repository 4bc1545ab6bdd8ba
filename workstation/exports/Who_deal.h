#pragma once

// TWho_dl "Опции главного трейдера": whether the deal windows show the
// user's own deals or those of the marked traders of the firm, and which
// traders are marked. TFil_col "Выбор цвета": the colours of a rising and a
// falling price (TColor values, 0x00BBGGRR; system colours negative).

#include <QComboBox>
#include <QDialog>

#include <cstdint>

class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace workstation {

class TWho_dl : public QDialog {
    Q_OBJECT
public:
    explicit TWho_dl(QWidget *parent = nullptr);

    enum Column { colName,
                  colCode,
                  colMarked };
    QRadioButton *OwnDeals;    // "Свои сделки"
    QRadioButton *DealerDeals; // "Сделки дилера"
    QTreeWidget *ElTree;
    QPushButton *BitBtn1, *BitBtn2;

    void FormShow();
    void ElTreeClick(QTreeWidgetItem *item, int column);
    void BitBtn1Click();
    bool Marked(int row) const;

protected:
    // Space on the trader's row with the focus marks it as a click in its
    // box does.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A colour combo of the colour dialog: no colour, the 16 basic colours,
// optionally the system colours, and a custom colour.
class TColorCombo : public QComboBox {
    Q_OBJECT
public:
    TColorCombo(bool systemColors, QWidget *parent = nullptr);
    int32_t Value() const;
    void SetValue(int32_t color);
    // The Qt colour of a stored value (system colours from the palette).
    static QColor ToQColor(int32_t color);
    static constexpr int32_t clNone = 0x1FFFFFFF;

private:
    void addColor(const QString &name, int32_t value);
    void chooseCustom();
    int m_customIndex = -1;
    int m_shown = 0; // the entry whose colour the combo shows
};

class TFil_col : public QDialog {
    Q_OBJECT
public:
    explicit TFil_col(QWidget *parent = nullptr);

    TColorCombo *ElColorUp;
    TColorCombo *ElColorDown;
    QPushButton *BitBtn1, *BitBtn2;
    int32_t TopColor = 65280;
    int32_t BottomColor = 65535;

    void FormShow();
    // OK with two equal colours keeps the dialog open.
    void done(int result) override;
};

} // namespace workstation
