/*
 * Tests order sending against the simulated exchange. A real TTradeStream logs in as trader1 and
 * is handed to the global order sender with SetOrderStream. Each test fills the shared OrderParams
 * record and calls SendOrder or SendWithdrawal, then pokes the stream with RequestNow and waits
 * for the pending transaction to clear before reading LastResult. Message boxes are captured in
 * boxes instead of shown, so a test can check that none appeared or exactly which text did. The
 * session trader id is copied only after the stream reports it is logged in and its initial load
 * is done.
 */
#include "workstation/OrderSender.h"

#include "link/trading/order_tx.h"
#include "platform/message_box.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"
#include "workstation/TradeStream.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace workstation;

namespace {

constexpr int32_t Gazp = 1001; // index 0, sector 2, regime "t4"

class OrderSenderE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // After a fatal failure in the base setup there is no simulator to talk to, so no stream
        // is built.
        if (HasFatalFailure())
            return;
        // Every box is answered Ok and its text is kept, so a send never blocks on a dialog.
        platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes << r.text;
            return platform::BoxButton::Ok;
        });
        stream = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
        ASSERT_TRUE(stream->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        // A 50 ms poll brings results and order updates well inside the 5 to 10 second waits
        // below.
        stream->SetPollInterval(50);
        stream->SetLogin("trader1", "FD3C6E892D67");
        stream->OnData = [this](uint8_t t, int32_t a, int32_t) {
            // Only frames of this type add their first value to results, which the refusal test
            // searches for the result code.
            if (t == 129)
                results << a;
        };
        // Own orders and own deals are the lists that ownOrderRow and the deal checks read.
        stream->SetWant(wtOrders | wtOwnDeals, true);
        ASSERT_TRUE(stream->Connect());
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(stream->LoggedIn() && !stream->InitialLoadPending(), 10000);
        SetOrderStream(stream.get());
        WsSession.TraderId = stream->TraderId();
        SetConfirmActionsSetting(nullptr);
        SetDeleteToPackageSetting(nullptr);
    }
    void TearDown() override
    {
        // The sender is unregistered first, so it is not left pointing at the stream that is
        // destroyed next.
        SetOrderStream(nullptr);
        platform::setMessageBoxHook(nullptr);
        stream.reset();
        SimFixture::TearDown();
    }

    // Sends the shared record as a new order and waits for its result.
    int32_t send(char side, double price, int volume)
    {
        // The record is cleared so that fields set by an earlier change, such as OrderNo and
        // OpLetter, do not carry into a new order.
        ResetOrderRecord();
        OrderParams.IssueId = Gazp;
        OrderParams.Side = side;
        OrderParams.Price = price;
        OrderParams.Volume = volume;
        return sendRecord();
    }
    int32_t sendRecord()
    {
        // Returns 0 when the sender refuses, for example while another transaction waits, so the
        // callers' ASSERT_GT checks fail at once.
        if (!SendOrder(SectorOfIssue(OrderParams.IssueId)))
            return 0;
        stream->RequestNow();
        return awaitResult();
    }
    int32_t awaitResult()
    {
        // A 5 second timeout yields 0. Otherwise a positive result is an order number, and a
        // negative one is a refusal code such as -3 or -21.
        if (!QTest::qWaitFor([&] { return !stream->TransactionPending(); }, 5000))
            return 0;
        stream->SetTxResultPending(false); // what the main window's result handler does
        return stream->LastResult();
    }
    int ownOrderRow(int32_t number) const
    {
        TOrderRec r;
        for (int i = 0; i < stream->OrderCount(); ++i)
            if (stream->GetOrder(i, r) && r._id == number)
                return i;
        return -1;
    }

    std::unique_ptr<TTradeStream> stream;
    QStringList boxes;
    QList<int32_t> results;
};

} // namespace

TEST_F(OrderSenderE2E, LimitOrderIsAcceptedShownAtOnceAndTrades)
{
    const int32_t resting = send('B', 150.0, 3);
    ASSERT_GT(resting, 0) << stream->LastResultText().toStdString();
    // A plain limit order of the main regime is in the own orders at once.
    const int row = ownOrderRow(resting);
    ASSERT_GE(row, 0);
    TOrderRec r;
    stream->GetOrder(row, r);
    EXPECT_EQ(+r._tr, 101);
    EXPECT_EQ(+r._rs, 3);
    EXPECT_EQ(+r._pr, 150.0);
    EXPECT_EQ(r._tp, 'B');

    // Two lots bought against the resting sell order at 162.51 of participant 2.
    const int32_t crossing = send('B', 162.51, 2);
    ASSERT_GT(crossing, 0) << stream->LastResultText().toStdString();
    auto ownDealAt = [&] {
        TOwnTransRec d;
        for (int i = 0; i < stream->OwnDealCount(); ++i)
            if (stream->GetOwnDeal(i, d) && d.BuyTrader == 101 && d.Price == 162.51 && d.Quantity == 2)
                return true;
        return false;
    };
    // The deal arrives with a later own-deals update, not with the transaction result, hence the
    // retrying wait.
    QTRY_VERIFY_WITH_TIMEOUT(ownDealAt(), 10000);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(OrderSenderE2E, ChangeAndWithdrawal)
{
    const int32_t first = send('B', 150.0, 3);
    ASSERT_GT(first, 0);
    OrderParams.OrderNo = first;
    OrderParams.OpLetter = 'M';
    OrderParams.Price = 151.0;
    OrderParams.Volume = 4;
    const int32_t changed = sendRecord();
    // A change is answered with a new order number, greater than the replaced one.
    ASSERT_GT(changed, first) << stream->LastResultText().toStdString();
    EXPECT_GE(ownOrderRow(changed), 0);
    // The replaced order leaves the own orders with the next order update.
    QTRY_VERIFY_WITH_TIMEOUT(ownOrderRow(first) < 0, 10000);

    ASSERT_TRUE(SendWithdrawal(changed, Gazp, 'p', true, 0));
    EXPECT_EQ(awaitResult(), changed);
    // The withdrawn quantity is the changed volume of 4, not the original 3.
    EXPECT_EQ(stream->LastQuantity(), 4);
    EXPECT_LT(ownOrderRow(changed), 0);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(OrderSenderE2E, WithdrawnOrderStaysGoneThroughLaterPolls)
{
    // Counting frames of this type measures how many polls have passed.
    int frames = 0;
    stream->OnData = [&](uint8_t t, int32_t, int32_t) {
        if (t == 145)
            ++frames;
    };
    const int32_t number = send('B', 150.0, 3);
    ASSERT_GT(number, 0) << stream->LastResultText().toStdString();
    // the exchange's own item for the order has come with a poll
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 10000));
    ASSERT_GE(ownOrderRow(number), 0);

    ASSERT_TRUE(SendWithdrawal(number, Gazp, 'p', true, 0));
    EXPECT_EQ(awaitResult(), number);
    EXPECT_LT(ownOrderRow(number), 0);
    const int after = frames;
    // Five more frames after the withdrawal show that later polls have not brought the order back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= after + 5; }, 10000));
    EXPECT_LT(ownOrderRow(number), 0);
}

TEST_F(OrderSenderE2E, RefusalCarriesTheServersText)
{
    // A price of 500.0 is refused with -3, and the server's own text is kept.
    EXPECT_EQ(send('B', 500.0, 1), -3);
    EXPECT_EQ(stream->LastResultText(), QStringLiteral("Цена вне допустимых пределов"));
    EXPECT_TRUE(results.contains(-3)); // the main window hears of it
}

TEST_F(OrderSenderE2E, OrderForAnotherParticipantsTraderIsRefused)
{
    // A transaction made outside the sender, naming trader 201 of participant 2.
    tradeproto::TOrderTx tx = tradeproto::zeroOrderTx();
    tx.Price = 150.0;
    tx.Volume = 1;
    tx.Trader = 201;
    tx.Participant = stream->PartId();
    tx.Side = 'B';
    tx.OrderType = 'S';
    tx.Kind = 'p';
    tx.LimitLetter = 'l';
    stream->SentOrder() = TSentOrder();
    stream->SetTransaction(tradeproto::toWire(tx), false);
    stream->RequestNow();
    EXPECT_EQ(awaitResult(), -21);
    EXPECT_EQ(stream->LastResultText(), QStringLiteral("Трейдер не соответствует пользователю сеанса"));
    // A refusal code is not an order number, so no own order matches it.
    EXPECT_EQ(ownOrderRow(stream->LastResult()), -1);
}

TEST_F(OrderSenderE2E, SenderRefusesWhileATransactionWaits)
{
    ResetOrderRecord();
    OrderParams.IssueId = Gazp;
    OrderParams.Price = 150.0;
    OrderParams.Volume = 1;
    // The first send leaves a transaction pending, and that makes the second one refuse with a
    // box. The result is then awaited so that nothing is still pending at teardown.
    ASSERT_TRUE(SendOrder(2));
    EXPECT_FALSE(SendOrder(2));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Подождите. Обрабатывается другая ваша заявка !")});
    stream->RequestNow();
    EXPECT_GT(awaitResult(), 0);
}
