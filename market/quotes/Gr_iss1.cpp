/*
 * Draws two charts from the trade stream. TfrmGraphIss plots one instrument's deals over the
 * session day as price points, a running average and a volume spike per deal. It adds only deals
 * newer than the last stream index it saw, then refits the axes. TfrmGraphDoh plots each traded
 * bond's yield against its maturity date, labelled by code. PrepGraph builds it whole, UpdateGraph
 * changes or adds points from the stream's changed records, and rescale fits the axes unless the
 * user has zoomed or panned the dates. The free functions decide which deals and instruments
 * count.
 */
#include "market/quotes/Gr_iss1.h"

#include "market/quotes/quote_context.h"
#include "platform/format.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/cell_style.h"
#include "workstation/shell/user_settings.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScopedValueRollback>
#include <QTime>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace market {

using namespace workstation;

namespace {

// Tries the formats in turn, seconds first, and returns the time as a fraction of the day, or
// nothing when no format matches. For example, '12:00' fails both seconds formats, matches 'hh:mm'
// and gives 43200000 / 86400000 = 0.5.
std::optional<double> dayFraction(const QString &text)
{
    for (const char *f : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
        const QTime t = QTime::fromString(text.trimmed(), QString::fromLatin1(f));
        if (t.isValid())
            return t.msecsSinceStartOfDay() / 86400000.0;
    }
    return std::nullopt;
}

// Milliseconds since the epoch for a date in the platform's double form, which is the unit of both
// date axes.
qreal msOfDate(double date) { return qreal(platform::toQDateTime(date).toMSecsSinceEpoch()); }

} // namespace

DealPoint DealPointOf(const TAllTransRec &deal, int index, std::int32_t sector)
{
    DealPoint p;
    // A deal counts only when it belongs to this index, has a time text, and, in sector 26, is of
    // kind 't'. A counted deal whose time cannot be read still feeds the average but gets no
    // point.
    if (deal.IssueIndex != index || (sector == 26 && deal.Kind != 't') || deal.Time.str().trimmed().isEmpty())
        return p;
    p.Counted = true;
    p.Time = dayFraction(deal.Time.str());
    return p;
}

bool YieldChartInstrument(const TIssueRec &is)
{
    return is.Active && is.IssueClass == 1 && is.SectorId != 5 && is.SectorId != 16;
}

// A point also needs at least one deal in the instrument's trading record.
bool YieldChartShows(const TIssueRec &is, const TToolsRec &t) { return YieldChartInstrument(is) && t.DealCount > 0; }

// ---- the price chart ---------------------------------------------------------------------

TfrmGraphIss::TfrmGraphIss(int issueIndex, UserSettings *settings, QWidget *parent)
    : TkwForm(QString(), settings, parent), m_index(issueIndex)
{
    // The window name and settings key carry the issue id, so each instrument's chart keeps its
    // own settings. The id is 0 when the index is outside the table.
    std::int32_t id = 0;
    if (const TIssueBuf *t = IssueTable(); t && issueIndex >= 0 && issueIndex < t->Count())
        id = (*t)[issueIndex].IssueId;
    setObjectName(QStringLiteral("frmGraphIss_") + QString::number(id));
    ConfigKey = objectName();
    auto *chart = new QChart;
    chart->legend()->hide();
    LineSeries1 = new QLineSeries;
    LineSeries1->setObjectName(QStringLiteral("LineSeries1"));
    LineSeries1->setColor(Qt::red);
    LineSeries2 = new QLineSeries;
    LineSeries2->setObjectName(QStringLiteral("LineSeries2"));
    LineSeries2->setColor(Qt::green);
    BarSeries1 = new QLineSeries;
    BarSeries1->setObjectName(QStringLiteral("BarSeries1"));
    // BarSeries1 draws volume as a line of spikes on its own right-hand axis, while the two price
    // lines share the left axis.
    BarSeries1->setColor(ColorFromStored(8421440));
    chart->addSeries(BarSeries1);
    chart->addSeries(LineSeries1);
    chart->addSeries(LineSeries2);
    m_axisX = new QDateTimeAxis;
    m_axisX->setFormat(QStringLiteral("hh:mm:ss"));
    m_axisPrice = new QValueAxis;
    m_axisPrice->setMinorTickCount(4);
    m_axisPrice->setGridLineColor(Qt::lightGray);
    m_axisVolume = new QValueAxis;
    m_axisVolume->setGridLineVisible(false);
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisPrice, Qt::AlignLeft);
    chart->addAxis(m_axisVolume, Qt::AlignRight);
    for (QLineSeries *s : {LineSeries1, LineSeries2}) {
        s->attachAxis(m_axisX);
        s->attachAxis(m_axisPrice);
    }
    BarSeries1->attachAxis(m_axisX);
    BarSeries1->attachAxis(m_axisVolume);
    Chart = new QChartView(chart, this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setRenderHint(QPainter::Antialiasing);
    setWidget(Chart);

    // N2 toggles the average price line and N1 the volume spikes. Both start checked, and
    // FormCreate replaces them with the saved state.
    PopupMenu1 = new QMenu(this);
    N2 = PopupMenu1->addAction(QStringLiteral("Средн. цена"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setCheckable(true);
    N2->setChecked(true);
    N1 = PopupMenu1->addAction(QStringLiteral("Объем сделок"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->setCheckable(true);
    N1->setChecked(true);
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(Chart->mapToGlobal(p)); });
    // a triggered check item has inverted its check already
    connect(N1, &QAction::triggered, this, &TfrmGraphIss::N1Click);
    connect(N2, &QAction::triggered, this, &TfrmGraphIss::N2Click);
}

TfrmGraphIss::~TfrmGraphIss() = default;

TfrmGraphIss *TfrmGraphIss::CreateForIssue(int issueIndex, UserSettings *settings, QWidget *parent)
{
    auto *w = CreateForm<TfrmGraphIss>(issueIndex, settings, parent);
    // The title is cut to 47 characters, with 'График ' included in the count.
    if (const TIssueBuf *t = IssueTable(); t && issueIndex >= 0 && issueIndex < t->Count())
        w->setWindowTitle((QStringLiteral("График ") + (*t)[issueIndex].Caption.str()).left(47));
    w->PrepGraph();
    return w;
}

void TfrmGraphIss::FormCreate()
{
    TkwForm::FormCreate();
    // Without a settings file both series start shown.
    const bool vol = FElIniFile ? FElIniFile->ReadBool(ConfigKey, QStringLiteral("GraphVol"), true) : true;
    const bool avg = FElIniFile ? FElIniFile->ReadBool(ConfigKey, QStringLiteral("AvgPrice"), true) : true;
    N1->setChecked(vol);
    BarSeries1->setVisible(vol);
    N2->setChecked(avg);
    LineSeries2->setVisible(avg);
    // The deal position and the running average restart, so the next PrepGraph reads every deal
    // from the first.
    m_position = 0;
    m_average = {};
}

void TfrmGraphIss::N1Click()
{
    BarSeries1->setVisible(N1->isChecked());
}

void TfrmGraphIss::N2Click()
{
    LineSeries2->setVisible(N2->isChecked());
}

void TfrmGraphIss::SaveConfigFile(bool open, const QString &key)
{
    TkwForm::SaveConfigFile(open, key);
    if (!FElIniFile)
        return;
    // The visible states are stored under the form's key, where FormCreate reads them back.
    FElIniFile->WriteBool(ConfigKey, QStringLiteral("GraphVol"), BarSeries1->isVisible());
    FElIniFile->WriteBool(ConfigKey, QStringLiteral("AvgPrice"), LineSeries2->isVisible());
}

// Inserts a point while keeping x ascending. A spike is three points (x,0),(x,y),(x,0), so the
// search steps over whole spikes. With spikes at 10 and 30, a new x of 20 stops at index 3, and
// the new spike sits between the two.
void TfrmGraphIss::insertSorted(QLineSeries *series, double x, double y, bool spike)
{
    const QList<QPointF> points = series->points();
    const int step = spike ? 3 : 1;
    int at = int(points.size());
    // deals come in time order: search from the end
    while (at >= step && points[at - step].x() > x)
        at -= step;
    if (spike) {
        series->insert(at, QPointF(x, 0));
        series->insert(at + 1, QPointF(x, y));
        series->insert(at + 2, QPointF(x, 0));
    } else {
        series->insert(at, QPointF(x, y));
    }
}

void TfrmGraphIss::PrepGraph()
{
    TTradeStream *s = QuoteStream();
    const TIssueBuf *t = IssueTable();
    if (!s || !t || m_index < 0 || m_index >= t->Count())
        return;
    const std::int32_t sector = (*t)[m_index].SectorId;
    const int n = s->DealCount();
    const qreal day = msOfDate(WsSession.SessionDate);
    TAllTransRec d{};
    bool added = false;
    // Reads only deals after m_position, and m_position becomes the count at the end, so each deal
    // is handled once across calls.
    for (int p = m_position; p < n; ++p) {
        if (!s->GetDeal(p, d))
            continue;
        const DealPoint point = DealPointOf(d, m_index, sector);
        if (!point.Counted)
            continue;
        // The average takes every counted deal, including those the time test below then skips.
        const double average = m_average.Add(d.Quantity, d.Price);
        if (!point.Time)
            continue;
        // x is the session date's millisecond value plus the day fraction: a fraction of 0.5 adds
        // 43200000 ms.
        const qreal x = day + *point.Time * 86400000.0;
        insertSorted(LineSeries1, x, d.Price, false);
        insertSorted(LineSeries2, x, average, false);
        insertSorted(BarSeries1, x, d.Quantity, true);
        added = true;
    }
    m_position = n;
    // When no point was added, the axes keep their ranges.
    if (!added)
        return;
    const QList<QPointF> prices = LineSeries1->points();
    double lo = prices.first().y(), hi = lo, vmax = 0;
    for (const QPointF &p : prices) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    for (const QPointF &p : BarSeries1->points())
        vmax = std::max(vmax, p.y());
    // The price axis gets 5% of the range above and below, but at least 0.001, so a single price
    // still has a range. Prices from 100 to 110 give an axis from 99.5 to 110.5.
    const double pad = std::max((hi - lo) * 0.05, 0.001);
    m_axisPrice->setRange(lo - pad, hi + pad);
    // The volume axis tops out at the largest quantity / 0.7 + 1, so the tallest spike reaches
    // about 70% of the height. A largest quantity of 700 gives 1001.
    m_axisVolume->setRange(0, vmax / 0.7 + 1);
    const qreal x0 = prices.first().x(), x1 = prices.last().x();
    // The time axis widens by 1% of the span on each side, but at least 10 seconds.
    const qreal xpad = std::max<qreal>((x1 - x0) * 0.01, 10000);
    m_axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(x0 - xpad)),
                      QDateTime::fromMSecsSinceEpoch(qint64(x1 + xpad)));
}

void TfrmGraphIss::FormClose()
{
    SaveConfigFile(false, {});
    if (const TIssueBuf *t = IssueTable(); t && m_index >= 0 && m_index < t->Count())
        WsSession.IssFilter.SetBit((*t)[m_index].IssueId, fbCharts, false);
    if (m_index >= 0 && size_t(m_index) < WsWindows.GraphWindows.size())
        WsWindows.GraphWindows[size_t(m_index)].clear();
    if (Quotes().ReleaseAllDeals)
        Quotes().ReleaseAllDeals();
}

// ---- the yield chart ---------------------------------------------------------------------

TfrmGraphDoh::TfrmGraphDoh(UserSettings *settings, QWidget *parent)
    : TkwForm(QStringLiteral("frmGraphDoh"), settings, parent)
{
    setWindowTitle(QStringLiteral("Доходность к погашению"));
    auto *chart = new QChart;
    chart->legend()->hide();
    PS = new QLineSeries;
    PS->setObjectName(QStringLiteral("PS"));
    PS->setColor(Qt::red);
    PS->setPointsVisible(true);
    PS->setMarkerSize(5);
    chart->addSeries(PS);
    m_axisX = new QDateTimeAxis;
    m_axisX->setFormat(QStringLiteral("dd.MM.yyyy"));
    m_axisY = new QValueAxis;
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    PS->attachAxis(m_axisX);
    PS->attachAxis(m_axisY);
    Chart = new QChartView(chart, this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setRubberBand(QChartView::HorizontalRubberBand);
    setWidget(Chart);
    // a point's label shows while the mouse rests on the point
    MarksTip = new QLabel(Chart->viewport());
    MarksTip->setObjectName(QStringLiteral("MarksTip"));
    MarksTip->setPalette(QToolTip::palette());
    MarksTip->setAutoFillBackground(true);
    MarksTip->setFrameShape(QFrame::Box);
    MarksTip->setMargin(2);
    MarksTip->setAttribute(Qt::WA_TransparentForMouseEvents);
    MarksTip->hide();
    Chart->viewport()->setMouseTracking(true);
    Chart->viewport()->installEventFilter(this);
    // a range that the chart did not set itself is the user's zoom or pan
    connect(m_axisX, &QDateTimeAxis::rangeChanged, this, [this] {
        if (!m_rescaling)
            m_userRange = true;
    });
    // With no points yet, this sets the no-data title and the one-year date range.
    rescale();
}

TfrmGraphDoh::~TfrmGraphDoh()
{
    // Only a destruction during closing releases the totals and renews the subscription.
    if (!IsClosing())
        return;
    if (Quotes().ReleaseTotals)
        Quotes().ReleaseTotals();
    // the bonds' trading data go with the chart (those the instrument
    // filter chooses stay)
    if (TTradeStream *s = QuoteStream())
        s->SubscribeTotals(true);
}

void TfrmGraphDoh::FormClose() { TkwForm::SaveConfigFile(false, {}); }

bool TfrmGraphDoh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart->viewport()) {
        // The left button's rubber band zooms the dates in (the view does
        // that); drawn from right to left it undoes the zoom. A drag with the
        // right button pans the dates; a click with it zooms out (the view).
        constexpr qreal kDrag = 5;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *m = static_cast<QMouseEvent *>(event);
            // m_pressX holds the press point of a possible right-to-left band, and -1 means none.
            if (m->button() == Qt::LeftButton)
                m_pressX = m->position().x();
            if (m->button() == Qt::RightButton) {
                m_panFromX = m->position().x();
                m_panned = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            const auto *m = static_cast<QMouseEvent *>(event);
            showLabel(PointAt(m->position().toPoint()), m->position().toPoint());
            // m_panFromX is 0 or more only after a right press. Move events of a right drag are
            // consumed here, so the view never sees them.
            if ((m->buttons() & Qt::RightButton) && m_panFromX >= 0) {
                const qreal dx = m->position().x() - m_panFromX;
                // A pan starts only after 5 pixels, so small jitter stays a click. Once started,
                // every move scrolls, and the start point follows the mouse, so each scroll covers
                // only the step since the last event.
                if (m_panned || std::abs(dx) >= kDrag) {
                    Chart->chart()->scroll(-dx, 0);
                    m_panFromX = m->position().x();
                    m_panned = true;
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto *m = static_cast<QMouseEvent *>(event);
            // A left release more than 5 pixels left of its press is the undo band. The view's
            // band is hidden, and the event is kept from the view so it does not zoom in.
            if (m->button() == Qt::LeftButton && m_pressX >= 0 && m->position().x() < m_pressX - kDrag) {
                m_pressX = -1;
                for (QRubberBand *band : Chart->findChildren<QRubberBand *>())
                    band->hide();
                UndoZoom();
                return true;
            }
            // Swallowing this release stops the view from treating the end of a pan as a zoom-out
            // click.
            if (m->button() == Qt::RightButton && m_panned) {
                m_panFromX = -1;
                m_panned = false;
                return true; // a pan, not a click
            }
            break;
        }
        case QEvent::Leave:
            // Leaving the view hides the label.
            showLabel(-1, {});
            break;
        default:
            break;
        }
    }
    return TkwForm::eventFilter(watched, event);
}

void TfrmGraphDoh::UndoZoom()
{
    // Clearing the flag lets rescale fit the dates to the points again.
    m_userRange = false;
    rescale();
}

int TfrmGraphDoh::PointAt(const QPoint &viewPos) const
{
    // the point's place on the screen against the mouse's: one pixel of the
    // date axis spans days, so the dates themselves never meet
    const QPointF at = Chart->chart()->mapFromScene(Chart->mapToScene(viewPos));
    const QList<QPointF> points = PS->points();
    int nearest = -1;
    // Only points within LabelReach pixels count, and the extra half pixel admits a point at
    // exactly that distance. The nearest point wins, and on a tie the first one does.
    qreal best = qreal(LabelReach * LabelReach) + 0.5;
    for (int i = 0; i < points.size(); ++i) {
        const QPointF d = Chart->chart()->mapToPosition(points[i], PS) - at;
        const qreal squared = QPointF::dotProduct(d, d);
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

void TfrmGraphDoh::showLabel(int index, const QPoint &viewPos)
{
    // m_labels keeps the series' order, so the index from PointAt selects the matching label.
    if (index < 0 || index >= m_labels.size()) {
        MarksTip->hide();
        return;
    }
    MarksTip->setText(m_labels[index]);
    MarksTip->adjustSize();
    // beside the mouse, inside the view
    const QRect view = Chart->viewport()->rect();
    // The label goes 12 pixels right of and 16 below the mouse, clamped into the view. If the
    // clamp pushed it over the mouse's row, it moves above the mouse instead.
    QPoint at = viewPos + QPoint(12, 16);
    at.setX(std::clamp(at.x(), 0, std::max(0, view.width() - MarksTip->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, view.height() - MarksTip->height())));
    if (at.y() <= viewPos.y() && viewPos.y() < at.y() + MarksTip->height())
        at.setY(std::max(0, viewPos.y() - 16 - MarksTip->height()));
    MarksTip->move(at);
    MarksTip->show();
    MarksTip->raise();
}

int TfrmGraphDoh::PointCount() const { return int(PS->count()); }

std::optional<QPointF> TfrmGraphDoh::PointOf(const QString &code) const
{
    const auto it = m_codes.find(code);
    if (it == m_codes.end())
        return std::nullopt;
    // m_codes maps each code to its index in the series.
    return PS->at(*it);
}

void TfrmGraphDoh::addPoint(const QString &code, double maturity, double yield)
{
    // Inserts at the place that keeps maturities ascending, after any equal ones, and puts the
    // code at the same index. m_codes is rebuilt because every later index has moved by one. A
    // repeated code would map to its last index.
    const qreal x = msOfDate(maturity);
    QList<QPointF> points = PS->points();
    int at = int(points.size());
    while (at > 0 && points[at - 1].x() > x)
        --at;
    points.insert(at, QPointF(x, yield));
    m_labels.insert(at, code);
    PS->replace(points);
    m_codes.clear();
    for (int i = 0; i < m_labels.size(); ++i)
        m_codes.insert(m_labels[i], i);
}

QString TfrmGraphDoh::NoDataText() { return QStringLiteral("Нет данных: сегодня не было сделок с облигациями"); }

void TfrmGraphDoh::rescale()
{
    // While this runs, axis range changes are the chart's own, so the rangeChanged handler leaves
    // m_userRange alone. The rollback restores the flag on every return.
    const QScopedValueRollback<bool> own(m_rescaling, true);
    const QList<QPointF> points = PS->points();
    const qint64 day = 86400000;
    if (points.isEmpty()) {
        // no bond traded: say so, over a year from the session's day (the
        // user's dates stay)
        Chart->chart()->setTitle(NoDataText());
        if (m_userRange)
            return;
        // Without a session date, the range starts at the current time.
        const QDateTime today = WsSession.SessionDate > 0 ? platform::toQDateTime(WsSession.SessionDate) : QDateTime::currentDateTime();
        m_axisX->setRange(today, today.addMSecs(365 * day));
        m_axisY->setRange(0, 1);
        return;
    }
    Chart->chart()->setTitle(QString());
    double lo = points.first().y(), hi = lo;
    for (const QPointF &p : points) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    // The yield axis gets 0.1 above and below the points, so yields from 5.2 to 7.8 give an axis
    // from 5.1 to 7.9.
    m_axisY->setRange(lo - 0.1, hi + 0.1);
    // the user's dates stay; the yields follow the points
    if (m_userRange)
        return;
    // The dates span the first to the last maturity plus a week on each side. addPoint keeps x
    // sorted, so the first and last points are the ends.
    m_axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(points.first().x()) - 7 * day),
                      QDateTime::fromMSecsSinceEpoch(qint64(points.last().x()) + 7 * day));
}

void TfrmGraphDoh::PrepGraph()
{
    TTradeStream *s = QuoteStream();
    // Builds the chart from scratch out of every instrument's trading record, leaving out
    // instruments without a maturity.
    PS->clear();
    m_codes.clear();
    m_labels.clear();
    const TIssueBuf *t = IssueTable();
    if (!s || !t)
        return;
    TToolsRec tools{};
    for (int i = 0; i < t->Count(); ++i) {
        const TIssueRec &is = (*t)[i];
        // The record is zeroed before each read, so no field from the previous instrument carries
        // over.
        std::memset(&tools, 0, sizeof tools);
        if (!s->GetTools(i, tools) || !YieldChartShows(is, tools) || is.Maturity == 0)
            continue;
        addPoint(is.Code.str().trimmed(), is.Maturity, tools.Yield);
    }
    rescale();
}

void TfrmGraphDoh::UpdateGraph()
{
    TTradeStream *s = QuoteStream();
    const TIssueBuf *t = IssueTable();
    if (!s || !t)
        return;
    TToolsRec r{};
    // Reads only the stream's changed records. An instrument already on the chart keeps its date
    // and takes the new yield.
    for (int i = 0; i < s->ChangedToolsCount(); ++i) {
        if (!s->GetChangedTools(i, r))
            continue;
        const int j = r.IssueIndex;
        if (j < 0 || j >= t->Count())
            continue;
        const TIssueRec &is = (*t)[j];
        // An instrument already on the chart is updated after only the class and sector tests. It
        // skips the Active and deal-count tests that adding a new point requires.
        if (is.IssueClass != 1 || is.SectorId == 5 || is.SectorId == 16)
            continue;
        const QString code = is.Code.str().trimmed();
        if (const auto it = m_codes.find(code); it != m_codes.end()) {
            const QPointF old = PS->at(*it);
            PS->replace(*it, QPointF(old.x(), r.Yield));
            continue;
        }
        if (!YieldChartShows(is, r) || is.Maturity == 0)
            continue;
        addPoint(code, is.Maturity, r.Yield);
    }
    rescale();
}

} // namespace market
