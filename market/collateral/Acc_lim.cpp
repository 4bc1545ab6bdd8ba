/*
 * Maintains the participant's traders' money limits per account. TPr_Lim reads the limit rows into
 * m_rows and into the parallel model m_limits, with account totals and remainders in two grids
 * below. Every change goes out as a trade command through command(), which waits for the result
 * before the window reloads. TTr_Pr_Lim picks a trader and an account to attach, and TFAccLim
 * takes a new limit. The file buttons write or read the limits as dbf records. m_addOpen and
 * m_limitOpen keep each dialog from opening twice.
 */
#include "market/collateral/Acc_lim.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/trading/trade_codes.h"
#include "market/positions/limit_input.h"
#include "platform/dialog_buttons.h"
#include "platform/focus_keeper.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/selected_row.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace market {

using namespace workstation;

namespace {

// Column order matters, because readLimits reads fields by position: 2 beg_own as In, 3 pl_own as
// Plan, 4 cur_own as Cur, 6 proxy_sys_id as the trader key and 7 acc_id as the account.
const QStringList kLimitsSql = {
    QStringLiteral("select  proxy_account.sector_id, proxy_account.proxy_id,"),
    QStringLiteral("          proxy_account.beg_own, proxy_account.pl_own,"),
    QStringLiteral("          proxy_account.cur_own, proxy.l_name,"),
    QStringLiteral("          proxy_sys.proxy_sys_id, "),
    QStringLiteral("          proxy_account.acc_id, accounts.kod, accounts.account"),
    QStringLiteral(" from   proxy_account, proxy, proxy_sys, accounts"),
    QStringLiteral(" where proxy_account.proxy_id = proxy_sys.proxy_sys_id     and"),
    QStringLiteral("            proxy_sys.proxy_id = proxy.proxy_id     and"),
    QStringLiteral("            proxy.part_id = :p_id  and"),
    QStringLiteral("           (proxy_sys.pr_code = '+'  or  proxy_sys.pr_code = '*')   and"),
    QStringLiteral("            proxy_account.acc_id = accounts.acc_id")};
// Field 0 is the trader's name, and field 1 is the proxy_sys_id that commands use as the trader
// key.
const QStringList kTradersSql = {QStringLiteral("select    l_name, proxy_sys_id"),
                                 QStringLiteral("  from    proxy_sys,  proxy"),
                                 QStringLiteral("  where  proxy_sys.proxy_id = proxy.proxy_id  and "),
                                 QStringLiteral("             proxy.part_id =  :p_id   and   sys_id = 1")};
// Sorted by code; field 1 is the account shown and field 2 its acc_id.
const QStringList kAccountsSql = {QStringLiteral(" select  kod, account, acc_id, part_id"),
                                  QStringLiteral("    from  accounts"),
                                  QStringLiteral(" where  part_id = :p_id   and   market_id = 1"),
                                  QStringLiteral("order by  kod")};

QString money(double v) { return platform::formatFloat(QStringLiteral("#,##0.00"), v); }

// An empty hint leaves the button without a tooltip.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint = {})
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

// Read-only tables that select one whole row, so the current row stands for one limit.
QTableView *grid(QWidget *parent, const char *name, QStandardItemModel *model)
{
    auto *g = new QTableView(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

// Numbers are right-aligned, and texts keep the default alignment.
QStandardItem *item(const QString &text, bool number = false)
{
    auto *i = new QStandardItem(text);
    if (number)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

} // namespace

QStringList TraderLimitsSql() { return kLimitsSql; }
QStringList PartProxySql() { return kTradersSql; }
QStringList AccountsSql() { return kAccountsSql; }

// ---- the dialogs -------------------------------------------------------------------------

TTr_Pr_Lim::TTr_Pr_Lim(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tr_Pr_Lim"));
    setWindowTitle(QStringLiteral("Трейдеры"));
    CBTrader = new QComboBox(this);
    CBTrader->setObjectName(QStringLiteral("CBTrader"));
    CBAccount = new QComboBox(this);
    CBAccount->setObjectName(QStringLiteral("CBAccount"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Трейдер :"), CBTrader);
    form->addRow(QStringLiteral("Cчёт :"), CBAccount);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("Ok"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Items are appended, so this runs once per new dialog, before exec.
void TTr_Pr_Lim::FormShow()
{
    xlink::TZAQQuery q;
    q.SetSQL(kTradersSql);
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.Open();
    // Each trader's combo data is the proxy_sys_id that the add command sends as the trader.
    for (; !q.Eof(); q.Next())
        CBTrader->addItem(q.Field(0)->AsString().trimmed(), q.Field(1)->AsInteger());
    q.Close();
    xlink::TZAQQuery a;
    a.SetSQL(kAccountsSql);
    a.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    a.Open();
    // Each account shows its account text and carries its acc_id as data.
    for (; !a.Eof(); a.Next())
        CBAccount->addItem(a.Field(1)->AsString().trimmed(), a.Field(2)->AsInteger());
    a.Close();
}

TFAccLim::TFAccLim(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAccLim"));
    setWindowTitle(QStringLiteral("Лимит"));
    EdTrader = new QLineEdit(this);
    EdTrader->setObjectName(QStringLiteral("EdTrader"));
    // Shows the trader for reference only; the user edits just the limit.
    EdTrader->setEnabled(false);
    EdLimit = new QLineEdit(this);
    EdLimit->setObjectName(QStringLiteral("EdLimit"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Трейдер "), EdTrader);
    form->addRow(QStringLiteral("Изменение лимита"), EdLimit);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("Ok"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        double v = 0;
        // a text that is no limit sends nothing and keeps the dialog open
        const QString error = MoneyLimitInput(EdLimit->text(), v);
        if (!error.isEmpty()) {
            platform::showError(error, this);
            EdLimit->setFocus();
            return;
        }
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- the window ---------------------------------------------------------------------------

TPr_Lim::TPr_Lim(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Pr_Lim"));
    setWindowTitle(QStringLiteral("Лимиты "));
    // Row i of m_limits shows m_rows[i]. The view never sorts, so the two stay aligned by index.
    m_limits = new QStandardItemModel(0, 6, this);
    m_limits->setHorizontalHeaderLabels({QStringLiteral("Трейдер"), QStringLiteral("Входящие"),
                                         QStringLiteral("Текущие"), QStringLiteral("Плановые"),
                                         QStringLiteral("Код счёта"), QStringLiteral("Счёт")});
    m_totals = new QStandardItemModel(0, 5, this);
    m_totals->setHorizontalHeaderLabels({QStringLiteral("Общие Вх."), QStringLiteral("Общие Тек."),
                                         QStringLiteral("Общие Пл."), QStringLiteral("Код счёта"),
                                         QStringLiteral("Счёт")});
    m_rest = new QStandardItemModel(0, 5, this);
    m_rest->setHorizontalHeaderLabels({QStringLiteral("Остаток Вх."), QStringLiteral("Остаток Тек."),
                                       QStringLiteral("Остаток Пл."), QStringLiteral("Код счёта"),
                                       QStringLiteral("Счёт")});
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto *page = new QWidget(PageControl);
    DBGrid = grid(page, "DBGrid", m_limits);
    Progress = new QProgressBar(page);
    Progress->setObjectName(QStringLiteral("Progress"));
    // Shown only while a file is being written or read.
    Progress->hide();
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(DBGrid);
    pageLayout->addWidget(Progress);
    PageControl->addTab(page, QStringLiteral("Деньги ОРЦБ"));

    BtnChange = button(this, "BtnChange", QStringLiteral("Изменить "), QStringLiteral("изменить лимиты"));
    BtnDeleteAll = button(this, "BtnDeleteAll", QStringLiteral("Удалить всё"));
    BtnAdd = button(this, "BtnAdd", QStringLiteral("Добавить "), QStringLiteral("добавить трейдера"));
    BtnDelete = button(this, "BtnDelete", QStringLiteral("Удалить "), QStringLiteral("удалить трейдера"));
    BtnWrite = button(this, "BtnWrite", QStringLiteral("Запись в файл"));
    BtnRead = button(this, "BtnRead", QStringLiteral("Чтение из файла"));
    auto *panel = new QVBoxLayout;
    for (QPushButton *b : {BtnChange, BtnDeleteAll, BtnAdd, BtnDelete, BtnWrite, BtnRead})
        panel->addWidget(b);
    panel->addStretch();
    GridTotals = grid(this, "GridTotals", m_totals);
    GridRest = grid(this, "GridRest", m_rest);
    auto *totals = new QVBoxLayout;
    totals->addWidget(GridTotals);
    totals->addWidget(GridRest);
    auto *right = new QHBoxLayout;
    right->addLayout(panel);
    right->addLayout(totals, 1);
    auto *main = new QVBoxLayout(this);
    main->addWidget(PageControl, 2);
    main->addLayout(right, 1);
    resize(820, 520);
    // Enter in the grid runs no button: a double click is the grid's action
    platform::NoDefaultButtons(this);

    // Each button runs its handler inside GuardedCall, so an exception from a handler ends there
    // and not in the event loop.
    const auto wire = [this](QPushButton *b, void (TPr_Lim::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { xlink::GuardedCall(QStringLiteral("traders' limits"), this, [this, handler] { (this->*handler)(); }); });
    };
    wire(BtnChange, &TPr_Lim::BtnChangeClick);
    wire(BtnDeleteAll, &TPr_Lim::BtnDeleteAllClick);
    wire(BtnAdd, &TPr_Lim::BtnAddClick);
    wire(BtnDelete, &TPr_Lim::BtnDeleteClick);
    wire(BtnWrite, &TPr_Lim::BtnWriteClick);
    wire(BtnRead, &TPr_Lim::BtnReadClick);
    connect(DBGrid, &QTableView::doubleClicked, this, [this] {
        // A double click does nothing while the grid is empty.
        if (!m_rows.empty())
            xlink::GuardedCall(QStringLiteral("traders' limits"), this, [this] { BtnChangeClick(); });
    });
    // Returns the chosen path, or an empty one when the user cancels; the file buttons stop on an
    // empty path.
    AskFile = [this](bool save) {
        return save ? QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("dbf (*.dbf)"))
                    : QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("dbf (*.dbf)"));
    };
}

void TPr_Lim::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each show reloads everything.
    xlink::GuardedCall(QStringLiteral("traders' limits"), this, [this] { FormShow(); });
}

void TPr_Lim::FormShow()
{
    // Both dialog guards start cleared on each show.
    m_addOpen = m_limitOpen = false;
    PageControl->setCurrentIndex(0);
    Reload();
}

const TPr_Lim::Row *TPr_Lim::Current() const
{
    // No selection, or a row beyond m_rows, gives nullptr, and every caller checks for it.
    const int r = workstation::SelectedIndex(*DBGrid).row();
    return r >= 0 && r < int(m_rows.size()) ? &m_rows[size_t(r)] : nullptr;
}

void TPr_Lim::readLimits()
{
    // Read before m_rows is cleared, because Current() points into it.
    const int32_t keepKey = Current() ? Current()->TraderKey : 0;
    const int32_t keepAcc = Current() ? Current()->AccId : 0;
    xlink::TZAQQuery q;
    q.SetSQL(kLimitsSql);
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.Open();
    m_rows.clear();
    for (; !q.Eof(); q.Next()) {
        Row r;
        r.Sector = q.Field(0)->AsInteger();
        r.ProxyId = q.Field(1)->AsInteger();
        r.In = q.Field(2)->AsFloat();
        r.Plan = q.Field(3)->AsFloat();
        r.Cur = q.Field(4)->AsFloat();
        r.Name = q.Field(5)->AsString().trimmed();
        r.TraderKey = q.Field(6)->AsInteger();
        r.AccId = q.Field(7)->AsInteger();
        r.Code = q.Field(8)->AsString().trimmed();
        r.Account = q.Field(9)->AsString().trimmed();
        m_rows.push_back(r);
    }
    q.Close();
    m_limits->removeRows(0, m_limits->rowCount());
    // Falls back to the first row when the kept trader and account pair is gone; an empty list
    // leaves no current row.
    int current = m_rows.empty() ? -1 : 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        m_limits->appendRow({item(r.Name), item(money(r.In), true), item(money(r.Cur), true),
                             item(money(r.Plan), true), item(r.Code), item(r.Account)});
        // The last row matching both trader and account wins. For example, trader 7 on account 12
        // that is now at index 3 is selected again after the reload.
        if (r.TraderKey == keepKey && r.AccId == keepAcc)
            current = int(i);
    }
    // Selecting the row lets Current() find it for the BtnChange check below.
    if (current >= 0)
        DBGrid->setCurrentIndex(m_limits->index(current, 0));
    // the keyboard stays in the window when the button it is on goes off
    platform::setEnabledKeepingFocus(BtnChange, Current() && !Current()->Name.isEmpty(), BtnAdd);
}

void TPr_Lim::readTotals()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v2_prox_lim_ost(:dil)"));
    q.ParamByName(QStringLiteral("dil")).SetAsInteger(WsSession.PartId);
    q.Open();
    m_totals->removeRows(0, m_totals->rowCount());
    m_rest->removeRows(0, m_rest->rowCount());
    for (; !q.Eof(); q.Next()) {
        // Each result row feeds both grids: fields 0 to 2 go to the totals and fields 5 to 7 to
        // the remainders, with the same code and account.
        const QString code = q.Field(3)->AsString().trimmed(), account = q.Field(4)->AsString().trimmed();
        m_totals->appendRow({item(money(q.Field(0)->AsFloat()), true), item(money(q.Field(1)->AsFloat()), true),
                             item(money(q.Field(2)->AsFloat()), true), item(code), item(account)});
        m_rest->appendRow({item(money(q.Field(5)->AsFloat()), true), item(money(q.Field(6)->AsFloat()), true),
                           item(money(q.Field(7)->AsFloat()), true), item(code), item(account)});
    }
    q.Close();
}

void TPr_Lim::Reload()
{
    readLimits();
    readTotals();
    // Focus ends on BtnAdd after every reload.
    BtnAdd->setFocus();
}

void TPr_Lim::command(int32_t code, int32_t trader, int32_t account, char kind, double value)
{
    // Notices if the window is destroyed while the command is sent or awaited.
    QPointer<TPr_Lim> self = this;
    // The wait follows only a command that was sent; a refused send returns without waiting.
    if (SendCommand(code, trader, 0, false, 0, account, kind, value))
        WaitForResult();
    // The throw stops the caller before it touches members of a window that no longer exists.
    if (!self)
        throw std::runtime_error("the limits window went while a command ran");
}

void TPr_Lim::BtnChangeClick()
{
    const Row *row = Current();
    // A second click while the dialog is open does nothing, and so does a missing row or a row
    // with trader key 0.
    if (m_limitOpen || !row || row->TraderKey == 0)
        return;
    // A copy, so the values stay valid even if m_rows is refilled before the dialog returns.
    const Row r = *row;
    m_limitOpen = true;
    bool ok = false;
    {
        TFAccLim dialog(this);
        dialog.EdTrader->setText(r.Name);
        dialog.EdLimit->setFocus();
        // A hook that runs on the dialog just before it is shown.
        if (BeforeLimitDialog)
            BeforeLimitDialog(dialog);
        if (dialog.exec() == QDialog::Accepted) {
            double v = 0;
            MoneyLimitInput(dialog.EdLimit->text(), v); // checked by the dialog's OK
            // Sets the limit of this trader on this account to the entered value.
            command(tradeproto::txMoneyLimit, r.TraderKey, r.AccId, 0, v);
            ok = true;
        }
    }
    // The guard is cleared before the reload, and the window reloads only when a limit was sent.
    m_limitOpen = false;
    if (ok)
        Reload();
    BtnChange->setFocus();
}

void TPr_Lim::BtnDeleteAllClick()
{
    const Row *row = Current();
    // m_rows can hold rows while none is selected, so both a row list and a current row are
    // required.
    if (m_rows.empty() || !row) {
        platform::showWarning(QStringLiteral("Нет данных для удаления."), this);
        return;
    }
    if (platform::messageBox(QStringLiteral("Удалить лимиты ?"), platform::captionWarning(),
                             platform::BoxButtons::YesNo, platform::BoxIcon::Question, platform::BoxButton::None,
                             this) != platform::BoxButton::Yes)
        return;
    // Sends kind '*' for the current row's trader and account.
    command(tradeproto::txAccountTraders, row->TraderKey, row->AccId, '*', 0);
    Reload();
}

void TPr_Lim::BtnAddClick()
{
    // A click during an open dialog skips the dialog but still reloads.
    if (!m_addOpen) {
        m_addOpen = true;
        TTr_Pr_Lim dialog(this);
        dialog.FormShow();
        if (BeforeAddDialog)
            BeforeAddDialog(dialog);
        // Sent only when the dialog is accepted and both lists have a choice; the combos' data
        // give the trader key and the acc_id.
        if (dialog.exec() == QDialog::Accepted && dialog.CBTrader->currentIndex() >= 0 &&
            dialog.CBAccount->currentIndex() >= 0)
            command(tradeproto::txAccountTraders, dialog.CBTrader->currentData().toInt(),
                    dialog.CBAccount->currentData().toInt(), '+', 0);
        m_addOpen = false;
        // The order stream is asked to request at once, whether or not a trader was added.
        if (TTradeStream *s = OrderStream())
            s->RequestNow();
    }
    Reload();
}

void TPr_Lim::BtnDeleteClick()
{
    // without a row there is nobody to take away
    const Row *row = Current();
    if (!row)
        return;
    // Sends kind '-' for the current row's trader and account.
    command(tradeproto::txAccountTraders, row->TraderKey, row->AccId, '-', 0);
    Reload();
}

void TPr_Lim::BtnWriteClick()
{
    if (m_rows.empty()) {
        platform::showWarning(QStringLiteral("Нет данных для записи ! "), this);
        return;
    }
    const QString path = AskFile ? AskFile(true) : QString();
    // Cancelling the file dialog writes nothing.
    if (path.isEmpty())
        return;
    // the file gets the limits as the exchange holds them now, not as the
    // grid was last read
    readLimits();
    std::vector<TraderLimitRow> rows;
    Progress->setRange(0, int(m_rows.size()));
    Progress->show();
    for (const Row &r : m_rows) {
        // Names are cut to 30 characters for the file, so a 45-character name keeps its first 30.
        rows.push_back({r.TraderKey, r.Name.left(30), r.Cur, r.Account, r.AccId});
        Progress->setValue(int(rows.size()));
    }
    // The progress bar is hidden and the grid read again whether or not the write succeeded.
    const platform::Status st = WriteTraderLimitDbf(path, rows);
    Progress->hide();
    readLimits();
    if (!st)
        platform::showWarning(st.error().text, this);
}

void TPr_Lim::BtnReadClick()
{
    const QString path = AskFile ? AskFile(false) : QString();
    if (path.isEmpty())
        return;
    // A file that cannot be read shows its error text and sends nothing.
    const auto rows = ReadTraderLimitDbf(path);
    if (!rows) {
        platform::showWarning(rows.error().text, this);
        return;
    }
    // a limit that is none refuses the whole file: nothing is sent
    for (size_t i = 0; i < rows.value().size(); ++i) {
        const QString error = MoneyLimitError(rows.value()[i].Val);
        if (!error.isEmpty()) {
            // Record numbers count from one, so the third record reports "запись 3".
            platform::showWarning(QStringLiteral("%1: запись %2").arg(error).arg(i + 1), this);
            return;
        }
    }
    Progress->setRange(0, int(rows.value().size()));
    Progress->show();
    int done = 0;
    for (const TraderLimitRow &r : rows.value()) {
        // Each record sends two commands in this order, and each one waits for its result.
        Progress->setValue(++done);
        // the trader comes back to the account before the limit is set
        command(tradeproto::txAccountTraders, r.Id, r.AccId, '+', 0);
        command(tradeproto::txMoneyLimit, r.Id, r.AccId, 0, r.Val);
    }
    Progress->hide();
    // After the last record, the order stream is asked to request now and then the window reloads.
    if (TTradeStream *s = OrderStream())
        s->RequestNow();
    Reload();
}

} // namespace market
