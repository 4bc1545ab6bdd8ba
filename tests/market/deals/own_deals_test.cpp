// The own-deal windows over deal tables without a stream: sides, cash
// amounts, column sources, the REPO windows, incremental reads from the
// own-deals mark, and the want bit when a window closes.
#include "deal_tables_fixture.h"

#include "market/deals/NOwn_deal.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/tree_grid.h"

#include <QMdiArea>
#include <QTest>

#include <set>

using namespace dealstest;
using namespace market;

namespace {

// Builds own-deal windows straight over the fixture's deal tables and filters, with no stream.
class OwnDealsTest : public DealTablesFixture {
protected:
    template <class W = TfrmOwn_dl>
    W *window()
    {
        // Tables and filters are attached before FormCreate. The fixture keeps each window in
        // owned, so it is destroyed with the fixture.
        auto *w = new W(nullptr);
        w->Tables = &tables;
        w->Filters = &filters;
        w->FormCreate();
        owned.emplace_back(w);
        return w;
    }
    static QStringList row(const TfrmOwn_dl *w, int r)
    {
        QStringList t;
        // Reads every column of the r-th top-level row as text.
        for (int c = 0; c < OwnDealColumnCount; ++c)
            t << w->Rows->Text(w->Rows->Top(r), c);
        return t;
    }
    FilterRecords filters;
    std::vector<std::unique_ptr<TfrmOwn_dl>> owned;
};

TEST(OwnDealCash, SignRules)
{
    struct Case {
        char mode, state, side;
        double expected;
    };
    // value 1000, buyer's commission 1, seller's commission 1
    const Case cases[] = {
        {'p', 0, 'B', -1001},
        {'p', 0, 'S', 999}, // money paid out is negative
        {'o', 0, 'B', 1001},
        {'o', 0, 'S', -999}, // reverse kinds turn both
        {'r', 0, 'B', 1001},
        {'r', 0, 'S', -999}, //
        {'r', 'b', 'B', 999},
        {'r', 'b', 'S', -1000}, // REPO second parts
        {'p', 'c', 'B', 999},
        {'p', 'c', 'S', -1000},
    };
    // Worked values: for mode 'p' the buyer pays 1000 + 1 = −1001 and the seller gets 1000 − 1 =
    // 999. Modes 'o' and 'r' turn both signs. Second-part states ('b' for 'r', 'c' for 'p') give
    // the buyer 999 and the seller −1000.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + " state " + std::string(1, c.state ? c.state : '0') + " side " + c.side);
        // Starts from a zeroed record, so only the fields set below affect the result.
        TOwnTransRec d = zeroRow<TOwnTransRec>();
        d.Value = 1000;
        d.BuyCommission = 1;
        d.SellCommission = 1;
        d.RepoState = c.state;
        EXPECT_DOUBLE_EQ(OwnDealCash(d, c.side, c.mode), c.expected);
    }
}

TEST_F(OwnDealsTest, ADealBetweenTwoShownTradersGivesBothSidesWithTheirCash)
{
    // Traders 101 and 102 are shown, so deal 7001 between them gives two rows. Deal 7002 between
    // 103 and 201 gives none.
    chiefShowing101And102();
    TOwnTransRec d = withId(ownDeal(7001, ixShare, 101, 102));
    d.BuyCommission = 1;
    d.SellCommission = 1;
    d.BuyAccount = 1;
    d.SellAccount = 3;
    tables.own = {d, withId(ownDeal(7002, ixShare, 103, 201))}; // trader 103 is not shown
    TfrmOwn_dl *w = window();
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 2);
    const QStringList buy = row(w, 0), sell = row(w, 1);
    EXPECT_EQ(buy[odSide], "К");
    EXPECT_EQ(sell[odSide], "П");
    EXPECT_EQ(w->Rows->Top(0)->Data, 7001);
    EXPECT_EQ(w->Rows->Top(1)->Data, 7001);
    // The cash follows the sign rules: −1001 for the buy side and 999 for the sell side.
    EXPECT_EQ(NumberKey(buy[odCash]), -1001);
    EXPECT_EQ(NumberKey(sell[odCash]), 999);
    EXPECT_EQ(buy[odTrader], "101");
    EXPECT_EQ(sell[odTrader], "102");
    EXPECT_EQ(buy[odAccountCode], "R01");
    EXPECT_EQ(sell[odAccount], "30601810000000000003");
    EXPECT_EQ(buy[odCode], "GAZP");
    EXPECT_EQ(w->windowTitle(), "Свои сделки : 2");

    // "Купля" off: only the sell side, after a rebuild from the first deal
    filters.SetShowOwnBuys(false);
    filters.SetRebuildOwnDeals(1);
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 1);
    EXPECT_EQ(row(w, 0)[odSide], "П");
    // The refresh consumed the rebuild flag.
    EXPECT_EQ(filters.RebuildOwnDeals(), 0);
}

TEST_F(OwnDealsTest, DepositorAndClientColumnsFollowModeAndMarket)
{
    struct Case {
        int index;
        const char *depo, *client;
    };
    const Case cases[] = {
        {ixShare, "D001", "КЛ01"},          // depositor code and client code
        {ixBunch, "", "D001"},              // mode 'b': the depositor code is the client
        {ixCredit, "МКР-ДЕПО-1", "Кредит"}, // market 4: depositor text and comment
    };
    // Each case builds a single buy-side deal in another market and checks which source fills the
    // depositor and client columns.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        TOwnTransRec d = withId(ownDeal(100 + c.index, c.index, 101, 0));
        d.BuyDepo.set("D001");
        d.BuyClientCode.set(QStringLiteral("КЛ01"));
        d.BuyDepoText.set(QStringLiteral("МКР-ДЕПО-1"));
        d.BuyComment.set(QStringLiteral("Кредит"));
        tables.own = {d};
        TfrmOwn_dl *w = window();
        w->RefreshData();
        ASSERT_EQ(w->RowCount(), 1);
        EXPECT_EQ(row(w, 0)[odDepo], QString::fromUtf8(c.depo));
        EXPECT_EQ(row(w, 0)[odClient], QString::fromUtf8(c.client));
    }
}

TEST_F(OwnDealsTest, ModesPricesYieldsAndGuaranteeCollateral)
{
    TOwnTransRec reverse = withId(ownDeal(1, ixReverse, 101, 0, 'o'));
    reverse.Price = 99.5;
    TOwnTransRec bond = withId(ownDeal(2, ixBond, 101, 0, 't'));
    bond.Yield = 8.25;
    TOwnTransRec firstPart = withId(ownDeal(3, ixBond, 101, 0, 't', 'p'));
    firstPart.Yield = 8.25;
    firstPart.Price = 99.123456;
    TOwnTransRec guarantee = withId(ownDeal(4, ixGuarantee, 101, 0));
    guarantee.BuyAccount = 2;
    tables.own = {reverse, bond, firstPart, guarantee};
    TfrmOwn_dl *w = window();
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 4);
    // The reverse deal's quantity is the money amount 1000.
    EXPECT_EQ(NumberKey(row(w, 0)[odQuantity]), 1000) << "mode 'o' counts the money amount";
    EXPECT_EQ(NumberKey(row(w, 0)[odCash]), 1000) << "the buy side of a reverse deal is positive";
    EXPECT_EQ(NumberKey(row(w, 1)[odYield]), 8.25);
    EXPECT_EQ(row(w, 2)[odYield], "") << "no yield for a first part";
    // The first part's price 99.123456 is shown as 99.1235.
    EXPECT_EQ(NumberKey(row(w, 2)[odPrice]), 99.1235) << "4 decimals below 100 for a first part";
    // The guarantee deal's account 2 names the collateral entry.
    EXPECT_EQ(row(w, 3)[odCollateral], "ОФЗ 26212");
}

TEST_F(OwnDealsTest, EachWindowListsItsKindOnly)
{
    TOwnTransRec contract = withId(ownDeal(11, ixRepo, 101, 0, 'R', '+'));
    // Collateral is stored as CP866 text with trailing spaces, and the window shows it converted
    // and trimmed.
    SetOwnDealCollateral(contract, 'B', platform::toCp866(QStringLiteral("ОФЗ 26207  ")));
    TOwnTransRec rejected = withId(ownDeal(12, ixRepo, 0, 101, 'R', '-'));
    SetOwnDealCollateral(rejected, 'S', platform::toCp866(QStringLiteral("ДЕНЬГИ RUB")));
    tables.own = {contract, rejected, withId(ownDeal(13, ixShare, 101, 0))};

    TfrmOwn_dl *own = window();
    TfrmOwn_dl *contracts = window<TfrmRepoP_Trans>();
    TfrmOwn_dl *declined = window<TfrmRepoDec_Ord>();
    // Three windows read one table, and each keeps only its kind: state '+' for contracts, '−' for
    // rejected orders, and the plain deal for own deals.
    for (TfrmOwn_dl *w : {own, contracts, declined})
        w->RefreshData();
    ASSERT_EQ(own->RowCount(), 1);
    EXPECT_EQ(own->Rows->Top(0)->Data, 13);
    ASSERT_EQ(contracts->RowCount(), 1);
    EXPECT_EQ(contracts->Rows->Top(0)->Data, 11);
    EXPECT_EQ(row(contracts, 0)[odMode], "РЕПО");
    EXPECT_EQ(row(contracts, 0)[odCollateral], "ОФЗ 26207") << "the OEM text is shown converted and trimmed";
    EXPECT_EQ(NumberKey(row(contracts, 0)[odQuantity]), 10) << "REPO rows count lots";
    ASSERT_EQ(declined->RowCount(), 1);
    EXPECT_EQ(row(declined, 0)[odSide], "П");
    EXPECT_EQ(row(declined, 0)[odCollateral], "ДЕНЬГИ RUB");
    EXPECT_EQ(contracts->windowTitle(), "РЕПО:  Предварительные договора (свои) : 1");
    EXPECT_EQ(declined->windowTitle(), "РЕПО:  Отклоненные заявки (свои) : 1");
    EXPECT_EQ(contracts->ElTree->GridModel()->headerData(odCollateral, Qt::Horizontal, Qt::DisplayRole), "ГО");
}

TEST_F(OwnDealsTest, ReadsAgainFromTheMarkWithoutDuplicates)
{
    chiefShowing101And102();
    for (int i = 0; i < 60; ++i)
        tables.own.push_back(withId(ownDeal(1000 + i, ixShare, 101, i % 2 ? 102 : 0)));
    TfrmOwn_dl *w = window();
    w->RefreshData();
    const int rows = w->RowCount();
    // 60 deals, of which the 30 with odd i also have the shown trader 102 on the sell side, give
    // 60 + 30 = 90 rows.
    EXPECT_EQ(rows, 90);
    EXPECT_EQ(w->ReadCount(), 60);

    // rows 50..59 came again (one replaced by the same deal); one new deal
    tables.mark = 50;
    tables.own[55].Price = 101;
    tables.own.push_back(withId(ownDeal(1060, ixShare, 101, 0)));
    w->RefreshData();
    EXPECT_EQ(w->RowCount(), rows + 1);
    EXPECT_EQ(w->ReadCount(), 61);
    std::set<std::pair<int32_t, QString>> seen;
    for (int r = 0; r < w->RowCount(); ++r)
        EXPECT_TRUE(seen.insert({w->Rows->Top(r)->Data, row(w, r)[odSide]}).second) << "row " << r;
}

TEST_F(OwnDealsTest, ATableLoadedAnewIsReadFromItsFirstDeal)
{
    for (int i = 0; i < 5; ++i)
        tables.own.push_back(withId(ownDeal(100 + i, ixShare, 101, 0)));
    TfrmOwn_dl *w = window();
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 5);
    // another session's table, shorter than what was read
    tables.own = {withId(ownDeal(900, ixShare, 101, 0)), withId(ownDeal(901, ixShare, 101, 0))};
    // The table is now shorter than the five deals already read, so the window starts again from
    // its first deal: two rows, with 900 on top.
    w->RefreshData();
    ASSERT_EQ(w->RowCount(), 2);
    EXPECT_EQ(w->Rows->Top(0)->Data, 900);
    tables.own.push_back(withId(ownDeal(902, ixShare, 101, 0)));
    w->RefreshData();
    // After the restart, reading goes on from the new table's mark.
    EXPECT_EQ(w->RowCount(), 3);
}

TEST_F(OwnDealsTest, SkipsDealsOutsideTheInstrumentTableAndFilteredOnes)
{
    TOwnTransRec outside = ownDeal(1, 99, 101, 0);
    TOwnTransRec negative = ownDeal(2, -1, 101, 0);
    TOwnTransRec filtered = withId(ownDeal(3, ixShare, 101, 0));
    WsSession.IssFilter.SetBit(1001, kOwnDealsFilterBit, false);
    TOwnTransRec inactive = withId(ownDeal(4, ixBond, 101, 0));
    issues[ixBond].Active = 0;
    TOwnTransRec clientOff = withId(ownDeal(5, ixReverse, 101, 0));
    clientOff.BuyClient = 7001;
    WsSession.ClientFilter.SetBit(7001, 2, kOwnDealsFilterBit, false);
    tables.own = {outside, negative, filtered, inactive, clientOff};
    TfrmOwn_dl *w = window();
    w->RefreshData();
    // Each of the five deals is dropped for its own reason: an index past the instrument table, a
    // negative index, an issue filter bit, an inactive issue, a client filter bit. Yet all five
    // count as read.
    EXPECT_EQ(w->RowCount(), 0);
    EXPECT_EQ(w->ReadCount(), 5);
    EXPECT_EQ(w->windowTitle(), "Свои сделки : 0 (фильтр по инструментам) ");
}

TEST_F(OwnDealsTest, FollowsTheLastRowOnlyWhileItIsSelected)
{
    for (int i = 0; i < 5; ++i)
        tables.own.push_back(withId(ownDeal(i + 1, ixShare, 101, 0)));
    TfrmOwn_dl *w = window();
    w->RefreshData();
    // With the last row selected, each new deal moves the selection to the new last row.
    EXPECT_EQ(w->ElTree->currentIndex().row(), 4);
    tables.own.push_back(withId(ownDeal(6, ixShare, 101, 0)));
    w->RefreshData();
    EXPECT_EQ(w->ElTree->currentIndex().row(), 5);
    // Once the user picks another row, the selection stays there.
    w->ElTree->setCurrentIndex(w->Rows->index(2, 0));
    tables.own.push_back(withId(ownDeal(7, ixShare, 101, 0)));
    w->RefreshData();
    EXPECT_EQ(w->RowCount(), 7);
    EXPECT_EQ(w->ElTree->currentIndex().row(), 2);
}

TEST_F(OwnDealsTest, ClosingOneWindowKeepsTheWantBitWhileAnotherIsOpen)
{
    QMdiArea area;
    std::vector<std::pair<std::uint32_t, bool>> wants;
    auto open = [&](TfrmOwn_dl *w) {
        w->SetWant = [&](std::uint32_t mask, bool on) { wants.emplace_back(mask, on); };
        // A window counts as open only if a subwindow has the key and is not closing, so the
        // window being closed does not count itself.
        w->WindowOpen = [&area](const QString &key) {
            for (QMdiSubWindow *s : area.subWindowList())
                if (s->objectName() == key && !static_cast<TkwForm *>(s)->IsClosing())
                    return true;
            return false;
        };
        area.addSubWindow(w);
        w->show();
    };
    auto *own = new TfrmOwn_dl(nullptr);
    auto *declined = new TfrmRepoDec_Ord(nullptr);
    own->FormCreate();
    declined->FormCreate();
    open(own);
    open(declined);
    // The own-deals window is still open, so closing the rejected-orders window asks for nothing.
    declined->close();
    EXPECT_TRUE(wants.empty()) << "the own deals window still wants its deals";
    own->close();
    // Closing the last window clears the own-deals want exactly once.
    ASSERT_EQ(wants.size(), 1u);
    EXPECT_EQ(wants[0], std::make_pair(std::uint32_t(wtOwnDeals), false));
}

} // namespace
