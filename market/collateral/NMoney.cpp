/*
 * Builds the money collateral window and the transfer dialog it opens. RefreshData first saves the
 * view state (expanded rows, current row, selection) keyed by row texts, then clears the grid and
 * fills it from two stored procedures. FillMoney reads account and section amounts that MergeMoney
 * places, and FillCurrency reads currency rows that MergeCurrency places; the saved state is then
 * put back. Rows hang under group rows when Grouped() is on and are matched by code.
 * ExecTransferOrder runs the dialog's FormCreate, FormShow and exec in that order, and writes the
 * order parameters only when the dialog is accepted.
 */
#include "market/collateral/NMoney.h"

#include "link/sqlrelay/DODQuery.h"
#include "market/collateral/collateral_logic.h"
#include "platform/dialog_buttons.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace market {

using namespace workstation;

namespace {

// The sector whose trading permission shows the transfer action, whose issues fill the instrument
// list, and whose transfer account the order uses.
constexpr int32_t kTransferSector = 26;

QString text(xlink::TZAQQuery &q, int i) { return q.Field(i)->AsString().trimmed(); }
// A null field reads as 0, so a missing amount shows as zero rather than failing.
double real(xlink::TZAQQuery &q, int i) { return q.Field(i)->IsNull() ? 0.0 : q.Field(i)->AsFloat(); }
int32_t integer(xlink::TZAQQuery &q, int i) { return q.Field(i)->IsNull() ? 0 : q.Field(i)->AsInteger(); }

// std::llround rounds halves away from zero: 0.4 and -0.4 count as zero, while 0.5 and -0.5 do
// not.
bool roundsToZero(double v) { return std::llround(v) == 0; }

// Every row of the grid below (and with) parent, parents first.
GridRow *findRow(TreeGridModel &m, GridRow *under, const std::function<bool(GridRow *)> &match)
{
    GridRow *found = nullptr;
    // With a parent given, only its direct children are searched; without one, the whole grid is
    // walked and the first match wins.
    if (under) {
        for (auto &c : under->Children)
            if (!found && match(c.get()))
                found = c.get();
        return found;
    }
    m.ForEachRow([&](GridRow *r) {
        if (!found && match(r))
            found = r;
    });
    return found;
}

} // namespace

// ---- the window -----------------------------------------------------------------------

TfrmMone::TfrmMone(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("frmMone"), settings, parent)
{
    setWindowTitle(QStringLiteral("Обеспечение по деньгам"));
    // Every amount column is right-aligned, 110 wide and sorts as a number.
    const auto number = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 110, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("Валюта"), 120, Qt::AlignLeft, SortKind::Text, {}},
                number("Входящие"),
                number("Текущие"),
                number("Плановые"),
                number("Овердрафт"),
                {QStringLiteral("Счет"), 170, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Код счета"), 80, Qt::AlignLeft, SortKind::Text, {}}});
    // the markets' and the sections' names, a section two levels down
    FitTypicalWidths(*this, SectorNames(0), 3);
    ElTree->SetSort(colCode, SortMode::Ascending);
    ActSetFilter->setVisible(false);
    ActTransfer = new QAction(QStringLiteral("Перевод..."), this);
    ActTransfer->setObjectName(QStringLiteral("ActTransfer"));
    TransferSeparator = new QAction(this);
    TransferSeparator->setSeparator(true);
    // The transfer action goes in front of the first existing action, and the separator in front
    // of what is now the second, so it sits between the transfer and the rest.
    PMenu->insertAction(PMenu->actions().value(0), ActTransfer);
    PMenu->insertAction(PMenu->actions().value(1), TransferSeparator);
    connect(PMenu, &QMenu::aboutToShow, this, &TfrmMone::PMenuPopup);
    connect(ActTransfer, &QAction::triggered, this,
            [this] { xlink::GuardedCall(QStringLiteral("transfer order"), this, [this] { ActTransferExecute(); }); });
    resize(760, 320);
}

void TfrmMone::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // Data is loaded on the first show only; later shows keep the rows.
    if (!m_shown) {
        m_shown = true;
        xlink::GuardedCall(QStringLiteral("money collateral"), this, [this] { RefreshData(); });
    }
}

void TfrmMone::PMenuPopup()
{
    // Permission is checked each time the menu opens, so a change in the sector's rights takes
    // effect on the next popup.
    const bool on = SectorTradeAllowed(kTransferSector);
    ActTransfer->setVisible(on);
    TransferSeparator->setVisible(on);
}

void TfrmMone::ActTransferExecute()
{
    // The order record is reset before entry; kind 'f' is the same kind FillParams writes.
    ResetOrderRecord();
    EnterOrder(-1, false, 0, 'f');
}

// A row's key: the texts that name it on each level, from its top-level row
// down (a group by its title, an account by its code, a section by its name).
QString TfrmMone::rowKey(const GridRow *row) const
{
    QString key;
    // Each level adds its currency text, a 0x1f separator, its code text and a 0x1e separator, and
    // is prepended so the outermost level comes first. A row found again under the same texts
    // after a rebuild gets the same key.
    for (const GridRow *r = row; r && r->Parent; r = r->Parent)
        key.prepend(Rows->Text(r, colCurrency) + QChar(0x1f) + Rows->Text(r, colCode) + QChar(0x1e));
    return key;
}

TfrmMone::ViewState TfrmMone::viewState() const
{
    ViewState st;
    Rows->ForEachRow([&](GridRow *r) {
        // Expansion is recorded only for rows that have children.
        if (!r->Children.empty())
            st.Expanded.insert(rowKey(r), ElTree->IsExpanded(r));
    });
    st.Current = rowKey(Rows->RowOf(ElTree->currentIndex()));
    if (QItemSelectionModel *sel = ElTree->selectionModel())
        for (const QModelIndex &i : sel->selectedRows())
            st.Selected.insert(rowKey(Rows->RowOf(i)));
    return st;
}

void TfrmMone::restoreView(const ViewState &st)
{
    QItemSelectionModel *sel = ElTree->selectionModel();
    QItemSelection selection;
    GridRow *current = nullptr;
    Rows->ForEachRow([&](GridRow *r) {
        const QString key = rowKey(r);
        // Saved keys that no longer exist are dropped, and rows not in the saved state keep the
        // expansion ApplyInitialExpansion gave them.
        if (const auto e = st.Expanded.constFind(key); e != st.Expanded.constEnd())
            ElTree->SetExpanded(r, e.value());
        // The empty-key check stops the absence of a current row from matching a row whose key is
        // empty.
        if (!st.Current.isEmpty() && key == st.Current)
            current = r;
        if (st.Selected.contains(key)) {
            const QModelIndex first = Rows->IndexOf(r);
            // Each selected row is selected across all columns, from the first to the last.
            selection.select(first, first.siblingAtColumn(Rows->columnCount() - 1));
        }
    });
    if (!sel)
        return;
    // NoUpdate moves the current row without touching the selection, and ClearAndSelect then
    // replaces the selection with the saved one.
    if (current)
        sel->setCurrentIndex(Rows->IndexOf(current), QItemSelectionModel::NoUpdate);
    sel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TfrmMone::RefreshData()
{
    // a rebuild from empty keeps what the trader opened, stood on and chose
    const ViewState st = viewState();
    {
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        FillMoney();
        FillCurrency();
    }
    // The initial expansion runs before restoreView, so saved choices override it.
    ElTree->ApplyInitialExpansion();
    restoreView(st);
}

void TfrmMone::FillMoney()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v2_show_money(:dl, :tr)"));
    q.ParamByName(QStringLiteral("dl")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("tr")).SetAsInteger(WsSession.TraderId);
    q.Open();
    // Field 7 is not read.
    std::vector<MoneyRec> records;
    for (; !q.Eof(); q.Next()) {
        MoneyRec r;
        r.Kind = integer(q, 0);
        r.In = real(q, 1);
        r.Cur = real(q, 2);
        r.Plan = real(q, 3);
        r.Overdraft = real(q, 4);
        r.Code = text(q, 5);
        r.Text = text(q, 6);
        r.Group = integer(q, 8);
        r.Currency = text(q, 9);
        r.Title = text(q, 10);
        records.push_back(r);
    }
    q.Close();
    // The query is closed before merging, so the merge works only on the copied records.
    MergeMoney(records);
}

void TfrmMone::FillCurrency()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v1_show_val(:tr)"));
    q.ParamByName(QStringLiteral("tr")).SetAsInteger(WsSession.PartId);
    q.Open();
    std::vector<CurrencyRec> records;
    for (; !q.Eof(); q.Next()) {
        CurrencyRec r;
        r.Text = text(q, 0);
        r.In = real(q, 1);
        r.Cur = real(q, 2);
        r.Plan = real(q, 3);
        r.Overdraft = real(q, 4);
        // Fields 5 and 7 are not read.
        r.Account = text(q, 6);
        r.Group = integer(q, 8);
        r.Title = text(q, 9);
        r.Code = text(q, 10);
        r.Sector = integer(q, 11);
        records.push_back(r);
    }
    q.Close();
    MergeCurrency(records);
}

GridRow *TfrmMone::groupRow(int32_t group, const QString &title)
{
    // Without grouping there is no group row, and records go to the top level.
    if (!Grouped())
        return nullptr;
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (Rows->Top(i)->Group && Rows->Top(i)->Data == group)
            return Rows->Top(i);
    return AddItem(nullptr, title, true, group);
}

GridRow *TfrmMone::keyRow(GridRow *group, const QString &code)
{
    return findRow(*Rows, group, [this, group, &code](GridRow *r) {
        // With no group, group rows themselves are excluded, so a group can never be taken for an
        // account with the same code.
        return (group || !r->Group) && Rows->Text(r, colCode) == code;
    });
}

void TfrmMone::writeAmounts(GridRow *row, double in, double cur, double plan, double overdraft)
{
    // Each of the four amounts is formatted through VolumeText with 2.
    Rows->SetText(row, colIn, VolumeText(in, 2));
    Rows->SetText(row, colCur, VolumeText(cur, 2));
    Rows->SetText(row, colPlan, VolumeText(plan, 2));
    Rows->SetText(row, colOverdraft, VolumeText(overdraft, 2));
}

// The merges change the rows in place, one row at a time (no reset of the
// grid): the rows the trader opened, the current row and the selection stay
// as they were through the refresh that follows every deal.
void TfrmMone::MergeMoney(const std::vector<MoneyRec> &records)
{
    std::vector<GridRow *> added;
    for (const MoneyRec &r : records) {
        GridRow *group = groupRow(r.Group, r.Title);
        GridRow *account = keyRow(group, r.Code);
        // A new account row shows the currency text and is tracked in added so it can be sorted
        // into place.
        if (!account) {
            account = AddItem(group, r.Currency, Grouped(), 0);
            added.push_back(account);
        }
        GridRow *target = account;
        // Kind 1 is a section under the account, matched by its first text. For example, Cur 0.3
        // with Overdraft -0.2 counts as zero: an existing section is removed and a missing one is
        // not created.
        if (r.Kind == 1) {
            target = nullptr;
            GridRow *section = nullptr;
            for (auto &c : account->Children)
                if (!section && c->Texts.size() > 0 && c->Texts[0] == r.Text)
                    section = c.get();
            const bool zero = roundsToZero(r.Cur) && roundsToZero(r.Overdraft);
            if (section && zero) {
                // The removed row is dropped from added first, so ResortRows never gets a pointer
                // to a deleted row.
                added.erase(std::remove(added.begin(), added.end(), section), added.end());
                Rows->RemoveRow(section);
            } else if (section)
                target = section;
            else if (!zero) {
                target = AddItem(account, r.Text, true, 0);
                added.push_back(target);
            }
        }
        if (!target)
            continue;
        writeAmounts(target, r.In, r.Cur, r.Plan, r.Overdraft);
        // A section row also gets the account's code, so its key and code column match its
        // account.
        Rows->SetText(target, colCode, r.Code);
        // Kind 8 also writes the record's text into the account column.
        if (r.Kind == 8)
            Rows->SetText(target, colAccount, r.Text);
    }
    // new rows go to their place in the sort order (the others keep theirs)
    Rows->ResortRows(added);
}

void TfrmMone::MergeCurrency(const std::vector<CurrencyRec> &records)
{
    for (const CurrencyRec &r : records) {
        const int p = PrivIndex(r.Sector);
        // Records of a sector with no privilege row, or whose money is not visible, are skipped.
        if (p < 0 || !WsSession.PrivTable[size_t(p)].MoneyVisible)
            continue;
        GridRow *group = groupRow(r.Group, r.Title);
        GridRow *row = keyRow(group, r.Code);
        if (!row)
            row = AddItem(group, r.Text, Grouped(), 0);
        // the planned currency of these sectors is never shown below zero
        const bool floor = r.Sector == 18 || r.Sector == 27;
        // For sectors 18 and 27 a negative plan shows as zero; for example, -150 is written as 0.
        writeAmounts(row, r.In, r.Cur, floor && r.Plan < 0 ? 0.0 : r.Plan, r.Overdraft);
        Rows->SetText(row, colAccount, r.Account);
        Rows->SetText(row, colCode, r.Code);
    }
    // The whole grid is then re-sorted by the view's current sort.
    Rows->SortBy(ElTree->SortSection(), ElTree->SortDirection());
}

// ---- the transfer dialog ----------------------------------------------------------------

TfrmInputTransferOrder::TfrmInputTransferOrder(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInputTransferOrder"));
    setWindowTitle(QStringLiteral("Перевод"));
    CBIssue = new QComboBox(this);
    CBIssue->setObjectName(QStringLiteral("CBIssue"));
    EdSum = new QLineEdit(this);
    EdSum->setObjectName(QStringLiteral("EdSum"));
    EdSum->setMaxLength(10);
    // Only digits are accepted, up to 10 of them, so a value such as 9999999999 can be typed and
    // is then refused by TransferAmount in OKBtnClick.
    EdSum->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EdSum));
    // no command key types a digit; a paste goes in whole or not at all
    platform::GuardNumberField(EdSum, platform::DigitKey);
    const auto combo = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    CBSrcName = combo("CBSrcName");
    CBSrcCode = combo("CBSrcCode");
    CBDstName = combo("CBDstName");
    CBDstCode = combo("CBDstCode");
    CBTrader = combo("CBTrader");
    LTrader = new QLabel(QStringLiteral("Трейдер"), this);
    auto *top = new QFormLayout;
    top->addRow(QStringLiteral("Инструмент"), CBIssue);
    top->addRow(QStringLiteral("Сумма"), EdSum);
    top->addRow(LTrader, CBTrader);
    const auto group = [this](const QString &title, QComboBox *name, QComboBox *code) {
        auto *g = new QGroupBox(title, this);
        auto *f = new QFormLayout(g);
        f->addRow(QStringLiteral("Описание"), name);
        f->addRow(QStringLiteral("Код"), code);
        return g;
    };
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("ОК"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(group(QStringLiteral(" C позиции "), CBSrcName, CBSrcCode));
    main->addWidget(group(QStringLiteral(" На позицию "), CBDstName, CBDstCode));
    main->addLayout(buttons);
    // a choice in one list of a group moves the other to the same entry
    const auto pair = [](QComboBox *a, QComboBox *b) {
        // activated fires only on a user choice, and setCurrentIndex does not fire it, so the two
        // lists never call each other in a loop. Equal indexes mean equal entries because
        // FormCreate fills both lists in the same order.
        connect(a, &QComboBox::activated, b, [b](int i) { b->setCurrentIndex(i); });
        connect(b, &QComboBox::activated, a, [a](int i) { a->setCurrentIndex(i); });
    };
    pair(CBSrcName, CBSrcCode);
    pair(CBDstName, CBDstCode);
    connect(CBIssue, &QComboBox::activated, this, &TfrmInputTransferOrder::CBIssueChange);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmInputTransferOrder::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmInputTransferOrder::FormCreate()
{
    const TIssueBuf *issues = IssueTable();
    QStringList seen;
    for (int i = 0; issues && i < issues->Count(); ++i) {
        const TIssueRec &is = (*issues)[i];
        const QString code = is.Code.str().trimmed();
        // Only active sector-26 issues whose Text307 is "TRAN" are listed, each code once; each
        // item's data is the issue's index in the table.
        if (is.SectorId != kTransferSector || !is.Active || is.Text307.str().trimmed() != QLatin1String("TRAN") ||
            seen.contains(code))
            continue;
        seen << code;
        CBIssue->addItem(code, i);
    }
    // Sorting moves items together with their data, so each index still points at its issue.
    CBIssue->model()->sort(0);
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v1_lura_positions()"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const QString code = text(q, 0), name = text(q, 1);
        // All four lists get the positions in query order, which keeps name and code at the same
        // index.
        CBSrcName->addItem(name);
        CBDstName->addItem(name);
        CBSrcCode->addItem(code);
        CBDstCode->addItem(code);
    }
    q.Close();
}

void TfrmInputTransferOrder::FormShow(const TOrderParams &params)
{
    // shown again after a refused send: the instrument of the record
    if (IssueIndex < 0 && params.IssueId > 0) {
        const TIssueBuf *issues = IssueTable();
        for (int i = 0; issues && i < issues->Count(); ++i)
            if ((*issues)[i].IssueId == params.IssueId)
                IssueIndex = i;
    }
    if (CBIssue->count() > 0) {
        const int at = IssueIndex >= 0 ? CBIssue->findData(IssueIndex) : -1;
        CBIssue->setCurrentIndex(at >= 0 ? at : 0);
        // CBIssueChange resets IssueIndex from the chosen item. An index not in the list therefore
        // falls back to the first item's issue.
        CBIssueChange();
    }
    for (QComboBox *c : {CBSrcName, CBSrcCode, CBDstName, CBDstCode})
        if (c->currentIndex() < 0 && c->count() > 0)
            c->setCurrentIndex(0);
    const auto select = [](QComboBox *code, QComboBox *name, const QString &value) {
        const int at = value.isEmpty() ? -1 : code->findText(value.trimmed());
        if (at >= 0) {
            code->setCurrentIndex(at);
            name->setCurrentIndex(at);
        }
    };
    // The destination is read back from ClientCode and the source from Comment, mirroring
    // FillParams, so a refused order reopens with the same positions.
    select(CBDstCode, CBDstName, params.ClientCode);
    select(CBSrcCode, CBSrcName, params.Comment);
    if (params.Volume > 0)
        EdSum->setText(QString::number(params.Volume));
    EdSum->setFocus();
    EdSum->selectAll();
    // The trader list is always hidden here.
    CBTrader->hide();
    LTrader->hide();
}

// An item without data gives -1, which OKBtnClick refuses.
void TfrmInputTransferOrder::CBIssueChange() { IssueIndex = CBIssue->currentData().isValid() ? CBIssue->currentData().toInt() : -1; }

void TfrmInputTransferOrder::OKBtnClick()
{
    // The checks run in order (instrument, then empty sum, then range), and the first failure
    // focuses its field and keeps the dialog open.
    if (CBIssue->currentIndex() < 0 || IssueIndex < 0) {
        platform::showWarning(QStringLiteral("Инструмент не определен !"), this);
        CBIssue->setFocus();
        return;
    }
    if (EdSum->text().isEmpty()) {
        platform::showWarning(QStringLiteral("Сумма перевода не определена !"), this);
        EdSum->setFocus();
        return;
    }
    int32_t amount = 0;
    if (!TransferAmount(EdSum->text(), amount)) {
        // the amount travels as a 32-bit whole number
        platform::showWarning(QStringLiteral("Сумма перевода не может быть больше 2147483647 !"), this);
        EdSum->setFocus();
        EdSum->selectAll();
        return;
    }
    accept();
}

void TfrmInputTransferOrder::FillParams(TOrderParams &params) const
{
    const TIssueBuf *issues = IssueTable();
    // The index is checked against the table before it is read.
    if (issues && issues->Valid(IssueIndex))
        params.IssueId = (*issues)[IssueIndex].IssueId;
    params.Kind = 'f';
    params.TradeAccount = TransferAccount(kTransferSector);
    int32_t amount = 0;
    // The amount is parsed again; OKBtnClick has already rejected text that does not fit.
    TransferAmount(EdSum->text(), amount);
    params.Volume = amount;
    // The destination code is cut to 12 characters and the source code to 20.
    params.ClientCode = CBDstCode->currentText().left(12);
    params.Comment = CBSrcCode->currentText().left(20);
}

int ExecTransferOrder(TOrderParams &params, QWidget *parent)
{
    TfrmInputTransferOrder dialog(parent);
    // FormCreate must run first, because FormShow selects among the lists it fills.
    dialog.FormCreate();
    dialog.FormShow(params);
    const int r = dialog.exec();
    // params are changed only on accept, so Cancel leaves the caller's record as it was.
    if (r == QDialog::Accepted) {
        dialog.FillParams(params);
        return mrOk;
    }
    return mrCancel;
}

} // namespace market
