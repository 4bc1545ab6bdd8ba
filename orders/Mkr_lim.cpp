/*
 * Shows the МКР deposit limits of one money account in a read-only seven-column grid. The
 * constructor builds the empty model and view. Load empties the model, runs show_depo_lim for the
 * account and appends one row per result row: the first two columns as trimmed text, four amount
 * columns formatted, and the last as a timestamp. ShowDepoLimits builds a dialog, loads it and
 * shows it modally.
 */
#include "orders/Mkr_lim.h"

#include "link/sqlrelay/DODQuery.h"
#include "orders/order_calc.h"
#include "platform/format.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace orders {

TDepoLimShow::TDepoLimShow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DepoLimShow"));
    setWindowTitle(QStringLiteral("Лимиты МКР"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    Model = new QStandardItemModel(0, 7, this);
    Model->setHorizontalHeaderLabels({QStringLiteral("Тип"), QStringLiteral("Диапазон"), QStringLiteral("Входящий"),
                                      QStringLiteral("Заблокировано"), QStringLiteral("Доступно"),
                                      QStringLiteral("МосПрайм"), QStringLiteral("Актуально на:")});
    DBGrid1->setModel(Model);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setShowGrid(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Columns 2 to 4 (incoming, blocked, available) start eighteen digit widths wide; the header
    // stays resizable.
    for (int c = 2; c <= 4; ++c)
        DBGrid1->setColumnWidth(c, DBGrid1->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 18);
    lay->addWidget(DBGrid1);
    resize(632, 439);
}

void TDepoLimShow::Load(xlink::TZAQConnection *connection, int32_t accountId)
{
    // Emptied first, so a second Load replaces the rows instead of adding to them.
    Model->removeRows(0, Model->rowCount());
    xlink::TZAQQuery q;
    q.SetDODConnection(connection);
    q.SetSQL(QStringLiteral("execute procedure show_depo_lim(:xr_account_id)"));
    q.ParamByName(QStringLiteral("xr_account_id")).SetAsInteger(accountId);
    q.Open();
    const platform::FormatSettings &fs = DialogFormat();
    for (; !q.Eof(); q.Next()) {
        QList<QStandardItem *> row;
        row << new QStandardItem(q.Field(0)->AsString().trimmed());
        row << new QStandardItem(q.Field(1)->AsString().trimmed());
        // Result columns 2 to 5 are amounts with a thousands separator and two places, as
        // DialogFormat's settings write them; a null one shows blank rather than zero.
        for (int c = 2; c <= 5; ++c) {
            auto *item = new QStandardItem(q.Field(c)->IsNull()
                                               ? QString()
                                               : platform::formatFloat(QStringLiteral("#,##0.00"),
                                                                       q.Field(c)->AsFloat(), fs));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << item;
        }
        // A null or invalid time leaves the cell blank.
        const QDateTime at = q.Field(6)->AsDateTime();
        row << new QStandardItem(at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString());
        Model->appendRow(row);
    }
}

void ShowDepoLimits(xlink::TZAQConnection *connection, int32_t accountId, QWidget *parent)
{
    // Lives on the stack and is freed when exec returns; an exception from Load leaves before the
    // dialog appears.
    TDepoLimShow w(parent);
    w.Load(connection, accountId);
    w.exec();
}

} // namespace orders
