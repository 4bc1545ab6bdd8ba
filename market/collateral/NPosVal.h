#pragma once

// TfrmPosVal "Позиции по валюте": the participant's currency positions with
// the guarantee collateral they block, and the dialog TChange_go_form
// "Корректировка гарантийного обеспечения" that changes the currency amount
// blocked of one instrument.

#include "market/collateral/collateral_logic.h"
#include "workstation/shell/kwCustomForm.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace market {

class TChange_go_form : public QDialog {
    Q_OBJECT
public:
    explicit TChange_go_form(QWidget *parent = nullptr);

    // Row RUR and the currency row; columns "Текущ. блокир.", "Изменить на",
    // "Расчетное", "Обеспечение".
    QLabel *LCurrency; // the currency row's label
    QLabel *RurBlocked, *RurChange, *RurRequired, *RurCollateral;
    QLabel *CurBlocked, *CurRequired, *CurCollateral;
    QLineEdit *ElEdit4;     // the currency amount to block
    QPushButton *OKBtn;     // "Изменить"
    QPushButton *CancelBtn; // "Отменить"

    int32_t PartIdValue = 0;
    int32_t IssueId = 0;
    GoFigures Figures;

    // Reads nod_trad_go_get; the state of the record.
    int32_t Load(int32_t partId, int32_t issueId);
    void FormShow();
    bool Recompute();
    void OKBtnClick();
};

class TfrmPosVal : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmPosVal(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QAction *ActChgGO; // "Корректировка ГО"

    void FormCreate() override;
    void RefreshData() override;
    void ActChgGOExecute();
    // The money window's currency part after a stored change (set by the installer).
    std::function<void()> FillMoneyCurrency;
    // Runs on the dialog before it is shown (the tests drive it).
    std::function<void(TChange_go_form &)> BeforeDialog;

private:
    void selectionChanged();
    int32_t m_selectedId = 0;
};

} // namespace market
