#pragma once

// TfrmMess "Сообщения": the day's messages between the participant's traders
// and the exchange's operator, with the dialog Tad_messa "Добавить сообщение".
// Storing or deleting a message is followed by the message notice (command
// -4000), after which the exchange raises the message flag for the recipients.

#include "platform/radio_group.h"
#include "workstation/shell/kwCustomForm.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QAbstractButton;

namespace market {

// The dialog "Добавить сообщение".
class Tad_messa : public QDialog {
    Q_OBJECT
public:
    explicit Tad_messa(QWidget *parent = nullptr);

    QPlainTextEdit *Memo;
    platform::RadioGroup *RGRecipient; // "Получатель"
    QAbstractButton *RBMakler;         // "Маклер"
    QAbstractButton *RBGroup;          // "Своя группа"
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    static constexpr int MaxText = 255;

    void FormShow();
    void OKBtnClick();
    // The recipient the choice stands for: -1 the operator, else the participant.
    std::int32_t Recipient() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void limitText();
};

class TfrmMess : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmMess(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QPushButton *PBAdd; // "Добавить"
    QPushButton *PBDel; // "Удалить"

    // Clears the main window's status panel 0 (set by the main window).
    std::function<void()> ClearStatusNotice;

    void FormCreate() override;
    void RefreshData() override;
    void PBAddClick();
    void PBDelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The message notice after a message was stored or deleted.
void SendMessageNotice(std::int32_t recipient);

} // namespace market
