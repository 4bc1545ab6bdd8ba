// "Доходность к погашению" on the demo market as the exchange gives it: every
// traded bond at its maturity and yield, a bond's deal moves its point to the
// yield the exchange computes at the deal's price, and a day without bond
// deals says so over dates of the session (never an empty 1970 axis); the
// user's zoom and pan survive the updates until undone. With
// TARVO_SHOTS naming a folder it keeps both pictures there.
#include "market/quotes/Gr_iss1.h"
#include "market/quotes/e2e/quote_fixture.h"
#include "sim/matching_engine.h"
#include "support/qtry_gtest.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QLineSeries>
#include <QLabel>
#include <QToolTip>

namespace {

class YieldChartDemo : public quotestest::QuotesE2E {
protected:
    market::TfrmGraphDoh *open()
    {
        auto *y = qobject_cast<market::TfrmGraphDoh *>(registry->ShowOrCreate(QStringLiteral("frmGraphDoh")));
        if (y)
            y->resize(800, 450);
        return y;
    }
    // The window on the screen with its chart laid out, so that the chart's
    // points and the view's pixels correspond.
    static void showLaidOut(market::TfrmGraphDoh *y)
    {
        y->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(y));
        // the chart takes the view's size, then lays its plot out on a posted request
        QTRY_VERIFY(y->Chart->chart()->size().toSize() == y->Chart->viewport()->size());
        QCoreApplication::sendPostedEvents();
    }
    static QDateTimeAxis *dates(market::TfrmGraphDoh *y)
    {
        const auto axes = y->Chart->chart()->axes(Qt::Horizontal);
        return axes.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis *>(axes.first());
    }
    void shoot(QWidget *w, const QString &name)
    {
        const QString folder = qEnvironmentVariable("TARVO_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        w->show();
        QTest::qWait(300);
        EXPECT_TRUE(w->grab().save(QDir(folder).filePath(name)));
    }
};

class NoBondDeals : public YieldChartDemo {
protected:
    void prepare() override { sql(QStringLiteral("UPDATE tools SET deal_count = 0 WHERE issue_id BETWEEN 1009 AND 1013")); }
};

// SU26218RMFS not yet traded today: off the chart until its first deal.
class OneBondWithoutDeals : public YieldChartDemo {
protected:
    void prepare() override { sql(QStringLiteral("UPDATE tools SET deal_count = 0 WHERE issue_id = 1011")); }
};

} // namespace

TEST_F(YieldChartDemo, EveryTradedBondAtItsYieldAndADealMovesIt)
{
    auto *y = open();
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(y->PointCount(), 5);
    EXPECT_TRUE(y->Chart->chart()->title().isEmpty());
    const auto bond = y->PointOf(QStringLiteral("SU26218RMFS"));
    ASSERT_TRUE(bond.has_value());
    EXPECT_DOUBLE_EQ(bond->y(), 11.67);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(bond->x())).date(), QDate(2031, 9, 17));
    ASSERT_NE(dates(y), nullptr);
    EXPECT_LT(dates(y)->min().date(), QDate(2027, 2, 3));
    EXPECT_GT(dates(y)->max().date(), QDate(2041, 5, 15));
    shoot(y, QStringLiteral("yield_chart_demo.png"));

    // trader1 buys the bond at the best offer: the exchange's yield at that price
    ASSERT_GT(place(1011, 'B', 88.21, 1), 0) << boxes.join('|').toStdString();
    const double expected =
        sim::MatchingEngine::yieldToMaturity(88.21, 8.5, QDate::currentDate(), QDate(2031, 9, 17));
    EXPECT_GT(expected, 11.0);
    QTRY_COMPARE_WITH_TIMEOUT((stream->RequestNow(), y->PointOf(QStringLiteral("SU26218RMFS"))->y()), expected, 5000);
    EXPECT_EQ(y->PointOf(QStringLiteral("SU26218RMFS"))->x(), bond->x());
}

TEST_F(YieldChartDemo, TheMouseRestingOnAPointShowsItsCode)
{
    auto *y = open();
    ASSERT_NE(y, nullptr);
    ASSERT_NO_FATAL_FAILURE(showLaidOut(y));
    QChart *chart = y->Chart->chart();
    QLineSeries *series = nullptr;
    for (QAbstractSeries *s : chart->series())
        if (!series)
            series = qobject_cast<QLineSeries *>(s);
    ASSERT_NE(series, nullptr);
    // where the chart draws a point, in the view's pixels
    const auto onScreen = [&](const QPointF &value) {
        return y->Chart->mapFromScene(chart->mapToScene(chart->mapToPosition(value, series)));
    };
    // the labels the user sees: a hint or a label over the chart
    const auto shown = [y] {
        QStringList texts;
        if (QToolTip::isVisible())
            texts << QToolTip::text();
        for (const QLabel *l : y->findChildren<QLabel *>())
            if (l->isVisible())
                texts << l->text();
        return texts;
    };
    // the mouse over the view, delivered to the chart's own window (a
    // window left open elsewhere on the screen cannot take it)
    const auto moveTo = [y](const QPoint &viewPos) {
        QWidget *top = y->window();
        QTest::mouseMove(top->windowHandle(), y->Chart->viewport()->mapTo(top, viewPos));
    };
    // no button held down: a double click that opened a modal window in an
    // earlier test of the process may have left its release unseen, and a
    // move with a button down is a drag for the window that took the press
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (QGuiApplication::mouseButtons() & b)
            QTest::mouseRelease(y->window()->windowHandle(), b, {}, QPoint(1, 1));
    QStringList codes;
    for (int i = 0; i < stream->Issues().Count(); ++i)
        if (const QString code = stream->Issues()[i].Code.str().trimmed(); y->PointOf(code))
            codes << code;
    ASSERT_EQ(codes.size(), 5);
    const QPoint offsets[] = {{0, 0}, {2, -1}, {-1, 3}, {-3, -2}};
    for (const QString &code : codes) {
        const QPoint at = onScreen(*y->PointOf(code));
        for (const QPoint &off : offsets) {
            SCOPED_TRACE(QStringLiteral("%1 at %2,%3").arg(code).arg(off.x()).arg(off.y()).toStdString());
            moveTo(at + off);
            EXPECT_EQ(shown(), QStringList{code});
        }
    }
    moveTo(onScreen(*y->PointOf(codes.last())));
    shoot(y, QStringLiteral("yield_chart_label.png"));
    // on the chart, far from every point: no label
    const QRect view = y->Chart->viewport()->rect().adjusted(40, 40, -40, -40);
    std::optional<QPoint> far;
    for (const QPoint &p : {view.center(), view.topLeft(), view.topRight(), view.bottomLeft(), view.bottomRight()}) {
        bool clear = true;
        for (const QString &code : codes)
            clear = clear && (onScreen(*y->PointOf(code)) - p).manhattanLength() > 30;
        if (clear && !far)
            far = p;
    }
    ASSERT_TRUE(far.has_value());
    moveTo(*far);
    QTRY_VERIFY(shown().isEmpty());
}

// The dates the user zoomed to with the mouse (a rubber band drawn from left
// to right) and panned to (a drag with the right button) stay while the
// trading data add a point; a rubber band drawn from right to left undoes
// the zoom and shows every point again.
TEST_F(OneBondWithoutDeals, TheUsersZoomAndPanStayThroughUpdatesUntilTheZoomIsUndone)
{
    auto *y = open();
    ASSERT_NE(y, nullptr);
    ASSERT_NO_FATAL_FAILURE(showLaidOut(y));
    QChart *chart = y->Chart->chart();
    QDateTimeAxis *x = dates(y);
    ASSERT_NE(x, nullptr);
    const auto range = [x] { return std::pair{x->min(), x->max()}; };
    const auto full = range();
    QWidget *view = y->Chart->viewport();
    const QRectF plot = chart->plotArea();
    const auto at = [&](qreal share) {
        return y->Chart->mapFromScene(chart->mapToScene(
            QPointF(plot.left() + share * plot.width(), plot.top() + plot.height() / 2)));
    };
    const auto drag = [&](Qt::MouseButton button, qreal from, qreal to) {
        QTest::mousePress(view, button, {}, at(from));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(view, at(from + (to - from) * step / 4));
        QTest::mouseRelease(view, button, {}, at(to));
    };

    drag(Qt::LeftButton, 0.3, 0.6);
    const auto zoomed = range();
    ASSERT_GT(zoomed.first, full.first);
    ASSERT_LT(zoomed.second, full.second);
    drag(Qt::RightButton, 0.6, 0.4); // the later dates come into view
    const auto panned = range();
    EXPECT_GT(panned.first, zoomed.first);
    EXPECT_EQ(panned.first.msecsTo(panned.second), zoomed.first.msecsTo(zoomed.second));

    // a deal moves the bond's point: the dates stay the user's
    // the bond's first deal of the day brings its point
    ASSERT_FALSE(y->PointOf(QStringLiteral("SU26218RMFS")));
    const int points = y->PointCount();
    ASSERT_GT(place(1011, 'B', 88.21, 1), 0) << boxes.join('|').toStdString();
    QTRY_COMPARE_WITH_TIMEOUT((stream->RequestNow(), y->PointCount()), points + 1, 5000);
    EXPECT_EQ(range(), panned);

    // undone: every point in view again, the new one too
    drag(Qt::LeftButton, 0.6, 0.3);
    EXPECT_FALSE(y->UserRange());
    EXPECT_LE(range().first, full.first);
    EXPECT_GE(range().second, full.second);
    EXPECT_LT(range().first, QDateTime::fromMSecsSinceEpoch(qint64(y->PointOf(QStringLiteral("SU26218RMFS"))->x())));
    EXPECT_GT(range().second, QDateTime::fromMSecsSinceEpoch(qint64(y->PointOf(QStringLiteral("SU26218RMFS"))->x())));
}

TEST_F(NoBondDeals, TheChartSaysThereIsNoDataOverTheSessionsDates)
{
    auto *y = open();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->PointCount(), 0);
    EXPECT_EQ(y->Chart->chart()->title(), market::TfrmGraphDoh::NoDataText());
    ASSERT_NE(dates(y), nullptr);
    EXPECT_GE(dates(y)->min().date().year(), 2026);
    shoot(y, QStringLiteral("yield_chart_empty.png"));
}

TEST(BondYield, YieldToMaturityOfThePriceCouponAndYearsLeft)
{
    const QDate today(2026, 12, 15);
    EXPECT_DOUBLE_EQ(sim::MatchingEngine::yieldToMaturity(100, 8, today, today.addDays(365)), 8.0);
    EXPECT_DOUBLE_EQ(sim::MatchingEngine::yieldToMaturity(88.19, 8.5, today, QDate(2031, 9, 17)), 11.67);
    EXPECT_GT(sim::MatchingEngine::yieldToMaturity(90, 8, today, today.addDays(365)),
              sim::MatchingEngine::yieldToMaturity(95, 8, today, today.addDays(365)));
    EXPECT_EQ(sim::MatchingEngine::yieldToMaturity(99, 8, today, today), 0.0) << "due today";
    EXPECT_EQ(sim::MatchingEngine::yieldToMaturity(0, 8, today, today.addDays(365)), 0.0) << "no price";
}
