#pragma once

// TfrmGraphIss: the price chart of one instrument: every deal of the day as a
// price point, the running volume-weighted average and the deal volumes on a
// right axis. Only deals that arrived since the last update are added.
// TfrmGraphDoh: the yield chart: yield to maturity against maturity, one
// point per bond with deals.

#include "workstation/TradeTables.h"
#include "workstation/shell/kwForm.h"

#include <QHash>
#include <QMenu>

#include <optional>

class QAction;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace market {

// The running volume-weighted average of a chart.
struct DealAverage {
    double SumAmount = 0; // quantity x price
    double SumQuantity = 0;
    double Add(double quantity, double price)
    {
        SumAmount += quantity * price;
        SumQuantity += quantity;
        return SumQuantity > 0 ? SumAmount / SumQuantity : 0;
    }
};

// A deal's point on the price chart of instrument index in sector: nothing
// when the deal is not drawn at all; a point without time (counted in the
// average but not drawn) when its time does not read.
struct DealPoint {
    bool Counted = false;
    std::optional<double> Time; // fraction of a day
};
DealPoint DealPointOf(const workstation::TAllTransRec &deal, int index, std::int32_t sector);

// Whether the yield chart draws an instrument once it has deals.
bool YieldChartInstrument(const workstation::TIssueRec &issue);
// Whether the yield chart shows an instrument with these trading data.
bool YieldChartShows(const workstation::TIssueRec &issue, const workstation::TToolsRec &tools);

class TfrmGraphIss : public workstation::TkwForm {
    Q_OBJECT
public:
    TfrmGraphIss(int issueIndex, workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmGraphIss() override;
    static TfrmGraphIss *CreateForIssue(int issueIndex, workstation::UserSettings *settings,
                                        QWidget *parent = nullptr);

    int IssueIndex() const { return m_index; }
    QChartView *Chart;
    QLineSeries *LineSeries1; // prices
    QLineSeries *LineSeries2; // average
    QLineSeries *BarSeries1;  // volumes as spikes
    QMenu *PopupMenu1;
    QAction *N2; // "Средн. цена"
    QAction *N1; // "Объем сделок"

    void FormCreate() override;
    void FormClose() override;
    void SaveConfigFile(bool open, const QString &key = {}) override;
    void PrepGraph();
    void N1Click();
    void N2Click();

    int DealPosition() const { return m_position; }
    const DealAverage &Average() const { return m_average; }

private:
    void insertSorted(QLineSeries *series, double x, double y, bool spike);
    int m_index;
    int m_position = 0;
    DealAverage m_average;
    QDateTimeAxis *m_axisX;
    QValueAxis *m_axisPrice;
    QValueAxis *m_axisVolume;
};

class TfrmGraphDoh : public workstation::TkwForm {
    Q_OBJECT
public:
    explicit TfrmGraphDoh(workstation::UserSettings *settings, QWidget *parent = nullptr);
    ~TfrmGraphDoh() override;

    QChartView *Chart;
    QLineSeries *PS;
    // The label of the point under the mouse, over the chart view.
    QLabel *MarksTip;
    QString Footer = QStringLiteral("   Сегодня - красный , Вчера - зеленый");

    void FormClose() override;
    void PrepGraph();
    void UpdateGraph();
    // The point of an instrument code (X maturity in ms, Y yield).
    std::optional<QPointF> PointOf(const QString &code) const;
    int PointCount() const;
    // The position in the series of the point nearest to a place of the chart
    // view, within LabelReach pixels; -1 when none is that near.
    int PointAt(const QPoint &viewPos) const;
    static constexpr int LabelReach = 5;
    // The chart's title while no bond has a point.
    static QString NoDataText();
    // Whether the dates shown are the user's (zoomed or panned with the
    // mouse): updates keep them until the user undoes the zoom (a rubber band
    // drawn from right to left), which shows every point again.
    bool UserRange() const { return m_userRange; }
    void UndoZoom();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addPoint(const QString &code, double maturity, double yield);
    // Shows the label of the point at index beside the mouse, or hides it (-1).
    void showLabel(int index, const QPoint &viewPos);
    void rescale();
    QHash<QString, int> m_codes; // code -> position in the series
    QStringList m_labels;        // by position
    QDateTimeAxis *m_axisX;
    QValueAxis *m_axisY;
    bool m_userRange = false;
    bool m_rescaling = false;
    qreal m_pressX = -1;   // where the left button went down
    qreal m_panFromX = -1; // where the right button's drag last was
    bool m_panned = false;
};

} // namespace market
