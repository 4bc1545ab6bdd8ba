/*
 * Shows the participant's currency positions from nod_show_pos_v1 in a flat grid and lets the
 * trader change the currency guarantee collateral blocked for the selected instrument. TfrmPosVal
 * enables ActChgGO only while a row is selected. The action opens TChange_go_form, and the
 * dialog's calls must run in order: Load reads nod_trad_go_get into Figures, then FormShow puts
 * those figures on screen. While the amount is edited, Recompute derives the change and the
 * collateral again, and OKBtnClick validates the amount and writes it with nod_trad_go_set. After
 * an accepted dialog the window reloads itself and then calls FillMoneyCurrency, if it is set.
 */
#include "market/collateral/NPosVal.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/dialog_buttons.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/tree_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace market {

using namespace workstation;

namespace {

// Reads the platform's format settings on each call and formats the value with two decimals and
// group separators.
QString money(double v)
{
    platform::FormatSettings fs = platform::formatSettings();
    return platform::formatFloat(QStringLiteral("#,##0.00"), v, fs);
}

// A modal warning box titled "Внимание!" with only an OK button.
void warn(const QString &text, QWidget *parent)
{
    platform::messageBox(text, QStringLiteral("Внимание!"), platform::BoxButtons::Ok, platform::BoxIcon::Warning,
                         platform::BoxButton::None, parent);
}

} // namespace

// ---- the dialog -------------------------------------------------------------------------

TChange_go_form::TChange_go_form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Change_go_form"));
    setWindowTitle(QStringLiteral("Корректировка гарантийного обеспечения"));
    // Each figure is a right-aligned label at least 100 pixels wide, named so that it can be found
    // by object name.
    const auto figure = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(100);
        return l;
    };
    RurBlocked = figure("RurBlocked");
    RurChange = figure("RurChange");
    RurRequired = figure("RurRequired");
    RurCollateral = figure("RurCollateral");
    CurBlocked = figure("CurBlocked");
    CurRequired = figure("CurRequired");
    CurCollateral = figure("CurCollateral");
    // "U/E" is only a placeholder; ActChgGOExecute puts the first three characters of the
    // instrument there before the dialog is shown.
    LCurrency = new QLabel(QStringLiteral("U/E"), this);
    LCurrency->setObjectName(QStringLiteral("LCurrency"));
    ElEdit4 = new QLineEdit(QStringLiteral("0"), this);
    ElEdit4->setObjectName(QStringLiteral("ElEdit4"));
    ElEdit4->setAlignment(Qt::AlignRight);
    // Only digits pass, so the amount is a whole number with no sign or decimal point; an empty
    // text is allowed and is read as 0.
    ElEdit4->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ElEdit4));
    // no command key types a digit; a paste goes in whole or not at all
    platform::GuardNumberField(ElEdit4, platform::DigitKey);
    auto *grid = new QGridLayout;
    // The headers fill row 0 from column 1 onwards, because column 0 holds the row labels RUR and
    // the currency.
    const char *heads[] = {"Текущ. блокир.", "Изменить на", "Расчетное", "Обеспечение"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(new QLabel(QString::fromUtf8(heads[c]), this), 0, c + 1);
    grid->addWidget(new QLabel(QStringLiteral("RUR"), this), 1, 0);
    grid->addWidget(LCurrency, 2, 0);
    grid->addWidget(RurBlocked, 1, 1);
    grid->addWidget(RurChange, 1, 2);
    grid->addWidget(RurRequired, 1, 3);
    grid->addWidget(RurCollateral, 1, 4);
    grid->addWidget(CurBlocked, 2, 1);
    // The edit takes the currency row's "Изменить на" cell, while the rouble row's change in the
    // same column is a label that Recompute fills.
    grid->addWidget(ElEdit4, 2, 2);
    grid->addWidget(CurRequired, 2, 3);
    grid->addWidget(CurCollateral, 2, 4);
    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("Изменить"), QStringLiteral("Отменить"), OKBtn, CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
    // textEdited fires only on user edits and not on setText, which is why FormShow and OKBtnClick
    // call Recompute themselves.
    connect(ElEdit4, &QLineEdit::textEdited, this, [this] { Recompute(); });
    // The OK click runs OKBtnClick inside xlink::GuardedCall with the label "guarantee
    // collateral".
    connect(OKBtn, &QPushButton::clicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("guarantee collateral"), this, [this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Stores both ids for the write in OKBtnClick. Figures is reset first, so an empty result leaves
// every figure at zero and the state at GoFigures' default. Otherwise fields 0–6 go into Col, with
// NULL read as 0, and field 7 becomes the returned state.
int32_t TChange_go_form::Load(int32_t partId, int32_t issueId)
{
    PartIdValue = partId;
    IssueId = issueId;
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure nod_trad_go_get (:p,:f)"));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(partId);
    q.ParamByName(QStringLiteral("f")).SetAsInteger(issueId);
    q.Open();
    Figures = GoFigures();
    if (!q.Eof()) {
        for (int i = 0; i < 7; ++i)
            Figures.Col[size_t(i)] = q.Field(i)->IsNull() ? 0.0 : q.Field(i)->AsFloat();
        Figures.State = q.Field(7)->AsInteger();
    }
    q.Close();
    return Figures.State;
}

// Shows the six stored figures and resets the edit to 0. Recompute then fills the change label and
// overwrites both collateral labels with their values for a zero change.
void TChange_go_form::FormShow()
{
    RurBlocked->setText(money(Figures.Col[0]));
    CurBlocked->setText(money(Figures.Col[1]));
    RurRequired->setText(money(Figures.Col[2]));
    CurRequired->setText(money(Figures.Col[3]));
    RurCollateral->setText(money(Figures.Col[4]));
    CurCollateral->setText(money(Figures.Col[5]));
    ElEdit4->setText(QStringLiteral("0"));
    Recompute();
}

bool TChange_go_form::Recompute()
{
    QString t = ElEdit4->text();
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        t = QStringLiteral("0");
    const GoChange g = GoRecompute(Figures, t.toDouble());
    RurChange->setText(money(g.Roubles));
    RurCollateral->setText(money(g.RoubleCollateral));
    CurCollateral->setText(money(g.CurrencyCollateral));
    return g.WholeLots;
}

// Recomputes first so the labels match the text being validated. If validation fails, the dialog
// stays open with focus on the edit.
void TChange_go_form::OKBtnClick()
{
    Recompute();
    QString t = ElEdit4->text();
    t.remove(QLatin1Char(' '));
    const double amount = t.isEmpty() ? 0 : t.toDouble();
    const GoCheck check = GoValidate(Figures, amount);
    if (check != GoCheck::Ok) {
        // If the amount is above the bound, the edit is replaced by the currency required figure
        // rounded to whole units (for example, 1234.6 becomes "1235"), and the labels are
        // recomputed to match before the warning appears.
        if (check == GoCheck::AboveBound) {
            ElEdit4->setText(QString::number(Figures.Col[3], 'f', 0));
            Recompute();
        }
        warn(GoCheckText(check), this);
        ElEdit4->setFocus();
        return;
    }
    // The rouble and currency changes are derived again from the same amount that passed
    // validation. The dialog is accepted only after ExecSQL returns.
    const GoChange g = GoRecompute(Figures, amount);
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure nod_trad_go_set (:p, :f, :r, :c);"));
    q.ParamByName(QStringLiteral("p")).SetAsInteger(PartIdValue);
    q.ParamByName(QStringLiteral("f")).SetAsInteger(IssueId);
    q.ParamByName(QStringLiteral("r")).SetAsFloat(g.RoubleChange);
    q.ParamByName(QStringLiteral("c")).SetAsFloat(g.CurrencyChange);
    q.ExecSQL();
    accept();
}

// ---- the window -------------------------------------------------------------------------

TfrmPosVal::TfrmPosVal(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmPosVal"), settings, parent)
{
    setWindowTitle(QStringLiteral("Позиции по валюте"));
    const auto number = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 100, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("Инструмент"), 120, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Валюта"), 60, Qt::AlignLeft, SortKind::Text, {}},
                number("Входящие"),
                number("Текущие"),
                number("Вх. блок."),
                number("Тек. блок."),
                number("Курс"),
                {QStringLiteral("Норма ГО, %"), 80, Qt::AlignRight, SortKind::Number, {}}});
    // The filter action is hidden; the grid is flat, so root expand buttons are turned off as
    // well.
    ActSetFilter->setVisible(false);
    ElTree->SetShowRootButtons(false);
    ActChgGO = new QAction(QStringLiteral("Корректировка ГО"), this);
    ActChgGO->setObjectName(QStringLiteral("ActChgGO"));
    // Disabled until selectionChanged finds a selected row.
    ActChgGO->setEnabled(false);
    // Puts the action at the head of the popup menu; with an empty menu, value(0) gives null and
    // Qt then appends the action.
    PMenu->insertAction(PMenu->actions().value(0), ActChgGO);
    connect(ActChgGO, &QAction::triggered, this,
            [this] { xlink::GuardedCall(QStringLiteral("guarantee collateral"), this, [this] { ActChgGOExecute(); }); });
    // Both the current-index and the selection signals update the action, so it follows either
    // kind of change.
    connect(ElTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { selectionChanged(); });
    connect(ElTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    resize(760, 260);
}

void TfrmPosVal::FormCreate()
{
    TkwCustomForm::FormCreate();
    // The first load runs as soon as the form is created, under GuardedCall.
    xlink::GuardedCall(QStringLiteral("currency positions"), this, [this] { RefreshData(); });
}

void TfrmPosVal::selectionChanged() { ActChgGO->setEnabled(SelectedRow() != nullptr); }

void TfrmPosVal::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(QStringLiteral("execute procedure nod_show_pos_v1(:dl);"));
    q.ParamByName(QStringLiteral("dl")).SetAsInteger(WsSession.PartId);
    q.Open();
    // Remembers the selected instrument id (field 8) before Clear. With nothing selected,
    // m_selectedId keeps the value from an earlier refresh.
    if (const GridRow *sel = SelectedRow())
        m_selectedId = sel->Data;
    GridRow *reselect = nullptr;
    {
        // The update object holds the grid for the rebuild and closes the query when the block
        // ends.
        const TreeGridUpdate update(*Rows, [&] { q.Close(); });
        Rows->Clear();
        for (; !q.Eof(); q.Next()) {
            GridRow *row = AddItem(nullptr, q.Field(0)->AsString().trimmed(), false, q.Field(8)->AsInteger());
            Rows->SetText(row, 1, q.Field(1)->AsString().trimmed());
            // Fields 2–5 are amounts shown with two decimals; field 6 is the rate, shown with
            // four.
            for (int c = 2; c <= 5; ++c)
                Rows->SetText(row, c, VolumeText(q.Field(c)->AsFloat(), 2));
            Rows->SetText(row, 6, VolumeText(q.Field(6)->AsFloat(), 4));
            Rows->SetText(row, 7, q.Field(7)->AsString().trimmed());
            if (row->Data == m_selectedId)
                reselect = row;
        }
    }
    // The row whose id matches the remembered one becomes current again after the rebuild.
    if (reselect)
        ElTree->setCurrentIndex(Rows->IndexOf(reselect));
    // Re-evaluates the action's enabled state for the rebuilt grid.
    selectionChanged();
}

void TfrmPosVal::ActChgGOExecute()
{
    const GridRow *row = SelectedRow();
    if (!row)
        return;
    TChange_go_form dialog(this);
    // The instrument name is added to the title, for example "… по " followed by the name.
    dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" по ") + row->Texts[0]);
    dialog.LCurrency->setText(row->Texts[0].left(3));
    // A non-empty GoStateText for the loaded state blocks the change; the warning is shown and the
    // dialog never opens.
    const int32_t state = dialog.Load(WsSession.PartId, row->Data);
    const QString blocked = GoStateText(state);
    if (!blocked.isEmpty()) {
        warn(blocked, this);
        return;
    }
    dialog.FormShow();
    // BeforeDialog runs after FormShow, so a test hook sees the filled dialog before exec.
    if (BeforeDialog)
        BeforeDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Only an accepted change reloads this grid, and then the money window's currency part through
    // FillMoneyCurrency.
    RefreshData();
    if (FillMoneyCurrency)
        FillMoneyCurrency();
}

} // namespace market
