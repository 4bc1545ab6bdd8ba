// The negotiated markets between two firms against one simulated exchange:
// trader1 (participant 1) works in the windows and dialogs; trader3
// (participant 2) is a second session of its own that speaks the trading
// protocol through its own connection and shows the same windows over its
// own tables. Each side's windows follow what the other does.
#include "orders/negotiated/NInputSwapOrder.h"
#include "orders/negotiated/NSwapOrder.h"
#include "orders/negotiated/NegotiatedWindows.h"
#include "orders/negotiated/Noff_ord.h"
#include "orders/negotiated/Of_in.h"
#include "orders/negotiated/bnch_ord.h"
#include "orders/radio_group.h"

#include "orders/e2e/trader_session_fixture.h"

#include "link/trading/order_tx.h"
#include "platform/codepage.h"
#include "sim/sim_db.h"
#include "support/modal_answer.h"
#include "support/qtry_gtest.h"
#include "support/trade_poll.h"
#include "workstation/MarketWindows.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/session_settings.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QTimeEdit>
#include <QTest>

#include <climits>

using namespace workstation;
using namespace orders::negotiated;

namespace {

// Offer transactions address an instrument by this index, not by its issue id.
constexpr int OtcGazp = 20; // index of OTC_GAZP, settlement key 1
// How long a side waits for what it or the other side did to come back from
// the exchange: the bound of a failure only, long enough for the sanitizer
// build, whose allocations the simulator's every answer pays for many times.
constexpr int kAnswerMs = 60000;
// Issue ids go into OrderParams; the indexes Bond1 and Bond2 go into a transaction's IssueIndex.
constexpr int32_t Bond1Id = 1009, Bond2Id = 1010, FuturesId = 1024;
constexpr int Bond1 = 8, Bond2 = 9;

// The market windows as far as the swap window uses them: the swap filter
// dialog, whose choice a test sets beforehand.
class FakeMarketWindows : public TMarketWindows {
public:
    // Choice edits *Filters when the swap filter runs, and FilterRuns counts every run, including
    // cancelled ones.
    std::function<void(FilterRecords &)> Choice;
    FilterRecords *Filters = nullptr;
    int FilterRuns = 0;
    bool ExecSwapFilter() override
    {
        ++FilterRuns;
        // Without a choice, the dialog reports a cancel, and the swap window keeps its rows.
        if (!Choice || !Filters)
            return false;
        Choice(*Filters);
        return true;
    }
    // The swap window needs none of the other members, so each one does nothing or gives a
    // cancelled or empty answer.
    void RefreshData(TMarketWindow) override {}
    bool IsOpen(TMarketWindow) const override { return false; }
    void ApplyTotalChanges() override {}
    void FillAllTotals() override {}
    void PrepYieldGraph() override {}
    void UpdateYieldGraph() override {}
    void PrepIssueGraphs() override {}
    void CreateForIssue(TIssueWindow, int) override {}
    void SaveQuoteTemplate(TIssueWindow, int, const QString &) override {}
    void RefreshIssue(TMarketWindow, int32_t) override {}
    void FillMoney() override {}
    void FillCurrency() override {}
    bool ChooseIssues(int, const std::set<int> &) override { return false; }
    int ExecTransferOrder(TOrderParams &) override { return mrCancel; }
    TOrderFilterChoice ExecOrderFilter(bool, bool) override { return {}; }
    void ShowWindow(const QString &) override {}
};

// Adds to trader1's session a second, separate session for trader3 of participant 2, plus room for
// both sides' offer, swap and bunch windows.
class NegotiatedE2E : public orderstest::TraderSessionFixture {
protected:
    // A swap account of participant 1 (the demo's accounts of market 1 are
    // those of the order dialog).
    void prepare() override
    {
        // Swap account 107 of participant 1; Screens sends a swap order with it as the money
        // account.
        sim().runOnSimThread([&] {
            ASSERT_TRUE(sim().db().exec("INSERT INTO accounts(acc_id, part_id, market_id, instr_id, kod, nam, typ, "
                                        "stat, account) VALUES (107, 1, 1, 0, 'S01', 'Своп-счёт', 'J', 'A', "
                                        "'30601810000000000077')")
                            .ok());
        });
    }

    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Beyond orders, trader1's stream must also bring offers, swaps and bunches, or these
        // windows would stay empty.
        stream->SetWant(wtOfferts | wtSwaps | wtBunches, true);
        dispatcher = std::make_unique<TStreamDispatcher>(stream.get());
        dispatcher->BindStreamEvents();
        // Each hook forwards a change to participant 1's window of that kind, only while that
        // window exists.
        dispatcher->ApplyOffers = [this] {
            if (offers1)
                offers1->ApplyChanges();
        };
        dispatcher->ApplySwapOrders = [this] {
            if (swaps1)
                swaps1->ApplyChanges();
        };
        dispatcher->ApplyBunchOrders = [this] {
            if (bunches1)
                bunches1->ApplyChanges();
        };
        // The program's main window owns the three dialogs; here a widget that outlives them does.
        dialogHost = std::make_unique<QWidget>();
        dialogs = std::make_unique<TNegotiatedDialogs>(nullptr, dialogHost.get());
        // The offer dialog takes its special conditions from the loaded session.
        dialogs->Off_in->SpecialConditions = &loader->SpecialConditions;
        // Registers the dialogs for the windows to use; TearDown unregisters them before freeing
        // them.
        SetOrderEntryDialogs(dialogs.get());

        // participant 2's session
        second = std::make_unique<TTradeStream>(nullptr, "tarvo_tw2", dir().path());
        // Set before and again after the second session loads, so the windows read trader1's
        // instrument table.
        SetIssueTable(&stream->Issues()); // the windows read trader1's instruments
        ASSERT_TRUE(second->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        // The second session polls every 50 ms instead of waiting for the default interval.
        second->SetPollInterval(50);
        second->SetLogin("trader3", "64618568D6EF");
        second->SetWant(wtOfferts | wtSwaps | wtBunches, true);
        // No dispatcher serves this stream, so the hook does its work: a result record clears the
        // pending flag that secondSends waits on, and offer and order records refresh participant
        // 2's windows.
        second->OnData = [this](uint8_t type, int32_t, int32_t) {
            if (type == rcOrderResult || type == rcOffertResult)
                second->SetTxResultPending(false);
            if (type == rcOffers && offers2)
                offers2->ApplyChanges();
            if (type == rcOrders) {
                if (swaps2)
                    swaps2->ApplyChanges();
                if (bunches2)
                    bunches2->ApplyChanges();
            }
        };
        ASSERT_TRUE(second->Connect());
        second->RequestNow();
        // Connect returns before the log-in finishes; waits until the session is logged in and its
        // first load is done.
        QTRY_VERIFY_WITH_TIMEOUT(second->LoggedIn() && !second->InitialLoadPending(), kAnswerMs);
        SetIssueTable(&stream->Issues());
    }
    void TearDown() override
    {
        // the swap quotes windows stand alone here (no main window adopts
        // them): they go with the swap windows that opened them
        std::vector<QPointer<TfrmSwapQuot>> quotes;
        // The quote windows are reached through the swap windows' SwapQuoteMatrix, so they are
        // collected and freed before the swap windows that hold the map.
        for (QPointer<TfrmSwapOrder> s : {swaps1, swaps2})
            if (s)
                for (const auto &entry : s->SwapQuoteMatrix)
                    quotes.push_back(entry.second);
        for (const QPointer<TfrmSwapQuot> &q : quotes)
            delete q.data();
        // Deleting a null QPointer does nothing, so windows a test never opened or already closed
        // are skipped.
        for (QPointer<TkwForm> w : {QPointer<TkwForm>(offers1), QPointer<TkwForm>(offers2), QPointer<TkwForm>(swaps1),
                                    QPointer<TkwForm>(swaps2), QPointer<TkwForm>(bunches1),
                                    QPointer<TkwForm>(bunches2)})
            delete w.data();
        // The windows and dialogs go before the streams they read, and the base TearDown closes
        // trader1's session last.
        SetOrderEntryDialogs(nullptr);
        dialogs.reset();
        second.reset();
        dispatcher.reset();
        TraderSessionFixture::TearDown();
    }

    // ---- participant 2 --------------------------------------------------------
    int32_t secondSends(const QByteArray &wire, bool extended)
    {
        // The second flag marks an offer transaction, which travels in the extended form.
        second->SetTransaction(wire, extended);
        second->RequestNow();
        // INT_MIN means no answer came in time; otherwise the exchange's result is returned: a
        // number when accepted, 0 or less when refused.
        if (!QTest::qWaitFor([&] { return !second->TxResultPending(); }, kAnswerMs))
            return INT_MIN;
        return second->LastResult();
    }
    int32_t secondOffers(tradeproto::TOffertTx t)
    {
        // Trader 201 and kind 'z' are fixed for every offer participant 2 sends.
        t.Trader = 201;
        t.Kind = 'z';
        // The sent-offer record is cleared and then filled with the same fields as the wire, so
        // the session holds the offer it is waiting on.
        TSentOffer &s = second->SentOffer();
        s = TSentOffer();
        s.OrderNo = t.OrderNo;
        s.IssueIndex = t.IssueIndex;
        s.Price = t.Price;
        s.Trader = t.Trader;
        s.Volume = t.Volume;
        s.Addressee = t.PartnerId;
        s.Condition = t.ConditionId;
        s.Side = t.Side;
        s.Kind = t.Kind;
        return secondSends(tradeproto::toWire(t), true);
    }
    static tradeproto::TOffertTx offerTx(char side, int32_t partner)
    {
        // Starts from a zeroed transaction: OTC_GAZP, 5 lots at 150 to the given partner,
        // condition 11, valid until a far-off date.
        tradeproto::TOffertTx t = tradeproto::zeroOffertTx();
        t.Price = 150;
        t.IssueIndex = OtcGazp;
        t.Volume = 5;
        t.PartnerId = partner;
        t.ConditionId = 11;
        t.Side = side;
        tradeproto::setField(t.ValidDate, sizeof t.ValidDate, "31.12.2099");
        return t;
    }
    int32_t secondOrders(tradeproto::TOrderTx t)
    {
        // Every order participant 2 sends goes as trader 201 of participant 2, with the session's
        // sent-order record filled to match.
        t.Trader = 201;
        t.Participant = 2;
        TSentOrder &s = second->SentOrder();
        s = TSentOrder();
        s.OrderNo = t.OrderNo;
        s.IssueIndex = t.IssueIndex;
        s.Kind = t.Kind;
        s.Side = t.Side;
        s.OrderType = t.OrderType;
        s.LinkedIssue = t.LinkedIssue;
        return secondSends(tradeproto::toWire(t), false);
    }

    // ---- participant 1 --------------------------------------------------------
    bool firstSent()
    {
        // Sends what trader1 queued and waits for its result; false when no answer came within
        // kAnswerMs.
        stream->RequestNow();
        return QTest::qWaitFor([&] { return !stream->TxResultPending(); }, kAnswerMs);
    }
    static GridRow *rowOf(TkwCustomForm *w, int32_t number)
    {
        GridRow *found = nullptr;
        w->Rows->ForEachRow([&](GridRow *r) {
            // Unlike the own orders fixture, the first matching order row wins.
            if (!found && !r->Group && r->Data == number)
                found = r;
        });
        return found;
    }
    static QString text(TkwCustomForm *w, int32_t number, int column)
    {
        GridRow *r = rowOf(w, number);
        return r ? w->Rows->Text(r, column) : QStringLiteral("<none>");
    }
    static void select(TkwCustomForm *w, int32_t number)
    {
        GridRow *r = rowOf(w, number);
        ASSERT_NE(r, nullptr) << number;
        w->ElTree->setCurrentIndex(w->Rows->IndexOf(r));
    }
    // Both sides ask the exchange for what changed (pollWhenAnswered).
    void poll()
    {
        // Both sessions are polled on every retry, because a change made by one side is checked in
        // the other side's window.
        testsupport::pollWhenAnswered(*stream);
        testsupport::pollWhenAnswered(*second);
    }
    QString partName(int32_t id)
    {
        QString s;
        // Looks up the name the windows and dialogs show for an OTC participant id.
        OtcPartName(id, s);
        return s;
    }

    std::unique_ptr<TStreamDispatcher> dispatcher;
    std::unique_ptr<QWidget> dialogHost; // declared first: freed after the dialogs' owner
    std::unique_ptr<TNegotiatedDialogs> dialogs;
    std::unique_ptr<TTradeStream> second;
    QPointer<TfrmOfferts> offers1, offers2;
    QPointer<TfrmSwapOrder> swaps1, swaps2;
    QPointer<Tbunch_ord> bunches1, bunches2;
};

} // namespace

TEST_F(NegotiatedE2E, OfferIsSeenAcceptedAndRefusedByTheOtherFirm)
{
    // Participant 1's window takes the shared offer dialog; participant 2's reads the second
    // stream and shows rows as participant 2.
    offers1 = CreateForm<TfrmOfferts>(nullptr);
    offers1->Off_in = dialogs->Off_in;
    offers1->show();
    offers2 = CreateForm<TfrmOfferts>(nullptr);
    offers2->Stream = second.get();
    offers2->PartIdOverride = 2;
    offers2->show();

    // trader1 offers OTC_GAZP to participant 2 through the dialog
    QString caption, okText;
    // Answers the next modal dialog: OTC_GAZP, side button 1, 5 lots at 150,5, addressed to
    // participant 2. The change handler is called by hand because the code selects the item
    // directly.
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TOff_in *>(m);
        ASSERT_NE(d, nullptr);
        caption = d->windowTitle();
        okText = d->BotOk->text();
        d->CBis->setCurrentIndex(d->CBis->findText("OTC_GAZP"));
        d->CBisChange();
        QTest::mouseClick(d->RGTyp->Button(1), Qt::LeftButton);
        QTest::keyClicks(d->Vol, "5");
        QTest::keyClicks(d->pr, "150,5"); // the comma types the point
        d->CBag->setCurrentIndex(d->CBag->findText(partName(2)));
        QTest::mouseClick(d->BotOk, Qt::LeftButton);
    });
    // Opens the new-offer dialog; the lambda above fills it and presses OK, and the confirmation
    // box is answered OK by the fixture.
    offers1->N17Click();
    EXPECT_EQ(caption, QStringLiteral("Оферта"));
    EXPECT_EQ(okText, QStringLiteral("OK"));
    EXPECT_TRUE(boxes.contains(QStringLiteral("Добавить офферту ?"))) << boxes.join('|').toStdString();
    ASSERT_TRUE(firstSent());
    const int32_t offer = stream->LastResult();
    ASSERT_GT(offer, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    // The comma operator polls both sides first, then reads the status, so every retry sees fresh
    // data.
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(offers2, offer, TfrmOfferts::colStatus)), QStringLiteral("Вх.Оферта"),
                              kAnswerMs);
    EXPECT_EQ(text(offers1, offer, TfrmOfferts::colStatus), QStringLiteral("Исх.Оферта"));
    EXPECT_EQ(text(offers1, offer, TfrmOfferts::colParty), partName(2));
    EXPECT_EQ(text(offers2, offer, TfrmOfferts::colParty), partName(1));
    // The typed "150,5" comes back from the exchange as 150.50.
    EXPECT_EQ(text(offers2, offer, TfrmOfferts::colPrice), QStringLiteral("150.50"));
    EXPECT_EQ(text(offers2, offer, TfrmOfferts::colSide), QStringLiteral("П"));
    EXPECT_EQ(text(offers2, offer, TfrmOfferts::colAccept), QStringLiteral("Отзывная"));

    // participant 2 accepts it: gone from both windows
    tradeproto::TOffertTx accept = offerTx('B', 1);
    accept.Price = 150.5;
    accept.RefOfferNo = offer;
    EXPECT_EQ(secondOffers(accept), offer);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(offers1, offer) && !rowOf(offers2, offer)), kAnswerMs);

    // participant 2 offers to participant 1; trader1 views and refuses it
    const int32_t incoming = secondOffers(offerTx('S', 1));
    ASSERT_GT(incoming, 0) << second->LastResultText().toStdString();
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(offers1, incoming, TfrmOfferts::colStatus)),
                              QStringLiteral("Вх.Оферта"), kAnswerMs);
    EXPECT_EQ(text(offers2, incoming, TfrmOfferts::colStatus), QStringLiteral("Исх.Оферта"));
    // The popup handler sets the menu items for the current row; N18 must be on for an incoming
    // offer.
    select(offers1, incoming);
    offers1->PMenuPopup();
    EXPECT_TRUE(offers1->N18->isEnabled());
    bool refusalShown = false;
    // For an incoming offer the dialog's OK button reads "Акцепт", the refusal button is visible
    // and Panel_Vneb is locked; clicking the refusal button refuses the offer.
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TOff_in *>(m);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->BotOk->text(), QStringLiteral("Акцепт"));
        refusalShown = d->BitBtn1->isVisible();
        EXPECT_FALSE(d->Panel_Vneb->isEnabled());
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
    offers1->ViewOffer();
    EXPECT_TRUE(refusalShown);
    // The refusal is waited for on each side separately, since the two sessions poll
    // independently.
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(offers1, incoming, TfrmOfferts::colStatus)), QStringLiteral("Отказ"),
                              kAnswerMs);
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(offers2, incoming, TfrmOfferts::colStatus)), QStringLiteral("Отказ"),
                              kAnswerMs);

    // a third offer shown as "Продажа" is accepted as a purchase
    const int32_t third = secondOffers(offerTx('S', 1));
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(offers1, third) != nullptr), kAnswerMs);
    select(offers1, third);
    // Double-clicking an incoming sale opens the dialog on side button 1; OK accepts it, and the
    // row then leaves both windows.
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TOff_in *>(m);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->RGTyp->ItemIndex(), 1);
        QTest::mouseClick(d->BotOk, Qt::LeftButton);
    });
    offers1->ElTreeDblClick();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(offers1, third) && !rowOf(offers2, third)), kAnswerMs);
    // a plain off-system order of trader1: a double click changes it (a silent
    // withdrawal, after which the entry opens again with the order)
    QStringList reEntered;
    // Records "issue:kind:volume" instead of opening the order entry.
    dispatcher->EnterOrderHook = [&](int32_t issueId, bool, int kind, char) {
        reEntered << QStringLiteral("%1:%2:%3").arg(issueId).arg(kind).arg(OrderParams.Volume);
    };
    // An off-system order with no partner; the argument of SendOrder is a sector, as in the
    // fixture's place.
    ResetOrderRecord();
    OrderParams.IssueId = 1021;
    OrderParams.Kind = 'z';
    OrderParams.Side = 'S';
    OrderParams.Price = 151;
    OrderParams.Volume = 4;
    OrderParams.ConditionId = 11;
    OrderParams.ValidDate = "31.12.2099";
    ASSERT_TRUE(SendOrder(19));
    ASSERT_TRUE(firstSent());
    const int32_t plain = stream->LastResult();
    ASSERT_GT(plain, 0);
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(offers1, plain, TfrmOfferts::colStatus)), QStringLiteral("Заявка"), kAnswerMs);
    // A plain order has no accept type, so that column stays empty.
    EXPECT_EQ(text(offers1, plain, TfrmOfferts::colAccept), QString());
    select(offers1, plain);
    offers1->ElTreeDblClick();
    // The withdrawal and the re-entry happen in one step; the entry opens with issue 1021 and the
    // order's 4 lots.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(offers1, plain) && !reEntered.isEmpty()), kAnswerMs);
    EXPECT_EQ(reEntered.first(), QStringLiteral("1021:0:4"));

    // Checks the exchange's own record of the accepted offer, on the simulator's thread.
    sim().runOnSimThread([&] {
        auto st = sim().db().query("SELECT state FROM offers WHERE offer_no = ?", {third});
        ASSERT_TRUE(st.ok() && !st.value().isEmpty());
        EXPECT_EQ(st.value()[0][0].toString(), "M"); // the other side was taken
    });
}

TEST_F(NegotiatedE2E, SwapIsEnteredAcceptedAndItsQuotesFollow)
{
    // Participant 2's swap window reads the second stream as trader 201 of participant 2.
    swaps1 = CreateForm<TfrmSwapOrder>(nullptr);
    swaps1->show();
    swaps1->RefreshData();
    swaps2 = CreateForm<TfrmSwapOrder>(nullptr);
    swaps2->Stream = second.get();
    swaps2->TraderIdOverride = 201;
    swaps2->PartIdOverride = 2;
    swaps2->show();
    // 700001 and 700002 are swap orders already present in the simulated exchange.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(swaps1, 700001) && rowOf(swaps1, 700002)), kAnswerMs);
    EXPECT_EQ(text(swaps1, 700001, TfrmSwapOrder::colSaleIssue), QStringLiteral("SU26207RMFS"));
    EXPECT_EQ(text(swaps1, 700001, TfrmSwapOrder::colBuyIssue), QStringLiteral("SU26212RMFS"));

    // the quotes of the pair: the demo's orders in both directions
    select(swaps1, 700001);
    // Opens one quotes window for the pair of the current row, kept in SwapQuoteMatrix; the demo's
    // two orders give 2 rows.
    swaps1->ActShowQuotExecute();
    ASSERT_EQ(swaps1->SwapQuoteMatrix.size(), 1u);
    QPointer<TfrmSwapQuot> quotes = swaps1->SwapQuoteMatrix.begin()->second;
    ASSERT_TRUE(quotes);
    EXPECT_EQ(quotes->windowTitle(), QStringLiteral("Котировки своп SU26212RMFS/SU26207RMFS"));
    EXPECT_EQ(quotes->Rows->TopCount(), 2);

    // trader1 enters a swap through the dialog
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmInputSwapOrder *>(m);
        ASSERT_NE(d, nullptr);
        d->CBIsSale->setCurrentIndex(d->CBIsSale->findText("SU26207RMFS"));
        d->CBIsSaleChange();
        d->CBIsBuy->setCurrentIndex(d->CBIsBuy->findText("SU26212RMFS"));
        d->CBIsBuyChange();
        QTest::keyClicks(d->VolSale, "10");
        d->PriceSale->clear();
        QTest::keyClicks(d->PriceSale, "99.5");
        QTest::keyClicks(d->PriceBuy, "97.2");
        EXPECT_FALSE(d->VolBuy->text().isEmpty());
        QTest::mouseClick(d->BBOk, Qt::LeftButton);
    });
    swaps1->ActAddSwapOrderExecute();
    ASSERT_TRUE(firstSent());
    const int32_t mine = stream->LastResult();
    ASSERT_GT(mine, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(swaps1, mine) && rowOf(swaps2, mine)), kAnswerMs);
    // The other firm's window shows the sale price with a comma, "99,5".
    EXPECT_EQ(text(swaps2, mine, TfrmSwapOrder::colSalePrice), QStringLiteral("99,5"));
    // the quote window of the pair took the new order as a direct one
    QTRY_COMPARE_WITH_TIMEOUT(quotes->Rows->TopCount(), 3, kAnswerMs);

    // participant 2 accepts it: it sells the order's buy leg and buys its sale leg
    TOrderRec row;
    // Reads the order as participant 2's session holds it, so the acceptance carries that
    // session's own prices and rest.
    second->FindSwapOrder(mine, row);
    // Unary plus gives gtest a plain integer to compare and print.
    ASSERT_EQ(+row._id, mine);
    // The acceptance takes the order's legs the other way round: Bond2 is sold against Bond1;
    // Amount carries the number of the accepted order, and the prices change places (Price from
    // price_swap, Price2 from _pr), for the whole rest.
    tradeproto::TOrderTx accept = tradeproto::zeroOrderTx();
    accept.IssueIndex = Bond2;
    accept.LinkedIssue = Bond1Id;
    accept.Side = 'W';
    accept.Kind = 'p';
    accept.OrderType = 'A';
    accept.Amount = mine;
    accept.Price = row.price_swap;
    accept.Price2 = row._pr;
    accept.Volume = row.rest_swap;
    EXPECT_EQ(secondOrders(accept), mine) << second->LastResultText().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(swaps1, mine) && !rowOf(swaps2, mine)), kAnswerMs);
    QTRY_COMPARE_WITH_TIMEOUT(quotes->Rows->TopCount(), 2, kAnswerMs);

    // trader1 withdraws an own swap order: gone from both sessions
    ResetOrderRecord();
    OrderParams.IssueId = Bond1Id;
    OrderParams.LinkedIssueId = Bond2Id;
    OrderParams.Side = 'W';
    OrderParams.Kind = 'p';
    OrderParams.Price = 99.9;
    OrderParams.Price2 = 97.3;
    OrderParams.Volume = 3;
    ASSERT_TRUE(SendOrder(1));
    ASSERT_TRUE(firstSent());
    const int32_t own = stream->LastResult();
    ASSERT_GT(own, 0);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(swaps1, own) && rowOf(swaps2, own)), kAnswerMs);
    // Participant 2's menu offers to accept the order but not to delete it.
    select(swaps2, own);
    swaps2->PMenuPopup();
    EXPECT_TRUE(swaps2->ActAcceptSwapOrder->isVisible());
    EXPECT_FALSE(swaps2->ActDelSwapOrder->isVisible()); // another firm's order
    select(swaps1, own);
    swaps1->PMenuPopup();
    EXPECT_TRUE(swaps1->ActDelSwapOrder->isVisible());
    // the key goes to the window the trader works in
    swaps1->activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == swaps1.data(); }, 1000))
        QApplication::setActiveWindow(swaps1);
    swaps1->ElTree->setFocus();
    QTest::keyClick(swaps1->ElTree, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(swaps1, own) && !rowOf(swaps2, own)), kAnswerMs);

    // the filter: the market windows' dialog sets the record, the window refills
    FilterRecords filters;
    FakeMarketWindows market;
    market.Filters = &filters;
    dispatcher->SetMarketWindows(&market);
    swaps1->Filters = &filters;
    swaps1->MarketWindows = [this] { return dispatcher->MarketWindows(); };
    // With no Choice the fake cancels: it still counts the run, but the rows stay.
    swaps1->ActSetFilterExecute();
    EXPECT_EQ(market.FilterRuns, 1);
    EXPECT_TRUE(rowOf(swaps1, 700001)); // cancelled: nothing changes
    // Hiding other firms' orders removes both demo orders.
    market.Choice = [](FilterRecords &f) { f.SetSwapShowOthers(false); };
    swaps1->ActSetFilterExecute();
    EXPECT_FALSE(rowOf(swaps1, 700001));
    EXPECT_FALSE(rowOf(swaps1, 700002));
    market.Choice = [](FilterRecords &f) {
        f.SetSwapShowOthers(true);
        // With a maximum price of 99, order 700001 (sale at 99.5) is hidden and 700002 (sale at
        // 97.4) stays.
        f.SetSwapMaxPrice(99);
    };
    swaps1->ActSetFilterExecute();
    EXPECT_FALSE(rowOf(swaps1, 700001)); // sells at 99.5
    EXPECT_TRUE(rowOf(swaps1, 700002));  // sells at 97.4
    // The last choice is applied before detaching, and market, a local, is removed from the
    // dispatcher before it goes out of scope.
    market.Choice = [](FilterRecords &f) { f.SetSwapMaxPrice(0); };
    swaps1->ActSetFilterExecute();
    dispatcher->SetMarketWindows(nullptr);

    // accepting the demo's order opens the dialog with the legs exchanged and locked
    select(swaps1, 700001);
    QString sale, buy;
    bool locked = false;
    // Records what the dialog opened with and cancels it: the sale and buy issues are exchanged,
    // and the sale issue and the buy price cannot be edited.
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TfrmInputSwapOrder *>(m);
        ASSERT_NE(d, nullptr);
        sale = d->CBIsSale->currentText();
        buy = d->CBIsBuy->currentText();
        locked = !d->CBIsSale->isEnabled() && !d->PriceBuy->isEnabled();
        QTest::mouseClick(d->BBCancel, Qt::LeftButton);
    });
    swaps1->ActAcceptSwapOrderExecute();
    EXPECT_EQ(sale, QStringLiteral("SU26212RMFS"));
    EXPECT_EQ(buy, QStringLiteral("SU26207RMFS"));
    EXPECT_TRUE(locked);
    // Even after a cancel, OrderParams still holds the acceptance: type 'A', with Amount set to
    // the accepted order's number.
    EXPECT_EQ(OrderParams.OrderType, 'A');
    EXPECT_EQ(OrderParams.Amount, 700001);
    (void)Bond1;
    (void)Bond2Id;
}

// The amounts of the swap windows are amounts: they take the windows'
// amount format (thousands grouped here), the prices theirs (not grouped).
TEST_F(NegotiatedE2E, SwapAmountsTakeTheAmountFormat)
{
    swaps1 = CreateForm<TfrmSwapOrder>(nullptr);
    // Prices without thousands grouping, amounts with it, so the two formats give different texts
    // for one number.
    swaps1->PriceTriadFormat = false;
    swaps1->VolumeTriadFormat = true;
    swaps1->show();
    swaps1->RefreshData();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(swaps1, 700001) && rowOf(swaps1, 700002)), kAnswerMs);
    TOrderRec direct, counter;
    stream->FindSwapOrder(700001, direct);
    stream->FindSwapOrder(700002, counter);
    // The sum must be above 1000, or grouping would add nothing and the format checks below would
    // prove nothing.
    ASSERT_GT(direct._sm - direct.sum_cm, 1000);
    // The sale sum is _sm less sum_cm; the buy sum is sum_swap plus sum_cm_swap; both are shown
    // with 2 decimals.
    EXPECT_EQ(text(swaps1, 700001, TfrmSwapOrder::colSaleSum), swaps1->VolumeText(direct._sm - direct.sum_cm, 2));
    EXPECT_EQ(text(swaps1, 700001, TfrmSwapOrder::colBuySum),
              swaps1->VolumeText(direct.sum_swap + direct.sum_cm_swap, 2));
    // The same number in price format must read differently, which shows the amount format was
    // used.
    EXPECT_NE(text(swaps1, 700001, TfrmSwapOrder::colSaleSum), swaps1->PriceText(direct._sm - direct.sum_cm, 2));
    EXPECT_EQ(text(swaps1, 700001, TfrmSwapOrder::colSalePrice), swaps1->PriceText(direct._pr, 2));

    // the quotes of the pair: "Сумма прямых" (5) and "Сумма встречных" (11)
    select(swaps1, 700001);
    swaps1->ActShowQuotExecute();
    ASSERT_EQ(swaps1->SwapQuoteMatrix.size(), 1u);
    TfrmSwapQuot *quotes = swaps1->SwapQuoteMatrix.begin()->second;
    ASSERT_TRUE(quotes);
    // The quotes window gets its own copy of the format flags, so they are set on it and the grid
    // is refilled.
    quotes->PriceTriadFormat = false;
    quotes->VolumeTriadFormat = true;
    quotes->RefreshData();
    EXPECT_EQ(text(quotes, 700001, 5), quotes->VolumeText(direct._sm, 2));
    EXPECT_EQ(text(quotes, 700002, 11), quotes->VolumeText(counter.sum_swap, 2));
    EXPECT_NE(text(quotes, 700001, 5), quotes->PriceText(direct._sm, 2));
}

TEST_F(NegotiatedE2E, BunchIsProposedAcceptedRefusedAndWithdrawn)
{
    // The session must be allowed to take part in bunches, or the windows' actions stay off.
    ASSERT_TRUE(loader->BunchParty);
    bunches1 = CreateForm<Tbunch_ord>(nullptr);
    // BunchParty is set on each window and UpdateActions re-evaluates the actions from it.
    bunches1->BunchParty = true;
    bunches1->UpdateActions();
    bunches1->show();
    bunches2 = CreateForm<Tbunch_ord>(nullptr);
    bunches2->Stream = second.get();
    bunches2->BunchParty = true;
    bunches2->UpdateActions();
    bunches2->show();

    // a bunch proposed to participant 2 through the dialog, with two contracts
    auto propose = [&]() -> int32_t {
        bool opened = false;
        testsupport::answerNextModal([&](QWidget *m) {
            auto *d = qobject_cast<Tbunch_in *>(m);
            ASSERT_NE(d, nullptr);
            opened = true;
            EXPECT_EQ(d->CB_Finstr->currentText(), QStringLiteral("BNDL_LURA"));
            QString name;
            BunchPartName(2, name);
            d->CBag->setCurrentIndex(d->CBag->findText(name));
            QTest::mouseClick(d->BBOk, Qt::LeftButton);
        });
        bunches1->ActNew->trigger();
        EXPECT_TRUE(opened);
        if (!firstSent())
            return 0;
        const int32_t b = stream->LastResult();
        EXPECT_GT(b, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
        for (char side : {'B', 'S'}) {
            ResetOrderRecord();
            OrderParams.IssueId = FuturesId;
            OrderParams.LinkedIssueId = b;
            OrderParams.Kind = 'g';
            OrderParams.OrderType = 'X';
            OrderParams.Side = side;
            OrderParams.Price = 110000;
            OrderParams.Volume = 2;
            OrderParams.ClientId = 7001;
            if (!SendOrder(3) || !firstSent() || stream->LastResult() <= 0)
                return 0;
        }
        return b;
    };
    const int32_t b = propose();
    ASSERT_GT(b, 0) << stream->LastResultText().toStdString() << boxes.join('|').toStdString();
    // The bunch is complete when its row carries both contracts as children.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(bunches1, b) && rowOf(bunches1, b)->Children.size() == 2), kAnswerMs);
    EXPECT_EQ(text(bunches1, b, Tbunch_ord::colStatus), QStringLiteral("Новая"));
    EXPECT_FALSE(rowOf(bunches2, b)); // not posted: the counterparty sees nothing

    // "Ввести" posts it; the counterparty sees an incoming offer it may view
    select(bunches1, b);
    bunches1->UpdateActions();
    ASSERT_TRUE(bunches1->ActInTurn->isEnabled());
    bunches1->ActInTurn->trigger();
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(bunches1, b, Tbunch_ord::colStatus)),
                              QStringLiteral("Исходящая оферта"), kAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(bunches2, b) && rowOf(bunches2, b)->Children.size() == 2), kAnswerMs);
    EXPECT_EQ(text(bunches2, b, Tbunch_ord::colStatus), QStringLiteral("Входящая оферта"));
    select(bunches2, b);
    bunches2->UpdateActions();
    // The counterparty may view the incoming bunch but not delete it.
    EXPECT_TRUE(bunches2->ActView->isEnabled());
    EXPECT_FALSE(bunches2->ActDel->isEnabled());

    // participant 2 accepts: gone from both
    tradeproto::TOrderTx answer = tradeproto::zeroOrderTx();
    answer.IssueIndex = 35; // BNDL_LURA
    answer.Kind = 'b';
    answer.Side = 'X';
    answer.OrderType = 'A';
    answer.LinkedIssue = b;
    EXPECT_EQ(secondOrders(answer), b) << second->LastResultText().toStdString();
    // An accepted bunch leaves both windows.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(bunches1, b) && !rowOf(bunches2, b)), kAnswerMs);

    // a second one is refused, then withdrawn by its proposer
    const int32_t c = propose();
    ASSERT_GT(c, 0);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(bunches1, c) && rowOf(bunches1, c)->Children.size() == 2), kAnswerMs);
    select(bunches1, c);
    bunches1->UpdateActions();
    bunches1->ActInTurn->trigger();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), rowOf(bunches2, c) != nullptr), kAnswerMs);
    // The same answer with type 'R' refuses the second bunch.
    answer.OrderType = 'R';
    answer.LinkedIssue = c;
    EXPECT_EQ(secondOrders(answer), c);
    // After a refusal the proposer keeps the row with status "Отказ", while the counterparty's row
    // goes.
    QTRY_COMPARE_WITH_TIMEOUT((poll(), text(bunches1, c, Tbunch_ord::colStatus)), QStringLiteral("Отказ"), kAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(bunches2, c)), kAnswerMs);
    select(bunches1, c);
    bunches1->UpdateActions();
    // The refused bunch can still be deleted by its proposer, and deleting it removes the row.
    ASSERT_TRUE(bunches1->ActDel->isEnabled());
    bunches1->ActDel->trigger();
    QTRY_VERIFY_WITH_TIMEOUT((poll(), !rowOf(bunches1, c)), kAnswerMs);
}

// Pictures of the windows with rows, for a look by eye: only when
// TARVO_SHOTS_DIR names a folder.
TEST_F(NegotiatedE2E, Screens)
{
    const QString shots = qEnvironmentVariable("TARVO_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "TARVO_SHOTS_DIR not set";
    // The folder is created if missing, so the saves below have somewhere to write.
    QDir().mkpath(shots);
    offers1 = CreateForm<TfrmOfferts>(nullptr);
    offers1->Off_in = dialogs->Off_in;
    offers1->resize(1000, 260);
    offers1->show();
    // An incoming offer valid until 23:59 with a comment, converted to cp1251 because the field
    // holds bytes in that code page.
    tradeproto::TOffertTx timed = offerTx('S', 1);
    tradeproto::setField(timed.ValidTime, sizeof timed.ValidTime, "23:59");
    tradeproto::setField(timed.Comment, sizeof timed.Comment, platform::toCp1251(QStringLiteral("срочно")));
    const int32_t incoming = secondOffers(timed);
    ASSERT_GT(incoming, 0);
    ASSERT_GT(secondOffers(offerTx('B', 1)), 0);
    // Partner 0 makes it a plain off-system order, not an addressed offer.
    ASSERT_GT(secondOffers(offerTx('S', 0)), 0); // a plain off-system order
    tradeproto::TOffertTx expired = offerTx('B', 1);
    // A valid time of 00:00 shows an expired offer in the picture.
    tradeproto::setField(expired.ValidTime, sizeof expired.ValidTime, "00:00");
    ASSERT_GT(secondOffers(expired), 0);
    // trader1's own offer to participant 2 with condition 12, so its own rows are in the picture
    // too.
    ResetOrderRecord();
    OrderParams.IssueId = 1021;
    OrderParams.Kind = 'z';
    OrderParams.Side = 'B';
    OrderParams.Price = 148.25;
    OrderParams.Volume = 7;
    OrderParams.PartnerId = 2;
    OrderParams.ConditionId = 12;
    OrderParams.ValidDate = "31.12.2099";
    ASSERT_TRUE(SendOrder(19));
    ASSERT_TRUE(firstSent());
    // Five rows: the four from participant 2 and trader1's own.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), offers1->Rows->TopCount() >= 5), kAnswerMs);
    // A short wait lets the grid finish painting before the grab.
    QTest::qWait(300);
    offers1->grab().save(shots + "/offers_window.png");

    select(offers1, incoming);
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TOff_in *>(m);
        // The dialog for the timed offer shows its own expiry: the time option, set to 23:59.
        EXPECT_EQ(d->RG_Exit->ItemIndex(), 1); // the offer's own expiry is shown
        EXPECT_EQ(d->Srok_Time->time(), QTime(23, 59));
        QTest::qWait(200);
        m->grab().save(shots + "/offer_dialog_accept.png");
        QTest::mouseClick(qobject_cast<TOff_in *>(m)->BotCn, Qt::LeftButton);
    });
    offers1->ViewOffer();
    // No row is current, so the next dialog is a new offer, which is then cancelled.
    offers1->ElTree->clearSelection();
    offers1->ElTree->setCurrentIndex(QModelIndex());
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<TOff_in *>(m);
        d->CBis->setCurrentIndex(d->CBis->findText("OTC_GAZP"));
        d->CBisChange();
        QTest::mouseClick(d->RG_Exit->Button(1), Qt::LeftButton);
        QTest::keyClicks(d->Vol, "10");
        QTest::keyClicks(d->pr, "100");
        d->CBag->setCurrentIndex(d->CBag->findText(partName(2)));
        QTest::qWait(200);
        m->grab().save(shots + "/offer_dialog_new.png");
        QTest::mouseClick(d->BotCn, Qt::LeftButton);
    });
    offers1->N17Click();

    swaps1 = CreateForm<TfrmSwapOrder>(nullptr);
    swaps1->resize(1200, 240);
    swaps1->show();
    ResetOrderRecord();
    OrderParams.IssueId = Bond1Id;
    OrderParams.LinkedIssueId = Bond2Id;
    OrderParams.Side = 'W';
    OrderParams.Kind = 'p';
    OrderParams.Price = 99.75;
    OrderParams.Price2 = 97.1;
    OrderParams.Volume = 12;
    // The swap goes on account 107, which prepare added, with a comment.
    OrderParams.MoneyAccountId = 107;
    OrderParams.Comment = QStringLiteral("своп");
    ASSERT_TRUE(SendOrder(1));
    ASSERT_TRUE(firstSent());
    swaps1->RefreshData();
    // Three rows: the two demo swaps and trader1's new one.
    QTRY_VERIFY_WITH_TIMEOUT((poll(), swaps1->Rows->TopCount() >= 3), kAnswerMs);
    QTest::qWait(300);
    swaps1->grab().save(shots + "/swap_orders_window.png");
    select(swaps1, 700001);
    swaps1->ActShowQuotExecute();
    // The quotes window of 700001's pair is shown in full view before the grab.
    TfrmSwapQuot *q = swaps1->SwapQuoteMatrix.begin()->second;
    q->SetFullView(true);
    q->resize(900, 200);
    q->show();
    QTest::qWait(300);
    q->grab().save(shots + "/swap_quotes_window.png");
    (void)Bond1;
}
