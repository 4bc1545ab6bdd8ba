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
    void adjust(sim::SimConfig &cfg) override { cfg.marketMakerMs = 5; }
    void SetUp() override
    {
        QuotesE2E::SetUp();
        if (HasFatalFailure())
            return;
        SessionDate = platform::dateOf(platform::nowDateTime());
        stream->SetWant(wtAllDeals, true);
        market::Quotes().ReleaseAllDeals = [this] { ++releasedDeals; };
    }
    market::TfrmGraphIss *chart(int32_t id)
    {
        const size_t i = size_t(indexOf(id));
        return i < GraphWindows.size() ? qobject_cast<market::TfrmGraphIss *>(GraphWindows[i].data()) : nullptr;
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
    EXPECT_TRUE(IssFilter.GetBit(Gazp, fbCharts));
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
    for (int p = 0; p < c->DealPosition(); ++p) {
        if (!stream->GetDeal(p, d) || d.IssueIndex != indexOf(Gazp) || d.Time.str().trimmed().isEmpty())
            continue;
        amount += d.Quantity * d.Price;
        quantity += d.Quantity;
        ++points;
    }
    EXPECT_EQ(c->LineSeries1->count(), points);
    EXPECT_EQ(c->BarSeries1->count(), 3 * points);
    ASSERT_GT(quantity, 0);
    EXPECT_NEAR(c->Average().SumAmount / c->Average().SumQuantity, amount / quantity, 1e-9);
    const QList<QPointF> xs = c->LineSeries1->points();
    for (int i = 1; i < xs.size(); ++i)
        EXPECT_LE(xs[i - 1].x(), xs[i].x());

    // closing clears the instrument's mark and the registry entry
    c->close();
    EXPECT_FALSE(IssFilter.GetBit(Gazp, fbCharts));
    EXPECT_FALSE(GraphWindows[size_t(indexOf(Gazp))]);
    EXPECT_EQ(releasedDeals, 1);
}

TEST_F(ChartsE2E, ChoiceOpensAndClosesCharts)
{
    IssFilter.SetBit(Gazp, fbCharts, true);
    IssFilter.SetBit(Sber, fbCharts, true);
    market::SyncPriceCharts();
    EXPECT_NE(chart(Gazp), nullptr);
    EXPECT_NE(chart(Sber), nullptr);
    EXPECT_EQ(chart(Lkoh), nullptr);
    IssFilter.SetBit(Sber, fbCharts, false);
    market::SyncPriceCharts();
    QTRY_COMPARE_WITH_TIMEOUT(chart(Sber), nullptr, 2000);
    EXPECT_NE(chart(Gazp), nullptr);
}

TEST_F(ChartsE2E, VolumeSwitchIsSavedAndRead)
{
    market::ShowPriceChart(indexOf(Gazp));
    market::TfrmGraphIss *c = chart(Gazp);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->BarSeries1->isVisible());
    c->N1->trigger();
    EXPECT_FALSE(c->N1->isChecked());
    EXPECT_FALSE(c->BarSeries1->isVisible());
    c->close();
    EXPECT_FALSE(store.ReadBool(QStringLiteral("frmGraphIss_1001"), QStringLiteral("GraphVol"), true));
    EXPECT_TRUE(store.ReadBool(QStringLiteral("frmGraphIss_1001"), QStringLiteral("AvgPrice"), false));
    QTRY_COMPARE_WITH_TIMEOUT(chart(Gazp), nullptr, 2000);
    market::ShowPriceChart(indexOf(Gazp));
    ASSERT_NE(chart(Gazp), nullptr);
    EXPECT_FALSE(chart(Gazp)->BarSeries1->isVisible());
    EXPECT_TRUE(chart(Gazp)->LineSeries2->isVisible());
}

TEST_F(ChartsE2E, YieldChartMovesPointsVertically)
{
    auto *y = qobject_cast<market::TfrmGraphDoh *>(registry->ShowOrCreate(QStringLiteral("frmGraphDoh")));
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(market::YieldChart(), y);
    EXPECT_EQ(y->windowTitle(), QStringLiteral("Доходность к погашению"));
    // every point is a bond with deals, labelled with its code
    int expected = 0;
    TToolsRec t{};
    for (int i = 0; i < stream->Issues().Count(); ++i)
        if (stream->GetTools(i, t) && market::YieldChartShows(stream->Issues()[i], t) && stream->Issues()[i].Maturity != 0)
            ++expected;
    EXPECT_EQ(y->PointCount(), expected);
    if (expected > 0) {
        const int i = [&] {
            for (int k = 0; k < stream->Issues().Count(); ++k)
                if (stream->GetTools(k, t) && market::YieldChartShows(stream->Issues()[k], t))
                    return k;
            return -1;
        }();
        const QString code = stream->Issues()[i].Code.str().trimmed();
        const auto before = y->PointOf(code);
        ASSERT_TRUE(before.has_value());
        // the market moves on: updates keep every point's maturity and never drop one
        for (int k = 0; k < 10; ++k) {
            stream->RequestNow();
            QTest::qWait(50);
        }
        EXPECT_EQ(y->PointOf(code)->x(), before->x());
        EXPECT_GE(y->PointCount(), expected);
        // an instrument outside the chart's kinds gets no point
        EXPECT_FALSE(y->PointOf(QStringLiteral("GAZP")).has_value());
    }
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
        auto *book = qobject_cast<market::TfrmWn_cn *>(QuoteWindows[size_t(indexOf(Bond))].data());
        ASSERT_NE(book, nullptr);
        book->setGeometry(10, 20, 333, 222);
        services->SaveQuoteTemplate(TIssueWindow::Quotes, indexOf(Bond), QStringLiteral("Model"));
        book->SaveConfigFile(true);
        UserSettings file(path);
        file.CopyFrom(store);
        ASSERT_TRUE(file.Save().ok());
    }
    // the next session: the user's file, every window closed
    for (QPointer<QWidget> &w : QuoteWindows)
        delete w.data();
    registry->CloseAll();
    stream->IssuesForUpdate()[indexOf(Bond)].QuoteWindowOpen = 0;
    OpenQuoteWindows = 0;
    UserSettings restored(path);
    restored.Load();
    market::Quotes().Store = &restored;
    WindowRegistry next(nullptr, &restored);
    market::RegisterQuoteKinds(next);
    SessionSettings settings(&restored, &next);
    settings.OpenQuoteWindow = [](int i, bool off) { return market::RestoreQuoteWindow(i, off); };
    settings.RestoreSettingsFrom(restored);
    auto *table = qobject_cast<market::TfrmRalTotal *>(next.Find(QStringLiteral("frmRalTotal")));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ElTree->SortSection(), market::tcLast);
    auto *book = qobject_cast<market::TfrmWn_cn *>(QuoteWindows[size_t(indexOf(Bond))].data());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->LoadKey(), QStringLiteral("frmWn_Ch_1009"));
    EXPECT_EQ(stream->Issues()[indexOf(Bond)].QuoteWindowOpen, 1);
    // a book never saved takes the template's layout, and saves into its own section
    market::OpenQuoteWindow(indexOf(Gazp));
    auto *fresh = qobject_cast<market::TfrmWn_cn *>(QuoteWindows[size_t(indexOf(Gazp))].data());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->LoadKey(), QStringLiteral("Model"));
    EXPECT_EQ(fresh->geometry().size(), QSize(333, 222));
    fresh->close();
    EXPECT_TRUE(restored.SectionExists(QStringLiteral("frmWn_Ch_1001")));
    delete table;
    for (QPointer<QWidget> &w : QuoteWindows)
        delete w.data();
    next.CloseAll();
    market::SetQuoteRegistry(registry.get());
    market::Quotes().Store = &store;
}

} // namespace
