#pragma once

// The participants' deposit limits, re-read every 3 seconds while open:
// TDepozPartLimitsForm "Лимиты участников депозита", a data grid over the
// query, and TDepozPartLimitsFrm "Лимиты участников", a table window whose
// rows are merged by code and never removed.

#include "link/sqlrelay/DODQuery.h"
#include "workstation/shell/kwCustomForm.h"

#include <QHash>
#include <QMdiSubWindow>

class QMdiArea;
class QTableView;
class QTimer;

namespace xlink {
class ZAQTableModel;
}

namespace market {

inline const QString DepozLimitsSql = QStringLiteral("execute procedure get_depos_part_limits(:_part_id)");
inline constexpr int DepozLimitsInterval = 3000;

class TDepozPartLimitsForm : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TDepozPartLimitsForm(QWidget *parent = nullptr);
    ~TDepozPartLimitsForm() override;

    xlink::TZAQQuery Query;
    QTableView *DBGrid;
    QTimer *Timer;

    void FormShow();
    void TimerTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    xlink::ZAQTableModel *m_model;
};

// Shows the grid window, creating it once.
TDepozPartLimitsForm *ShowDepozPartLimitsForm(QMdiArea *area);

class TDepozPartLimitsFrm : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TDepozPartLimitsFrm(workstation::UserSettings *settings, QWidget *parent = nullptr);

    QTimer *Timer;

    void RefreshData() override;
    void FormClose() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QHash<QString, workstation::GridRow *> m_rows;
};

} // namespace market
