// The instrument table against the simulated exchange in a moving market:
// groups with their sums, number sorts, header hints, the table following
// the trading data, a refresh in place, and its double click.

#include "market/quotes/NRal_tot.h"

#include "quote_fixture.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>

using namespace workstation;

namespace {

constexpr int32_t Bond = 1009, Lkoh = 1003;

class TotalsE2E : public quotestest::QuotesE2E {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.marketMakerMs = 5; }
    market::TfrmRalTotal *open()
    {
        auto *w = qobject_cast<market::TfrmRalTotal *>(registry->ShowOrCreate(QStringLiteral("frmRalTotal")));
        EXPECT_NE(w, nullptr);
        return w;
    }
    QStringList column(market::TfrmRalTotal *w, int c)
    {
        QStringList out;
        w->Rows->ForEachRow([&](GridRow *r) {
            if (!r->Group)
                out << w->Rows->Text(r, c);
        });
        return out;
    }
};

TEST_F(TotalsE2E, GroupsSumsSortsAndHints)
{
    market::TfrmRalTotal *w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Финансовые инструменты"));
    ASSERT_GT(w->Rows->TopCount(), 1);
    for (int i = 0; i < w->Rows->TopCount(); ++i) {
        GridRow *g = w->Rows->Top(i);
        ASSERT_TRUE(g->Group);
        QString name;
        SectorName(g->Data, name);
        EXPECT_EQ(g->Texts[0], name);
        double deals = 0, quantity = 0;
        for (const auto &c : g->Children) {
            EXPECT_EQ(int32_t(stream->Issues()[c->Data].SectorId), g->Data); // a copy of the packed field
            TToolsRec t{};
            stream->GetTools(c->Data, t);
            deals += t.DealCount > 0 ? t.DealCount : 0;
            quantity += t.Quantity > 0 ? t.Quantity : 0;
        }
        if (deals > 0) {
            EXPECT_EQ(g->Texts[market::tcDeals], w->VolumeText(deals, 0)) << g->Data;
        }
        if (quantity > 0) {
            EXPECT_EQ(g->Texts[market::tcQuantity], w->VolumeText(quantity, 0)) << g->Data;
        }
        if (g->Data == 3) {
            EXPECT_TRUE(g->Texts[market::tcValue].isEmpty()) << "no value in sector 3";
        }
    }
    // a number column sorts by value within each group
    w->ElTree->SetSort(market::tcLast, SortMode::Descending);
    for (int i = 0; i < w->Rows->TopCount(); ++i) {
        const GridRow *g = w->Rows->Top(i);
        for (size_t k = 1; k < g->Children.size(); ++k)
            EXPECT_GE(NumberKey(g->Children[k - 1]->Texts[market::tcLast]), NumberKey(g->Children[k]->Texts[market::tcLast]));
    }
    // header hints
    w->show();
    QHeaderView *h = w->ElTree->header();
    h->resizeSection(0, 20);
    for (int c = 1; c < 43; ++c)
        h->hideSection(c);
    QHelpEvent help(QEvent::ToolTip, QPoint(h->sectionViewportPosition(43) + 5, 5),
                    h->viewport()->mapToGlobal(QPoint(h->sectionViewportPosition(43) + 5, 5)));
    QCoreApplication::sendEvent(h->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Совокупное предложение"));
}

TEST_F(TotalsE2E, FollowsTradingData)
{
    market::TfrmRalTotal *w = open();
    ASSERT_NE(w, nullptr);
    const QStringList deals = column(w, market::tcDeals);
    const QStringList last = column(w, market::tcLast);
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(), column(w, market::tcDeals) != deals || column(w, market::tcLast) != last), 10000);
    // every row still matches its trading data
    TToolsRec t{};
    w->Rows->ForEachRow([&](GridRow *r) {
        if (r->Group)
            return;
        ASSERT_TRUE(stream->GetTools(r->Data, t));
        EXPECT_EQ(r->Texts[market::tcDeals], t.DealCount >= 1 ? w->VolumeText(t.DealCount, 0) : QString()) << r->Texts[0].toStdString();
    });
}

TEST_F(TotalsE2E, ARefreshOfTheSameRowsKeepsTheCurrentRowTheSelectionAndTheGroups)
{
    market::TfrmRalTotal *w = open();
    ASSERT_NE(w, nullptr);
    w->show();
    w->ElTree->SetSort(market::tcLast, SortMode::Descending);
    GridRow *row = w->RowOfIssue(indexOf(Lkoh));
    ASSERT_NE(row, nullptr);
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(row, market::tcBid));
    // the trader closes one group and opens the others
    std::vector<bool> open;
    for (int i = 0; i < w->Rows->TopCount(); ++i) {
        w->ElTree->SetExpanded(w->Rows->Top(i), w->Rows->Top(i) != row->Parent);
        open.push_back(w->ElTree->IsExpanded(w->Rows->Top(i)));
    }
    QSignalSpy resets(w->Rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(w->Rows, &QAbstractItemModel::dataChanged);
    // a new number format changes the texts of the same rows
    w->PriceTriadFormat = true;
    w->RefreshData();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_GT(changed.size(), 0);
    EXPECT_EQ(w->RowOfIssue(indexOf(Lkoh)), row);
    EXPECT_TRUE(w->Rows->Text(row, market::tcBid).contains(QLatin1Char(' ')));
    EXPECT_EQ(w->Rows->RowOf(w->ElTree->currentIndex()), row);
    EXPECT_EQ(w->ElTree->currentIndex().column(), int(market::tcBid));
    EXPECT_TRUE(w->ElTree->selectionModel()->isSelected(w->Rows->IndexOf(row)));
    for (int i = 0; i < w->Rows->TopCount(); ++i)
        EXPECT_EQ(w->ElTree->IsExpanded(w->Rows->Top(i)), open[size_t(i)]) << i;
    // still in the sort's order within each group
    for (int i = 0; i < w->Rows->TopCount(); ++i) {
        const GridRow *g = w->Rows->Top(i);
        for (size_t k = 1; k < g->Children.size(); ++k)
            EXPECT_GE(NumberKey(g->Children[k - 1]->Texts[market::tcLast]), NumberKey(g->Children[k]->Texts[market::tcLast]));
    }
    // another set of rows is a new fill
    WsSession.IssFilter.SetBit(Lkoh, fbInstrumentTable, false);
    w->RefreshData();
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(w->RowOfIssue(indexOf(Lkoh)), nullptr);
}

TEST_F(TotalsE2E, EnterOpensTheBookOrAnOrderAtTheBid)
{
    market::TfrmRalTotal *w = open();
    ASSERT_NE(w, nullptr);
    w->show();
    const auto select = [&](int32_t id) {
        GridRow *r = w->RowOfIssue(indexOf(id));
        ASSERT_NE(r, nullptr);
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(r));
    };
    // a group row does nothing
    w->ElTree->setCurrentIndex(w->Rows->IndexOf(w->Rows->Top(0)));
    QTest::keyClick(w->ElTree, Qt::Key_Return);
    EXPECT_EQ(WsWindows.OpenQuoteWindows, 0);
    select(Bond);
    QTest::keyClick(w->ElTree, Qt::Key_Return);
    EXPECT_TRUE(WsWindows.QuoteWindows[size_t(indexOf(Bond))]);

    // "Заявка из Ф&И" over the bid: a sale at the bid of the trading data,
    // also when the cell shows the price with group separators
    market::Quotes().OrderFromTable = [] { return true; };
    w->ColumnUnderCursor = [] { return market::tcBid; };
    w->PriceTriadFormat = true;
    w->RefreshData();
    select(Lkoh);
    TToolsRec t{};
    stream->GetTools(indexOf(Lkoh), t);
    ASSERT_GT(+t.Bid, 1000);
    ASSERT_TRUE(w->Rows->Text(w->RowOfIssue(indexOf(Lkoh)), market::tcBid).contains(QLatin1Char(' ')));
    QTest::keyClick(w->ElTree, Qt::Key_Return);
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_DOUBLE_EQ(dialogs.shown.last().Price, t.Bid);
    EXPECT_EQ(dialogs.shown.last().IssueId, Lkoh);
    // over the offer in regime "t1": a purchase
    select(Bond);
    w->ColumnUnderCursor = [] { return market::tcOffer; };
    stream->GetTools(indexOf(Bond), t);
    QTest::keyClick(w->ElTree, Qt::Key_Return);
    EXPECT_EQ(dialogs.shown.last().Side, 'B');
    EXPECT_DOUBLE_EQ(dialogs.shown.last().Price, t.Offer);
}

class RepoTotalsE2E : public quotestest::QuotesE2E {
protected:
    void prepare() override
    {
        // two REPO contracts in the regimes whose lists the order dialog keeps
        sql(QStringLiteral("UPDATE instruments SET regime = 'c5' WHERE issue_id = 1014"));
        sql(QStringLiteral("UPDATE instruments SET regime = 'c1' WHERE issue_id = 1015"));
    }
};

TEST_F(RepoTotalsE2E, RepoListsReloadOncePerRefreshAndOnARegimeChange)
{
    int reloads = 0;
    market::Quotes().UpdateRepoLists = [&reloads] { ++reloads; };
    WsSession.ModeNames = {{QStringLiteral("c5"), QStringLiteral("РП5")}, {QStringLiteral("c1"), QStringLiteral("РП1")}, {QStringLiteral("t3"), QStringLiteral("Т3")}};
    auto *w = qobject_cast<market::TfrmRalTotal *>(registry->ShowOrCreate(QStringLiteral("frmRalTotal")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reloads, 1) << "both new rows, one reload";
    EXPECT_EQ(w->Rows->Text(w->RowOfIssue(indexOf(1014)), market::tcRegime), QStringLiteral("РП5"));
    // the day goes on: a reply without a regime change reloads nothing
    stream->RequestNow();
    QTest::qWait(300);
    EXPECT_EQ(reloads, 1);
    // the contract moves to another regime
    sql(QStringLiteral("UPDATE instruments SET regime = 'c1' WHERE issue_id = 1014"));
    sql(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1"));
    sql(QStringLiteral("UPDATE tools SET seq = (SELECT seq FROM market_seq) WHERE issue_id = 1014"));
    QTRY_COMPARE_WITH_TIMEOUT((stream->RequestNow(), reloads), 2, 5000);
    EXPECT_EQ(w->Rows->Text(w->RowOfIssue(indexOf(1014)), market::tcRegime), QStringLiteral("РП1"));
}

} // namespace
