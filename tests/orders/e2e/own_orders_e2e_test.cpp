// The own orders window against the simulated exchange: it follows the
// orders the exchange reports, and its single, changed and group
// withdrawals reach the exchange.
#include "orders/NZav_w.h"

#include "orders/e2e/trader_session_fixture.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "sim/sim_db.h"
#include "support/qtry_gtest.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/OrderSender.h"
#include "workstation/SessionLoader.h"
#include "workstation/StreamDispatch.h"
#include "workstation/TradeStream.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace workstation;

namespace {

// Issue ids of the two instruments these tests trade; the rows show Bond as SU26207RMFS and Gazp
// as GAZP.
constexpr int32_t Bond = 1009, Gazp = 1001;

// Logs trader1 in through the base fixture, then opens the own orders window on that session and
// wires the stream's events to it.
class OwnOrdersE2E : public orderstest::TraderSessionFixture {
protected:
    void SetUp() override
    {
        // The base log-in may fail fatally; returning at once keeps the window from being built
        // over a session that never came up.
        TraderSessionFixture::SetUp();
        if (HasFatalFailure())
            return;

        // The dispatcher sits between the trading stream and the windows: BindStreamEvents hooks
        // it to the stream, and its Apply hooks call into whatever window is set on them.
        dispatcher = std::make_unique<TStreamDispatcher>(stream.get());
        dispatcher->BindStreamEvents();
        // Replaces opening the order entry with a record of "issue:volume", where volume is taken
        // from OrderParams at that moment, so a test can see what the entry would open with, e.g.
        // "1009:2" for Bond with 2 lots left.
        dispatcher->EnterOrderHook = [this](int32_t issueId, bool, int, char) {
            reEntered << QStringLiteral("%1:%2").arg(issueId).arg(OrderParams.Volume);
        };
        // No parent, so the window stands alone and TearDown frees it; the QPointer turns null if
        // the window is deleted earlier.
        window = workstation::CreateForm<orders::TfrmZav>(nullptr);
        // Window dumps go into the test's temporary folder instead of a shared one.
        window->DumpFolder = dir().path();
        window->Filter->ShowMode = 0;
        // Stream updates may arrive after the window is gone; the QPointer check makes the hook do
        // nothing then.
        dispatcher->ApplyOwnOrders = [this] {
            if (window)
                window->ApplyChanges();
        };
        window->show();
        // Fills the rows from what the stream already holds; later changes come through
        // ApplyOwnOrders.
        window->RefreshData();
    }
    void TearDown() override
    {
        // Frees the window before the dispatcher and the session it reads from; deleting through
        // the QPointer does nothing if the window is already gone.
        delete window.data();
        dispatcher.reset();
        TraderSessionFixture::TearDown();
    }

    // The order row of that number (null: none).
    GridRow *rowOf(int32_t number) const
    {
        // Walks every row and skips group rows; an order row's Data holds its order number, and if
        // several rows match, the last one wins.
        GridRow *found = nullptr;
        window->Rows->ForEachRow([&](GridRow *r) {
            if (!r->Group && r->Data == number)
                found = r;
        });
        return found;
    }
    void focus(int32_t number)
    {
        // Making the row current through its model index is what lets keys and menu actions act on
        // that order.
        GridRow *r = rowOf(number);
        ASSERT_NE(r, nullptr) << number;
        window->ElTree->setCurrentIndex(window->Rows->IndexOf(r));
    }
    bool hasOrder(int32_t number)
    {
        // Polls the exchange before looking, so each QTRY retry sees the latest state instead of a
        // stale grid.
        stream->RequestNow();
        return rowOf(number) != nullptr;
    }
    // Keys go to the grid widget, where the window's shortcuts act on the current row.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(window->ElTree, Qt::Key(k), mods); }

    std::unique_ptr<TStreamDispatcher> dispatcher;
    QPointer<orders::TfrmZav> window;
    // Filled by EnterOrderHook, one entry per re-entry.
    QStringList reEntered;
};

TEST_F(OwnOrdersE2E, FollowsOrdersAndWithdrawsAndChangesThem)
{
    // Placed at prices that do not trade, so both orders stay open with their full volume.
    const int32_t a = place(Bond, 'B', 85.5, 3);
    const int32_t b = place(Bond, 'S', 110, 2);
    // On failure, the message shows the exchange's reply text and every message box seen, which is
    // where a refusal appears.
    ASSERT_GT(a, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    ASSERT_GT(b, 0) << stream->LastResultText().toStdString();
    // Each retry calls hasOrder again, which polls the stream, for up to 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a) && hasOrder(b), 5000);
    GridRow *row = rowOf(a);
    EXPECT_EQ(row->Texts[orders::TfrmZav::colIssue], QStringLiteral("SU26207RMFS"));
    // The rest equals the placed volume of 3 because nothing traded.
    EXPECT_EQ(row->Texts[orders::TfrmZav::colRest], QStringLiteral("3"));
    EXPECT_EQ(row->Texts[orders::TfrmZav::colTrader], QStringLiteral("101"));
    // Only the start of the caption is fixed; what follows the colon varies, so it is not
    // compared.
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Заявки на торги и аукцион : ")))
        << window->windowTitle().toStdString();

    // Delete withdraws the focused order.
    focus(a);
    key(Qt::Key_Delete);
    // Only the focused order goes; the other order's row must survive.
    QTRY_VERIFY_WITH_TIMEOUT(!hasOrder(a), 5000);
    EXPECT_TRUE(rowOf(b));

    // Ctrl+Shift+A does nothing; Ctrl+A withdraws silently and reopens the entry with the rest.
    focus(b);
    // With Shift added, the key must neither withdraw nor re-enter; the fixed 200 ms wait gives a
    // wrong reaction time to show, since there is no event to wait for.
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(200);
    EXPECT_TRUE(reEntered.isEmpty());
    EXPECT_TRUE(rowOf(b));
    // Plain Ctrl+A withdraws without asking and then opens the entry with the rest: Bond with 2
    // lots gives "1009:2".
    key(Qt::Key_A, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!hasOrder(b), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(reEntered, QStringList{QStringLiteral("%1:2").arg(Bond)}, 5000);
}

TEST_F(OwnOrdersE2E, GroupWithdrawalOfAnInstrumentTakesOnlyOwnOrders)
{
    // Two orders on Bond and one on Gazp, so the group withdrawal can be seen to stop at the
    // instrument boundary.
    const int32_t a = place(Bond, 'B', 85.5, 3);
    const int32_t b = place(Bond, 'B', 86, 1);
    const int32_t c = place(Gazp, 'B', 150, 1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a) && hasOrder(b) && hasOrder(c), 5000);
    focus(a);
    // The group withdrawal acts on the instrument of the focused row.
    window->N16->trigger(); // an ordinary instrument: one withdrawal of all its orders
    QTRY_VERIFY_WITH_TIMEOUT(!hasOrder(a) && !hasOrder(b), 5000);
    EXPECT_TRUE(rowOf(c)) << "another instrument's order stays";
}

TEST_F(OwnOrdersE2E, ATradedOrderShowsItsRest)
{
    // The market maker offers 2 lots at 162.51: a buy of 5 trades 2 and rests with 3.
    const int32_t a = place(Gazp, 'B', 162.51, 5);
    ASSERT_GT(a, 0) << stream->LastResultText().toStdString();
    // The row can appear before the trade lowers its rest, so the rest check sits inside the
    // retry: 5 placed minus 2 traded leaves 3.
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a) && rowOf(a)->Texts[orders::TfrmZav::colRest] == QStringLiteral("3"), 5000);
    EXPECT_EQ(rowOf(a)->Texts[orders::TfrmZav::colIssue], QStringLiteral("GAZP"));
}

TEST_F(OwnOrdersE2E, Screenshot)
{
    // The picture is taken only when the variable names a folder; otherwise the test is skipped.
    const QString out = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TARVO_SCREENSHOT_DIR not set";
    const int32_t a = place(Bond, 'B', 85.5, 3);
    const int32_t b = place(Gazp, 'S', 170, 4);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Root buttons show the group rows' expanders in the picture; RefreshData refills the grid
    // with them.
    window->ElTree->SetShowRootButtons(true);
    window->RefreshData();
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a) && hasOrder(b), 5000);
    // A fixed size gives pictures that can be compared from run to run.
    window->resize(1000, 260);
    EXPECT_TRUE(window->grab().save(out + QStringLiteral("/own_orders.png")));
}

TEST_F(OwnOrdersE2E, FilterHidesTradingOrdersAndCaptionCounts)
{
    const int32_t a = place(Bond, 'B', 85.5, 3);
    ASSERT_GT(a, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a), 5000);
    // Stands in for the filter dialog: it clears both order kinds and returns true, as if the
    // trader pressed OK.
    window->ExecFilter = [](orders::TOwnOrdersFilter &f) {
        f.Trading = false;
        f.Auction = false;
        return true;
    };
    // Ctrl+F runs the filter. With trading and auction orders off, the Bond order is hidden, so
    // there are no top rows and the caption counts 0.
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window->Rows->TopCount(), 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Заявки : 0"));
}

// Orders of another trader of the participant, on an instrument the
// window withdraws order by order.
class OwnOrdersGroupE2E : public OwnOrdersE2E {
protected:
    // prepare runs before the log-in, so these rows are already part of the session's first load.
    void prepare() override
    {
        // The simulator's database belongs to its own thread, so every change to it runs there.
        sim().runOnSimThread([&] {
            ASSERT_TRUE(sim().db().exec("UPDATE instruments SET issue_type = 1 WHERE issue_id = 1009").ok());
            // Order 90001 belongs to trader 102 of the same participant, so it shows in the window
            // but is not trader1's own.
            ASSERT_TRUE(sim().db().exec("INSERT INTO orders(order_no, issue_id, trader_id, part_id, side, price, qty, rest, "
                                        "amount, kind, limit_letter, state, time, comment, trd_acc, client_code, seq) "
                                        "VALUES (90001, 1009, 102, 1, 'B', 80.0, 2, 2, 1600, 'p', 'l', 'N', '10:05:00', '', "
                                        "'', '', 1)")
                            .ok());
        });
    }
};

TEST_F(OwnOrdersGroupE2E, RefusedWithdrawalStopsTheRunWithItsMessage)
{
    const int32_t a = place(Bond, 'B', 85.5, 3);
    ASSERT_GT(a, 0) << stream->LastResultText().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(a) && hasOrder(90001), 5000);
    focus(a);
    // The withdrawal runs while trigger is still executing, so LastRefusal can be read right after
    // it without waiting.
    window->N16->trigger();
    // The other trader's order is refused: the run stops at once and names it.
    ASSERT_FALSE(window->LastRefusal.isEmpty());
    EXPECT_TRUE(window->LastRefusal.contains(QStringLiteral("90001"))) << window->LastRefusal.toStdString();
    // The refusal is also shown to the trader: the same text was recorded by the message box hook.
    EXPECT_TRUE(boxes.contains(window->LastRefusal)) << boxes.join('|').toStdString();
    // The run stopped at the refusal, so trader1's own order on the same instrument is still in
    // the grid.
    EXPECT_TRUE(rowOf(a));
}

} // namespace

namespace {

// A REPO order of the trader, whose details come from the exchange.
class OwnOrdersRepoE2E : public OwnOrdersE2E {
protected:
    void prepare() override
    {
        sim().runOnSimThread([&] {
            // A REPO order (kind 'R') of trader1 on issue 1028, linked to Bond (1009), with client
            // code CL001.
            ASSERT_TRUE(sim().db().exec("INSERT INTO orders(order_no, issue_id, trader_id, part_id, side, price, qty, rest, "
                                        "amount, kind, limit_letter, state, time, comment, trd_acc, client_code, "
                                        "linked_issue, seq) VALUES (90002, 1028, 101, 1, 'B', 12.5, 5, 5, 5000, 'R', 'l', "
                                        "'N', '10:06:00', '', '', 'CL001', 1009, 1)")
                            .ok());
        });
    }
};

TEST_F(OwnOrdersRepoE2E, RepoRowShowsTheExchangesDetails)
{
    // Lets the window reach the exchange through the test's SQL relay connection: it returns the
    // first row's columns as strings, or nullopt when there is no row.
    window->QueryRepo = [this](const QString &sql) -> std::optional<QStringList> {
        xlink::TZAQQuery q;
        q.SetDODConnection(conn.get());
        q.SetSQL(sql);
        q.Open();
        if (q.Eof())
            return std::nullopt;
        QStringList cols;
        for (int i = 0; i < q.FieldCount(); ++i)
            cols << q.Field(i)->AsString();
        return cols;
    };
    // The first fill and the wait bring the row in; the second fill runs the REPO query for the
    // row that now exists.
    window->RefreshData();
    QTRY_VERIFY_WITH_TIMEOUT(hasOrder(90002), 5000);
    window->RefreshData();
    GridRow *r = rowOf(90002);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Texts[orders::TfrmZav::colKind], QStringLiteral("РЕПО"));
    // The collateral shown is the linked issue, Bond, with the order's 5 lots.
    EXPECT_EQ(r->Texts[orders::TfrmZav::colCollateral], QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(r->Texts[orders::TfrmZav::colCollateralQty], QStringLiteral("5"));
    EXPECT_EQ(r->Texts[orders::TfrmZav::colGoal], QStringLiteral("Привлечение Ден.Средств"));
    // the counterparty, not the order's sub-code: none while the order has no deal
    EXPECT_EQ(r->Texts[orders::TfrmZav::colClient], QString());

    // Another participant's order has no details for this session.
    xlink::TZAQQuery q;
    q.SetDODConnection(conn.get());
    // The same statement, built for an order number that is not this participant's, returns no row
    // on this connection.
    q.SetSQL(orders::TfrmZav::RepoStatement(101, 100001, 1001));
    q.Open();
    EXPECT_TRUE(q.Eof());
}

} // namespace
