#pragma once

// TfrmMone "Обеспечение по деньгам": the participant's money accounts with
// their sections and the currency money of the sectors the user may see,
// merged in place when the status word says money or currency changed; and
// the transfer order dialog TfrmInputTransferOrder "Перевод".

#include "workstation/shell/kwCustomForm.h"

#include <QDialog>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace workstation {
struct TOrderParams;
}

namespace market {

// One record of v2_show_money.
struct MoneyRec {
    int32_t Kind = 0; // 1 a section, 8 an account with its number, other an account
    double In = 0, Cur = 0, Plan = 0, Overdraft = 0;
    QString Code; // the account's code, the row's key
    QString Text; // section name (kind 1) or account number (kind 8)
    int32_t Group = 0;
    QString Currency; // text of a new account row
    QString Title;    // group title
};

// One record of v1_show_val.
struct CurrencyRec {
    QString Text;
    double In = 0, Cur = 0, Plan = 0, Overdraft = 0;
    QString Account;
    int32_t Group = 0;
    QString Title;
    QString Code;
    int32_t Sector = 0;
};

class TfrmMone : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    enum Column { colCurrency,
                  colIn,
                  colCur,
                  colPlan,
                  colOverdraft,
                  colAccount,
                  colCode };

    explicit TfrmMone(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QAction *ActTransfer; // "Перевод..."
    QAction *TransferSeparator;

    void RefreshData() override;
    void FillMoney();
    void FillCurrency();
    // The merges of the two queries' records into the grid.
    void MergeMoney(const std::vector<MoneyRec> &records);
    void MergeCurrency(const std::vector<CurrencyRec> &records);
    void PMenuPopup();
    void ActTransferExecute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What the trader made of the grid: the rows opened or closed, the
    // current row and the selected rows, each by its key.
    struct ViewState {
        QHash<QString, bool> Expanded;
        QString Current;
        QSet<QString> Selected;
    };
    QString rowKey(const workstation::GridRow *row) const;
    ViewState viewState() const;
    void restoreView(const ViewState &state);
    workstation::GridRow *groupRow(int32_t group, const QString &title);
    workstation::GridRow *keyRow(workstation::GridRow *group, const QString &code);
    void writeAmounts(workstation::GridRow *row, double in, double cur, double plan, double overdraft);
    bool m_shown = false;
};

class TfrmInputTransferOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInputTransferOrder(QWidget *parent = nullptr);

    QComboBox *CBIssue;   // "Инструмент"
    QLineEdit *EdSum;     // "Сумма"
    QComboBox *CBSrcName; // " C позиции " / "Описание"
    QComboBox *CBSrcCode; //               / "Код"
    QComboBox *CBDstName; // " На позицию " / "Описание"
    QComboBox *CBDstCode;
    QComboBox *CBTrader; // hidden
    QLabel *LTrader;     // hidden
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    // The table index of the chosen instrument (-1 none).
    int IssueIndex = -1;

    void FormCreate();
    void FormShow(const workstation::TOrderParams &params);
    void CBIssueChange();
    void OKBtnClick();
    // The shared order record from the dialog (after OK).
    void FillParams(workstation::TOrderParams &params) const;
};

// The transfer loop's dialog: shows it on the record and fills the record on OK.
int ExecTransferOrder(workstation::TOrderParams &params, QWidget *parent = nullptr);

} // namespace market
