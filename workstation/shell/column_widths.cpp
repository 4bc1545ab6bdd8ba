/*
 * Widens table columns so that typical texts fit, and sizes windows to fit their visible columns.
 * widen measures each text with the grid's font, adds cell margins and, for the first column, the
 * tree indentation, and only ever makes columns wider. The two FitTypicalWidths overloads write
 * the columns back only when one has changed: through the window's SetColumns, or through the
 * model, which is then set on the grid again. The remaining functions build the sample texts,
 * either fixed widest forms or lists taken from the session's sectors, issues and depositors.
 */
#include "workstation/shell/column_widths.h"

#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QStyle>

#include <algorithm>

namespace workstation {

namespace {

// The columns widened to their typical texts; false when none needed it.
bool widen(const TreeGrid &grid, std::vector<GridColumn> &columns, const std::vector<TypicalText> &typical,
           int levels, int reserve = 0)
{
    const QFontMetrics fm(grid.font());
    // the delegate's text margins on both sides, and the cell's grid line
    const int margins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1) + 1 + reserve;
    bool changed = false;
    for (const auto &[column, text] : typical) {
        // An entry that names a column outside the list is skipped.
        if (column < 0 || column >= int(columns.size()))
            continue;
        // Only the first column carries the tree indentation: 2 levels at an indentation of 20 add
        // 40 pixels.
        const int indent = column == 0 ? levels * grid.indentation() : 0;
        int &width = columns[size_t(column)].Width;
        const int need = fm.horizontalAdvance(text) + margins + indent;
        // A column that is already wide enough keeps its width; columns are never made narrower.
        if (need > width) {
            width = need;
            changed = true;
        }
    }
    return changed;
}

} // namespace

void FitTypicalWidths(TkwCustomForm &window, const std::vector<TypicalText> &typical, int levels)
{
    std::vector<GridColumn> columns = window.Rows->Columns();
    if (widen(*window.ElTree, columns, typical, levels))
        window.SetColumns(std::move(columns));
}

void FitTypicalWidths(TreeGrid &grid, const std::vector<TypicalText> &typical, int levels, int reserve)
{
    GridModelBase *model = grid.GridModel();
    // A grid with no model is left as it is.
    if (!model)
        return;
    std::vector<GridColumn> columns = model->Columns();
    if (!widen(grid, columns, typical, levels, reserve))
        return;
    model->SetColumns(std::move(columns));
    grid.SetGridModel(model);
}

int ColumnsWidth(const TreeGrid &grid)
{
    const QHeaderView *h = grid.header();
    // Both frame sides and the vertical scroll bar are counted, so the columns still fit when the
    // scroll bar is shown.
    int width = 2 * grid.frameWidth() + grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
    for (int i = 0; i < h->count(); ++i)
        if (!h->isSectionHidden(i))
            width += h->sectionSize(i);
    return width;
}

void WidenToColumns(QWidget &window, const TreeGrid &grid, int beside)
{
    const auto *sub = qobject_cast<const QMdiSubWindow *>(&window);
    // An MDI subwindow adds its frame on both sides; any other widget adds nothing.
    const int frame = sub ? 2 * sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub) : 0;
    const int need = ColumnsWidth(grid) + beside + frame;
    // The window only grows, and its height is kept.
    if (need > window.width())
        window.resize(need, window.height());
}

QString TypicalPrice()
{
    // The decimal separator comes from the format settings, so the measured text matches what the
    // table actually shows.
    return QStringLiteral("999") + platform::formatSettings().decimalSeparator + QStringLiteral("9999");
}

QString TypicalAmount()
{
    return QStringLiteral("-999 999") + platform::formatSettings().decimalSeparator + QStringLiteral("99");
}

QString TypicalCount() { return QStringLiteral("9 999 999"); }
QString TypicalDate() { return QStringLiteral("30.12.2099"); }
QString TypicalTime() { return QStringLiteral("23:59:59"); }
QString TypicalAccount() { return QStringLiteral("99999999999999999999"); }

std::vector<TypicalText> SectorNames(int column)
{
    std::vector<TypicalText> out;
    // There is one entry for each sector in the session's privilege table.
    for (const TPrivRec &p : WsSession.PrivTable)
        out.emplace_back(column, p.SectorName);
    return out;
}

std::vector<TypicalText> IssueCodes(int column)
{
    std::vector<TypicalText> out;
    if (const TIssueBuf *issues = IssueTable())
        for (int i = 0; i < issues->Count(); ++i)
            out.emplace_back(column, (*issues)[i].Code.str().trimmed());
    return out;
}

std::vector<TypicalText> DeponentCodes(int column)
{
    // the form of a depositor's code (twelve characters), for the lists not yet loaded
    std::vector<TypicalText> out{{column, QStringLiteral("L01+00000F00")}};
    for (const TPrivRec &p : WsSession.PrivTable) {
        TDeponentRec d;
        // The loop for each sector stops at the first record whose Id is 0 and whose code is
        // empty.
        for (int i = 0;; ++i) {
            GetDeponent(p.SectorId, i, d);
            if (d.Id == 0 && d.Code.isEmpty())
                break;
            out.emplace_back(column, d.Code.trimmed());
        }
    }
    return out;
}

} // namespace workstation
