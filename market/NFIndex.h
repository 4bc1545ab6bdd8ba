#pragma once

// TfrmFIndex "Индексы": the exchange's market indices of the trading date,
// read when the window is shown and every 30 seconds; rows are merged by the
// index id and never removed.

#include "workstation/shell/kwCustomForm.h"

#include <QHash>

class QTimer;

namespace market {

class TfrmFIndex : public workstation::TkwCustomForm {
    Q_OBJECT
public:
    explicit TfrmFIndex(workstation::UserSettings *settings, QWidget *parent = nullptr);

    static const QString Sql; // "execute procedure fi_get_values(:t_dat);"
    static constexpr int Interval = 30000;

    QTimer *Timer;
    double DateParam = 0; // "t_dat": the trading date when the window was made

    void FormCreate() override;
    void RefreshData() override;
    void TimerTimer();
    // Shows a failure of the timer's refresh (once per run of failures).
    std::function<void(const QString &text)> ShowError;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QHash<std::int32_t, workstation::GridRow *> m_rows;
    bool m_failing = false;
};

} // namespace market
