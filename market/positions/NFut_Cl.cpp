/*
 * Shows the participant's client futures positions, one row per contract and client code, and
 * sends client position limits. RefreshData rebuilds the whole grid from StPr_FC; RefreshIssue
 * rereads one contract and rewrites the amounts of rows already in the grid, matched by contract
 * and client code. Each row keeps the issue id in Data and the limit as an integer in Data2, and
 * the limit commands read those rather than the cell texts. The limit items are shown by FormShow
 * only to the clearing role of the futures sector, and MarketForms.frmFut_Pos_Cl points at the
 * window between construction and destruction, so the own-positions window can refresh it.
 */
#include "market/positions/NFut_Cl.h"

#include "link/sqlrelay/DODQuery.h"
#include "link/trading/trade_codes.h"
#include "market/positions/Fot_Lim_form.h"
#include "market/positions/NFilterFutClientPos.h"
#include "market/positions/NFut_Own.h"
#include "market/positions/client_limit_dbf.h"
#include "market/positions/limit_input.h"
#include "market/positions/position_queries.h"
#include "platform/message_box.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHash>
#include <QInputDialog>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace market {

using namespace workstation;

std::function<QString(QWidget *)> TfrmFut_Pos_Cl::ChooseSaveFile = [](QWidget *parent) {
    return QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("dbf (*.dbf)"));
};
std::function<QString(QWidget *)> TfrmFut_Pos_Cl::ChooseOpenFile = [](QWidget *parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("dbf (*.dbf)"));
};
// ok stays false when the dialog is cancelled, so the caller can tell a cancel from an empty
// answer; SetAllLimitsClick treats both as no action.
std::function<bool(QWidget *, QString &)> TfrmFut_Pos_Cl::AskGroupLimit = [](QWidget *parent, QString &answer) {
    bool ok = false;
    answer = QInputDialog::getText(parent, QStringLiteral("Групповое назначение лимитов"),
                                   QStringLiteral("Изменить на: "), QLineEdit::Normal, QString(), &ok);
    return ok;
};

namespace {

// The result columns of the amounts, in the order of cells 1 to 6.
constexpr int kAmountColumns[] = {0, 2, 1, 3, 4, 5};

// A limit as the grid keeps it with its row.
std::int32_t storedLimit(double v)
{
    // NaN and infinities become 0.
    if (!std::isfinite(v))
        return 0;
    // Clamping before rounding keeps llround inside the int32 range: 3e10 gives 2147483647, and
    // 2.5 gives 3 because llround rounds halves away from zero.
    return std::int32_t(std::llround(std::clamp(v, -2147483648.0, 2147483647.0)));
}

bool sendLimit(std::int32_t issueId, std::int32_t clientId, std::int32_t limit)
{
    // The limit travels as a double built from the int32. No caller in this file looks at the
    // returned bool.
    return SendCommand(tradeproto::txClientLimits, issueId, WsSession.PartId, false, 2, clientId, 'g', double(limit));
}

} // namespace

TfrmFut_Pos_Cl::TfrmFut_Pos_Cl(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmFut_Pos_Cl"), settings, parent), StPr_FC(std::make_unique<xlink::TZAQQuery>())
{
    setWindowTitle(QStringLiteral("Позиции клиентские"));
    // Every numeric column is 100 wide, right aligned and sorted as a number.
    const auto num = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 100, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("Контракт"), 90, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Код кл-та"), 80, Qt::AlignLeft, SortKind::Text, {}},
                num("Входящие"),
                num("Текущее"),
                num("Плановое"),
                num("Лимит"),
                num("Блокир. Купля"),
                num("Блокир. Продажа"),
                {QStringLiteral("Наименование"), 200, Qt::AlignLeft, SortKind::Text, {}}});
    ElTree->SetShowRootButtons(false);
    ElTree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    N1 = new QAction(QStringLiteral("Изменить"), this);
    N1->setObjectName(QStringLiteral("N1"));
    N2 = new QAction(QStringLiteral("Назначить всем"), this);
    N2->setObjectName(QStringLiteral("N2"));
    N4 = new QAction(QStringLiteral("Выгрузить в файл"), this);
    N4->setObjectName(QStringLiteral("N4"));
    N5 = new QAction(QStringLiteral("Загрузить из файла"), this);
    N5->setObjectName(QStringLiteral("N5"));
    PMenu->addSeparator();
    PMenu->addAction(ActSetFilter);
    PMenu->addSeparator();
    PMenu->addAction(N1);
    PMenu->addAction(N2);
    N3 = PMenu->addSeparator();
    PMenu->addAction(N4);
    PMenu->addAction(N5);
    N6 = PMenu->addSeparator();
    // The limit items and both separators start hidden; FormShow decides on each show whether they
    // appear.
    ActSetFilter->setEnabled(true);
    for (QAction *a : {N1, N2, N3, N4, N5, N6})
        a->setVisible(false);

    // The grid is moved into a body widget so that the progress bar of the file commands can sit
    // below it in one layout.
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ElTree->setParent(body);
    layout->addWidget(ElTree);
    ProgressBar = new QProgressBar(body);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar->setVisible(false);
    layout->addWidget(ProgressBar);
    setWidget(body);

    StPr_FC->SetSQL(kClientFutPosSql);
    StPr_FC->CompressionOptions = 0;
    resize(860, 280);

    // Wraps a member handler so that it runs inside xlink::GuardedCall under the name "client
    // positions" instead of straight from the Qt signal.
    const auto guarded = [this](void (TfrmFut_Pos_Cl::*handler)()) {
        return [this, handler] { xlink::GuardedCall(QStringLiteral("client positions"), this, [this, handler] { (this->*handler)(); }); };
    };
    connect(N1, &QAction::triggered, this, guarded(&TfrmFut_Pos_Cl::ChangeLimitClick));
    connect(N2, &QAction::triggered, this, guarded(&TfrmFut_Pos_Cl::SetAllLimitsClick));
    connect(N4, &QAction::triggered, this, guarded(&TfrmFut_Pos_Cl::SaveToFileClick));
    connect(N5, &QAction::triggered, this, guarded(&TfrmFut_Pos_Cl::LoadFromFileClick));
    // A double click reaches ChangeLimitClick even when the menu items are hidden, so that method
    // checks the role again itself.
    connect(ElTree, &QAbstractItemView::doubleClicked, this, guarded(&TfrmFut_Pos_Cl::ChangeLimitClick));
    MarketForms.frmFut_Pos_Cl = this;
}

TfrmFut_Pos_Cl::~TfrmFut_Pos_Cl() { FormDestroy(); }

void TfrmFut_Pos_Cl::FormDestroy()
{
    // Clears the registration only if it still names this window, so a newer window of the same
    // kind keeps its own.
    if (MarketForms.frmFut_Pos_Cl == this)
        MarketForms.frmFut_Pos_Cl = nullptr;
}

void TfrmFut_Pos_Cl::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // FormShow runs after the base handling on every show, so the limit items follow the current
    // role each time.
    FormShow();
}

bool TfrmFut_Pos_Cl::mayChangeLimits() const { return RoleInSector(kFuturesSectorId) == kClearingRole; }

void TfrmFut_Pos_Cl::FormShow()
{
    const bool on = mayChangeLimits();
    for (QAction *a : {N1, N2, N3, N4, N5, N6})
        a->setVisible(on);
}

// A row of the query's current record; the limit is kept with the row as
// the exchange gave it.
void TfrmFut_Pos_Cl::addRecordRow()
{
    xlink::TZAQQuery &q = *StPr_FC;
    // The contract text comes from result column 6 and the issue id from column 7 goes into Data;
    // RefreshIssue and ChangeLimitClick depend on that id.
    GridRow *row = AddItem(nullptr, q.FieldByName(ExpressionColumn(6))->AsString().trimmed(), false, q.FieldByName(ExpressionColumn(7))->AsInteger());
    Rows->SetText(row, colClient, q.FieldByName(ExpressionColumn(9))->AsString().trimmed());
    // Cell colIncoming+k takes result column kAmountColumns[k]: colIncoming gets column 0,
    // colCurrent column 2, colPlanned column 1, colLimit column 3. The limit is shown without
    // decimals, every other amount with two.
    for (int k = 0; k < 6; ++k) {
        const double v = q.FieldByName(ExpressionColumn(kAmountColumns[k]))->AsFloat();
        Rows->SetText(row, colIncoming + k, VolumeText(v, colIncoming + k == colLimit ? 0 : 2));
    }
    // Result column 3 feeds both the limit cell and Data2, so the value sent later matches what
    // was shown, rounded to an integer.
    row->Data2 = storedLimit(q.FieldByName(ExpressionColumn(3))->AsFloat());
    Rows->SetText(row, colName, q.FieldByName(ExpressionColumn(10))->AsString().trimmed());
}

void TfrmFut_Pos_Cl::RefreshData()
{
    // the selected position is selected again after the read
    const GridRow *current = SelectedRow();
    // The contract and client are copied now because the rows they come from are destroyed by
    // Rows->Clear below.
    const QString contract = current ? current->Texts[colContract] : QString();
    const QString client = current ? Rows->Text(current, colClient) : QString();
    // reselect is declared before the inner block, so its destructor runs after the TreeGridUpdate
    // has ended, and also when the read throws.
    struct Reselect {
        TfrmFut_Pos_Cl *w;
        QString contract, client;
        ~Reselect()
        {
            // An empty contract means nothing was selected and the loop does not run; the first
            // top row that matches both contract and client is selected.
            for (int i = 0; !contract.isEmpty() && i < w->Rows->TopCount(); ++i)
                if (GridRow *r = w->Rows->Top(i); r->Texts[colContract] == contract && w->Rows->Text(r, colClient) == client) {
                    w->ElTree->setCurrentIndex(w->Rows->IndexOf(r));
                    break;
                }
        }
    } reselect{this, contract, client};
    xlink::TZAQQuery &q = *StPr_FC;
    q.Close();
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("i_id")).SetAsInteger(0);
    q.ParamByName(QStringLiteral("cl_id")).SetAsInteger(0);
    {
        const TreeGridUpdate update(*Rows, [&] { q.Close(); });
        // Rows->Clear comes after Open, so a failing Open throws before the old rows are removed.
        q.Open();
        Rows->Clear();
        for (; !q.Eof(); q.Next())
            if (WsSession.IssFilter.GetBit(q.FieldByName(ExpressionColumn(7))->AsInteger(), kClientFutFilterCode))
                addRecordRow();
    }
}

void TfrmFut_Pos_Cl::RefreshIssue(std::int32_t issueId)
{
    xlink::TZAQQuery &q = *StPr_FC;
    q.Close();
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("i_id")).SetAsInteger(issueId);
    q.ParamByName(QStringLiteral("cl_id")).SetAsInteger(0);
    q.Open();
    // the first row of each (contract, client) in grid order
    QHash<QString, GridRow *> rows;
    // The key joins contract and client with a NUL character, so "AB"+"C" and "A"+"BC" stay
    // distinct keys.
    const int n = Rows->TopCount();
    rows.reserve(n);
    // walked backwards, so that the first of equal keys stays
    for (int i = n - 1; i >= 0; --i) {
        GridRow *r = Rows->Top(i);
        rows.insert(r->Texts[colContract] + QChar(0) + Rows->Text(r, colClient), r);
    }
    // The fields are looked up once before the loop instead of once per record.
    const xlink::TField *fContract = q.FieldByName(ExpressionColumn(6)), *fClient = q.FieldByName(ExpressionColumn(9)), *fId = q.FieldByName(ExpressionColumn(7));
    const xlink::TField *fAmount[6];
    for (int k = 0; k < 6; ++k)
        fAmount[k] = q.FieldByName(ExpressionColumn(kAmountColumns[k]));
    // positions repeat a lot across clients: each amount is formatted once
    QHash<double, QString> texts[2];
    const auto text = [this, &texts](double v, int decimals) {
        // Memo 0 holds limit texts with no decimals and memo 1 the other amounts with two, because
        // the same value gives a different text in each.
        QHash<double, QString> &memo = texts[decimals == 0 ? 0 : 1];
        auto it = memo.constFind(v);
        if (it == memo.constEnd())
            it = memo.insert(v, VolumeText(v, decimals));
        return *it;
    };
    bool changed = false;
    for (; !q.Eof(); q.Next()) {
        if (!WsSession.IssFilter.GetBit(fId->AsInteger(), kClientFutFilterCode))
            continue;
        GridRow *row = rows.value(fContract->AsString().trimmed() + QChar(0) + fClient->AsString().trimmed());
        // A record with no row in the grid is skipped: this read never adds rows.
        if (!row)
            continue;
        // the texts change in place and the view hears of them once
        row->Texts.resize(ColumnCount);
        for (int k = 0; k < 6; ++k) {
            const double v = fAmount[k]->AsFloat();
            row->Texts[size_t(colIncoming + k)] = text(v, colIncoming + k == colLimit ? 0 : 2);
        }
        // fAmount[3] is result column 3, the same one that filled colLimit above.
        row->Data2 = storedLimit(fAmount[3]->AsFloat());
        changed = true;
    }
    q.Close();
    // The matched rows are not tracked, so one dataChanged covers colIncoming to colBlockedSell of
    // every top row; the n>0 check keeps index(n-1, …) from being called with -1.
    if (changed && n > 0)
        emit Rows->dataChanged(Rows->index(0, colIncoming), Rows->index(n - 1, colBlockedSell), {Qt::DisplayRole});
}

void TfrmFut_Pos_Cl::ActSetFilterExecute()
{
    TfrmFilterFutClientPos dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // When the filters are linked, the own-positions window is emptied first because its
    // RefreshData never removes rows.
    RefreshData();
    if (LinkFuturesFilters && MarketForms.frmFut_Pos_Own) {
        MarketForms.frmFut_Pos_Own->Rows->Clear();
        MarketForms.frmFut_Pos_Own->RefreshData();
    }
}

// ---- the limit commands --------------------------------------------------------------

void TfrmFut_Pos_Cl::ChangeLimitClick()
{
    GridRow *row = SelectedRow();
    if (!row || !mayChangeLimits())
        return;
    // Data holds the issue id that addRecordRow stored.
    const std::int32_t issueId = row->Data;
    const QString contract = Rows->Text(row, colContract);
    const QString code = Rows->Text(row, colClient);
    TFot_Lim_Frm dialog(this);
    dialog.EdContract->setText(contract);
    dialog.EdCode->setText(code);
    dialog.EdName->setText(Rows->Text(row, colName));
    // The dialog opens with the stored integer limit, not the formatted cell text.
    dialog.EdLimit->setText(QString::number(row->Data2));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // a code the futures sector does not know would set the limit of client 0
    const std::int32_t clientId = FindDeponentIdByCode(code, issueId);
    if (clientId <= 0) {
        platform::showWarning(QStringLiteral("Клиент с кодом %1 не найден среди клиентов срочного рынка !").arg(code),
                              this);
        return;
    }
    // The limit comes back from the dialog's Limit, and the new value is seen only when positions
    // data arrive again.
    sendLimit(issueId, clientId, dialog.Limit());
}

void TfrmFut_Pos_Cl::SetAllLimitsClick()
{
    QString answer;
    // A cancelled dialog and an empty answer both do nothing.
    if (!AskGroupLimit(this, answer) || answer.isEmpty())
        return;
    std::int32_t limit = 0;
    // ClientLimitInput returns an error text, empty when answer parsed into limit.
    const QString error = ClientLimitInput(answer, limit);
    if (!error.isEmpty()) {
        platform::showWarning(error, this);
        return;
    }
    // One command goes out with client id -1 and the first active issue of mode 'g', not one
    // command per row.
    sendLimit(FirstActiveIssueOfMode('g'), -1, limit);
    // The return value is not used here; the window stays responsive until the transaction is
    // answered.
    waitWhilePending();
}

bool TfrmFut_Pos_Cl::waitWhilePending()
{
    // processEvents can close and delete this window, and the QPointer turns null when that
    // happens.
    QPointer<TfrmFut_Pos_Cl> self(this);
    // The loop ends when the window is gone, when there is no order stream, or when nothing is
    // pending; each round waits at most 50 ms for events.
    while (self && OrderStream() && OrderStream()->TransactionPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !self.isNull();
}

void TfrmFut_Pos_Cl::SaveToFileClick()
{
    const int n = Rows->TopCount();
    // An empty grid is reported before any file dialog opens.
    if (n == 0) {
        platform::showWarning(QStringLiteral("А чего писать-то будем ? Записей то нет ! "), this);
        return;
    }
    const QString path = ChooseSaveFile(this);
    if (path.isEmpty())
        return;
    // the limits as the exchange gave them, never the shown text
    std::vector<ClientLimitRecord> records;
    records.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const GridRow *r = Rows->Top(i);
        records.push_back({Rows->Text(r, colContract), Rows->Text(r, colClient), r->Data2});
    }
    // The write is a single call, so the bar is set straight to its end; with one row the range is
    // 0 to 0.
    ProgressBar->setRange(0, n - 1);
    ProgressBar->setValue(n - 1);
    ProgressBar->setVisible(true);
    QStringList cut;
    const platform::Status st = WriteClientPosLimitDbf(path, records, &cut);
    ProgressBar->setVisible(false);
    if (!st) {
        platform::showError(st.error().text, this);
        return;
    }
    // cut lists the client codes that the file could not hold in full.
    if (!cut.isEmpty())
        platform::showWarning(QStringLiteral("Коды клиентов длиннее 5 знаков записаны в файл не полностью: %1")
                                  .arg(cut.join(QStringLiteral(", "))),
                              this);
}

void TfrmFut_Pos_Cl::LoadFromFileClick()
{
    const QString path = ChooseOpenFile(this);
    if (path.isEmpty())
        return;
    auto records = ReadClientPosLimitDbf(path);
    if (!records) {
        platform::showWarning(records.error().text, this);
        return;
    }
    QPointer<TfrmFut_Pos_Cl> self(this);
    const int n = int(records.value().size());
    ProgressBar->setRange(0, n);
    ProgressBar->setValue(0);
    ProgressBar->setVisible(true);
    // The bar advances before the checks, so skipped records count toward it as well.
    for (const ClientLimitRecord &r : records.value()) {
        ProgressBar->setValue(ProgressBar->value() + 1);
        ResetOrderRecord();
        const std::int32_t issueId = FindIssueIdByCode(r.Contract);
        // Records whose contract or client code is unknown are skipped without a message.
        if (issueId <= 0)
            continue;
        const std::int32_t clientId = FindDeponentIdByCode(r.Client, issueId);
        if (clientId <= 0)
            continue;
        // Each send waits for the previous transaction to be answered; if the window closed
        // meanwhile the method returns at once, without touching the progress bar.
        if (!waitWhilePending())
            return;
        sendLimit(issueId, clientId, r.Limit);
    }
    // ProgressBar belongs to the window, so it is only touched while the window still exists.
    if (!self)
        return;
    ProgressBar->setVisible(false);
    // Asks the order stream to request its data now, so the new limits arrive without waiting for
    // the next regular request.
    if (TTradeStream *s = OrderStream())
        s->RequestNow();
}

} // namespace market
