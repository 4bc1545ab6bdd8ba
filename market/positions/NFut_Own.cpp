/*
 * Shows the clearing member's own futures positions, one row per contract, with the issue id in
 * each row's Data and the contract's group number in Data2. RefreshData reads every contract
 * through StPr_FO, adds rows that are missing and rewrites every row it reads, but never removes
 * one; ActSetFilterExecute empties the grid before such a read. RefreshIssue rereads a single
 * contract, rewrites its row if present and copies that contract's current SS text into every row
 * of the same group. MarketForms.frmFut_Pos_Own names the window while it exists, so the client
 * positions window can refresh it when the filters are linked.
 */
#include "market/positions/NFut_Own.h"

#include "link/sqlrelay/DODQuery.h"
#include "market/positions/NFilterFutOwnPos.h"
#include "market/positions/NFut_Cl.h"
#include "market/positions/position_queries.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/tree_grid.h"

#include <QMenu>

namespace market {

using namespace workstation;

TfrmFut_Pos_Own::TfrmFut_Pos_Own(UserSettings *settings, QWidget *parent)
    : TkwCustomForm(QStringLiteral("frmFut_Pos_Own"), settings, parent), StPr_FO(std::make_unique<xlink::TZAQQuery>())
{
    setWindowTitle(QStringLiteral("Позиции КЧ"));
    const auto num = [](const char *caption) {
        return GridColumn{QString::fromUtf8(caption), 95, Qt::AlignRight, SortKind::Number, {}};
    };
    SetColumns({{QStringLiteral("Код контр."), 90, Qt::AlignLeft, SortKind::Text, {}},
                num("Вх.Нетто"),
                num("Вх.Брутто_К"),
                num("Вх.Брутто_П"),
                num("НМ"),
                num("Вх.СС"),
                num("Тек.Нетто"),
                num("Тек.Брутто_К"),
                num("Тек.Брутто_П"),
                num("Тек.СС"),
                num("ННМ"),
                num("Сум.Ден.Лим"),
                num("Блокировано"),
                num("ЛОП"),
                {QStringLiteral("Валюта"), 50, Qt::AlignLeft, SortKind::Text, {}}});
    ElTree->SetShowRootButtons(false);
    ElTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid starts sorted by the NM column, ascending.
    ElTree->SetSort(colNM, SortMode::Ascending);
    PMenu->addSeparator();
    PMenu->addAction(ActSetFilter);
    ActSetFilter->setEnabled(true);
    StPr_FO->SetSQL(kOwnFutPosSql);
    // these reads travel uncompressed
    StPr_FO->CompressionOptions = 0;
    resize(900, 260);
    MarketForms.frmFut_Pos_Own = this;
}

TfrmFut_Pos_Own::~TfrmFut_Pos_Own() { FormDestroy(); }

void TfrmFut_Pos_Own::FormDestroy()
{
    if (MarketForms.frmFut_Pos_Own == this)
        MarketForms.frmFut_Pos_Own = nullptr;
}

void TfrmFut_Pos_Own::FormClose() { TkwCustomForm::FormClose(); }

GridRow *TfrmFut_Pos_Own::findRow(std::int32_t issueId) const
{
    // A linear search over the top rows; the first row whose Data equals issueId wins.
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (GridRow *r = Rows->Top(i); r->Data == issueId)
            return r;
    return nullptr;
}

// Cells 0 to 13 from the query's current record.
void TfrmFut_Pos_Own::writeRow(GridRow *row)
{
    xlink::TZAQQuery &q = *StPr_FO;
    // Result columns 0 to 11 go in order into cells colInNet to colBlocked (1 to 12); columns 12,
    // 13 and 15 hold code, id and group and are used elsewhere.
    for (int k = 0; k <= 11; ++k)
        Rows->SetText(row, colInNet + k, VolumeText(q.FieldByName(ExpressionColumn(k))->AsFloat(), 2));
    Rows->SetText(row, colLOP, VolumeText(q.FieldByName(ExpressionColumn(14))->AsFloat(), 2));
    Rows->SetText(row, colCurrency, q.FieldByName(ExpressionColumn(16))->AsString().trimmed());
}

void TfrmFut_Pos_Own::RefreshData()
{
    const GridRow *current = SelectedRow();
    const std::int32_t selected = current ? current->Data : 0;
    struct Reselect {
        TfrmFut_Pos_Own *w;
        std::int32_t id;
        ~Reselect()
        {
            // An id of 0 means nothing was selected, so no row is searched for.
            if (GridRow *r = id ? w->findRow(id) : nullptr)
                w->ElTree->setCurrentIndex(w->Rows->IndexOf(r));
        }
    } reselect{this, selected};
    xlink::TZAQQuery &q = *StPr_FO;
    q.Close();
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("i_id")).SetAsInteger(0);
    const TreeGridUpdate update(*Rows, [&q] { q.Close(); });
    q.Open();
    // Rows found here are rewritten in place, and rows of contracts no longer returned stay as
    // they were.
    for (; !q.Eof(); q.Next()) {
        const std::int32_t id = q.FieldByName(ExpressionColumn(13))->AsInteger();
        if (!WsSession.IssFilter.GetBit(id, kOwnFutFilterCode))
            continue;
        GridRow *row = findRow(id);
        if (!row) {
            row = AddItem(nullptr, q.FieldByName(ExpressionColumn(12))->AsString().trimmed(), false, id);
            // The group number from column 15 is set only when the row is created.
            row->Data2 = q.FieldByName(ExpressionColumn(15))->AsInteger();
        }
        writeRow(row);
    }
}

void TfrmFut_Pos_Own::RefreshIssue(std::int32_t issueId)
{
    // the rows change in place, so that the selection stays
    xlink::TZAQQuery &q = *StPr_FO;
    q.Close();
    q.ParamByName(QStringLiteral("p_id")).SetAsInteger(WsSession.PartId);
    q.ParamByName(QStringLiteral("i_id")).SetAsInteger(issueId);
    struct Closer {
        xlink::TZAQQuery &q;
        ~Closer() { q.Close(); }
    } closer{q};
    q.Open();
    // No record: nothing to show, and no group to share an empty "Тек.СС" with.
    if (q.IsEmpty())
        return;
    // The contract's own row is rewritten only when it passes the filter and is already in the
    // grid.
    if (WsSession.IssFilter.GetBit(issueId, kOwnFutFilterCode))
        if (GridRow *row = findRow(issueId)) {
            Rows->SetText(row, colCode, q.FieldByName(ExpressionColumn(12))->AsString().trimmed());
            writeRow(row);
        }
    // The group's SS text reaches every row with the same Data2, even when the read contract has
    // no row: if contracts A and B both have group 5, a read for A also sets B's Тек.СС.
    const std::int32_t group = q.FieldByName(ExpressionColumn(15))->AsInteger();
    const QString ss = VolumeText(q.FieldByName(ExpressionColumn(8))->AsFloat(), 2);
    for (int i = 0; i < Rows->TopCount(); ++i)
        if (GridRow *r = Rows->Top(i); r->Data2 == group)
            Rows->SetText(r, colCurSS, ss);
}

void TfrmFut_Pos_Own::ActSetFilterExecute()
{
    TfrmFilterFutOwnPos dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        // The outer update spans both Clear and the full read, so the view sees one change.
        const TreeGridUpdate update(*Rows);
        Rows->Clear();
        RefreshData();
    }
    if (LinkFuturesFilters && MarketForms.frmFut_Pos_Cl)
        MarketForms.frmFut_Pos_Cl->RefreshData();
}

} // namespace market
