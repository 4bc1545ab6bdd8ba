// Pictures of the grouped instrument table, an order book and both charts
// on a moving demo market, into the folder TARVO_SHOTS names (skipped
// without it).

#include "market/quotes/Gr_iss1.h"
#include "market/quotes/NRal_tot.h"
#include "market/quotes/NWin_con.h"

#include "quote_fixture.h"

#include <QDir>

using namespace workstation;

namespace {

class QuoteShots : public quotestest::QuotesE2E {
protected:
    // Shortens the simulator's market-maker period to 5 ms, so quotes keep changing during the
    // test's waits.
    void adjust(sim::SimConfig &cfg) override { cfg.marketMakerMs = 5; }
    void prepare() override
    {
        sql(QStringLiteral("UPDATE instruments SET issue_class = 1 WHERE issue_id BETWEEN 1009 AND 1013"));
        sql(QStringLiteral("UPDATE tools SET yield = 8.25 + issue_id - 1009, deal_count = 2 WHERE issue_id BETWEEN 1009 AND 1013"));
    }
    // Waits 300 ms after showing so the widget paints before it is grabbed; a failed save is a
    // fatal failure, which returns only from this helper.
    void shoot(QWidget *w, const QString &name)
    {
        w->show();
        QTest::qWait(300);
        ASSERT_TRUE(w->grab().save(QDir(folder).filePath(name)));
    }
    QString folder = qEnvironmentVariable("TARVO_SHOTS");
};

TEST_F(QuoteShots, TableBookAndCharts)
{
    if (folder.isEmpty())
        GTEST_SKIP() << "TARVO_SHOTS names no folder";
    // The result of mkpath is not checked here; a missing folder shows up as a failed save in
    // shoot.
    QDir().mkpath(folder);
    WsSession.SessionDate = platform::dateOf(platform::nowDateTime());
    // Turns on the all-deals stream, waits 1.5 s for trades to happen, then forces a request and
    // waits for its reply before any window opens.
    stream->SetWant(wtAllDeals, true);
    QTest::qWait(1500); // a moving market
    stream->RequestNow();
    QTest::qWait(300);

    auto *table = qobject_cast<market::TfrmRalTotal *>(registry->ShowOrCreate(QStringLiteral("frmRalTotal")));
    ASSERT_NE(table, nullptr);
    table->resize(1100, 520);
    // Expands every group so the picture shows the instrument rows and not just the group headers.
    table->ElTree->expandAll();
    shoot(table, QStringLiteral("instrument_table.png"));

    // The window arrays are indexed by this index, not by issue id 1001.
    const int gazp = indexOf(1001);
    market::OpenQuoteWindow(gazp);
    auto *book = qobject_cast<market::TfrmWn_cn *>(WsWindows.QuoteWindows[size_t(gazp)].data());
    ASSERT_NE(book, nullptr);
    // A sell order of 3 at 170, given 500 ms to reach the book before the shot.
    place(1001, 'S', 170, 3);
    QTest::qWait(500);
    book->resize(380, 480);
    shoot(book, QStringLiteral("order_book.png"));

    market::ShowPriceChart(gazp);
    auto *chart = qobject_cast<market::TfrmGraphIss *>(WsWindows.GraphWindows[size_t(gazp)].data());
    ASSERT_NE(chart, nullptr);
    // Gives the chart 2 s of deals, then forces one more request so the latest trades are drawn.
    QTest::qWait(2000);
    stream->RequestNow();
    QTest::qWait(300);
    chart->resize(800, 450);
    shoot(chart, QStringLiteral("price_chart.png"));

    auto *yield = qobject_cast<market::TfrmGraphDoh *>(registry->ShowOrCreate(QStringLiteral("frmGraphDoh")));
    ASSERT_NE(yield, nullptr);
    yield->resize(800, 450);
    shoot(yield, QStringLiteral("yield_chart.png"));
}

} // namespace
