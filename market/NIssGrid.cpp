/*
 * Two grid windows over the exchange's instrument data. TfrmIssue reads v8_IssueList only on its
 * first show. It places each record under a group row keyed by field 9, and its instrument row is
 * keyed by that group and the code. m_groups and m_issues keep these rows, so a later read updates
 * them in place and removes nothing. A double click on an instrument opens the single TVl_em
 * window kept in MarketForms, or reuses it, gives it the instrument's id and reloads it. TVl_em
 * clears and re-reads its placements each time.
 */
#include "market/NIssGrid.h"

#include "market/market_forms.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "link/dialogs/guarded_application.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/column_widths.h"

#include <QMdiArea>
#include <QPointer>

namespace market {

using namespace workstation;

namespace {

// Builds the names of the procedure's unnamed result columns: 0 gives "(expression)" and 3 gives
// "(expression)_3".
QString ex(int k) { return k == 0 ? QStringLiteral("(expression)") : QStringLiteral("(expression)_%1").arg(k); }

// A null date gives an empty cell instead of a formatted zero date.
QString dateText(const xlink::TField *f)
{
    if (f->IsNull())
        return {};
    return platform::formatDateTime(QStringLiteral("dd.mm.yyyy"), platform::fromQDateTime(f->AsDateTime()));
}

// A null number gives empty text, and any other value is formatted with the mask.
QString masked(const xlink::TField *f, const char *mask)
{
    return f->IsNull() ? QString() : platform::formatFloat(QString::fromLatin1(mask), f->AsFloat());
}

} // namespace

const QString TfrmIssue::Sql = QStringLiteral("execute procedure v8_IssueList();");
const QString TVl_em::Sql = QStringLiteral("select *   from vol_issues where isin_id = :is");

TfrmIssue::TfrmIssue(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("frmIssue"), settings, parent)
{
    setWindowTitle(QStringLiteral("Инструменты"));
    SetColumns({{QStringLiteral("Инструмент"), 133, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Эмитент"), 141, Qt::AlignLeft, SortKind::Text, {}},
                {QStringLiteral("Номинал"), 60, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Выпуск"), 73, Qt::AlignLeft, SortKind::Date, {}},
                {QStringLiteral("Погашение"), 81, Qt::AlignLeft, SortKind::Date, {}},
                {QStringLiteral("Объем"), 122, Qt::AlignRight, SortKind::Number, {}},
                {QStringLiteral("Отсечение"), 70, Qt::AlignRight, SortKind::Number, {}},
                // a price: it sorts as a number
                {QStringLiteral("Средневзв."), 70, Qt::AlignRight, SortKind::Number, {}}});
    ElTree->Tag = 0; // row styles
    ElTree->SetShowRootButtons(true);
    // what the columns usually hold: the group titles (the sectors), the codes, the dates
    std::vector<TypicalText> typical = SectorNames(0);
    for (const TypicalText &code : IssueCodes(0))
        typical.push_back(code);
    typical.insert(typical.end(), {{1, QStringLiteral("Министерство финансов Российской Федерации")},
                                   {3, TypicalDate()},
                                   {4, TypicalDate()}});
    FitTypicalWidths(*this, typical, 2);
    resize(720, 320);
    connect(ElTree, &QAbstractItemView::doubleClicked, this,
            [this] { xlink::GuardedCall(QStringLiteral("issue volumes"), this, [this] { ElTreeDblClick(); }); });
}

// the volumes window lives on until it is closed itself
TfrmIssue::~TfrmIssue() = default;

void TfrmIssue::FormCreate()
{
    TkwCustomForm::FormCreate();
    // The row maps point into Rows, so they are emptied together with it; otherwise a later read
    // would look up rows that no longer exist.
    Rows->Clear();
    m_groups.clear();
    m_issues.clear();
}

void TfrmIssue::showEvent(QShowEvent *event)
{
    TkwCustomForm::showEvent(event);
    // Only the first show reads the list, and later shows keep what is already there.
    if (!m_shown) {
        m_shown = true;
        xlink::GuardedCall(QStringLiteral("instrument list"), this, [this] { RefreshData(); });
    }
}

GridRow *TfrmIssue::groupRow(std::int32_t key, const QString &title)
{
    // One group row per key; the reference lets a missing entry be filled in place.
    GridRow *&g = m_groups[key];
    // with grouping off the title is a row of its own, not a group
    if (!g)
        g = AddItem(nullptr, title, Grouped(), key);
    return g;
}

GridRow *TfrmIssue::issueRow(GridRow *group, const QString &code)
{
    // Keyed by the group row's Data and the code, so the same code under two groups gives two
    // rows.
    GridRow *&r = m_issues[{group->Data, code}];
    // with grouping off the instrument stands at the top level beside it
    if (!r)
        r = AddItem(group, code, Grouped(), 0);
    return r;
}

void TfrmIssue::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(Sql);
    q.Open();
    {
        const TreeGridUpdate update(*Rows, [&q] { q.Close(); });
        // Each field is looked up by name once before the loop, and indexes 0 to 10 map to the
        // result columns as they are used below.
        xlink::TField *f[11];
        for (int k = 0; k < 11; ++k)
            f[k] = q.FieldByName(ex(k));
        for (; !q.Eof(); q.Next()) {
            // Field 9 chooses the group and field 10 gives its title, which is used only when the
            // group row is first made.
            GridRow *group = groupRow(f[9]->AsInteger(), f[10]->AsString().trimmed());
            GridRow *row = issueRow(group, f[1]->AsString().trimmed());
            // Field 0, the instrument id, overwrites the row's Data on every read; the double
            // click passes that value to TVl_em.
            row->Data = f[0]->AsInteger();
            Rows->SetText(row, 1, f[2]->AsString().trimmed());
            Rows->SetText(row, 2, f[4]->IsNull() ? QString() : f[4]->AsString());
            Rows->SetText(row, 3, dateText(f[5]));
            Rows->SetText(row, 4, dateText(f[6]));
            // Field 3 is the volume and has no decimals; fields 7 and 8 have two.
            Rows->SetText(row, 5, masked(f[3], "#,##0"));
            Rows->SetText(row, 6, masked(f[7], "#,##0.00"));
            Rows->SetText(row, 7, masked(f[8], "#,##0.00"));
        }
    }
    Rows->SortBy(Rows->SortSection(), Rows->SortDirection());
}

TVl_em *TfrmIssue::Volumes() const { return MarketForms.Vl_em.data(); }

void TfrmIssue::ElTreeDblClick()
{
    const GridRow *row = SelectedRow();
    if (!row || row->Group || !row->Parent || !row->Parent->Parent)
        return; // only an instrument row, below its group
    // Only one volumes window exists. It is made and added to the MDI area on the first double
    // click and reused after that.
    if (!MarketForms.Vl_em) {
        MarketForms.Vl_em = CreateForm<TVl_em>(FElIniFile);
        if (mdiArea())
            mdiArea()->addSubWindow(MarketForms.Vl_em);
        MarketForms.Vl_em->show();
    }
    // Each double click points the window at this instrument and reloads it at once.
    MarketForms.Vl_em->IssueParam = row->Data;
    MarketForms.Vl_em->RefreshData();
    MarketForms.Vl_em->setWindowTitle(row->Texts.empty() ? QString() : row->Texts[0] + QStringLiteral(" - Объем эмиссии "));
}

TVl_em::TVl_em(UserSettings *settings, QWidget *parent) : TkwCustomForm(QStringLiteral("Vl_em"), settings, parent)
{
    setWindowTitle(QStringLiteral("Объем эмиссии"));
    SetColumns({{QStringLiteral("Объем"), 120, Qt::AlignLeft, SortKind::Number, {}},
                {QStringLiteral("Дата размещения"), 134, Qt::AlignLeft, SortKind::Date, {}}});
    ElTree->SetShowRootButtons(false);
    ActSetFilter->setVisible(false);
    resize(290, 200);
}

void TVl_em::RefreshData()
{
    xlink::TZAQQuery q;
    q.SetSQL(Sql);
    q.ParamByName(QStringLiteral("is")).SetAsInteger(IssueParam);
    q.Open();
    const TreeGridUpdate update(*Rows, [&q] { q.Close(); });
    // Unlike the instrument list, the placements are cleared and read again for each IssueParam.
    Rows->Clear();
    xlink::TField *vol = q.FieldByName(QStringLiteral("vol"));
    xlink::TField *dat = q.FieldByName(QStringLiteral("dat"));
    for (; !q.Eof(); q.Next()) {
        QString text;
        // Volumes are shown with no decimals.
        FormatNumber(VolumeFixedFormat, VolumeTriadFormat, text, 0, vol->AsFloat());
        GridRow *row = AddItem(nullptr, text, false, 0);
        Rows->SetText(row, 1, dateText(dat));
    }
}

} // namespace market
