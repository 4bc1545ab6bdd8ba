#include "market/deals/NSh_dl.h"

#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/column_widths.h"

#include <QHeaderView>
#include <QMenu>

#include <algorithm>
#include <exception>

namespace market {

using namespace workstation;

const QString TfrmSh_dl::Key = QStringLiteral("frmSh_dl");

TfrmSh_dl::TfrmSh_dl(UserSettings *settings, QWidget *parent) : TkwCustomForm(Key, settings, parent)
{
    ElTree->Tag = 0;
    const auto L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;
    SetColumns({
        {QStringLiteral("Время"), 70, L, SortKind::Time, {}},
        {QStringLiteral("Инструмент"), 78, L, SortKind::Text, {}},
        {QStringLiteral("Тип"), 44, C, SortKind::Text, {}},
        {QStringLiteral("Кол-во"), 69, R, SortKind::Number, {}},
        {QStringLiteral("Цена"), 61, R, SortKind::Number, {}},
        {QStringLiteral("Вид"), 63, C, SortKind::Text, {}},
        {QStringLiteral("Доходность"), 58, R, SortKind::Number, {}},
    });
    // what the columns usually hold: codes, volumes and prices
    std::vector<TypicalText> typical = IssueCodes(1);
    typical.insert(typical.end(), {{3, TypicalCount()}, {4, TypicalPrice()}});
    FitTypicalWidths(*this, typical);
    SetVirtualSource(this);
    // the tape stays in the order of the stream's table
    ElTree->header()->setSectionsClickable(false);
    ActSetFilter->setEnabled(true);
    PMenu->addAction(ActSetFilter);
    PMenu->addSeparator();
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(RepaintDelayMs);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        showRows(false, false);
        ElTree->viewport()->setUpdatesEnabled(true);
        ElTree->viewport()->update();
    });
    setWindowTitle(QStringLiteral("Все сделки : 0"));
}

TfrmSh_dl::~TfrmSh_dl()
{
    // the grid may ask for texts while it goes; the rows go first
    ElTree->SetGridModel(nullptr);
    if (OnDestroy)
        OnDestroy();
}

void TfrmSh_dl::FormCreate()
{
    TkwCustomForm::FormCreate();
    m_read = 0;
    m_positions.clear();
    ElTree->SetShowRootButtons(false);
    ElTree->SetSort(-1, SortMode::None);
    VirtualRows()->Reset();
}

std::int32_t TfrmSh_dl::RebuildFlag() const { return Filters ? Filters->RebuildAllDeals() : m_ownRebuild; }

void TfrmSh_dl::SetRebuildFlag(std::int32_t v)
{
    if (Filters)
        Filters->SetRebuildAllDeals(v);
    else
        m_ownRebuild = v;
}

void TfrmSh_dl::RefreshData()
{
    // a tape shorter than what was read was loaded anew: read it again
    const bool shrunk = Tables && Tables->DealCount() < m_read;
    const bool rebuild = RebuildFlag() == 1 || shrunk;
    if (rebuild) {
        SetRebuildFlag(0);
        m_read = 0;
        m_positions.clear();
    }
    const int before = int(m_positions.size());
    const int count = Tables ? Tables->DealCount() : 0;
    TAllTransRec d;
    for (int i = m_read; i < count; ++i)
        if (Tables->GetDeal(i, d) && AllDealShown(d))
            m_positions.push_back(i);
    m_read = std::max(m_read, count);
    const int rows = int(m_positions.size());
    setWindowTitle(QStringLiteral("Все сделки : ") + QString::number(rows));
    if (rows == before && !rebuild)
        return;
    // A rebuild and the first rows reach the grid at once. Rows appended to
    // those it shows wait for its repaint and reach it together: every insert
    // makes the grid lay out all its rows again, which a long tape read reply
    // after reply would pay once per reply.
    if (rebuild || before == 0)
        showRows(rebuild, true);
    repaintLater();
}

void TfrmSh_dl::showRows(bool reset, bool follow)
{
    const int shown = VirtualRows()->rowCount();
    const int rows = RowCount();
    if (!reset && rows <= shown)
        return;
    const QModelIndex current = ElTree->currentIndex();
    follow = follow || shown == 0 || (current.isValid() && current.row() == shown - 1);
    if (reset)
        VirtualRows()->Reset();
    else
        VirtualRows()->RowsAppended(rows - shown);
    if (follow && rows > 0) {
        ElTree->scrollToBottom();
        ElTree->setCurrentIndex(VirtualRows()->index(rows - 1, 0));
    }
}

void TfrmSh_dl::repaintLater()
{
    // the grid repaints what changed once, 50 ms after the first change; a
    // long tape waits longer (up to half a second), so that laying out its
    // rows stays a small part of reading it
    if (m_repaint.isActive())
        return;
    ElTree->viewport()->setUpdatesEnabled(false);
    m_repaint.setInterval(std::clamp(RowCount() / 1000, RepaintDelayMs, MaxRepaintDelayMs));
    m_repaint.start();
}

void TfrmSh_dl::ActSetFilterExecute()
{
    if (!ExecFilter || !ExecFilter())
        return;
    SetRebuildFlag(1);
    RefreshData();
}

QString TfrmSh_dl::Text(int row, int column) const
{
    try {
        return cellText(row, column);
    } catch (const std::exception &e) {
        qWarning("all deals: the text of row %d, column %d: %s", row, column, e.what());
    }
    return {};
}

QString TfrmSh_dl::cellText(int row, int column) const
{
    if (!Tables || row < 0 || row >= RowCount())
        return {};
    TAllTransRec d;
    if (!Tables->GetDeal(m_positions[size_t(row)], d))
        return {};
    return AllDealText(d, column, TDealFormats{PriceFixedFormat, PriceTriadFormat, VolumeFixedFormat, VolumeTriadFormat});
}

std::int32_t TfrmSh_dl::RowData(int row) const
{
    return row >= 0 && row < RowCount() ? m_positions[size_t(row)] : -1;
}

} // namespace market
