#pragma once

// TOff_in "Оферта": an off-system offer to one counterparty on an instrument
// of kind 'z', or the view of an offer addressed to the user's firm, which is
// accepted ("Акцепт") or refused ("Отказ"). It reads the shared order record
// when shown and writes it back after its checks; the entry loop sends it.

#include "orders/negotiated/negotiated_rules.h"
#include "workstation/SessionLoader.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QWidget;
class QGroupBox;

namespace platform {
class RadioGroup;
}
namespace orders {
using platform::RadioGroup;
}

namespace orders::negotiated {

class TOff_in : public QDialog {
    Q_OBJECT
public:
    explicit TOff_in(QWidget *parent = nullptr);

    QComboBox *CBis, *CBag, *CBCC, *SPcond;
    RadioGroup *RGTyp, *RG_Exit;
    QWidget *Panel_Srok;
    QTimeEdit *Srok_Time;
    QDateEdit *Edit_Srok;
    QLineEdit *Vol, *Edit_lot, *Edit_quan, *pr, *Edit_USD, *Edit_summ, *Com, *Recv, *Recv2;
    QLabel *Label_Vol, *Label_Lot, *Label_quant, *Label_USD;
    QWidget *Panel_Vneb, *Panel_Condition, *Panel_comment, *Panel_Cond;
    QGroupBox *GroupBox1, *GroupBox_Recv;
    QPushButton *BotOk, *BitBtn1, *BotCn;

    int32_t IssueIdx = -1;
    int32_t Mode = 1;
    // The main window's options and flag read at each showing.
    bool PauseOnEntry = false;
    bool ConfirmActions = true;
    int EntryDialogOpen = 0;
    // The special conditions of the session (null: none).
    const std::vector<workstation::TSpecialConditionRec> *SpecialConditions = nullptr;
    // Local "now" as a day-count date-time (tests set it).
    std::function<double()> Now;

    void FormShow();
    void CBisChange();
    void VolChange() { Recalc(); }
    void prChange() { Recalc(); }
    void CBCCChange() { ApplyCondition(); }
    void SPcondChange();
    void RG_ExitClick();
    void Srok_TimeChange();
    // Refills the instrument list from the instrument table.
    void FillIssues();
    void Recalc();
    void ApplyCondition();
    void FillSpecialConditions();
    int FindIssueByCode(const QString &code) const;
    // The close's checks; true when the dialog may close with result r.
    bool FormClose(int r);
    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadFromOrderParams();
    int32_t settleKey() const;
    double now() const;
    void showConversionError(const QString &text);
    QString m_shownError;
};

} // namespace orders::negotiated
