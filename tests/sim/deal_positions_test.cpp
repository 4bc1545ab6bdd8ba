// Deals move the positions the exchange keeps: securities (own or a
// deponent's), the money of the trading account, currency money and
// positions, futures positions of the clearing member and of its client;
// and the positions reply and the status word report the change.
#include "link/trading/trade_codes.h"
#include "sim/collateral/collateral_statements.h"
#include "sim/positions/position_statements.h"
#include "market_fixture.h"

namespace {

class DealPositionsTest : public MarketFixture {
protected:
    double real(const QString &sql, const QVector<QVariant> &params = {}) { return scalar(sql, params).toDouble(); }
    // The deal of qty lots at price between trader1's order (MC0001, with its
    // account and client) and trader3's (MC0002, with X001 and account 6).
    void trade(int issue, char trader1Side, double price, int qty, int account1, int client1)
    {
        ASSERT_TRUE(m_db.query("DELETE FROM orders WHERE issue_id = ?", {issue}).ok());
        sim::NewOrder rest = order(2, 201, trader1Side == 'B' ? 'S' : 'B', price, qty, issue);
        rest.accountId = 6;
        rest.clientId = issue == Gazp ? 6 : 0;
        ASSERT_TRUE(m_engine.addOrder(rest).ok());
        sim::NewOrder mine = order(1, 101, trader1Side, price, qty, issue);
        mine.accountId = account1;
        mine.clientId = client1;
        const auto r = m_engine.addOrder(mine);
        ASSERT_TRUE(r.ok()) << r.text.toStdString();
        ASSERT_EQ(r.deals.size(), 1);
    }
};

} // namespace

TEST_F(DealPositionsTest, SecuritiesMoveOwnOrDeponentHoldingsAndTheTradingAccountsMoney)
{
    const struct {
        const char *name;
        char side;
        int client; // deponent of trader1's order (0: own)
        const char *column;
        double pieces;     // of trader1
        double commission; // MC0001's: its published buy rate 0.01 %, sell rate 0.015 %
    } cases[] = {
        {"own purchase", 'B', 0, "cur_own", 100, 1.63},
        {"deponent D001 sells", 'S', 1, "cur_cl", -100, 2.44},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString held = QStringLiteral("SELECT %1 FROM sec_positions WHERE part_id = ? AND trader_id = 0 AND "
                                            "issue_id = 1001")
                                 .arg(QLatin1String(c.column));
        const double mine = real(held, {1});
        const double plan = real(QString(held).replace(c.column, QString(c.column).replace("cur_", "pl_")), {1});
        const double depo = real("SELECT current FROM sec_depo_positions WHERE depo_code = 'D001' AND issue_id = 1001");
        const double theirs = real("SELECT cur_cl FROM sec_positions WHERE part_id = 2 AND issue_id = 1001");
        const double x001 = real("SELECT current FROM sec_depo_positions WHERE depo_code = 'X001'");
        const double money1 = real("SELECT cur FROM money_balance WHERE acc_id = 1");
        const double section1 = real("SELECT cur FROM money_sections WHERE acc_id = 1 AND entry = 8");
        const double money2 = real("SELECT cur FROM money_balance WHERE acc_id = 6");
        qint64 changes = -1;
        sim::takePositionBitmap(m_db, 1, 40, changes);
        qint64 notices = 0;
        sim::takeCollateralFlags(m_db, 2, notices);

        trade(Gazp, c.side, 162.5, 10, 1, c.client); // 10 lots of 10 shares, 16250 roubles
        EXPECT_DOUBLE_EQ(real(held, {1}), mine + c.pieces);
        EXPECT_DOUBLE_EQ(real(QString(held).replace(c.column, QString(c.column).replace("cur_", "pl_")), {1}),
                         plan + c.pieces);
        EXPECT_DOUBLE_EQ(real("SELECT current FROM sec_depo_positions WHERE depo_code = 'D001' AND issue_id = 1001"),
                         depo + (c.client ? c.pieces : 0));
        // trader3's order names its deponent X001: the clients' columns
        EXPECT_DOUBLE_EQ(real("SELECT cur_cl FROM sec_positions WHERE part_id = 2 AND issue_id = 1001"),
                         theirs - c.pieces);
        EXPECT_DOUBLE_EQ(real("SELECT current FROM sec_depo_positions WHERE depo_code = 'X001'"), x001 - c.pieces);
        const double pay = c.side == 'B' ? -16250 : 16250;
        EXPECT_NEAR(real("SELECT cur FROM money_balance WHERE acc_id = 1"), money1 + pay - c.commission, 1e-6);
        EXPECT_NEAR(real("SELECT cur FROM money_sections WHERE acc_id = 1 AND entry = 8"),
                    section1 + pay - c.commission, 1e-6);
        // MC0002 pays 0.03 % on either side
        EXPECT_NEAR(real("SELECT cur FROM money_balance WHERE acc_id = 6"), money2 - pay - 4.88, 1e-6);
        // the positions reply marks GAZP (index 0) for both, the status word says money changed
        const QByteArray bitmap = sim::takePositionBitmap(m_db, 1, 40, changes);
        ASSERT_FALSE(bitmap.isEmpty());
        EXPECT_TRUE(uint8_t(bitmap[0]) & 1u);
        EXPECT_TRUE(sim::takeCollateralFlags(m_db, 2, notices) & tradeproto::sfMoney);
    }
}

TEST_F(DealPositionsTest, FuturesMoveTheMembersAndTheClientsPositionsAndCurrencyTheCurrencyMoney)
{
    const double net = real("SELECT cur_net FROM fut_positions WHERE part_id = 1 AND issue_id = 1024");
    const double bought = real("SELECT cur_buy FROM fut_positions WHERE part_id = 1 AND issue_id = 1024");
    const double client = real("SELECT current FROM fut_client_positions WHERE client_id = 7001 AND issue_id = 1024");
    const double other = real("SELECT cur_net FROM fut_positions WHERE part_id = 2 AND issue_id = 1024");
    trade(1024, 'B', 110000, 3, 0, 7001);
    EXPECT_DOUBLE_EQ(real("SELECT cur_net FROM fut_positions WHERE part_id = 1 AND issue_id = 1024"), net + 3);
    EXPECT_DOUBLE_EQ(real("SELECT cur_buy FROM fut_positions WHERE part_id = 1 AND issue_id = 1024"), bought + 3);
    EXPECT_DOUBLE_EQ(real("SELECT current FROM fut_client_positions WHERE client_id = 7001 AND issue_id = 1024"),
                     client + 3);
    EXPECT_DOUBLE_EQ(real("SELECT cur_net FROM fut_positions WHERE part_id = 2 AND issue_id = 1024"), other - 3);
    EXPECT_DOUBLE_EQ(real("SELECT cur_sell FROM fut_positions WHERE part_id = 2 AND issue_id = 1024"), 3);

    // 2 lots of 1000 dollars: MC0001's dollars and its currency position grow
    const double usd = real("SELECT cur FROM currency_money WHERE part_id = 1 AND code = 'USD'");
    const double position = real("SELECT cur FROM go_positions WHERE part_id = 1 AND issue_id = 1017");
    qint64 notices = 0;
    sim::takeCollateralFlags(m_db, 1, notices);
    trade(1017, 'B', 92.5, 2, 0, 0);
    EXPECT_DOUBLE_EQ(real("SELECT cur FROM currency_money WHERE part_id = 1 AND code = 'USD'"), usd + 2000);
    EXPECT_DOUBLE_EQ(real("SELECT cur FROM go_positions WHERE part_id = 1 AND issue_id = 1017"), position + 2000);
    EXPECT_DOUBLE_EQ(real("SELECT cur FROM currency_money WHERE part_id = 2 AND code = 'USD'"), -2000);
    const uint32_t flags = sim::takeCollateralFlags(m_db, 1, notices);
    EXPECT_TRUE(flags & tradeproto::sfCurrency);
    EXPECT_TRUE(flags & tradeproto::sfCurrencyPositions);
}
