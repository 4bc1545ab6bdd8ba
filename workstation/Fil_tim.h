#pragma once

// TFilt_tm: the refresh dialog (menu "&Обновление"): the poll interval of the
// trading stream and whether it pauses while an order is entered.

#include <QDialog>

#include <functional>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace platform {
class RadioGroup;
}

namespace workstation {

class TFilt_tm : public QDialog {
    Q_OBJECT
public:
    explicit TFilt_tm(QWidget *parent = nullptr);

    platform::RadioGroup *RGr = nullptr;
    QRadioButton *RGrNo = nullptr;  // item 0 "Нет" ("RGr0")
    QRadioButton *RGrYes = nullptr; // item 1 "Да" ("RGr1")
    QComboBox *CB = nullptr;        // "1".."10"
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    int RGrItemIndex() const;
    void SetRGrItemIndex(int index);
};

// The dialog over the options: on OK readInterval (1..10 s) and pauseOnEntry (0, 1)
// take the chosen values and setPollInterval gets readInterval * 1000 ms.
bool RunRefreshDialog(int &readInterval, int &pauseOnEntry, const std::function<void(int ms)> &setPollInterval,
                      QWidget *parent = nullptr);

} // namespace workstation
