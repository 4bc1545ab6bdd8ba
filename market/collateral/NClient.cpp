/*
 * Builds the depositors window and its two dialogs. RefreshData reads the participant's depositors
 * through a stored procedure and updates the grid rows in place. For each depositor it keeps the
 * trader it is given to in m_assignment and its status kind in the row's Data2. Button1Click fills
 * TIn_cl from the selected row and those two stores, and on OK may send an assign or release
 * statement through RunStatement; a double click sends a toggle statement built from Data2, and
 * each handler then calls RefreshData. Tse_cl calls back into the window's SearchPrefix as the
 * user types.
 */
#include "market/collateral/NClient.h"

#include "link/sqlrelay/DODQuery.h"
#include "market/collateral/collateral_logic.h"
#include "platform/dialog_buttons.h"
#include "platform/dialog_focus.h"
#include "platform/radio_group.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/column_widths.h"
#include "workstation/shell/tree_grid.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace market {

using namespace workstation;

namespace {

// Creates a push button owned by parent and sets its object name, so the button can be found by
// that name.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// True only for roles 5, 6, 45 and 47; FillTraders uses it to decide whether the trader list is
// offered.
bool managerRole(int32_t role) { return role == 5 || role == 6 || role == 45 || role == 47; }

} // namespace

// ---- the dialogs -------------------------------------------------------------------------

TIn_cl::TIn_cl(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("In_cl"));
    setWindowTitle(QStringLiteral("Депонент"));
    platform::OpensOnFirstField(this); // kept by its window and shown again
    EdCode = new QLineEdit(this);
    EdCode->setObjectName(QStringLiteral("EdCode"));
    // The code is only displayed; the depositor is picked in the grid, not typed here.
    EdCode->setMaxLength(5);
    EdCode->setReadOnly(true);
    EdName = new QLineEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    EdName->setReadOnly(true);
    RGStatus = new platform::RadioGroup(QStringLiteral("RGStatus"), QStringLiteral("Статус "),
                                        {QStringLiteral("Активный"), QStringLiteral("Неактивный")}, this);
    RGStatus->SetSideBySide();
    // The group's buttons 0 and 1 are active and inactive, so ItemIndex 1 means inactive, which is
    // how Button1Click reads it.
    RBActive = RGStatus->Button(0);
    RBActive->setObjectName(QStringLiteral("RBActive"));
    RBInactive = RGStatus->Button(1);
    RBInactive->setObjectName(QStringLiteral("RBInactive"));
    CBTrader = new QComboBox(this);
    CBTrader->setObjectName(QStringLiteral("CBTrader"));
    LTrader = new QLabel(QStringLiteral("Назначить"), this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Депонент"), EdCode);
    form->addRow(QStringLiteral("Наименование"), EdName);
    form->addRow(RGStatus);
    form->addRow(LTrader, CBTrader);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("OK"), QStringLiteral("Cancel"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TIn_cl::FillTraders()
{
    CBTrader->clear();
    // Only the first privilege row decides. With an empty table the list and its label stay
    // hidden, and Button1Click then sends no statement.
    const bool shown = !WsSession.PrivTable.empty() && managerRole(WsSession.PrivTable.front().Role);
    if (shown) {
        // "Все" carries -1, which Button1Click turns into a release; each trader carries its id,
        // which findData looks up later.
        CBTrader->addItem(QStringLiteral("Все"), -1);
        for (const TTraderRec &t : WsSession.TraderList)
            CBTrader->addItem(t.Name.trimmed(), t.Id);
    }
    CBTrader->setVisible(shown);
    LTrader->setVisible(shown);
}

Tse_cl::Tse_cl(TfrmClient *window) : QDialog(window), m_window(window)
{
    setObjectName(QStringLiteral("se_cl"));
    setWindowTitle(QStringLiteral("Поиск "));
    EdCode = new QLineEdit(this);
    EdCode->setObjectName(QStringLiteral("EdCode"));
    // Six characters, the same limit SearchPrefix puts on codes.
    EdCode->setMaxLength(6);
    EdName = new QLineEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    OKBtn = button(this, "OKBtn", QStringLiteral("Ok"));
    OKBtn->setDefault(true);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Депонент"), EdCode);
    form->addRow(QStringLiteral("Наименование депонента"), EdName);
    form->addRow(OKBtn);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited fires on typing but not on setText, so each keystroke moves the window's current
    // row to the first prefix match.
    connect(EdCode, &QLineEdit::textEdited, this, [this](const QString &t) { m_window->SearchPrefix(TfrmClient::colCode, t); });
    connect(EdName, &QLineEdit::textEdited, this, [this](const QString &t) { m_window->SearchPrefix(TfrmClient::colName, t); });
}

// ---- the window ---------------------------------------------------------------------------

TfrmClient::TfrmClient(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmClient"), settings, parent)
{
    setWindowTitle(QStringLiteral("Депоненты"));
    // The column order must match the Column enum, because the window reads and writes texts by
    // those indexes.
    SetColumns({{QStringLiteral("Депонент"), 90, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Наименование"), 240, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Статус"), 90, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Сектор"), 180, Qt::AlignLeft, SortKind::Text, {}}});
    // the session's sector names
    FitTypicalWidths(*this, SectorNames(colSector));
    // The depositor rows are all top-level, so no expand buttons are needed.
    ElTree->SetShowRootButtons(false);
    ActSetFilter->setVisible(false);
    auto *body = new QWidget(this);
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QVBoxLayout;
    Button4 = button(body, "Button4", QStringLiteral("Поиск"));
    Button1 = button(body, "Button1", QStringLiteral("Назначить"));
    panel->addWidget(Button4);
    panel->addWidget(Button1);
    panel->addStretch();
    layout->addLayout(panel);
    // Reparenting ElTree into body puts it beside the button panel; setWidget then makes body the
    // window's content.
    ElTree->setParent(body);
    layout->addWidget(ElTree, 1);
    setWidget(body);
    resize(700, 320);
    // shown on its own: all the columns in view beside the buttons
    WidenToColumns(*this, *ElTree, panel->sizeHint().width() + layout->spacing());
    In_cl = new TIn_cl(this);
    // The default runner executes each statement on its own query with ExecSQL and reads nothing
    // back.
    RunStatement = [](const QString &statement) {
        xlink::TZAQQuery q;
        q.SetSQL(statement);
        q.ExecSQL();
    };
    connect(Button4, &QPushButton::clicked, this, &TfrmClient::Button4Click);
    // Handlers that reach the database go through GuardedCall with the tag "depositors".
    connect(Button1, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("depositors"), this, [this] { Button1Click(); }); });
    connect(ElTree, &QTreeView::doubleClicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("depositors"), this, [this] { ElTreeDblClick(); }); });
}

TfrmClient::~TfrmClient() = default;

void TfrmClient::FormCreate()
{
    // The base work runs first. FillTraders reads the session's privilege table and trader list,
    // and then the first read of the depositors follows.
    TkwCustomForm::FormCreate();
    In_cl->FillTraders();
    xlink::GuardedCall(QStringLiteral("depositors"), this, [this] { RefreshData(); });
}

void TfrmClient::FormClose()
{
    TkwCustomForm::FormClose();
    // LoadDeponents may be unset, in which case closing does only the base work.
    if (LoadDeponents)
        LoadDeponents();
}

void TfrmClient::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure v1_depo_client(:p_id)"));
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.Open();
    // The selected id is taken before the update so it can be selected again afterwards; 0 means
    // nothing was selected.
    const GridRow *current = SelectedRow();
    const int32_t selected = current ? current->Data : 0;
    {
        // When the update ends, its closing step closes the query and re-sorts by the view's
        // current sort section and direction, after all rows are written.
        const TreeGridUpdate update(*Rows, [&] { q.Close(); Rows->SortBy(ElTree->SortSection(), ElTree->SortDirection()); });
        for (; !q.Eof(); q.Next()) {
            const int32_t id = q.Field(0)->AsInteger();
            GridRow *row = nullptr;
            // Rows are matched by Data, the depositor id, and the first match is reused. A
            // depositor read again keeps its row, and only its texts change.
            Rows->ForEachRow([&](GridRow *r) {
                if (!row && r->Data == id)
                    row = r;
            });
            if (!row)
                row = AddItem(nullptr, q.Field(1)->AsString().trimmed() + q.Field(2)->AsString().trimmed(), false, id);
            Rows->SetText(row, colName, q.Field(3)->AsString().trimmed());
            const QString status = q.Field(4)->AsString().trimmed().left(1);
            // A null trader field counts as 0, meaning not given to a trader.
            const int32_t assigned = q.Field(6)->IsNull() ? 0 : q.Field(6)->AsInteger();
            m_assignment[id] = assigned;
            // A depositor given to a trader shows that trader's id in the status column and keeps
            // its Data2. Otherwise the letter decides: "j" is active, "n" is inactive, "c" is the
            // assigned kind with no status text, and "d" shows "Удален" with Data2 unchanged.
            if (assigned > 0) {
                Rows->SetText(row, colStatus, QString::number(assigned));
            } else if (status == QLatin1String("j")) {
                row->Data2 = dsActive;
                Rows->SetText(row, colStatus, QStringLiteral("Активный"));
            } else if (status == QLatin1String("n")) {
                row->Data2 = dsInactive;
                Rows->SetText(row, colStatus, QStringLiteral("Неактивный"));
            } else if (status == QLatin1String("c")) {
                row->Data2 = dsAssigned;
            } else if (status == QLatin1String("d")) {
                Rows->SetText(row, colStatus, QStringLiteral("Удален"));
            }
            QString sector;
            SectorName(q.Field(5)->AsInteger(), sector);
            Rows->SetText(row, colSector, sector.trimmed());
        }
    }
    // the selected depositor stays selected
    Rows->ForEachRow([this, selected](GridRow *r) {
        // A selected id of 0 matches nothing, so an empty selection stays empty.
        if (selected && r->Data == selected)
            ElTree->setCurrentIndex(Rows->IndexOf(r));
    });
}

void TfrmClient::ElTreeDblClick()
{
    const GridRow *row = SelectedRow();
    if (!row)
        return;
    // The statement depends on Data2, which RefreshData derived from the status letter; the
    // refresh then shows the new status.
    RunStatement(DepoToggleStatement(row->Data, row->Data2));
    RefreshData();
}

void TfrmClient::Button1Click()
{
    const GridRow *row = SelectedRow();
    if (!row)
        return;
    const int32_t id = row->Data;
    // Texts[0] holds the code column.
    In_cl->EdCode->setText(row->Texts[0]);
    In_cl->EdName->setText(Rows->Text(row, colName));
    // Resetting to "Все" first keeps a depositor with no trader from inheriting the previous
    // depositor's choice.
    if (In_cl->CBTrader->count() > 0)
        In_cl->CBTrader->setCurrentIndex(0);
    // A Data2 outside these three kinds leaves the radio group as it was.
    if (row->Data2 == dsInactive)
        In_cl->RGStatus->SetItemIndex(1);
    else if (row->Data2 == dsActive || row->Data2 == dsAssigned)
        In_cl->RGStatus->SetItemIndex(0);
    // the trader the depositor is given to, when the list holds it
    const int32_t assigned = m_assignment.value(id);
    // An assignment forces the status to active. findData gives -1 for a trader missing from the
    // list, and index 0 is "Все", so at > 0 picks only a listed trader; for example, a trader at
    // index 3 is selected.
    if (assigned > 0) {
        In_cl->RGStatus->SetItemIndex(0);
        const int at = In_cl->CBTrader->findData(assigned);
        if (at > 0)
            In_cl->CBTrader->setCurrentIndex(at);
    }
    // BeforeDialog lets tests fill the dialog before it runs.
    if (BeforeDialog)
        BeforeDialog(*In_cl);
    if (In_cl->exec() != QDialog::Accepted)
        return;
    // Radio index 1 sends 'n'; any other index sends 'j'.
    const char status = In_cl->RGStatus->ItemIndex() == 1 ? 'n' : 'j';
    // isVisibleTo checks the visibility FillTraders set relative to the dialog, which still holds
    // after exec has hidden the dialog itself.
    if (In_cl->CBTrader->isVisibleTo(In_cl) && In_cl->CBTrader->currentIndex() >= 0) {
        const int32_t trader = In_cl->CBTrader->currentData().toInt();
        // "Все" (-1) releases the depositor with the chosen status; any other value assigns it to
        // that trader id.
        RunStatement(trader < 0 ? DepoReleaseStatement(id, status) : DepoAssignStatement(id, status, trader));
    }
    // The refresh also runs after OK when no statement was sent.
    RefreshData();
}

void TfrmClient::Button4Click()
{
    // The dialog is modal and lives on the stack; its edits move the window's selection while it
    // is open.
    Tse_cl dialog(this);
    dialog.exec();
}

bool TfrmClient::SearchPrefix(int column, const QString &text)
{
    // Empty text selects nothing, and a code longer than six characters cannot match.
    if (text.isEmpty() || (column == colCode && text.size() > 6))
        return false;
    // grid order: the rows as the sorted view shows them
    for (int i = 0; i < Rows->TopCount(); ++i) {
        GridRow *r = Rows->Top(i);
        if (Rows->Text(r, column).startsWith(text, Qt::CaseInsensitive)) {
            ElTree->setCurrentIndex(Rows->IndexOf(r));
            return true;
        }
    }
    return false;
}

} // namespace market
