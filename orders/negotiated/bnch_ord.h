#pragma once

// Bunches of futures instruments: the dialog Tbunch_in "Связка Ф.И." that
// proposes a bunch to a counterparty or answers one, and the window
// Tbunch_ord "Связки Ф.И." with the bunches and their contract orders.

#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace platform {
class RadioGroup;
}
namespace orders {
using platform::RadioGroup;
}

namespace workstation {
class TTradeStream;
}

namespace orders::negotiated {

class Tbunch_in : public QDialog {
    Q_OBJECT
public:
    explicit Tbunch_in(QWidget *parent = nullptr);

    QComboBox *CB_Finstr, *CBag, *CBCli;
    QLineEdit *CliName, *ECom;
    RadioGroup *RGType, *RGHed;
    QWidget *GBParam;
    QLabel *LebHdg;
    QDateEdit *Edit_Srok;
    QPushButton *BBOk, *BBNo, *BBCn;
    int IssueIdx = -1;

    void FillIssues();
    void FormShow();
    void ShowIssue();
    // An instrument chosen in CB_Finstr.
    void CB_FinstrChange();
    void FillParties();
    void CBCliChange();
    void RGTypeClick();
    void RGHedClick();
    bool FormClose(int r);
    void done(int r) override;
};

class Tbunch_ord : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colIssue,
                  colSide,
                  colPrice,
                  colVolume,
                  colComment,
                  colParty,
                  colStatus,
                  colTime,
                  colHedge,
                  colHedgeDate,
                  colClient,
                  colCount };

    explicit Tbunch_ord(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QPushButton *BBNew, *BBAddOrder, *BBInser, *BBDel, *BBView;
    QAction *ActNew, *ActAdd, *ActInTurn, *ActDel, *ActView;
    bool BunchParty = false;
    // The session the window shows (null: the sender's stream).
    workstation::TTradeStream *Stream = nullptr;

    void FormCreate() override;
    void FormClose() override;
    void RefreshData() override;
    void ApplyChanges();
    void UpdateActions();
    // The action's own run, refused while a transaction waits for its result.
    bool BunchActionExecute();
    void ActNewExecute();
    void ActAddExecute();
    void ActInTurnExecute();
    void ActDelExecute();
    void ActViewExecute();
    void ElTreeDblClick();
    workstation::GridRow *TopRowOf(int32_t number) const;

private:
    workstation::TTradeStream *stream() const;
    void ShowBunchRow(const workstation::TOrderRec &r);
    void writeRow(workstation::GridRow *row, const workstation::TOrderRec &r);
    // The selected row's order; false when none.
    bool selected(workstation::TOrderRec &r, workstation::GridRow *&row) const;
};

} // namespace orders::negotiated
