#pragma once

// trader1 logged in to the simulated exchange with the market windows of the
// instrument table, the quote windows and the charts: the stream's replies
// reach them through the dispatcher; the order dialog is a script that
// records the preset record and sends or cancels it.

#include "market/market_windows.h"
#include "market/quotes/quote_context.h"
#include "market/quotes/quote_windows.h"
#include "orders/e2e/trader_session_fixture.h"
#include "sim/sim_db.h"
#include "support/qtry_gtest.h"
#include "workstation/OrderSender.h"
#include "workstation/StreamDispatch.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"
#include "workstation/shell/window_registry.h"

#include <QTest>

#include <deque>

namespace quotestest {

using namespace workstation;

// The order dialog: records the record it was shown with; sends it (with
// the sector's first account) or cancels.
class ScriptedDialogs : public TOrderEntryDialogs {
public:
    QList<TOrderParams> shown;
    bool send = false;
    // changes the record before it is sent
    std::function<void()> edit;
    int ShowOrderDialog(bool) override
    {
        shown << OrderParams;
        if (!send)
            return mrCancel;
        send = false;
        orderstest::fillOrderAccount();
        if (edit)
            edit();
        return mrOk;
    }
    int ShowBunchDialog() override { return mrCancel; }
    int ShowSwapDialog() override { return mrCancel; }
    int ShowOfferDialog() override { return mrCancel; }
    void PrepareChange(int32_t, bool) override {}
    void RestoreAfterChange() override {}
};

class QuotesE2E : public orderstest::TraderSessionFixture {
protected:
    void SetUp() override
    {
        TraderSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        SizeInstrumentTables(stream->Issues().Count());
        market::QuoteContext &c = market::Quotes();
        c = market::QuoteContext();
        c.Stream = [this] { return stream.get(); };
        c.Store = &store;
        c.RiseColor = [] { return 65280; };
        c.FallColor = [] { return 255; };
        registry = std::make_unique<WindowRegistry>(nullptr, &store);
        registry->SetWant = [this](std::uint32_t m, bool on) { stream->SetWant(m, on); };
        registry->RequestNow = [this] { stream->RequestNow(); };
        market::RegisterQuoteKinds(*registry);
        services = std::make_unique<market::MarketWindows>(registry.get());
        dispatcher = std::make_unique<TStreamDispatcher>(stream.get(), services.get());
        dispatcher->BindStreamEvents();
        dispatcher->RefreshQuoteWindow = [](int i) { market::RefreshQuoteWindow(i); };
        dispatcher->RefreshOffQuoteWindow = [](int i) { market::RefreshOffQuoteWindow(i); };
        dispatcher->RefreshOwnVolumes = [] { market::RefreshOwnVolumes(); };
        SetOrderEntryDialogs(&dialogs);
        // the trading data of every instrument, as the instrument table asks for it
        for (int i = 0; i < stream->Issues().Count(); ++i)
            WsSession.IssFilter.SetBit(stream->Issues()[i].IssueId, fbInstrumentTable, true);
        stream->SubscribeTotals(true);
        stream->SetWant(wtTools, true);
        stream->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(toolsArrived(), 5000);
    }
    bool toolsArrived()
    {
        TToolsRec t{};
        return stream->GetTools(FindIssueIndex(1009), t) && t.Regime.length() > 0;
    }
    void TearDown() override
    {
        for (auto *list : {&WsWindows.QuoteWindows, &WsWindows.OffQuoteWindows, &WsWindows.GraphWindows})
            for (QPointer<QWidget> &w : *list)
                delete w.data();
        if (registry)
            registry->CloseAll();
        SetOrderEntryDialogs(nullptr);
        dispatcher.reset();
        services.reset();
        market::SetQuoteRegistry(nullptr);
        registry.reset();
        market::Quotes() = market::QuoteContext();
        TraderSessionFixture::TearDown();
    }
    // An order of another participant's trader (or of trader2 of ours).
    void otherOrder(int orderNo, int32_t issueId, int trader, int part, char side, double price, int qty)
    {
        sql(QStringLiteral("INSERT INTO orders(order_no, issue_id, trader_id, part_id, side, price, qty, rest, "
                           "amount, kind, limit_letter, state, time, comment, trd_acc, client_code, seq) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, ?, 0, 'p', 'l', 'N', '10:00:00', '', '', '', 1)"),
            {orderNo, issueId, trader, part, QString(QChar::fromLatin1(side)), price, qty, qty});
    }
    int indexOf(int32_t issueId) const { return FindIssueIndex(issueId); }

    UserSettings store;
    std::unique_ptr<WindowRegistry> registry;
    std::unique_ptr<market::MarketWindows> services;
    std::unique_ptr<TStreamDispatcher> dispatcher;
    ScriptedDialogs dialogs;
};

} // namespace quotestest
