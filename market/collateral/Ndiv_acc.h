#pragma once

// TfrmDvacc "Переводы между разделами": the sections of the participant's
// money accounts, and the dialog TCh_acc "Перевод" that moves money between
// two sections of one account (command -300) and stays open while the
// exchange refuses.

#include "workstation/shell/kwCustomForm.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace market {

class TCh_acc : public QDialog {
    Q_OBJECT
public:
    explicit TCh_acc(QWidget *parent = nullptr);

    QLineEdit *Edit1; // "Код счёта :"
    QLineEdit *Edit2; // "Счёт :"
    QLineEdit *Edit3; // "Название счёта :"
    QLineEdit *Ed;    // "Сумма"
    QComboBox *CBx1;  // "Снять с" / "Раздел"
    QComboBox *CBx2;  // "Добавить на" / "Раздел"
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    // The account id of the row the dialog was opened on.
    int32_t AccountId = 0;

    void FormCreate();
    void SendTransfer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TfrmDvacc : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colCode,
                  colAccount,
                  colSection,
                  colIn,
                  colCur,
                  colPlan,
                  colOverdraft,
                  colBlocked,
                  colName };

    explicit TfrmDvacc(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QPushButton *BtnTransfer; // "Перевод"

    void FormShow();
    void RefreshData() override;
    void OpenTransfer();
    // Runs after each transfer dialog (the tests look into the open dialog).
    std::function<void(TCh_acc &)> BeforeTransferDialog;

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// Shows a table window modally as a window of its own, centred on the window
// of centreOn (the main window; without it on the screen); Esc closes it.
// Returns when it closed.
void ExecModalWindow(workstation::TkwForm *window, QWidget *centreOn = nullptr);

} // namespace market
