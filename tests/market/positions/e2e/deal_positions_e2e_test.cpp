// A deal between trader1 (MC0001) and trader3 (MC0002) through the simulated
// exchange moves what the position windows show, as the main window's wiring
// refreshes them: trader1's deponent D001 and the clients' securities in
// "Обеспечение по бумагам", and the trading account's money in "Обеспечение
// по деньгам".
#include "market/collateral/NMoney.h"
#include "market/collateral/collateral_install.h"
#include "market/positions/Nobesp.h"
#include "market/positions/cl_obes.h"
#include "market/positions/e2e/positions_fixture.h"
#include "sim/matching_engine.h"
#include "support/qtry_gtest.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTableView>

#include <cmath>

using namespace workstation;
using namespace market;

namespace {

constexpr int32_t Gazp = 1001;

class DealPositionsE2E : public positionstest::PositionsE2E {
protected:
    // A shown amount as a number (digit groups and the decimal point of the session).
    static double number(QString text)
    {
        text.remove(QChar(0xA0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? v : -1e300;
    }
    // The first data row with that text in some column.
    static GridRow *rowWith(TreeGridModel &m, const QString &text)
    {
        GridRow *found = nullptr;
        m.ForEachRow([&](GridRow *r) {
            for (int c = 0; !found && !r->Group && c < m.columnCount(); ++c)
                if (m.Text(r, c) == text)
                    found = r;
        });
        return found;
    }
    double cell(TreeGridModel &m, const QString &rowText, int column)
    {
        GridRow *r = rowWith(m, rowText);
        return r ? number(m.Text(r, column)) : -1e300;
    }
    // trader3 offers 10 lots of GAZP at 162.5 and trader1 buys them on
    // account R01, as the order dialog sends it; true once the exchange took it.
    bool buyTenLotsOfGazp()
    {
        bool offered = false;
        sim().runOnSimThread([&] {
            sim::MatchingEngine engine(sim().db());
            sim::NewOrder o;
            o.issueId = Gazp;
            o.partId = 2;
            o.traderId = 201;
            o.side = 'S';
            o.price = 162.5;
            o.qty = 10;
            o.clientId = 6;
            o.accountId = 6;
            offered = engine.addOrder(o).ok();
        });
        ResetOrderRecord();
        OrderParams.IssueId = Gazp;
        OrderParams.Side = 'B';
        OrderParams.Price = 162.5;
        OrderParams.Volume = 10;
        OrderParams.ClientId = 1;
        OrderParams.MoneyAccountId = 1;
        if (!offered || !SendOrder(SectorOfIssue(Gazp)))
            return false;
        stream->RequestNow();
        return QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000) && stream->LastResult() > 0;
    }
};

} // namespace

TEST_F(DealPositionsE2E, ADealWithTheOtherFirmMovesTheSecuritiesAndTheMoneyWindows)
{
    logIn(positionstest::kTrader1);
    RegisterCollateralWindows(*registry);
    auto *obes = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
    auto *money = qobject_cast<TfrmMone *>(registry->ShowOrCreate(kMoneyWindow));
    ASSERT_TRUE(obes && money);
    obes->ElTree->SetShowRootButtons(false);
    obes->RefreshData();
    money->RefreshData();
    const double clients = cell(*obes->Rows, "GAZP", TfrmObes::colCurCl);
    const double own = cell(*obes->Rows, "GAZP", TfrmObes::colCurOwn);
    const double account = cell(*money->Rows, "30601810000000000001", TfrmMone::colCur);
    ASSERT_EQ(clients, 43100);
    ASSERT_EQ(account, 1750000);
    // the depositors of GAZP as the window shows them
    obes->ElTree->setCurrentIndex(obes->Rows->IndexOf(rowWith(*obes->Rows, "GAZP")));
    obes->ShowDepositors();
    ASSERT_TRUE(MarketForms.cl_ob);
    auto depo = [&](const QString &code) {
        QAbstractItemModel *m = MarketForms.cl_ob->DBGrid->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString().trimmed() == code)
                return number(m->index(r, 2).data().toString());
        return -1e300;
    };
    ASSERT_EQ(depo("D001"), 21000);

    // trader3 offers 10 lots of GAZP for its deponent X001 below the market maker's price
    sim().runOnSimThread([this] {
        sim::MatchingEngine engine(sim().db());
        sim::NewOrder o;
        o.issueId = Gazp;
        o.partId = 2;
        o.traderId = 201;
        o.side = 'S';
        o.price = 162.5;
        o.qty = 10;
        o.clientId = 6;
        o.accountId = 6;
        ASSERT_TRUE(engine.addOrder(o).ok());
    });
    // trader1 buys them for D001 on account R01, as the order dialog sends it
    ResetOrderRecord();
    OrderParams.IssueId = Gazp;
    OrderParams.Side = 'B';
    OrderParams.Price = 162.5;
    OrderParams.Volume = 10;
    OrderParams.ClientId = 1;
    OrderParams.MoneyAccountId = 1;
    ASSERT_TRUE(SendOrder(SectorOfIssue(Gazp)));
    stream->RequestNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000));
    ASSERT_GT(stream->LastResult(), 0) << boxes.join('|').toStdString();

    // 100 shares to D001 and the clients, 16 250 roubles and 1.63 commission off R01
    QTRY_COMPARE_WITH_TIMEOUT((stream->RequestNow(), cell(*obes->Rows, "GAZP", TfrmObes::colCurCl)), clients + 100,
                              5000);
    EXPECT_EQ(cell(*obes->Rows, "GAZP", TfrmObes::colCurOwn), own);
    const double left = 1750000 - 16250 - 1.63;
    QTRY_VERIFY_WITH_TIMEOUT(
        (stream->RequestNow(), std::abs(cell(*money->Rows, "30601810000000000001", TfrmMone::colCur) - left) < 0.005),
        5000);
    obes->ShowDepositors(); // the depositors follow on the next read
    EXPECT_EQ(depo("D001"), 21100);
    // trader3's side moved the other way
    EXPECT_EQ(simValue("SELECT current FROM sec_depo_positions WHERE depo_code = 'X001'").toDouble(), 600);
    // less MC0002's own sell commission of 0.03 %
    EXPECT_NEAR(simValue("SELECT cur FROM money_balance WHERE acc_id = 6").toDouble(), 900000 + 16250 - 4.88, 1e-6);
}

TEST_F(DealPositionsE2E, Trader3SellsFromTheDeponentAndAccountItsSessionOffersToTrader1)
{
    logIn(positionstest::User{"trader3", "64618568D6EF"});
    // the lists the order dialog's securities tab keeps: deponents of type "j",
    // money accounts of type 'J' or 'j' of the sector's market
    QStringList deponents;
    int32_t deponent = 0;
    for (const TDeponentRec &d : WsSession.Deponents[5])
        if (d.TypeLetter == QLatin1String("j")) {
            deponents << d.Code;
            deponent = d.Id;
        }
    EXPECT_EQ(deponents, QStringList{"X001"});
    QStringList accounts;
    int32_t account = 0;
    for (const TMoneyAccountRec &a : WsSession.MoneyAccounts[1])
        if (a.Type.compare(QLatin1String("J"), Qt::CaseInsensitive) == 0) {
            accounts << a.Number;
            account = a.Id;
        }
    EXPECT_EQ(accounts, QStringList{"30601810000000002001"});

    auto *obes = qobject_cast<TfrmObes *>(registry->ShowOrCreate("frmObes"));
    ASSERT_TRUE(obes);
    obes->ElTree->SetShowRootButtons(false);
    obes->RefreshData();
    ASSERT_EQ(cell(*obes->Rows, "GAZP", TfrmObes::colCurCl), 700);

    // trader1 bids for 5 lots above the market maker's bid; trader3 sells into it
    sim().runOnSimThread([this] {
        sim::MatchingEngine engine(sim().db());
        sim::NewOrder o;
        o.issueId = Gazp;
        o.partId = 1;
        o.traderId = 101;
        o.side = 'B';
        o.price = 162.5;
        o.qty = 5;
        o.clientId = 1;
        o.accountId = 1;
        ASSERT_TRUE(engine.addOrder(o).ok());
    });
    ResetOrderRecord();
    OrderParams.IssueId = Gazp;
    OrderParams.Side = 'S';
    OrderParams.Price = 162.5;
    OrderParams.Volume = 5;
    OrderParams.ClientId = deponent;
    OrderParams.MoneyAccountId = account;
    ASSERT_TRUE(SendOrder(SectorOfIssue(Gazp)));
    stream->RequestNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000));
    ASSERT_GT(stream->LastResult(), 0) << boxes.join('|').toStdString();
    QTRY_COMPARE_WITH_TIMEOUT((stream->RequestNow(), cell(*obes->Rows, "GAZP", TfrmObes::colCurCl)), 650.0, 5000);
    EXPECT_EQ(simValue("SELECT count(*) FROM deals WHERE sell_part = 2 AND sell_trader = 201 AND sell_client = ? "
                       "AND buy_part = 1 AND buy_client = 1",
                       {deponent})
                  .toInt(),
              1);
}

// The refresh that follows a deal merges the new amounts into the money
// window in place: the account the trader opened stays open, the group the
// trader closed stays closed, and the current, selected row stays so.
TEST_F(DealPositionsE2E, ADealKeepsWhatTheTraderOpenedAndChoseInTheMoneyWindow)
{
    logIn(positionstest::kTrader1);
    RegisterCollateralWindows(*registry);
    auto *money = qobject_cast<TfrmMone *>(registry->ShowOrCreate(kMoneyWindow));
    ASSERT_TRUE(money);
    money->ElTree->SetShowRootButtons(true);
    money->RefreshData();
    const auto account = [&](const char *code) {
        GridRow *found = nullptr;
        money->Rows->ForEachRow([&](GridRow *r) {
            if (!found && !r->Group && !r->Children.empty() && money->Rows->Text(r, TfrmMone::colCode) == code)
                found = r;
        });
        return found;
    };
    const auto section = [&](GridRow *of, const QString &name) -> GridRow * {
        if (of)
            for (auto &c : of->Children)
                if (c->Texts[0] == name)
                    return c.get();
        return nullptr;
    };
    GridRow *r01 = account("R01");
    ASSERT_TRUE(r01 && r01->Parent && r01->Parent->Group);
    GridRow *usd = nullptr;
    money->Rows->ForEachRow([&](GridRow *r) {
        if (!usd && !r->Group && money->Rows->Text(r, TfrmMone::colCode) == QLatin1String("V01"))
            usd = r;
    });
    ASSERT_TRUE(usd && usd->Parent && usd->Parent->Group && usd->Parent != r01->Parent);
    const QString usdGroup = usd->Parent->Texts[0];
    const QString r01Group = r01->Parent->Texts[0];

    // the trader opens R01 in its group, closes the currency group and stands
    // on R01's trading section
    money->ElTree->SetExpanded(r01->Parent, true);
    money->ElTree->SetExpanded(r01, true);
    money->ElTree->SetExpanded(usd->Parent, true);
    money->ElTree->SetExpanded(usd->Parent, false);
    GridRow *trading = section(r01, QStringLiteral("Торги"));
    ASSERT_TRUE(trading);
    money->ElTree->setCurrentIndex(money->Rows->IndexOf(trading));
    const double before = number(money->Rows->Text(trading, TfrmMone::colCur));

    ASSERT_TRUE(buyTenLotsOfGazp()) << boxes.join('|').toStdString();
    // 16 250 roubles and the buy commission of 1.63 off R01's trading section
    QTRY_VERIFY_WITH_TIMEOUT((stream->RequestNow(),
                              std::abs(number(money->Rows->Text(section(account("R01"), QStringLiteral("Торги")),
                                                                TfrmMone::colCur)) -
                                       (before - 16250 - 1.63)) < 0.005),
                             5000);
    r01 = account("R01");
    trading = section(r01, QStringLiteral("Торги"));
    EXPECT_TRUE(money->ElTree->IsExpanded(r01)) << "the account the trader opened";
    const auto group = [&](const QString &title) -> GridRow * {
        for (int i = 0; i < money->Rows->TopCount(); ++i)
            if (money->Rows->Top(i)->Texts[0] == title)
                return money->Rows->Top(i);
        return nullptr;
    };
    ASSERT_TRUE(group(r01Group) && group(usdGroup));
    EXPECT_TRUE(money->ElTree->IsExpanded(group(r01Group))) << "the group the trader opened";
    EXPECT_FALSE(money->ElTree->IsExpanded(group(usdGroup))) << "the group the trader closed";
    EXPECT_EQ(money->Rows->RowOf(money->ElTree->currentIndex()), trading) << "the current row";
    const QModelIndexList selected = money->ElTree->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(money->Rows->RowOf(selected.first()), trading) << "the selection";
}
