// The exchange's own checks of the collateral commands and procedures,
// played by users the client would never offer them to: a trader without a
// manager's role, and a manager of another participant naming MC0001's
// accounts, depositors and positions. Every attempt is refused and changes
// nothing.
#include "link/trading/trade_codes.h"
#include "market/collateral/e2e/collateral_fixture.h"
#include "sim/collateral/collateral_statements.h"
#include "sim/order_handler.h"

using namespace workstation;
using collateraltest::CollateralE2E;

namespace {

// Sends through the workstation's senders and waits for the handled result.
int32_t resultOf(const std::function<bool()> &send)
{
    if (!send())
        return 0;
    WaitForResult();
    return OrderStream() ? OrderStream()->LastResult() : 0;
}

bool statementRefused(const QString &statement)
{
    xlink::TZAQQuery q;
    q.SetSQL(statement);
    try {
        q.ExecSQL();
    } catch (const std::exception &) {
        return true;
    }
    return false;
}

} // namespace

// trader1 holds role 3 only.
class CollateralWithoutRole : public CollateralE2E {
protected:
    collateraltest::DemoUser user() const override { return collateraltest::kTrader1; }
};

TEST_F(CollateralWithoutRole, CommandsAndAssignmentsAreRefused)
{
    EXPECT_EQ(resultOf([] { return SendAmountCommand(tradeproto::txAccountTransfer, 8, '+', false, 1, 1000, 1, 0, 0); }),
              sim::RefNotAllowed);
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txAccountTraders, 101, 0, false, 0, 1, '+', 0); }),
              sim::RefNotAllowed);
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txMoneyLimit, 102, 0, false, 0, 3, 0, 1e9); }),
              sim::RefNotAllowed);
    // assignments are for the firm's managers; the status of a depositor is the user's to change
    EXPECT_TRUE(statementRefused("execute procedure for_trader(1,2,\"j\",101)"));
    EXPECT_TRUE(statementRefused("execute procedure for_trader(1,3,\"j\",null)"));
    EXPECT_FALSE(statementRefused("execute procedure for_trader(2,1,\"n\",0)"));
    // a status letter outside the fixed set never reaches the table
    EXPECT_TRUE(statementRefused("execute procedure for_trader(2,1,\"x\",0)"));
    EXPECT_EQ(simReal("SELECT cur FROM money_sections WHERE acc_id = 1 AND entry = 8"), 1250000.0);
    EXPECT_EQ(simReal("SELECT cur_own FROM proxy_account WHERE acc_id = 3 AND proxy_id = 102"), 180000.0);
    EXPECT_EQ(simReal("SELECT trader_id FROM deponents WHERE id = 1"), 0.0);
}

// trader3 of MC0002, made a manager with the transfer right for the test.
class CollateralOtherParticipant : public CollateralE2E {
protected:
    collateraltest::DemoUser user() const override { return collateraltest::kTrader3; }
    void prepare() override
    {
        sql("UPDATE priv_user SET role = 5 WHERE trader_id = 201");
        sql("INSERT INTO priv_user(trader_id, sector_id, role, trade, money) VALUES (201, 26, 5, 'Y', 'Y')");
    }
};

TEST_F(CollateralOtherParticipant, AnotherParticipantsDataAreRefused)
{
    dispatch->EnterOrderHook = nullptr; // a refused transfer does not reopen its dialog here
    // MC0001's account 1 and its trader 101
    EXPECT_EQ(resultOf([] { return SendAmountCommand(tradeproto::txAccountTransfer, 8, '+', false, 2, 1000, 1, 0, 0); }),
              sim::RefNotOwnAccount);
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txAccountTraders, 201, 0, false, 0, 1, '+', 0); }),
              sim::RefNotOwnAccount);
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txAccountTraders, 101, 0, false, 0, 6, '+', 0); }),
              sim::RefWrongTrader);
    // its own account works
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txAccountTraders, 201, 0, false, 0, 6, '+', 0); }), 1);

    // a transfer order naming MC0001's money account and positions
    const auto transfer = [](const QString &account, const QString &from, const QString &to) {
        ResetOrderRecord();
        OrderParams.Kind = 'f';
        OrderParams.IssueId = 2601;
        OrderParams.Volume = 100;
        OrderParams.TradeAccount = account;
        OrderParams.Comment = from;
        OrderParams.ClientCode = to;
        return resultOf([] { return SendOrder(26); });
    };
    EXPECT_EQ(transfer("407028400000", "MC0002_MAIN", "MC0001_MAIN"), sim::RefNotOwnAccount);
    EXPECT_EQ(transfer("306018100000", "MC0001_MAIN", "MC0001_CLNT"), sim::RefUnknownPosition);
    EXPECT_EQ(simReal("SELECT cur FROM currency_money WHERE position = 'MC0001_MAIN'"), 100000.0);

    // MC0001's depositor, money, positions and guarantee collateral
    EXPECT_TRUE(statementRefused("execute procedure for_trader(1,1,\"n\",0)"));
    EXPECT_EQ(simReal("SELECT count(*) FROM deponents WHERE id = 1 AND stat = 'A'"), 1.0);
    for (const char *s : {"execute procedure v2_show_money(1, 103)", "execute procedure v1_show_val(1)",
                          "execute procedure v2_show_acc(1)", "execute procedure v1_depo_client(1)",
                          "execute procedure nod_trad_go_set (1, 2701, -50000, 1000);"}) {
        SCOPED_TRACE(s);
        xlink::TZAQQuery q;
        q.SetSQL(QString::fromLatin1(s));
        EXPECT_ANY_THROW(QString::fromLatin1(s).contains("_set") ? q.ExecSQL() : q.Open());
    }
}

// chief1 may send these commands, but the exchange still checks what they name.
TEST_F(CollateralE2E, TheExchangeRechecksWhatAManagerSends)
{
    // the currency market is no section of a securities account
    EXPECT_EQ(resultOf([] { return SendAmountCommand(tradeproto::txAccountTransfer, 8, '+', false, 18, 1000, 1, 0, 0); }),
              sim::RefBadSection);
    // a limit for a trader who is not on the account
    EXPECT_EQ(resultOf([] { return SendCommand(tradeproto::txMoneyLimit, 101, 0, false, 0, 2, 0, 5000); }),
              sim::RefNotOnAccount);
    // a guarantee change of a position with active orders
    EXPECT_TRUE(statementRefused("execute procedure nod_trad_go_set (1, 1017, 0, 1000);"));
    EXPECT_EQ(simReal("SELECT cur_blocked FROM go_positions WHERE part_id = 1 AND issue_id = 1017"), 0.0);
}

// The status flags of a change reach the changing participant's connections only,
// each once; a new connection starts after what happened before it.
TEST_F(CollateralE2E, StatusFlagsGoToTheParticipantOnce)
{
    sim().runOnSimThread([this] {
        sim::SimDb &db = sim().db();
        qint64 mine = -1, other = -1;
        EXPECT_EQ(sim::takeCollateralFlags(db, 1, mine), 0u);
        EXPECT_EQ(sim::takeCollateralFlags(db, 2, other), 0u);
        sim::noticeCollateral(db, 1, tradeproto::sfMoney | tradeproto::sfCurrency);
        sim::noticeCollateral(db, 2, tradeproto::sfReferenceLists);
        sim::noticeCollateral(db, 1, tradeproto::sfCurrencyPositions);
        EXPECT_EQ(sim::takeCollateralFlags(db, 1, mine),
                  uint32_t(tradeproto::sfMoney | tradeproto::sfCurrency | tradeproto::sfCurrencyPositions));
        EXPECT_EQ(sim::takeCollateralFlags(db, 1, mine), 0u);
        EXPECT_EQ(sim::takeCollateralFlags(db, 2, other), uint32_t(tradeproto::sfReferenceLists));
    });
}
