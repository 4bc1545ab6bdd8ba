/*
 * Shows the deposit limits of the session's participant in two separate windows.
 * TDepozPartLimitsForm binds one query to a table view through a model and a proxy that supplies
 * the column titles. Its first show binds WsSession.PartId, opens the query and starts the timer,
 * and each timer tick then closes and reopens the query. ShowDepozPartLimitsForm keeps that window
 * in MarketForms and adds it to the MDI area only when creating it. TDepozPartLimitsFrm builds a
 * fresh query on each refresh and merges its rows into a tree grid keyed by trimmed code, so a
 * code the query stops returning keeps its old row.
 */
#include "market/DepozPartLimits.h"

#include "market/market_forms.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/tree_grid.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMdiArea>
#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace market {

using namespace workstation;

namespace {

// The grid's titles over the query's unnamed columns.
class TitledModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char *const titles[] = {"Код", "Участник", "Входлящий лимит", "Заблокировано", "Текущий лимит"};
        // Sections 0 to 4 get the fixed titles. Other sections, the vertical header and all other
        // roles fall back to the query model's own header data.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
            return QString::fromUtf8(titles[section]);
        return QIdentityProxyModel::headerData(section, o, role);
    }
};

} // namespace

TDepozPartLimitsForm::TDepozPartLimitsForm(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("DepozPartLimitsForm"));
    setWindowTitle(QStringLiteral("Лимиты участников депозита"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Only the SQL is set here. The _part_id parameter is bound in FormShow, which must run before
    // any timer tick reopens the query.
    Query.SetSQL(DepozLimitsSql);
    m_model = new xlink::ZAQTableModel(&Query, this);
    auto *titled = new TitledModel(this);
    titled->setSourceModel(m_model);
    DBGrid = new QTableView(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setModel(titled);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setShowGrid(true);
    setWidget(DBGrid);
    const int widths[] = {40, 350, 100, 100, 100};
    for (int i = 0; i < 5; ++i)
        DBGrid->horizontalHeader()->resizeSection(i, widths[i]);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(DepozLimitsInterval);
    // a failed tick is logged; the next one tries again
    connect(Timer, &QTimer::timeout, this,
            [this] { xlink::LoggedCall(QStringLiteral("deposit limits"), [this] { TimerTimer(); }); });
    resize(740, 260);
}

TDepozPartLimitsForm::~TDepozPartLimitsForm() = default;

void TDepozPartLimitsForm::showEvent(QShowEvent *event)
{
    QMdiSubWindow::showEvent(event);
    // Timer is started only at the end of FormShow, so a later show (for example a restore) does
    // not rebind and reopen the query. A FormShow that fails before starting the timer is retried
    // on the next show.
    if (!Timer->isActive())
        xlink::GuardedCall(QStringLiteral("deposit limits"), this, [this] { FormShow(); });
}

void TDepozPartLimitsForm::FormShow()
{
    Query.Close();
    Query.ParamByName(QStringLiteral("_part_id")).SetAsInteger(WsSession.PartId);
    Query.Open();
    // These are the same widths as in the constructor, set again once the query has been reopened.
    const int widths[] = {40, 350, 100, 100, 100};
    for (int i = 0; i < 5; ++i)
        DBGrid->horizontalHeader()->resizeSection(i, widths[i]);
    Timer->start();
}

void TDepozPartLimitsForm::TimerTimer()
{
    // Reopening reuses the _part_id value bound in FormShow, so the participant is not read again
    // on each tick.
    Query.Close();
    Query.Open();
}

void TDepozPartLimitsForm::closeEvent(QCloseEvent *event)
{
    // Closing the query and stopping the timer first keeps a pending tick from reopening the query
    // on a window that WA_DeleteOnClose is about to delete.
    Query.Close();
    Timer->stop();
    QMdiSubWindow::closeEvent(event);
}

TDepozPartLimitsForm *ShowDepozPartLimitsForm(QMdiArea *area)
{
    // A window is created only while the stored pointer is null. Otherwise the existing window is
    // just shown and raised. With a null area the new form stays a top-level window.
    if (!MarketForms.DepozPartLimitsForm) {
        MarketForms.DepozPartLimitsForm = new TDepozPartLimitsForm;
        if (area)
            area->addSubWindow(MarketForms.DepozPartLimitsForm);
    }
    MarketForms.DepozPartLimitsForm->show();
    MarketForms.DepozPartLimitsForm->raise();
    return MarketForms.DepozPartLimitsForm;
}

// ---- the table window -------------------------------------------------------------

TDepozPartLimitsFrm::TDepozPartLimitsFrm(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("DepozPartLimitsFrm"), settings, parent)
{
    setWindowTitle(QStringLiteral("Лимиты участников"));
    SetColumns({{QStringLiteral("Код"), 40, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Участник"), 350, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Входящий лимит"), 100, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Заблокировано"), 100, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Текущий лимит"), 100, Qt::AlignRight, SortKind::Number, {}}});
    ElTree->SetShowRootButtons(false);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(DepozLimitsInterval);
    connect(Timer, &QTimer::timeout, this,
            [this] { xlink::LoggedCall(QStringLiteral("deposit limits"), [this] { RefreshData(); }); });
    resize(740, 260);
}

void TDepozPartLimitsFrm::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // The refresh runs at once, and the timer starts even if that refresh failed, so the next tick
    // retries it. FormClose stops the timer, so the next show refreshes again.
    if (!Timer->isActive()) {
        xlink::GuardedCall(QStringLiteral("deposit limits"), this, [this] { RefreshData(); });
        Timer->start();
    }
}

void TDepozPartLimitsFrm::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(DepozLimitsSql);
    q.ParamByName(QStringLiteral("_part_id")).SetAsInteger(WsSession.PartId);
    // Grid changes are grouped for the whole loop, and TreeGridUpdate is handed a lambda that
    // closes q.
    const TreeGridUpdate update(*Rows, [&q] { q.Close(); });
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const QString code = q.Field(0)->AsString().trimmed();
        // The reference slot in m_rows is created as null for a new code. For example, " 12 "
        // trims to "12", finds the row added earlier and updates it in place instead of adding a
        // second row.
        GridRow *&row = m_rows[code];
        if (!row)
            row = AddItem(nullptr, code, false, 0);
        Rows->SetText(row, 1, q.Field(1)->AsString().trimmed());
        // Fields 2 to 4 are the three limit amounts, each formatted with the volume formats into
        // grid columns 2 to 4.
        for (int k = 0; k < 3; ++k) {
            QString text;
            FormatNumber(VolumeFixedFormat, VolumeTriadFormat, text, 0, q.Field(2 + k)->AsFloat());
            Rows->SetText(row, 2 + k, text);
        }
    }
}

void TDepozPartLimitsFrm::FormClose()
{
    TkwCustomForm::FormClose();
    Timer->stop();
}

} // namespace market
