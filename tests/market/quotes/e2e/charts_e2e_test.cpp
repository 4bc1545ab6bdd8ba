// The price and yield charts against a moving simulated market, the
// "Цены и объемы" choice, and the layouts that survive a restart: the
// instrument table, a book with the "Model" template, the chart's switches.

#include "market/quotes/Gr_iss1.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"

#include "quote_fixture.h"
#include "workstation/shell/session_settings.h"

#include <QLineSeries>

using namespace workstation;

namespace {

constexpr int32_t Gazp = 1001, Sber = 1002, Bond = 1009, Lkoh = 1003;

class ChartsE2E : public quotestest::QuotesE2E {
protected:
    // A 5 ms market-maker interval makes deals arrive quickly enough for the chart waits.
    void adjust(sim::SimConfig &cfg) override { cfg.marketMakerMs = 5; }
    void SetUp() override
    {
        QuotesE2E::SetUp();
        if (HasFatalFailure())
            return;
        WsSession.SessionDate = platform::dateOf(platform::nowDateTime());
        stream->SetWant(wtAllDeals, true);
        // The deals release is replaced by a counter, so the test can check that closing a chart
        // releases deals exactly once.
        market::Quotes().ReleaseAllDeals = [this] { ++releasedDeals; };
    }
    // Returns the chart in the instrument's slot. It is null when the index is past the end or the
    // slot is empty, since qobject_cast of null gives null.
    market::TfrmGraphIss *chart(int32_t id)
    {
        const size_t i = size_t(indexOf(id));
        return i < WsWindows.GraphWindows.size() ? qobject_cast<market::TfrmGraphIss *>(WsWindows.GraphWindows[i].data()) : nullptr;
    }
    int releasedDeals = 0;
};

TEST_F(ChartsE2E, PriceChartFollowsDealsWithTheirAverage)
{
    market::ShowPriceChart(indexOf(Gazp));
    market::TfrmGraphIss *c = chart(Gazp);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->objectName(), QStringLiteral("frmGraphIss_1001"));
    EXPECT_TRUE(c->windowTitle().startsWith(QStringLiteral("График ")));
    EXPECT_LE(c->windowTitle().size(), 47);
    EXPECT_TRUE(WsSession.IssFilter.GetBit(Gazp, fbCharts));
    EXPECT_TRUE(stream->Wants(wtAllDeals));
    // the dispatcher runs PrepGraph of every chart on each deals reply
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), c->LineSeries1->count() >= 3), 15000);
    const int before = c->LineSeries1->count();
    c->PrepGraph();
    EXPECT_EQ(c->LineSeries1->count(), before) << "nothing new: nothing added";
    // the points are the stream's deals of the instrument, their average weighted by quantity
    double amount = 0, quantity = 0;
    int points = 0;
    TAllTransRec d{};
    // Recomputes the points from the stream's deals up to the chart's read position, skipping
    // other instruments and deals with a blank time, to match the chart's own selection.
    for (int p = 0; p < c->DealPosition(); ++p) {
        if (!stream->GetDeal(p, d) || d.IssueIndex != indexOf(Gazp) || d.Time.str().trimmed().isEmpty())
            continue;
        amount += d.Quantity * d.Price;
        quantity += d.Quantity;
        ++points;
    }
    EXPECT_EQ(c->LineSeries1->count(), points);
    // Each point has three bars.
    EXPECT_EQ(c->BarSeries1->count(), 3 * points);
    ASSERT_GT(quantity, 0);
    // The weighted average is amount divided by quantity, compared within 1e-9 because the sums
    // are in double.
    EXPECT_NEAR(c->Average().SumAmount / c->Average().SumQuantity, amount / quantity, 1e-9);
    const QList<QPointF> xs = c->LineSeries1->points();
    for (int i = 1; i < xs.size(); ++i)
        EXPECT_LE(xs[i - 1].x(), xs[i].x());

    // closing clears the instrument's mark and the registry entry
    c->close();
    EXPECT_FALSE(WsSession.IssFilter.GetBit(Gazp, fbCharts));
    EXPECT_FALSE(WsWindows.GraphWindows[size_t(indexOf(Gazp))]);
    // Closing the chart releases the deals once.
    EXPECT_EQ(releasedDeals, 1);
}

TEST_F(ChartsE2E, ChoiceOpensAndClosesCharts)
{
    WsSession.IssFilter.SetBit(Gazp, fbCharts, true);
    WsSession.IssFilter.SetBit(Sber, fbCharts, true);
    // SyncPriceCharts opens a chart for each instrument marked under fbCharts and closes the
    // charts whose mark was cleared.
    market::SyncPriceCharts();
    EXPECT_NE(chart(Gazp), nullptr);
    EXPECT_NE(chart(Sber), nullptr);
    EXPECT_EQ(chart(Lkoh), nullptr);
    WsSession.IssFilter.SetBit(Sber, fbCharts, false);
    market::SyncPriceCharts();
    // The chart is deleted later, so the check polls until the slot is empty.
    QTRY_COMPARE_WITH_TIMEOUT(chart(Sber), nullptr, 2000);
    EXPECT_NE(chart(Gazp), nullptr);
}

TEST_F(ChartsE2E, VolumeSwitchIsSavedAndRead)
{
    market::ShowPriceChart(indexOf(Gazp));
    market::TfrmGraphIss *c = chart(Gazp);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->BarSeries1->isVisible());
    // Triggering N1 turns the volume bars off.
    c->N1->trigger();
    EXPECT_FALSE(c->N1->isChecked());
    EXPECT_FALSE(c->BarSeries1->isVisible());
    c->close();
    // The defaults passed are the opposite of the expected values, so these reads prove that
    // closing saved the switches under the window's object name.
    EXPECT_FALSE(store.ReadBool(QStringLiteral("frmGraphIss_1001"), QStringLiteral("GraphVol"), true));
    EXPECT_TRUE(store.ReadBool(QStringLiteral("frmGraphIss_1001"), QStringLiteral("AvgPrice"), false));
    // Wait until the old chart is gone, so the reopened one reads the saved switches.
    QTRY_COMPARE_WITH_TIMEOUT(chart(Gazp), nullptr, 2000);
    market::ShowPriceChart(indexOf(Gazp));
    ASSERT_NE(chart(Gazp), nullptr);
    EXPECT_FALSE(chart(Gazp)->BarSeries1->isVisible());
    EXPECT_TRUE(chart(Gazp)->LineSeries2->isVisible());
}

class YieldChartE2E : public quotestest::QuotesE2E {
protected:
    void prepare() override
    {
        // the federal bonds quoted by price with yields, two of them traded
        sql(QStringLiteral("UPDATE instruments SET issue_class = 1 WHERE issue_id BETWEEN 1009 AND 1013"));
        sql(QStringLiteral("UPDATE tools SET yield = 8.25, deal_count = 3 WHERE issue_id = 1009"));
        sql(QStringLiteral("UPDATE tools SET yield = 9.5, deal_count = 1 WHERE issue_id = 1010"));
        sql(QStringLiteral("UPDATE tools SET deal_count = 0 WHERE issue_id BETWEEN 1011 AND 1013"));
    }
    // A new trading-data row of a bond, as the exchange reports a change.
    void tools(int32_t id, double yield, int deals)
    {
        // Raising market_seq and stamping the bond's row with it makes the stream report that row
        // as changed.
        sql(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1"));
        sql(QStringLiteral("UPDATE tools SET yield = ?, deal_count = ?, seq = (SELECT seq FROM market_seq) "
                           "WHERE issue_id = ?"),
            {yield, deals, id});
    }
};

TEST_F(YieldChartE2E, PointsMoveVerticallyAndNewBondsJoin)
{
    auto *y = qobject_cast<market::TfrmGraphDoh *>(registry->ShowOrCreate(QStringLiteral("frmGraphDoh")));
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(market::YieldChart(), y);
    EXPECT_EQ(y->windowTitle(), QStringLiteral("Доходность к погашению"));
    // Only the two bonds with deals have points.
    ASSERT_EQ(y->PointCount(), 2);
    const auto a = y->PointOf(QStringLiteral("SU26207RMFS"));
    ASSERT_TRUE(a.has_value());
    EXPECT_DOUBLE_EQ(a->y(), 8.25);
    EXPECT_FALSE(y->PointOf(QStringLiteral("SU26218RMFS")).has_value()) << "no deals, no point";
    EXPECT_FALSE(y->PointOf(QStringLiteral("GAZP")).has_value()) << "no maturity";

    tools(1009, 7.75, 4);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), y->PointOf(QStringLiteral("SU26207RMFS"))->y() == 7.75), 5000);
    // The x of the point stays the same; only the new yield moves it.
    EXPECT_EQ(y->PointOf(QStringLiteral("SU26207RMFS"))->x(), a->x()) << "only the yield moves";
    tools(1011, 10.5, 2);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), y->PointOf(QStringLiteral("SU26218RMFS")).has_value()), 5000);
    EXPECT_EQ(y->PointCount(), 3);
    const QList<QPointF> xs = y->PS->points();
    for (int i = 1; i < xs.size(); ++i)
        EXPECT_LE(xs[i - 1].x(), xs[i].x());
}

TEST_F(ChartsE2E, LayoutsAndModelTemplateSurviveARestart)
{
    const QString path = dir().file(QStringLiteral("trader1.ini"));
    {
        auto *table = qobject_cast<market::TfrmRalTotal *>(registry->ShowOrCreate(QStringLiteral("frmRalTotal")));
        ASSERT_NE(table, nullptr);
        table->ElTree->SetSort(market::tcLast, SortMode::Descending);
        table->SaveConfigFile(true);
        market::OpenQuoteWindow(indexOf(Bond));
        auto *book = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(indexOf(Bond))].data());
        ASSERT_NE(book, nullptr);
        book->setGeometry(10, 20, 333, 222);
        // Saves the bond book's layout as the "Model" template, which a book with no section of
        // its own uses later.
        services->SaveQuoteTemplate(TIssueWindow::Quotes, indexOf(Bond), QStringLiteral("Model"));
        book->SaveConfigFile(true);
        // Copies the in-memory store into a file, standing for the user's file at the next
        // session.
        UserSettings file(path);
        file.CopyFrom(store);
        ASSERT_TRUE(file.Save().ok());
    }
    // the next session: the user's file, every window closed
    for (QPointer<QWidget> &w : WsWindows.QuoteWindows)
        delete w.data();
    // the registry has no MDI area here: closing all frees no window of its own
    delete registry->Find(QStringLiteral("frmRalTotal"));
    registry->CloseAll();
    // Open counters are reset so the restore starts from no open book; the later check shows the
    // restore sets the bond's counter back to 1.
    stream->IssuesForUpdate()[indexOf(Bond)].QuoteWindowOpen = 0;
    WsWindows.OpenQuoteWindows = 0;
    UserSettings restored(path);
    restored.Load();
    // Quote services read from the restored store while the next session is simulated.
    market::Quotes().Store = &restored;
    WindowRegistry next(nullptr, &restored);
    market::RegisterQuoteKinds(next);
    SessionSettings settings(&restored, &next);
    settings.OpenQuoteWindow = [](int i, bool off) { return market::RestoreQuoteWindow(i, off); };
    settings.RestoreSettingsFrom(restored);
    auto *table = qobject_cast<market::TfrmRalTotal *>(next.Find(QStringLiteral("frmRalTotal")));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ElTree->SortSection(), market::tcLast);
    auto *book = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(indexOf(Bond))].data());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->LoadKey(), QStringLiteral("frmWn_Ch_1009"));
    EXPECT_EQ(stream->Issues()[indexOf(Bond)].QuoteWindowOpen, 1);
    // a book never saved takes the template's layout, and saves into its own section
    market::OpenQuoteWindow(indexOf(Gazp));
    auto *fresh = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(indexOf(Gazp))].data());
    ASSERT_NE(fresh, nullptr);
    // Gazp's book was never saved, so it loads from "Model" and takes its 333×222 size.
    EXPECT_EQ(fresh->LoadKey(), QStringLiteral("Model"));
    EXPECT_EQ(fresh->geometry().size(), QSize(333, 222));
    fresh->close();
    // Closing the book writes its own section under its instrument.
    EXPECT_TRUE(restored.SectionExists(QStringLiteral("frmWn_Ch_1001")));
    delete table;
    for (QPointer<QWidget> &w : WsWindows.QuoteWindows)
        delete w.data();
    next.CloseAll();
    // Global pointers go back to the fixture's registry and store, so that teardown works on them.
    market::SetQuoteRegistry(registry.get());
    market::Quotes().Store = &store;
}

} // namespace
