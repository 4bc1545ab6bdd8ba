// The own orders window over a stream fed by the test: which orders show,
// how their columns read, the diagnostic file, removals and the caption.
#include "orders/NZav_w.h"

#include "platform/format.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/stream_feed.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QMenu>

using namespace workstation;
using orders::TfrmZav;

namespace {

// Starts from a zeroed row, so every field not set here is zero; IssueId is 1000 plus the index,
// e.g. index 2 gives 1002.
TIssueRec issue(int index, int32_t sector, const char *code, int decimals)
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = 1000 + index;
    r.SectorId = sector;
    r.LotSize = 1;
    r.Decimals = decimals;
    r.Code.setBytes(code);
    r.Mode = 'p';
    r.Regime.setBytes("t1");
    return r;
}

// Always builds a buy with stat 'O', 1000 in _sm and 1.5 in sum_cm; tests change the side, _tr or
// stat on the returned copy.
TOrderRec order(int32_t no, int index, char md, char kind, double price)
{
    TOrderRec r = zeroRow<TOrderRec>();
    r._id = no;
    r.idx = index;
    r._tr = 101;
    r._dl = 1;
    r._rs = 5;
    r._pr = price;
    r._sm = 1000;
    r.sum_cm = 1.5;
    r._tp = 'B';
    r._ob = kind;
    r.md = md;
    r.stat = 'O';
    return r;
}

// Each test gets its own local listener, a stream logged in and fed three instruments, and a fresh
// window that writes its dump file into the temp folder.
class OwnOrdersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, which SetGates then receives, so parallel runs
        // do not collide.
        ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
        ASSERT_TRUE(s.SetGates({"127.0.0.1"}, peer.serverPort()).ok());
        ASSERT_TRUE(s.Connect());
        ASSERT_EQ(s.login(3), 0);
        // The three instruments become indices 0, 1 and 2, in sectors 1, 11 and 3; order() refers
        // to them by that index.
        ASSERT_EQ(s.feed(149, encodeIssue(issue(0, 1, "SU26207RMFS", 2)) + encodeIssue(issue(1, 11, "MKR_1W", 2)) +
                                  encodeIssue(issue(2, 3, "RIZ6", 0))),
                  0);
        // The stream is registered before the window is created, and TearDown unregisters it only
        // after deleting the window.
        s.SetWant(wtOrders, true);
        SetOrderStream(&s);
        WsSession.TraderId = 101;
        WsSession.PartId = 1;
        // The second value of each pair matches one instrument's sector: 1, 11 and 3.
        WsSession.Sectors = {{1, 1}, {4, 11}, {3, 3}};
        // Restores default format settings so the comma-separated texts expected below, such as
        // "99,5000", do not depend on earlier tests.
        platform::formatSettings() = platform::FormatSettings();
        w = CreateForm<TfrmZav>(nullptr);
        w->DumpFolder = dir.path();
        // Tests that need the stricter show mode 1 set it themselves.
        w->Filter->ShowMode = 0;
    }
    void TearDown() override
    {
        delete w;
        SetOrderStream(nullptr);
        ClearGlobalData();
    }
    // Every row is prefixed with 'L' and the rows are joined into one payload before ApplyChanges
    // runs; a failed ASSERT returns only from this helper, so the calling test goes on.
    void apply(const std::vector<TOrderRec> &rows)
    {
        QByteArray d;
        for (const TOrderRec &r : rows)
            d += 'L' + encodeOrder(r);
        ASSERT_EQ(s.feed(136, d), 0);
        w->ApplyChanges();
    }
    // Group rows are skipped, so a sector group can never match; the result is the last matching
    // order row, or null.
    GridRow *rowOf(int32_t no)
    {
        GridRow *found = nullptr;
        w->Rows->ForEachRow([&](GridRow *r) {
            if (!r->Group && r->Data == no)
                found = r;
        });
        return found;
    }
    // Returns an empty string when the file cannot be opened, so content checks fail instead of
    // crashing.
    QString dumpText()
    {
        QFile f(w->DumpFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Members are built in declaration order, so dir exists before s is given its path, and dir is
    // destroyed last.
    testsupport::TempDir dir;
    QTcpServer peer;
    streamtest::FeedStream s{dir.path()};
    TfrmZav *w = nullptr;
};

TEST_F(OwnOrdersTest, PriceAndAmountColumnsFollowSectorKindAndSide)
{
    struct Case {
        int32_t no;
        int index;
        char md, kind, side;
        double price;
        const char *priceText, *amountText;
    } cases[] = {
        {1, 0, 't', 'p', 'B', 99.5, "99,5000", "1001,50"},    // securities below 100: four decimals
        {2, 0, 't', 'p', 'S', 100, "100,00", "998,50"},       // at 100: the instrument's decimals; a sale
        {3, 0, 't', 'r', 'B', 101.25, "101,2500", "1001,50"}, // kind 'r': always four decimals
        {4, 1, 'c', 'c', 'B', 0, "0,00", "1001,50"},          // a price of 0 shows in sector 11
        {5, 0, 'a', 'p', 'B', 0, "", "1000,00"},              // an auction order without price: the bare amount
        {6, 2, 't', 'g', 'B', 110000, "110000", ""},          // no amount in the futures sector
    };
    // Both fixed formats are switched on before any row arrives, so the table's texts are the ones
    // produced in that mode.
    w->PriceFixedFormat = true;
    w->VolumeFixedFormat = true;
    std::vector<TOrderRec> rows;
    for (const Case &c : cases) {
        TOrderRec r = order(c.no, c.index, c.md, c.kind, c.price);
        // The side is set after order(), which always makes a buy.
        r._tp = c.side;
        rows.push_back(r);
    }
    apply(rows);
    // Amounts trace as 1000 plus 1.5 for a buy (1001,50) and 1000 minus 1.5 for the sale (998,50);
    // the priceless auction order shows the bare 1000,00.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        GridRow *r = rowOf(c.no);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Texts[TfrmZav::colPrice], QString::fromUtf8(c.priceText));
        EXPECT_EQ(r->Texts[TfrmZav::colAmount], QString::fromUtf8(c.amountText));
    }
    EXPECT_EQ(rowOf(6)->Texts[TfrmZav::colHedge], QStringLiteral("Спекулятивная"));
    // All six cases show, so the caption ends in 6.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Заявки на торги и аукцион : 6"));
}

TEST_F(OwnOrdersTest, FilterShowModeAndRemovalsKeepRowsAndGroupsRight)
{
    // With root buttons the top rows are sector groups: order 1 in sector 1 and order 3 in sector
    // 11 give the two groups checked below.
    w->ElTree->SetShowRootButtons(true); // grouped by sector
    w->Filter->ShowMode = 1;
    TOrderRec other = order(2, 0, 't', 'p', 99);
    // A different _tr than the fixture's 101; with show mode 1 this order must not show.
    other._tr = 102;
    apply({order(1, 0, 't', 'p', 99), other, order(3, 1, 'c', 'c', 12)});
    EXPECT_TRUE(rowOf(1));
    EXPECT_FALSE(rowOf(2)) << "another trader's order with show mode 1";
    ASSERT_EQ(w->Rows->TopCount(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Заявки на торги и аукцион : 2"));

    // A removal of an unknown order changes nothing; the last order of a sector takes its group along.
    TOrderRec gone = order(3, 1, 'c', 'c', 12);
    // Stat 'W' takes order 3 away; it was the only order in sector 11, so its group goes too,
    // leaving one top row.
    gone.stat = 'W';
    apply({gone});
    EXPECT_FALSE(rowOf(3));
    EXPECT_EQ(w->Rows->TopCount(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Заявки на торги и аукцион : 1"));

    // With both boxes off, RefreshData rebuilds an empty grid, and the caption loses its "на торги
    // и аукцион" part.
    w->Filter->Trading = false;
    w->Filter->Auction = false;
    w->RefreshData();
    EXPECT_EQ(w->Rows->TopCount(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Заявки : 0"));
}

TEST_F(OwnOrdersTest, RepoOutsideRegimeCIsLoggedNotShownAndAFailingLogStopsNothing)
{
    TOrderRec repo = order(7, 0, 't', 'R', 99);
    apply({repo});
    EXPECT_FALSE(rowOf(7));
    const QString text = dumpText();
    // Each logged appearance adds an arrow line and an entry carrying _id and _tr, so applying the
    // same order twice gives two entries.
    EXPECT_TRUE(text.startsWith(QStringLiteral("----------->\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("not_fatal_error_FILTER_SHOW_ORD_is_up_")));
    EXPECT_TRUE(text.contains(QStringLiteral("//_id=7//_tr=101")));
    apply({repo});
    EXPECT_EQ(dumpText().count(QStringLiteral("not_fatal_error")), 2) << "one line per appearance";

    // A folder the file cannot be written in: the orders after it still show.
    w->DumpFolder = dir.path() + QStringLiteral("/missing/folder");
    apply({repo, order(8, 0, 't', 'p', 99)});
    EXPECT_TRUE(rowOf(8));
}

TEST_F(OwnOrdersTest, RepoDetailsAreQueriedBeforeTheGridUpdate)
{
    WsSession.Sectors.push_back({1, 16});
    QStringList statements;
    // The hook stands in for the database query, records the statement, and checks it is never
    // called while the grid is updating.
    w->QueryRepo = [&](const QString &sql) -> std::optional<QStringList> {
        statements << sql;
        EXPECT_FALSE(w->Rows->Updating()) << "no query inside the grid update";
        QStringList cols(27);
        // The trailing blank is dropped in the collateral column checked below.
        cols[7] = QStringLiteral("SU26207RMFS ");
        cols[8] = QStringLiteral("Y");
        cols[10] = QStringLiteral("MC0002");
        cols[11] = QStringLiteral("B");
        cols[26] = QStringLiteral("15");
        return cols;
    };
    apply({order(12345, 0, 'c', 'R', 12)});
    ASSERT_EQ(statements.size(), 1);
    // 101, 12345 and 1000 come from the order's _tr, _id and _sm as set by order().
    EXPECT_EQ(statements[0],
              QStringLiteral("execute procedure sel_repo_ord(101, 12345, \"A\", \"Y\", \"Y\", \"New\", \"--\", 1000, 0 )"));
    GridRow *r = rowOf(12345);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Texts[TfrmZav::colKind], QStringLiteral("РЕПО"));
    EXPECT_EQ(r->Texts[TfrmZav::colCollateral], QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(r->Texts[TfrmZav::colCollateralQty], QStringLiteral("15"));
    EXPECT_EQ(r->Texts[TfrmZav::colGoal], QStringLiteral("Привлечение Ден.Средств"));
    EXPECT_EQ(r->Texts[TfrmZav::colClient], QStringLiteral("MC0002"));
}

TEST_F(OwnOrdersTest, PopupShowsItsItemsInOrderAndHidesTheCounterOrder)
{
    QStringList names;
    // A submenu is listed by its menu's objectName, a plain action by its own.
    for (QAction *a : w->PMenu->actions())
        names << (a->menu() ? a->menu()->objectName() : a->objectName());
    EXPECT_EQ(names.mid(0, 6), (QStringList{"N1", "N6", "N12", "EmitDirectOrd", "N8", w->ActSetFilter->objectName()}));
    // Calling PMenuPopup directly runs the visibility updates without opening the menu.
    w->PMenuPopup();
    EXPECT_FALSE(w->EmitDirectOrd->isVisible());
    EXPECT_FALSE(w->N6->isVisible()) << "no focused order";
    EXPECT_TRUE(w->N8->menuAction()->isVisible());
    EXPECT_FALSE(w->N10->isVisible()) << "no right in sector 3";
}

} // namespace

// Needs no fixture; the filter record is used on its own.
TEST(OwnOrdersFilterChoice, TheDialogsShowModeAndBoxesReachTheWindowOnlyOnInstall)
{
    orders::TOwnOrdersFilter f;
    f.ShowMode = 1;
    // A first field of false is a cancelled dialog: nothing is installed, so ShowMode stays 1 and
    // Trading keeps its initial true.
    workstation::TOrderFilterChoice cancelled{false, false, false, 0};
    EXPECT_FALSE(orders::ApplyOrderFilterChoice(cancelled, f));
    EXPECT_EQ(f.ShowMode, 1);
    EXPECT_TRUE(f.Trading);

    // a chief trader chose "Все" and only the auction orders
    const workstation::TOrderFilterChoice all{true, false, true, 0};
    ASSERT_TRUE(orders::ApplyOrderFilterChoice(all, f));
    EXPECT_EQ(f.ShowMode, 0);
    EXPECT_FALSE(f.Trading);
    EXPECT_TRUE(f.Auction);
    // The encode and decode round trip keeps the installed show mode 0.
    QByteArray record;
    orders::EncodeOwnOrdersFilter(f, record);
    EXPECT_EQ(orders::DecodeOwnOrdersFilter(record).ShowMode, 0);
}
