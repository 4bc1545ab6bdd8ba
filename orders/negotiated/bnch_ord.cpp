/*
 * Implements the bunch entry dialog Tbunch_in and the window that lists bunches. Tbunch_in reads
 * the shared OrderParams when shown, fills its instrument, counterparty and client lists, and on
 * an Ok or No close checks its fields before writing the record back. Tbunch_ord builds a tree
 * grid from the trade stream: bunches are top rows and their contracts are child rows. Each button
 * and pop-up action passes the BunchActionExecute gate and then fills OrderParams for an entry,
 * send or withdrawal call. Enabled states come from BunchActionsOf and are recomputed on selection
 * changes, clicks and after each grid refresh.
 */
#include "orders/negotiated/bnch_ord.h"

#include "orders/issue_lookup.h"
#include "orders/menu_action.h"
#include "orders/negotiated/negotiated_rules.h"
#include "orders/radio_group.h"
#include "platform/codepage.h"
#include "platform/focus_keeper.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace orders::negotiated {

using namespace workstation;

namespace {

// A contract row lies under its bunch's row; bunch rows lie under the grid's root.
bool isContract(const GridRow *r) { return r && r->Parent && r->Parent->Parent; }

} // namespace

// ---- the bunch dialog ----------------------------------------------------------

Tbunch_in::Tbunch_in(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("bunch_in"));
    setWindowTitle(QStringLiteral("Связка Ф.И."));
    auto *top = new QVBoxLayout(this);
    auto *f = new QFormLayout;
    CB_Finstr = new QComboBox(this);
    CB_Finstr->setObjectName(QStringLiteral("CB_Finstr"));
    f->addRow(QStringLiteral("Инструмент"), CB_Finstr);
    top->addLayout(f);
    // Index 1 of RGType is "Адресная"; FormShow and RGTypeClick both force that index, so the
    // public choice can never stay selected.
    RGType = new RadioGroup(QStringLiteral("RGType"), QString(),
                            {QStringLiteral("Публичная   "), QStringLiteral("Адресная")}, this);
    top->addWidget(RGType);
    GBParam = new QWidget(this);
    GBParam->setObjectName(QStringLiteral("GBParam"));
    auto *pf = new QFormLayout(GBParam);
    CBag = new QComboBox(GBParam);
    CBag->setObjectName(QStringLiteral("CBag"));
    CBCli = new QComboBox(GBParam);
    CBCli->setObjectName(QStringLiteral("CBCli"));
    CliName = new QLineEdit(GBParam);
    CliName->setObjectName(QStringLiteral("CliName"));
    CliName->setReadOnly(true);
    pf->addRow(QStringLiteral("Контрагент"), CBag);
    pf->addRow(QStringLiteral("Код клиента"), CBCli);
    pf->addRow(QStringLiteral("Наименование"), CliName);
    top->addWidget(GBParam);
    RGHed = new RadioGroup(QStringLiteral("RGHed"), QString(),
                           {QStringLiteral("Хеджевая"), QStringLiteral("Спекулятивная")}, this);
    top->addWidget(RGHed);
    auto *hf = new QFormLayout;
    LebHdg = new QLabel(QStringLiteral("Дата хеджирования"), this);
    Edit_Srok = new QDateEdit(this);
    Edit_Srok->setObjectName(QStringLiteral("Edit_Srok"));
    Edit_Srok->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    Edit_Srok->setCalendarPopup(true);
    hf->addRow(LebHdg, Edit_Srok);
    ECom = new QLineEdit(this);
    ECom->setObjectName(QStringLiteral("ECom"));
    ECom->setMaxLength(20);
    hf->addRow(QStringLiteral("Комментарий"), ECom);
    top->addLayout(hf);
    auto *buttons = new QHBoxLayout;
    BBOk = new QPushButton(QStringLiteral("Ок"), this);
    BBOk->setObjectName(QStringLiteral("BBOk"));
    BBNo = new QPushButton(QStringLiteral("Отказ"), this);
    BBNo->setObjectName(QStringLiteral("BBNo"));
    BBCn = new QPushButton(QStringLiteral("Отмена"), this);
    BBCn->setObjectName(QStringLiteral("BBCn"));
    buttons->addStretch();
    buttons->addWidget(BBOk);
    buttons->addWidget(BBNo);
    buttons->addWidget(BBCn);
    top->addLayout(buttons);
    // Starts on "Спекулятивная" and runs the click handler so that the hedge date label and editor
    // start hidden.
    RGHed->SetItemIndex(1);
    RGHedClick();
    // Every button goes through the overridden done, so an Ok or No close first passes the checks
    // in FormClose.
    connect(BBOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BBNo, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(BBCn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(CB_Finstr, &QComboBox::activated, this, [this] { CB_FinstrChange(); });
    connect(CBCli, &QComboBox::activated, this, [this] { CBCliChange(); });
    connect(RGType, &RadioGroup::clicked, this, [this] { RGTypeClick(); });
    connect(RGHed, &RadioGroup::clicked, this, [this] { RGHedClick(); });
}

// Keeps only instruments with sector 3, mode 'b' and a regime whose first letter is 't'. Each
// item's data is the instrument's index in the issue table, which CB_FinstrChange and FormClose
// read back into IssueIdx.
void Tbunch_in::FillIssues()
{
    CB_Finstr->clear();
    const TIssueBuf *t = IssueTable();
    for (int i = 0; t && i < t->Count(); ++i) {
        const TIssueRec &r = (*t)[i];
        if (r.SectorId == 3 && r.Mode == 'b' && r.Regime.length() > 0 && r.Regime.text[0] == 't')
            CB_Finstr->addItem(IssueCode(r), i);
    }
}

void Tbunch_in::FormShow()
{
    const TOrderParams &p = OrderParams;
    FillIssues();
    // Only order types 'X' and 'S' leave the instrument and counterparty editable; any other type
    // locks both.
    const bool fresh = p.OrderType == 'X' || p.OrderType == 'S';
    CB_Finstr->setEnabled(fresh);
    CBag->setEnabled(fresh);
    // A record with no issue id takes the active issue of mode 'b'. Otherwise the issue id is
    // mapped to its table index, and -1 means it was not found.
    if (p.IssueId < 1) {
        IssueIdx = FindActiveIssueOfMode('b');
    } else {
        const std::optional<int> i = IssueIndex(p.IssueId);
        IssueIdx = i ? *i : -1;
    }
    if (IssueIdx < 0) {
        // The cancel is queued so that it runs from the event loop after FormShow returns. It
        // calls QDialog::done directly, so it skips FormClose.
        QMetaObject::invokeMethod(
            this, [this] { QDialog::done(mrCancel); }, Qt::QueuedConnection);
        return;
    }
    ShowIssue();
    RGType->SetItemIndex(1);
    GBParam->show();
    FillParties();
    ECom->setText(p.Comment);
    // The earliest hedge date is the session date plus 8 days, so a session on day D allows D+8
    // onward. A session date of zero or less falls back to the local date.
    const QDate session = WsSession.SessionDate > 0 ? platform::toQDateTime(WsSession.SessionDate).date() : QDate::currentDate();
    Edit_Srok->setMinimumDate(session.addDays(8));
}

void Tbunch_in::CB_FinstrChange()
{
    // Only the instrument changes: the client and the counterparty the
    // trader chose stay, as every bunch of the list is of the same sector.
    IssueIdx = CB_Finstr->currentData().toInt();
}

void Tbunch_in::ShowIssue()
{
    // Selects the instrument by item data, not by text. An index missing from the list gives
    // findData -1 and leaves no item selected.
    CB_Finstr->setCurrentIndex(CB_Finstr->findData(IssueIdx));
    const char t = OrderParams.OrderType;
    // Types 'A', 'I' and 'R' are answers to an offer. They show the refuse button and relabel Ok
    // as "Акцепт".
    const bool answering = t == 'A' || t == 'I' || t == 'R';
    BBNo->setVisible(answering);
    BBOk->setText(answering ? QStringLiteral("Акцепт") : QStringLiteral("Ок"));
    const TIssueRec *is = IssueAt(IssueIdx);
    if (is && SectorTradeAllowed(is->SectorId)) {
        CBCli->clear();
        TDeponentRec d;
        const int32_t sector = is->SectorId;
        // The sector is bounds-checked before it indexes the Deponents array. The first client is
        // then selected, and CBCliChange fills in its name.
        if (sector >= 0 && sector < SectorSlots)
            for (const TDeponentRec &dep : WsSession.Deponents[size_t(sector)])
                CBCli->addItem(dep.Code, dep.Id);
        CBCli->setCurrentIndex(CBCli->count() ? 0 : -1);
        CBCliChange();
    }
}

void Tbunch_in::CBCliChange()
{
    // Syncs IssueIdx with the instrument combo before the lookup, because the client list depends
    // on the instrument's sector.
    if (CB_Finstr->currentIndex() >= 0)
        IssueIdx = CB_Finstr->currentData().toInt();
    CliName->clear();
    const TIssueRec *is = IssueAt(IssueIdx);
    if (!is || is->SectorId < 0 || is->SectorId >= SectorSlots)
        return;
    // The first deponent whose code matches gives the displayed name. With no match, the name
    // field stays empty.
    for (const TDeponentRec &d : WsSession.Deponents[size_t(is->SectorId)])
        if (d.Code == CBCli->currentText()) {
            CliName->setText(d.Name);
            break;
        }
}

void Tbunch_in::RGTypeClick()
{
    // Whatever button was clicked, the group is reset to the addressed choice and the party panel
    // stays visible.
    RGType->SetItemIndex(1);
    GBParam->setVisible(true);
    CBCliChange();
}

void Tbunch_in::RGHedClick()
{
    // Index 0 ("Хеджевая") is the only choice that shows the hedge date.
    const bool hedge = RGHed->ItemIndex() == 0;
    LebHdg->setVisible(hedge);
    Edit_Srok->setVisible(hedge);
}

void Tbunch_in::FillParties()
{
    CBag->clear();
    // the exchange lists the parties without their sector: every other party
    for (const TPartRec &p : WsSession.BunchParts)
        if (p.Id != WsSession.PartId)
            CBag->addItem(p.Name, p.Id);
    if (OrderParams.MoneyAccountId > 0) {
        QString name;
        BunchPartName(OrderParams.MoneyAccountId, name);
        // If the saved party's name is missing from the list, findText returns -1 and the combo is
        // left with no selection.
        CBag->setCurrentIndex(CBag->findText(name));
    }
}

bool Tbunch_in::FormClose(int r)
{
    // Only Ok and No results are checked; cancel and every other result close at once.
    if (r != mrOk && r != mrNo)
        return true;
    auto fail = [this](const QString &text, QWidget *focus) {
        platform::showWarning(text, this);
        focus->setFocus();
        return false;
    };
    TOrderParams &p = OrderParams;
    if (CB_Finstr->currentText().isEmpty())
        return fail(QStringLiteral("Инструмент не определен !"), CB_Finstr);
    IssueIdx = CB_Finstr->currentData().toInt();
    // No always writes 'R'. Ok on an answer ('A' or 'I') writes 'A', and Ok on anything else
    // writes 'X'. For example, pressing "Акцепт" on a viewed incoming bunch ('I') gives 'A'.
    if (r == mrNo)
        p.OrderType = 'R';
    else
        p.OrderType = (p.OrderType == 'A' || p.OrderType == 'I') ? 'A' : 'X';
    if (CBag->currentText().isEmpty())
        return fail(QStringLiteral("Контрагент не определен !"), CBag);
    p.MoneyAccountId = FindBunchPartId(CBag->currentText());
    if (CBCli->currentText().isEmpty())
        return fail(QStringLiteral("Клиент не определен !"), CBCli);
    const TIssueRec *is = IssueAt(IssueIdx);
    int32_t client = 0;
    // The client id needs both the code and the sector to match. A result of 0 means no deponent
    // fits, and the internal error is shown.
    if (is && is->SectorId >= 0 && is->SectorId < SectorSlots)
        for (const TDeponentRec &d : WsSession.Deponents[size_t(is->SectorId)])
            if (d.Code == CBCli->currentText() && d.SectorId == is->SectorId) {
                client = d.Id;
                break;
            }
    if (client == 0)
        return fail(QStringLiteral("Произошла внутренняя ошибка(5) ! Перезапустите программу !"), CBCli);
    p.ClientId = client;
    // A hedge bunch stores its hedge date as "dd.MM.yyyy" text in ClientCode, which is 10
    // characters and so within the 12-character cut. A speculative bunch clears ClientCode.
    if (RGHed->ItemIndex() == 0) {
        p.OpLetter = 'h';
        p.ClientCode = Edit_Srok->date().toString(QStringLiteral("dd.MM.yyyy")).left(12);
    } else {
        p.OpLetter = 's';
        p.ClientCode.clear();
    }
    p.Side = 'X';
    // With no instrument record, the issue id becomes 0 and the kind falls back to 'b'.
    p.IssueId = is ? is->IssueId : 0;
    p.Kind = is ? is->Mode : 'b';
    // The comment is cut to 20 characters, the same limit as the editor's maximum length.
    p.Comment = ECom->text().left(20);
    return true;
}

void Tbunch_in::done(int r)
{
    // A failed check leaves the dialog open with focus on the offending field; QDialog::done runs
    // only when FormClose returns true.
    if (FormClose(r))
        QDialog::done(r);
}

// ---- the bunches window ---------------------------------------------------------

Tbunch_ord::Tbunch_ord(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("bunch_ord"), settings, parent)
{
    setWindowTitle(QStringLiteral("Связки Ф.И."));
    const auto txt = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignLeft, SortKind::Text, {}};
    };
    const auto num = [](const char *c, int w) {
        return GridColumn{QString::fromUtf8(c), w, Qt::AlignRight, SortKind::Number, {}};
    };
    // Eleven columns, whose order must match the col* constants that writeRow uses.
    SetColumns({txt("ЦБ", 110), txt("К/П", 40), num("Цена", 70), num("Кол-во", 60), txt("Комментарий", 100),
                txt("Контрагент", 120), txt("Статус", 110), txt("Время", 60), txt("Спек./Хедж.", 90),
                txt("Дата хеджирования", 90), txt("Код клиента", 80)});
    ElTree->SetShowRootButtons(true);
    auto *panel = new QWidget(this);
    auto *pl = new QVBoxLayout(panel);
    const auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), panel);
        b->setObjectName(QString::fromLatin1(name));
        pl->addWidget(b);
        return b;
    };
    BBNew = button("BBNew", "Новая");
    BBAddOrder = button("BBAddOrder", "Добавить СК");
    BBInser = button("BBInser", "Ввести");
    BBDel = button("BBDel", "Удалить");
    BBView = button("BBView", "Просмотреть");
    pl->addStretch();
    // the buttons stand left of the grid
    QWidget *grid = widget();
    auto *holder = new QWidget(this);
    auto *hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(panel);
    if (grid) {
        grid->setParent(holder);
        hl->addWidget(grid, 1);
    }
    setWidget(holder);
    QAction *view = N100->menuAction();
    // Insert runs "Новая" and Delete "Удалить", as the pop-up shows, and only
    // while the action is enabled.
    const auto act = [&](const char *name, QPushButton *b, QKeySequence key, void (Tbunch_ord::*slot)()) {
        QAction *a = MenuAction(PMenu, view, name, b->text().toUtf8().constData(), key);
        connect(a, &QAction::triggered, this, [this, slot] {
            if (BunchActionExecute())
                (this->*slot)();
        });
        // A button click triggers its action, so buttons, the pop-up menu and the shortcuts all
        // share the BunchActionExecute gate.
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        return a;
    };
    ActNew = act("ActNew", BBNew, QKeySequence(Qt::Key_Insert), &Tbunch_ord::ActNewExecute);
    ActAdd = act("ActAdd", BBAddOrder, {}, &Tbunch_ord::ActAddExecute);
    ActInTurn = act("ActInTurn", BBInser, {}, &Tbunch_ord::ActInTurnExecute);
    ActDel = act("ActDel", BBDel, QKeySequence(Qt::Key_Delete), &Tbunch_ord::ActDelExecute);
    ActView = act("ActView", BBView, {}, &Tbunch_ord::ActViewExecute);
    connect(ElTree, &QTreeView::clicked, this, [this] { UpdateActions(); });
    connect(ElTree, &QTreeView::doubleClicked, this, [this] { ElTreeDblClick(); });
    resize(900, 280);
}

// Uses the window's own Stream when one is set, and otherwise the shared order stream.
TTradeStream *Tbunch_ord::stream() const { return Stream ? Stream : OrderStream(); }

void Tbunch_ord::FormCreate()
{
    TkwCustomForm::FormCreate();
    connect(ElTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    connect(ElTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

void Tbunch_ord::FormClose()
{
    TkwCustomForm::FormClose();
    // On close, the stream stops wanting bunch data and is asked for an immediate request.
    if (TTradeStream *s = stream()) {
        s->SetWant(wtBunches, false);
        s->RequestNow();
    }
}

GridRow *Tbunch_ord::TopRowOf(int32_t number) const
{
    // Linear search of the top rows; Data holds the bunch id. Returns null when no top row
    // matches.
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (Rows->Top(i)->Data == number)
            return Rows->Top(i);
    return nullptr;
}

void Tbunch_ord::writeRow(GridRow *row, const TOrderRec &r)
{
    // Bunch rows leave side, price and volume untouched. For contract rows, a price of zero or
    // less and a volume of zero or less show blank, and price decimals default to 2 without an
    // instrument.
    const bool bunch = r._ob == 'b';
    const bool incoming = r.stat == 'I';
    const TIssueRec *is = IssueAt(r.idx);
    Rows->SetText(row, colIssue, is ? IssueCode(*is) : QString());
    if (!bunch) {
        QString side;
        SideText(r._tp, side);
        Rows->SetText(row, colSide, side);
        Rows->SetText(row, colPrice, r._pr > 0 ? PriceText(r._pr, is ? is->Decimals : 2) : QString());
        Rows->SetText(row, colVolume, r._rs > 0 ? QString::number(r._rs) : QString());
    }
    // The comment and hedge columns are cleared first and then refilled only for rows that are not
    // incoming ('I'), so an incoming bunch shows none of them.
    Rows->SetText(row, colComment, QString());
    Rows->SetText(row, colHedge, QString());
    Rows->SetText(row, colHedgeDate, QString());
    if (!incoming)
        Rows->SetText(row, colComment, r._com.str());
    QString party;
    if (r._acc_id > 0)
        BunchPartName(r._acc_id, party);
    Rows->SetText(row, colParty, party);
    Rows->SetText(row, colStatus, BunchStatusText(r.stat));
    if (bunch)
        Rows->SetText(row, colTime, r._tim.str());
    if (!incoming) {
        Rows->SetText(row, colHedge, r.hdg == 'h' ? QStringLiteral("Хеджевая") : r.hdg == 's' ? QStringLiteral("Спекулятивная")
                                                                                              : QString());
        if (r.hdg == 'h')
            Rows->SetText(row, colHedgeDate, r._subkod.str());
    }
    QString client;
    DeponentCode(r._cl_id, r._is_id, client);
    Rows->SetText(row, colClient, client);
}

void Tbunch_ord::ShowBunchRow(const TOrderRec &r)
{
    // Status 'D' or 'E' removes the row. A removed contract that was never shown is skipped, but a
    // removed bunch not yet shown is first added and then removed.
    const bool removed = r.stat == 'D' || r.stat == 'E';
    GridRow *row = nullptr;
    if (r._ob == 'b') {
        row = TopRowOf(r._id);
        if (!row) {
            const TIssueRec *is = IssueAt(r.idx);
            row = Rows->AddRow(nullptr, is ? IssueCode(*is) : QString());
            row->Data = r._id;
        }
    } else {
        // A contract's parent is the top row whose Data equals the contract's _isid_repo. A
        // contract without that row is dropped.
        GridRow *top = TopRowOf(r._isid_repo);
        if (!top)
            return; // a contract of a bunch not shown
        for (const auto &c : top->Children)
            if (c->Data == r._id)
                row = c.get();
        if (!row) {
            if (removed)
                return;
            const TIssueRec *is = IssueAt(r.idx);
            row = Rows->AddRow(top, is ? IssueCode(*is) : QString());
            row->Data = r._id;
        }
    }
    if (removed) {
        Rows->RemoveRow(row);
        return;
    }
    writeRow(row, r);
    // Expands the bunch so that a newly shown contract is visible.
    if (isContract(row))
        ElTree->SetExpanded(row->Parent, true);
}

void Tbunch_ord::RefreshData()
{
    TTradeStream *s = stream();
    {
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        TOrderRec r;
        // bunches first, so that their contracts find them
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; s && i < s->BunchOrderCount(); ++i)
                if (s->GetBunchOrder(i, r) && (r._ob == 'b') == (pass == 0))
                    ShowBunchRow(r);
    }
    // Expansion runs after the update guard's scope has ended.
    for (int i = 0; i < Rows->TopCount(); ++i)
        ElTree->SetExpanded(Rows->Top(i), true);
    UpdateActions();
}

void Tbunch_ord::ApplyChanges()
{
    // Applies only the changed orders onto the existing rows without clearing them, with the same
    // bunch-first ordering.
    TTradeStream *s = stream();
    TOrderRec r;
    {
        const TreeGridUpdate update(*Rows);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; s && i < s->ChangedBunchOrderCount(); ++i)
                if (s->GetChangedBunchOrder(i, r) && (r._ob == 'b') == (pass == 0))
                    ShowBunchRow(r);
    }
    for (int i = 0; i < Rows->TopCount(); ++i)
        ElTree->SetExpanded(Rows->Top(i), true);
    UpdateActions();
}

bool Tbunch_ord::selected(TOrderRec &r, GridRow *&row) const
{
    // The record is zeroed first, so callers see a zero status and kind when nothing is selected.
    r = zeroRow<TOrderRec>();
    row = SelectedRow();
    TTradeStream *s = stream();
    if (!row || !s)
        return false;
    // Contract rows are looked up as kind 'g' and bunch rows as kind 'b'. The result is true only
    // when the found id equals the row's Data and is nonzero.
    s->FindBunchOrder(row->Data, isContract(row) ? 'g' : 'b', r);
    return r._id == row->Data && r._id != 0;
}

void Tbunch_ord::UpdateActions()
{
    TOrderRec r;
    GridRow *row = nullptr;
    const bool has = selected(r, row);
    // The rule gets the party, whether a row is selected, whether it is a top row, its status and
    // kind, and its child count.
    const BunchActions a = BunchActionsOf(BunchParty, has, row && !isContract(row), r.stat, r._ob,
                                          row ? int(row->Children.size()) : 0);
    ActNew->setEnabled(a.New);
    ActAdd->setEnabled(a.Add);
    ActInTurn->setEnabled(a.InTurn);
    ActDel->setEnabled(a.Del);
    ActView->setEnabled(a.View);
    // a button the trader pressed may go off (its bunch is gone): the focus
    // waits in the grid and comes back when the button is on again
    platform::setEnabledKeepingFocus(BBNew, a.New, ElTree);
    platform::setEnabledKeepingFocus(BBAddOrder, a.Add, ElTree);
    platform::setEnabledKeepingFocus(BBInser, a.InTurn, ElTree);
    platform::setEnabledKeepingFocus(BBDel, a.Del, ElTree);
    platform::setEnabledKeepingFocus(BBView, a.View, ElTree);
}

bool Tbunch_ord::BunchActionExecute()
{
    TTradeStream *s = stream();
    // Refuses every action while the stream still waits for the result of an earlier order.
    if (s && s->ResultPending()) {
        platform::showWarning(QStringLiteral("Подождите. Обрабатывается другая ваша заявка !"), this);
        return false;
    }
    return true;
}

void Tbunch_ord::ActNewExecute()
{
    ResetOrderRecord();
    EnterOrder(-1, false, 0, 'b');
}

void Tbunch_ord::ActAddExecute()
{
    TOrderRec r;
    GridRow *row = nullptr;
    // Only a bunch row in status 'X' with a positive id can take a contract. The new contract
    // inherits the bunch's party, hedge letter, hedge date and comment, and links to the bunch
    // through LinkedIssueId.
    if (!selected(r, row) || isContract(row) || r.stat != 'X' || r._id <= 0)
        return;
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.IssueId = FirstActiveIssueOfMode('g');
    p.LinkedIssueId = r._id;
    p.MoneyAccountId = r._acc_id;
    p.OpLetter = r.hdg;
    p.ClientCode = r._subkod.str().left(12);
    p.Comment = r._com.str().left(20);
    p.OrderType = 'X';
    EnterFuturesOrder(r._cl_id);
}

void Tbunch_ord::ActInTurnExecute()
{
    TOrderRec r;
    GridRow *row = nullptr;
    // Sending needs a bunch in status 'X' with at least two contracts. The record goes out with
    // type 'Y', and a successful send asks the stream for fresh data at once.
    if (!selected(r, row) || isContract(row) || r._ob != 'b' || r.stat != 'X' || row->Children.size() < 2)
        return;
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.OrderNo = r._id;
    p.Kind = r._ob;
    p.Side = 'X';
    p.LinkedIssueId = r._id;
    p.IssueId = r._is_id;
    p.TraderId = r._tr;
    p.OrderType = 'Y';
    p.MoneyAccountId = r._acc_id;
    p.ClientId = r._cl_id;
    p.Comment = r._com.str().left(20);
    p.OpLetter = r.hdg;
    p.ClientCode = r._subkod.str().left(12);
    if (SendOrder(SectorOfIssue(r._is_id)))
        if (TTradeStream *s = stream())
            s->RequestNow();
}

void Tbunch_ord::ActDelExecute()
{
    TOrderRec r;
    GridRow *row = nullptr;
    if (!selected(r, row) || r._id <= 0)
        return;
    // the same rule as the action's enabled state
    if (!(r.stat == 'X' || ((r.stat == 'R' || r.stat == 'Y') && r._ob == 'b')))
        return;
    SendWithdrawal(r._id, r._is_id, r._ob, false, 0);
}

void Tbunch_ord::ActViewExecute()
{
    TOrderRec r;
    GridRow *row = nullptr;
    // Viewing needs an incoming bunch ('I') with at least two contracts. Type 'I' is one of the
    // answer types that Tbunch_in::ShowIssue offers "Акцепт" and "Отказ" for.
    if (!selected(r, row) || isContract(row) || r._ob != 'b' || r.stat != 'I' || row->Children.size() < 2)
        return;
    ResetOrderRecord();
    TOrderParams &p = OrderParams;
    p.Kind = r._ob;
    p.Side = ' ';
    p.IssueId = r._is_id;
    p.OrderType = 'I';
    p.MoneyAccountId = r._acc_id;
    p.LinkedIssueId = r._id;
    EnterBunchOrder();
}

void Tbunch_ord::ElTreeDblClick()
{
    // Recomputes the enabled state for the current row before testing it, so a double click opens
    // the view only where the view button would be enabled.
    UpdateActions();
    if (ActView->isEnabled())
        ActView->trigger();
}

} // namespace orders::negotiated
