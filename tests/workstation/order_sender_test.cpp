/*
 * Tests the order-sending functions, which work on the global OrderParams record and reach the
 * user through dialogs and market-window services installed as global pointers. FakeDialogs and
 * FakeWindows answer from a queue of steps, each of which may edit OrderParams before returning
 * its result, and they log every call so a test can compare the sequence. SetUp installs a
 * four-issue table, the session's sector-to-market pairs and a message-box hook that records
 * "caption: text". No order stream is set, so every send is refused for lack of a connection and
 * the entry loops show their dialog again. TearDown removes every hook and pointer before the
 * fixture's members go.
 */
#include "workstation/OrderSender.h"

#include "platform/message_box.h"
#include "workstation/GlobalData.h"
#include "workstation/MarketWindows.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

using namespace workstation;

namespace {

// Entry dialogs that answer from a script and may change the record first.
class FakeDialogs : public TOrderEntryDialogs {
public:
    // One scripted answer: edit plays the user's changes to OrderParams, and result is what the
    // dialog then returns.
    struct Step {
        int result;
        std::function<void()> edit;
    };
    std::deque<Step> script;
    QStringList calls;

    // An empty script answers mrCancel, so any entry loop ends once the script runs out instead of
    // showing its dialog forever.
    int next(const QString &name)
    {
        calls << name;
        if (script.empty())
            return mrCancel;
        Step s = script.front();
        script.pop_front();
        if (s.edit)
            s.edit();
        return s.result;
    }
    // Logs "futures" or "order", so the tests can tell which tab the loop asked for.
    int ShowOrderDialog(bool futuresTab) override { return next(futuresTab ? "futures" : "order"); }
    int ShowBunchDialog() override { return next("bunch"); }
    int ShowSwapDialog() override { return next("swap"); }
    int ShowOfferDialog() override { return next("offer"); }
    // The bool prints as 0 or 1, which gives entries such as "prepare 11 1".
    void PrepareChange(int32_t sector, bool amountEnabled) override
    {
        calls << QStringLiteral("prepare %1 %2").arg(sector).arg(amountEnabled);
    }
    void RestoreAfterChange() override { calls << "restore"; }
};

// The market windows' services: records the calls; the transfer dialog
// answers from a script like the entry dialogs.
class FakeWindows : public TMarketWindows {
public:
    QStringList calls;
    // Scripted answers for ExecTransferOrder, used the same way as FakeDialogs::script.
    std::deque<FakeDialogs::Step> transfer;

    void RefreshData(TMarketWindow w) override { calls << QStringLiteral("refresh %1").arg(int(w)); }
    bool IsOpen(TMarketWindow) const override { return false; }
    void ApplyTotalChanges() override { calls << "apply"; }
    void FillAllTotals() override { calls << "fill"; }
    void PrepYieldGraph() override { calls << "prep yield"; }
    void UpdateYieldGraph() override { calls << "update yield"; }
    void PrepIssueGraphs() override { calls << "prep issue graphs"; }
    void CreateForIssue(TIssueWindow k, int i) override { calls << QStringLiteral("create %1 %2").arg(int(k)).arg(i); }
    void SaveQuoteTemplate(TIssueWindow, int, const QString &key) override { calls << "template " + key; }
    void RefreshIssue(TMarketWindow, int32_t id) override { calls << QStringLiteral("issue %1").arg(id); }
    void FillMoney() override { calls << "money"; }
    void FillCurrency() override { calls << "currency"; }
    bool ChooseIssues(int, const std::set<int> &) override { return false; }
    // Works like FakeDialogs::next, but the edit writes the global OrderParams and the params
    // argument is not touched.
    int ExecTransferOrder(TOrderParams &params) override
    {
        calls << "transfer";
        if (transfer.empty())
            return mrCancel;
        auto s = transfer.front();
        transfer.pop_front();
        if (s.edit)
            s.edit();
        (void)params;
        return s.result;
    }
    // Hands back the two flags it was given, preceded by false.
    TOrderFilterChoice ExecOrderFilter(bool t, bool a) override { return {false, t, a}; }
    bool ExecSwapFilter() override { return false; }
    void ShowWindow(const QString &name) override { calls << name; }
};

// Starts from a zeroed record, so every field not set here is zero; each row is active and in mode
// 'p' unless told otherwise.
TIssueRec issueRow(int32_t id, int32_t sector, const char *regime, char mode = 'p')
{
    TIssueRec r = zeroRow<TIssueRec>();
    r.IssueId = id;
    r.SectorId = sector;
    r.Regime.setBytes(regime);
    r.Mode = mode;
    r.Active = 1;
    return r;
}

class OrderSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Globals are cleared before the table is rebuilt, so no session or record from a previous
        // test carries over.
        ClearGlobalData();
        // An issue's index is its position of Append, 0 to 3; OrderAmount takes this index as its
        // first argument.
        m_issues.Append(issueRow(1001, 2, "t4"));      // 0 securities, market 2 in these tests
        m_issues.Append(issueRow(1009, 1, "t1"));      // 1 bonds, market 1
        m_issues.Append(issueRow(1028, 11, "b1"));     // 2 МКР
        m_issues.Append(issueRow(1050, 5, "t0", 'n')); // 3 sector 5
        SetIssueTable(&m_issues);
        // Pairs of market and sector: sector 2 in market 2, sectors 1 and 5 in market 1, 11 in
        // market 4, and 3 in market 3.
        WsSession.Sectors = {{2, 2}, {1, 1}, {4, 11}, {1, 5}, {3, 3}};
        // Every box is logged as "caption: text" and answered with boxAnswer, which is Ok unless a
        // test changes it.
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.caption + ": " + r.text;
            return boxAnswer;
        });
        SetOrderEntryDialogs(&m_dialogs);
        // With no order stream there is no connection, so each send is refused with the
        // no-connection box.
        SetOrderStream(nullptr);
        OrderParams = TOrderParams();
        SetConfirmActionsSetting(nullptr);
    }
    void TearDown() override
    {
        // The pointers are cleared before the fixture's members they point to are destroyed.
        platform::setMessageBoxHook(nullptr);
        SetOrderEntryDialogs(nullptr);
        SetIssueTable(nullptr);
        ClearGlobalData();
    }

    TIssueBuf m_issues;
    FakeDialogs m_dialogs;
    QStringList boxes;
    platform::BoxButton boxAnswer = platform::BoxButton::Ok;
};

} // namespace

TEST_F(OrderSenderTest, ResetKeepsOnlyTheTradeAccount)
{
    WsSession.TraderId = 101;
    OrderParams.TradeAccount = "L01+00000F00";
    OrderParams.Price = 5;
    OrderParams.Kind = 'z';
    OrderParams.ClientId = 9;
    OrderParams.OfferText = "x";
    // Expected: TradeAccount is kept, TraderId comes from the session (101), and the rest go back
    // to their defaults: Kind 'p', Side 'B', OrderType 'S', LimitLetter 'l', ClientId and
    // ConditionId -1, and an empty offer text.
    ResetOrderRecord();
    EXPECT_EQ(OrderParams.TradeAccount, QStringLiteral("L01+00000F00"));
    EXPECT_EQ(OrderParams.TraderId, 101);
    EXPECT_EQ(OrderParams.Price, 0.0);
    EXPECT_EQ(OrderParams.Kind, 'p');
    EXPECT_EQ(OrderParams.Side, 'B');
    EXPECT_EQ(OrderParams.OrderType, 'S');
    EXPECT_EQ(OrderParams.LimitLetter, 'l');
    EXPECT_EQ(OrderParams.ClientId, -1);
    EXPECT_EQ(OrderParams.ConditionId, -1);
    EXPECT_TRUE(OrderParams.OfferText.isEmpty());
}

TEST_F(OrderSenderTest, NothingGoesOutWithoutAConnection)
{
    // The argument decides whether the refusal is shown: false stays silent and true shows one
    // box.
    EXPECT_FALSE(CanSendOrder(false));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(CanSendOrder(true));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Внимание: Подождите. Нет связи с сервером !")});

    // A withdrawal with no own orders in the table is dropped without a word.
    TTradeStream stream(nullptr, "tarvo_tw");
    SetOrderStream(&stream);
    boxes.clear();
    // Each order kind is tried with order number -1; each call returns false.
    for (char kind : {'p', 'b', 'g', 'w', 'z'}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(SendWithdrawal(-1, 0, kind, false, 0));
    }
    EXPECT_TRUE(boxes.isEmpty());
    // The stream lives on this stack frame, so it is unregistered before the test returns.
    SetOrderStream(nullptr);
}

TEST_F(OrderSenderTest, EntryLoopShowsTheDialogAgainWhileSendingIsRefused)
{
    // Round 1 sets price 160 and answers OK; the send is refused and a box is shown. Round 2
    // cancels and ends the loop. The price stays 160 because OrderParams keeps what the dialog
    // left.
    m_dialogs.script = {{mrOk, [] { OrderParams.Price = 160; }}, {mrCancel, nullptr}};
    EnterOrder(1001, false, 0, 'p');
    EXPECT_EQ(m_dialogs.calls, (QStringList{"order", "order"}));
    EXPECT_EQ(boxes.size(), 1); // the refusal of the first send
    EXPECT_EQ(OrderParams.IssueId, 1001);
    EXPECT_EQ(OrderParams.Price, 160.0);

    // The offer loop: "refuse" turns the record into the refusal code.
    m_dialogs.calls.clear();
    m_dialogs.script = {{mrNo, nullptr}, {mrCancel, nullptr}};
    // Issue -1 with kind 'z' uses the offer dialog. The first answer, mrNo, gives the refusal code
    // -100, and the second ends the loop.
    EnterOrder(-1, false, 1, 'z');
    EXPECT_EQ(OrderParams.OrderNo, -100);
    EXPECT_EQ(OrderParams.Kind, 'z');
    EXPECT_EQ(m_dialogs.calls, (QStringList{"offer", "offer"}));

    // Futures: the client and the money account are set before the dialog.
    m_dialogs.calls.clear();
    // Set to -1 first, so the check shows that EnterFuturesOrder itself writes 0. The empty script
    // makes the futures dialog cancel at once.
    OrderParams.MoneyAccountId = -1;
    EnterFuturesOrder(42);
    EXPECT_EQ(OrderParams.ClientId, 42);
    EXPECT_EQ(OrderParams.MoneyAccountId, 0);
    EXPECT_EQ(m_dialogs.calls, QStringList{"futures"});

    // A bunch order of type 'Y' shows nothing.
    m_dialogs.calls.clear();
    OrderParams.OrderType = 'Y';
    EnterBunchOrder();
    EXPECT_TRUE(m_dialogs.calls.isEmpty());
}

TEST_F(OrderSenderTest, TransferLoopUsesTheTransferDialog)
{
    FakeWindows windows;
    // Kind 'f' goes through the market windows' transfer dialog, so a FakeWindows has to be
    // installed. It is removed before the checks because it lives on this frame.
    SetMarketWindows(&windows);
    windows.transfer = {{mrOk,
                         [] {
                             OrderParams.IssueId = 1009;
                             OrderParams.Volume = 1000;
                             OrderParams.Kind = 'p';
                         }},
                        {mrCancel, nullptr}};
    EnterOrder(-1, false, 0, 'f');
    SetMarketWindows(nullptr);
    // Sending was refused (no connection), so the dialog came back once more.
    EXPECT_EQ(windows.calls, (QStringList{"transfer", "transfer"}));
    // The first edit wrote Kind 'p', yet the record ends with 'f'.
    EXPECT_EQ(OrderParams.Kind, 'f');
    EXPECT_EQ(OrderParams.IssueId, 1009);
    EXPECT_TRUE(m_dialogs.calls.isEmpty());
}

TEST_F(OrderSenderTest, ModifyOrderAllowsOnlyAHigherPriceOutsideB1C1)
{
    // Deponents of sector 2: client 77 holds trade account ACC9, so a row with client 0 and that
    // account gets client 77.
    WsSession.Deponents[2] = {TDeponentRec{77, "ACC9", "Клиент", 2, "", "", ""}};
    TOrderRec row = zeroRow<TOrderRec>();
    row._id = 555;
    row._is_id = 1001;
    row._tr = 101;
    row._pr = 160.0;
    row._rs = 4;
    row._sm = 6400.0;
    row._ob = 'p';
    row._tp = 'S';
    row._com.set(QStringLiteral("комментарий длиннее двадцати знаков"));
    row.trd_acc.setBytes("ACC9");
    row._cl_id = 0;
    row.md = 't';
    // First a lower price (message, dialog again), then cancel.
    m_dialogs.script = {{mrOk, [] { OrderParams.Price = 150; }}, {mrCancel, nullptr}};
    ModifyOrder(row);
    EXPECT_EQ(m_dialogs.calls, (QStringList{"prepare 2 0", "order", "order", "restore"}));
    EXPECT_EQ(boxes, QStringList{QStringLiteral(
                         "Внимание: Заявка не изменена, режим торгов позволяет только увеличивать цену заявки.")});
    EXPECT_EQ(OrderParams.OrderNo, 555);
    EXPECT_EQ(OrderParams.OpLetter, 'M');
    // Amount comes from the row's _sm, 6400, and the comment is cut to 20 characters.
    EXPECT_EQ(OrderParams.Amount, 6400.0);
    EXPECT_EQ(OrderParams.ClientId, 77); // the deponent of the trade account
    EXPECT_EQ(OrderParams.Comment.size(), 20);

    // In "b1" any price goes to the sender (here refused: no connection), and
    // the amount of the rest stands in for the money.
    boxes.clear();
    m_dialogs.calls.clear();
    row._is_id = 1028;
    row.md = 'b';
    // Issue 1028 is in sector 11 with regime "b1", so the amount is enabled and a price of 10
    // reaches the sender, whose refusal is the connection box. Amount becomes the rest, 4, from
    // _rs.
    m_dialogs.script = {{mrOk, [] { OrderParams.Price = 10; }}, {mrCancel, nullptr}};
    ModifyOrder(row);
    EXPECT_EQ(m_dialogs.calls, (QStringList{"prepare 11 1", "order", "order", "restore"}));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Внимание: Подождите. Нет связи с сервером !")});
    EXPECT_EQ(OrderParams.Amount, 4.0);
}

TEST_F(OrderSenderTest, AnOrderRowGivesTheRecordItsFieldsCutToTheirLengthsAndItsClient)
{
    WsSession.Deponents[2] = {TDeponentRec{77, "ACC9", "Клиент", 2, "", "", ""}};
    TOrderRec row = zeroRow<TOrderRec>();
    row._is_id = 1001;
    row._tr = 101;
    row._pr = 160.5;
    row._rs = 4;
    row._ob = 'p';
    row._tp = 'S';
    row._com.set(QStringLiteral("комментарий длиннее двадцати знаков"));
    row._subkod.set(QStringLiteral("CLIENT-CODE-14"));
    row._isid_repo = 1002;
    row._acc_id = 9;
    row.trd_acc.setBytes("ACC9");
    TOrderParams p;
    // TakeOrderRow cuts the comment to 20 characters and the client code to 12, so
    // "CLIENT-CODE-14" becomes "CLIENT-CODE-". OrderNo and TradeAccount are left for the caller.
    TakeOrderRow(p, row);
    EXPECT_EQ(p.IssueId, 1001);
    EXPECT_EQ(p.TraderId, 101);
    EXPECT_EQ(p.Price, 160.5);
    EXPECT_EQ(p.Volume, 4);
    EXPECT_EQ(p.Kind, 'p');
    EXPECT_EQ(p.Side, 'S');
    EXPECT_EQ(p.Comment, QStringLiteral("комментарий длиннее "));
    EXPECT_EQ(p.ClientCode, QStringLiteral("CLIENT-CODE-"));
    EXPECT_EQ(p.LinkedIssueId, 1002);
    EXPECT_EQ(p.MoneyAccountId, 9);
    EXPECT_EQ(p.OrderNo, 0); // the caller's
    EXPECT_TRUE(p.TradeAccount.isEmpty());

    struct Case {
        int32_t ownClient;
        const char *account;
        int32_t sector;
        int32_t expected;
    };
    // An own client above 0 wins (5). With 0 or -1 the trade account is looked up among the
    // sector's deponents, so ACC9 gives 77. An unknown account, a sector with no deponents (4) or
    // an unknown sector (999) gives the fallback -3.
    for (const Case &c : {Case{5, "ACC9", 2, 5}, Case{0, "ACC9", 2, 77}, Case{-1, "ACC9", 2, 77},
                          Case{0, "OTHER", 2, -3}, Case{0, "ACC9", 4, -3}, Case{0, "ACC9", 999, -3}}) {
        row._cl_id = c.ownClient;
        row.trd_acc.setBytes(c.account);
        EXPECT_EQ(OrderClientId(row, c.sector, -3), c.expected) << c.ownClient << ' ' << c.account << ' ' << c.sector;
    }
}

TEST_F(OrderSenderTest, OrderAmountPerMarket)
{
    // Writes through m_issues, the buffer the issue table points to, so OrderAmount sees the new
    // values.
    auto set = [&](int i, double nominal, double accrued, int lot, double mult, double c1, double c2, double c3) {
        m_issues[i].Nominal = nominal;
        m_issues[i].Accrued = accrued;
        m_issues[i].LotSize = lot;
        m_issues[i].Multiplier = mult;
        m_issues[i].Commission1 = c1;
        m_issues[i].Commission2 = c2;
        m_issues[i].Commission3 = c3;
    };
    set(0, 0, 0, 100, 0, 0.1, 0.2, 0);
    set(1, 1000, 12.3, 1, 0, 0.05, 0, 0);
    set(3, 0, 0, 2, 3, 1, 2, 10);
    const struct {
        const char *name;
        int index;
        int qty;
        char side;
        double price;
        double want;
    } cases[] = {
        {"market 2 buy", 0, 10, 'B', 50, 50050.0},
        {"market 2 sell", 0, 10, 'S', 50, 49900.0},
        {"market 1 buy", 1, 10, 'B', 98.5, 9977.925},
        {"sector 5 mode n buy", 3, 1, 'B', 100, 660.0},
        {"sector 5 mode n sell", 3, 1, 'S', 100, 540.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(OrderAmount(c.index, c.qty, c.side, -1, c.price), c.want, 1e-6);
    }
    // Sector 5 outside mode 'n' keeps its own rule: buy less c2, sell plus c1.
    m_issues[3].Mode = 'p';
    EXPECT_NEAR(OrderAmount(3, 1, 'B', -1, 100), 600 * 0.98, 1e-9);
    EXPECT_NEAR(OrderAmount(3, 1, 'S', -1, 100), 600 * 1.01, 1e-9);
    // Market 3 gives 0, market 4 (МКР) the default.
    WsSession.Sectors.push_back({3, 2});
    m_issues[0].SectorId = 3;
    // Market 3 gives 0 whatever is passed, while market 4 (index 2) returns the fourth argument,
    // 7.
    EXPECT_EQ(OrderAmount(0, 1, 'B', 7, 1), 0.0);
    EXPECT_EQ(OrderAmount(2, 1, 'B', 7, 1), 7.0);
}
