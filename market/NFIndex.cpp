/*
 * Shows the exchange's index values for one trading date and keeps them current while the window
 * is open. RefreshData runs fi_get_values for DateParam, finds each index's row in m_rows by its
 * id or adds it, and overwrites its five values and its calculation time, so rows are never
 * removed. TimerTimer repeats that refresh every Interval and reports only the first failure of a
 * run through ShowError.
 */
#include "market/NFIndex.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QTimer>

namespace market {

using namespace workstation;

const QString TfrmFIndex::Sql = QStringLiteral("execute procedure fi_get_values(:t_dat);");

TfrmFIndex::TfrmFIndex(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmFIndex"), settings, parent)
{
    setWindowTitle(QStringLiteral("Индексы"));
    SetColumns({{QStringLiteral("Индекс"), 109, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Закрытие"), 80, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Открытие"), 78, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("К закрытию"), 98, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("К открытию"), 98, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Текущее"), 81, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Время расчета"), 120, Qt::AlignLeft, SortKind::Time, {}}});
    ElTree->SetShowRootButtons(false);
    // what the columns usually hold: an index's name, its values with four decimals
    std::vector<TypicalText> typical{{0, QStringLiteral("Индекс голубых фишек")}};
    for (int c = 1; c <= 5; ++c)
        typical.emplace_back(c, QStringLiteral("99999") + platform::formatSettings().decimalSeparator +
                                    QStringLiteral("9999"));
    FitTypicalWidths(*this, typical);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(Interval);
    connect(Timer, &QTimer::timeout, this, &TfrmFIndex::TimerTimer);
    ShowError = [this](const QString &text) { platform::showError(text, this); };
    resize(680, 200);
}

void TfrmFIndex::FormCreate()
{
    TkwCustomForm::FormCreate();
    DateParam = WsSession.SessionDate;
    Timer->start();
}

void TfrmFIndex::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    xlink::GuardedCall(QStringLiteral("indices"), this, [this] { RefreshData(); });
}

void TfrmFIndex::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(Sql);
    // DateParam counts days from 30.12.1899 and only whole days are used: 45000.7 becomes 45000
    // days after that date.
    q.ParamByName(QStringLiteral("t_dat")).SetAsDate(QDate(1899, 12, 30).addDays(qint64(DateParam)));
    {
        const TreeGridUpdate update(*Rows, {}, [&q] { q.Close(); });
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const std::int32_t id = q.Field(0)->AsInteger();
            // A reference into m_rows, so a new id stores its row here once and later reads reuse
            // the same row.
            GridRow *&row = m_rows[id];
            if (!row)
                row = AddItem(nullptr, q.Field(1)->AsString().trimmed(), false, id);
            // Fields 3 to 7 fill columns 1 to 5 with four decimals, and a null field blanks its
            // cell.
            for (int k = 0; k < 5; ++k) {
                const xlink::TField *f = q.Field(3 + k);
                QString text;
                if (!f->IsNull())
                    FormatNumber(VolumeFixedFormat, VolumeTriadFormat, text, 4, f->AsFloat());
                Rows->SetText(row, 1 + k, text);
            }
            Rows->SetText(row, 6, q.Field(2)->AsString());
        }
    }
    // The user's sort is applied again because the updated values may change the order.
    Rows->SortBy(Rows->SortSection(), Rows->SortDirection());
}

void TfrmFIndex::TimerTimer()
{
    // The timer is stopped during the refresh and started after it, so the next tick comes a full
    // interval after the refresh ends.
    Timer->stop();
    try {
        RefreshData();
        m_failing = false;
    } catch (const std::exception &e) {
        // the polling goes on; a run of failures is told once
        if (!m_failing && ShowError) {
            m_failing = true;
            // The timer is restarted before the error is shown, so polling does not wait for the
            // message to close.
            Timer->start();
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
    }
    Timer->start();
}

} // namespace market
