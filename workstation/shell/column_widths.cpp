#include "market/column_widths.h"

#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeTables.h"
#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

namespace market {

void FitTypicalWidths(workstation::TkwCustomForm &window, const std::vector<TypicalText> &typical, int levels)
{
    workstation::TreeGrid *grid = window.ElTree;
    std::vector<workstation::GridColumn> columns = window.Rows->Columns();
    const QFontMetrics fm(grid->font());
    // the delegate's text margins on both sides, and the cell's grid line
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
    bool changed = false;
    for (const auto &[column, text] : typical) {
        if (column < 0 || column >= int(columns.size()))
            continue;
        const int indent = column == 0 ? levels * grid->indentation() : 0;
        int &width = columns[size_t(column)].Width;
        const int need = fm.horizontalAdvance(text) + margins + indent;
        if (need > width) {
            width = need;
            changed = true;
        }
    }
    if (changed)
        window.SetColumns(std::move(columns));
}

QString TypicalPrice()
{
    return QStringLiteral("999") + platform::formatSettings().decimalSeparator + QStringLiteral("9999");
}

QString TypicalAmount()
{
    return QStringLiteral("-999 999") + platform::formatSettings().decimalSeparator + QStringLiteral("99");
}

QString TypicalCount() { return QStringLiteral("9 999 999"); }
QString TypicalDate() { return QStringLiteral("30.12.2099"); }
QString TypicalTime() { return QStringLiteral("23:59:59"); }

std::vector<TypicalText> SectorNames(int column)
{
    std::vector<TypicalText> out;
    for (const workstation::TPrivRec &p : workstation::WsSession.PrivTable)
        out.emplace_back(column, p.SectorName);
    return out;
}

std::vector<TypicalText> IssueCodes(int column)
{
    std::vector<TypicalText> out;
    if (const workstation::TIssueBuf *issues = workstation::IssueTable())
        for (int i = 0; i < issues->Count(); ++i)
            out.emplace_back(column, (*issues)[i].Code.str().trimmed());
    return out;
}

} // namespace market
