#pragma once

// TDepoLimShow "Лимиты МКР": the read-only grid of the МКР deposit limits of
// one money account, read from the exchange each time it is shown.

#include <QDialog>

#include <cstdint>

class QStandardItemModel;
class QTableView;

namespace xlink {
class TZAQConnection;
}

namespace orders {

class TDepoLimShow : public QDialog {
    Q_OBJECT
public:
    explicit TDepoLimShow(QWidget *parent = nullptr);

    // Runs show_depo_lim for the account and fills the grid; the relay's
    // error (an EZAQException) goes to the caller.
    void Load(xlink::TZAQConnection *connection, int32_t accountId);

    QTableView *DBGrid1;
    QStandardItemModel *Model;
};

// The "Лимиты" button: a new window per showing, shown modally and freed.
void ShowDepoLimits(xlink::TZAQConnection *connection, int32_t accountId, QWidget *parent);

} // namespace orders
