#pragma once

// TPr_Lim "Лимиты ": the money limits of the participant's traders on its
// accounts of the securities market, with the totals and remainders per
// account; the dialogs TTr_Pr_Lim "Трейдеры" (give a trader an account) and
// TFAccLim "Лимит" (change a limit); and the limits file. Every change is a
// command (-200, -100) whose result the window waits for before it reloads.

#include "market/collateral/collateral_logic.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace market {

// The statements of the window as lines: the traders' limits (QAccProxy), the
// participant's traders (QPartProxy) and its accounts of the securities
// market (QAcc).
QStringList TraderLimitsSql();
QStringList PartProxySql();
QStringList AccountsSql();

class TTr_Pr_Lim : public QDialog {
    Q_OBJECT
public:
    explicit TTr_Pr_Lim(QWidget *parent = nullptr);
    QComboBox *CBTrader;  // "Трейдер :" (key proxy_sys_id)
    QComboBox *CBAccount; // "Cчёт :" (key acc_id)
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    void FormShow();
};

class TFAccLim : public QDialog {
    Q_OBJECT
public:
    explicit TFAccLim(QWidget *parent = nullptr);
    QLineEdit *EdTrader; // "Трейдер " (disabled)
    QLineEdit *EdLimit;  // "Изменение лимита"
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};

class TPr_Lim : public QDialog {
    Q_OBJECT
public:
    struct Row {
        int32_t Sector = 0, ProxyId = 0, TraderKey = 0, AccId = 0;
        double In = 0, Plan = 0, Cur = 0;
        QString Name, Code, Account;
    };

    explicit TPr_Lim(QWidget *parent = nullptr);

    QTabWidget *PageControl; // one tab "Деньги ОРЦБ"
    QTableView *DBGrid;      // the traders' limits
    QTableView *GridTotals;
    QTableView *GridRest;
    QPushButton *BtnChange;    // "Изменить "
    QPushButton *BtnDeleteAll; // "Удалить всё"
    QPushButton *BtnAdd;       // "Добавить "
    QPushButton *BtnDelete;    // "Удалить "
    QPushButton *BtnWrite;     // "Запись в файл"
    QPushButton *BtnRead;      // "Чтение из файла"
    QProgressBar *Progress;

    const std::vector<Row> &Rows() const { return m_rows; }
    // The current row, null when none.
    const Row *Current() const;

    void FormShow();
    void Reload();
    void BtnChangeClick();
    void BtnDeleteAllClick();
    void BtnAddClick();
    void BtnDeleteClick();
    void BtnWriteClick();
    void BtnReadClick();

    // Seams: the file the file dialogs give (empty: cancelled), and the two
    // dialogs before they are shown (tests fill them and press a button).
    std::function<QString(bool save)> AskFile;
    std::function<void(TTr_Pr_Lim &)> BeforeAddDialog;
    std::function<void(TFAccLim &)> BeforeLimitDialog;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readLimits();
    void readTotals();
    // Sends a command and lets messages run until its result was handled.
    void command(int32_t code, int32_t trader, int32_t account, char kind, double value);
    bool m_addOpen = false;
    bool m_limitOpen = false;
    std::vector<Row> m_rows;
    QStandardItemModel *m_limits;
    QStandardItemModel *m_totals;
    QStandardItemModel *m_rest;
};

} // namespace market
