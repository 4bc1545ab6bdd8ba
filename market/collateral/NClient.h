#pragma once

// TfrmClient "Депоненты": the participant's depositors with their status and
// sector. A double click activates or deactivates one; "Назначить" opens the
// dialog TIn_cl "Депонент" that gives a depositor to one trader or back to
// all; "Поиск" opens Tse_cl "Поиск ". Each change is the exchange's procedure
// for_trader; the order entry's depositor lists are reloaded on close.

#include "platform/radio_group.h"
#include "workstation/shell/kwCustomForm.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractButton;

namespace market {

class TIn_cl : public QDialog {
    Q_OBJECT
public:
    explicit TIn_cl(QWidget *parent = nullptr);
    QLineEdit *EdCode;              // "Депонент"
    QLineEdit *EdName;              // "Наименование"
    platform::RadioGroup *RGStatus; // "Статус "
    QAbstractButton *RBActive;      // "Активный"
    QAbstractButton *RBInactive;    // "Неактивный"
    QComboBox *CBTrader;            // "Назначить": "Все", then the firm's traders
    QLabel *LTrader;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    // Fills the list; hidden unless the first privilege row has a manager's role.
    void FillTraders();
};

class TfrmClient;

class Tse_cl : public QDialog {
    Q_OBJECT
public:
    explicit Tse_cl(TfrmClient *window);
    QLineEdit *EdCode; // "Депонент"
    QLineEdit *EdName; // "Наименование депонента"
    QPushButton *OKBtn;

private:
    TfrmClient *m_window;
};

class TfrmClient : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colCode,
                  colName,
                  colStatus,
                  colSector };

    explicit TfrmClient(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmClient() override;

    QPushButton *Button4; // "Поиск"
    QPushButton *Button1; // "Назначить"
    TIn_cl *In_cl;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void ElTreeDblClick();
    void Button1Click();
    void Button4Click();
    // Selects the first row, in grid order, whose code (column 0) or name
    // (column 1) begins with text, ignoring case; false when none.
    bool SearchPrefix(int column, const QString &text);
    // Runs the statement on the relay (tests may watch it).
    std::function<void(const QString &statement)> RunStatement;
    // Runs when the window closes: the depositor lists of order entry.
    std::function<void()> LoadDeponents;
    // Runs on the depositor dialog before it is shown.
    std::function<void(TIn_cl &)> BeforeDialog;

private:
    QHash<int32_t, int32_t> m_assignment; // depositor -> trader of the last read
};

} // namespace market
