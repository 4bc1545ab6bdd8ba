// The all-deals tape over deal tables without a stream: which deals it
// lists, the texts it makes on demand, the rows that reach the grid together
// with its delayed repaint and the rule of following the last row.
#include "deal_tables_fixture.h"

#include "market/deals/NSh_dl.h"
#include "workstation/shell/session_settings.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace dealstest;
using namespace market;

namespace {

class AllDealsTest : public DealTablesFixture {
protected:
    void SetUp() override
    {
        DealTablesFixture::SetUp();
        w = std::make_unique<TfrmSh_dl>(nullptr);
        w->Tables = &tables;
        w->Filters = &filters;
        w->FormCreate();
        w->resize(500, 300);
        tester = std::make_unique<QAbstractItemModelTester>(w->VirtualRows(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        tester.reset();
        w.reset();
        DealTablesFixture::TearDown();
    }
    QString cell(int row, int column) const { return w->VirtualRows()->index(row, column).data().toString(); }

    FilterRecords filters;
    std::unique_ptr<TfrmSh_dl> w;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(AllDealsTest, ListsActiveInstrumentsAndRepoContractsOnly)
{
    struct Case {
        TAllTransRec deal;
        bool shown;
    };
    const Case cases[] = {
        {deal(1, ixShare, 1001), true},
        {deal(2, ixRepo, 1014, 'R', '+'), true},
        {deal(3, ixRepo, 1014, 'R', '-'), false},
        {deal(4, ixRepo, 1014, 'R', 0), false},
        {deal(5, 99, 9999), false}, // outside the instrument table
        {deal(6, -3, 1001), false},
        {deal(7, ixRepo, 1014, 'r', 'p'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.deal.DealNo)); // a copy: the packed row's field may sit unaligned
        EXPECT_EQ(AllDealShown(c.deal), c.shown);
        tables.all.push_back(c.deal);
    }
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 3);
    EXPECT_EQ(w->Position(1), 1);
    EXPECT_EQ(w->windowTitle(), "Все сделки : 3");
    // the texts of a deal outside the table are empty, whatever asks for them
    for (int c = 0; c < AllDealColumnCount; ++c)
        EXPECT_EQ(AllDealText(deal(5, 99, 9999), c, {}), "");

    WsSession.IssFilter.SetBit(1001, kAllDealsFilterBit, false);
    filters.SetRebuildAllDeals(1);
    w->RefreshData();
    EXPECT_EQ(w->RowCount(), 2);
    EXPECT_EQ(filters.RebuildAllDeals(), 0);
}

TEST_F(AllDealsTest, QuantityTypeAndYieldTexts)
{
    TAllTransRec repo = deal(1, ixRepo, 1014, 'R', '+');
    TAllTransRec reverse = deal(2, ixReverse, 1040, 'o');
    TAllTransRec own = deal(3, ixShare, 1001);
    own.FirstTrader = 101;
    own.OwnSide = 'B';
    TAllTransRec firstPart = deal(4, ixShare, 1001, 'p', 'p');
    firstPart.Price = 99.5;
    tables.all = {repo, reverse, own, firstPart};
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 4);
    EXPECT_EQ(NumberKey(cell(0, adQuantity)), 1234.5) << "mode 'r': the amount, 2 decimals";
    EXPECT_EQ(NumberKey(cell(1, adQuantity)), 1235) << "mode 'o': the amount, no decimals";
    EXPECT_EQ(NumberKey(cell(2, adQuantity)), 7);
    EXPECT_EQ(cell(0, adSide), "") << "no shown trader took part";
    EXPECT_EQ(cell(2, adSide), "К");
    EXPECT_EQ(NumberKey(cell(2, adYield)), 12.5);
    EXPECT_EQ(cell(3, adYield), "");
    EXPECT_EQ(NumberKey(cell(1, adPrice)), 100);
    EXPECT_EQ(cell(2, adCode), "GAZP");
    EXPECT_EQ(w->VirtualRows()->index(3, 0).data(Qt::UserRole).toInt(), 3);
}

TEST_F(AllDealsTest, RowsReachTheGridWithItsRepaintAndTheLastRowIsFollowed)
{
    w->show();
    QSignalSpy inserts(w->VirtualRows(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 100; ++i)
        tables.all.push_back(deal(i + 1, ixShare, 1001));
    w->RefreshData(); // the first rows of an empty tape reach the grid at once
    EXPECT_EQ(w->RowCount(), 100);
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(w->ElTree->currentIndex().row(), 99);
    EXPECT_TRUE(w->RepaintPending());
    EXPECT_FALSE(w->ElTree->viewport()->updatesEnabled());
    QTRY_VERIFY(!w->RepaintPending());
    EXPECT_TRUE(w->ElTree->viewport()->updatesEnabled());

    // rows of several replies while the grid waits: read at once, one insert
    // with the repaint
    inserts.clear();
    for (int reply = 0; reply < 5; ++reply) {
        for (int i = 0; i < 10; ++i)
            tables.all.push_back(deal(101 + reply * 10 + i, ixShare, 1001));
        w->RefreshData();
        EXPECT_EQ(w->RowCount(), 110 + reply * 10);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Все сделки : %1").arg(110 + reply * 10));
    }
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_EQ(w->VirtualRows()->rowCount(), 100);
    QTRY_VERIFY(!w->RepaintPending());
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0][1].toInt(), 100);
    EXPECT_EQ(inserts[0][2].toInt(), 149);
    EXPECT_EQ(w->ElTree->currentIndex().row(), 149);
    EXPECT_EQ(w->VirtualRows()->index(149, 0).data(Qt::UserRole).toInt(), 149);
    EXPECT_TRUE(w->ElTree->viewport()->updatesEnabled());

    // another row selected: the view stays where it is
    w->ElTree->setCurrentIndex(w->VirtualRows()->index(10, 0));
    tables.all.push_back(deal(151, ixShare, 1001));
    w->RefreshData();
    EXPECT_EQ(w->RowCount(), 151);
    QTRY_VERIFY(!w->RepaintPending());
    EXPECT_EQ(w->VirtualRows()->rowCount(), 151);
    EXPECT_EQ(w->ElTree->currentIndex().row(), 10);

    // nothing new: no insert, no repaint
    inserts.clear();
    w->RefreshData();
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_FALSE(w->RepaintPending());

    // a rebuild reaches the grid at once and follows the last row
    filters.SetRebuildAllDeals(1);
    w->RefreshData();
    EXPECT_EQ(w->VirtualRows()->rowCount(), 151);
    EXPECT_EQ(w->ElTree->currentIndex().row(), 150);
}

TEST_F(AllDealsTest, ATapeLoadedAnewIsReadFromItsFirstDeal)
{
    for (int i = 0; i < 10; ++i)
        tables.all.push_back(deal(i + 1, ixShare, 1001));
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 10);
    tables.all = {deal(50, ixShare, 1001), deal(51, ixShare, 1001)};
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 2);
    EXPECT_EQ(w->ReadCount(), 2);
    EXPECT_EQ(cell(1, adTime), "10:00:01");
    tables.all.push_back(deal(52, ixShare, 1001));
    w->RefreshData();
    EXPECT_EQ(w->RowCount(), 3);
}

TEST_F(AllDealsTest, DestroyReleasesTheTape)
{
    int released = 0;
    w->OnDestroy = [&] { ++released; };
    tester.reset();
    w.reset();
    EXPECT_EQ(released, 1);
}

} // namespace
