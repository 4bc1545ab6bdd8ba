/*
 * Runs the deals cache end to end against the simulated exchange. A first stream loads all deals
 * and own deals, waits for type 149 with value -1, and saves the cache. Then the simulator's
 * database is changed behind its back. A second stream loads the cache when type 128 arrives with
 * a positive value and asks for deals only after type 149 with value -1. The test expects the new
 * deal to be appended after the cached rows and the cached rows to keep their old values, which a
 * full reload would have replaced.
 */
#include "workstation/TradeStream.h"

#include "sim/sim_db.h"
#include "support/sim_fixture.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

using namespace workstation;

namespace {

class DealsCacheE2E : public testsupport::SimFixture {
protected:
    void TearDown() override
    {
        ClearGlobalData();
        SimFixture::TearDown();
    }
    std::unique_ptr<TTradeStream> makeStream()
    {
        auto s = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
        EXPECT_TRUE(s->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        s->SetPollInterval(50);
        s->SetLogin("trader1", "FD3C6E892D67");
        s->OnDisconnect = [](int32_t, const QString &, uint8_t &answer) { answer = 1; };
        return s;
    }
    int findDeal(const TTradeStream &s, int32_t no) const
    {
        // A linear scan by deal number that returns the row index, or -1 when the deal is not
        // there.
        for (int i = 0; i < s.DealCount(); ++i) {
            TAllTransRec d;
            s.GetDeal(i, d);
            if (d.DealNo == no)
                return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(DealsCacheE2E, RestartIntoTheSameSessionFetchesOnlyTheDealsAfterTheCache)
{
    WsSession.SessionDate = 46000.0;
    TAllTransRec firstCached;
    int cachedDeals = 0;
    {
        auto a = makeStream();
        bool loaded = false;
        a->OnData = [&](uint8_t t, int32_t v, int32_t) { loaded = loaded || (t == 149 && v == -1); };
        a->SetWant(wtAllDeals | wtOwnDeals, true);
        ASSERT_TRUE(a->Connect());
        a->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(loaded && a->DealCount() > 0, 5000);
        a->SetCacheSaveAllowed(true);
        ASSERT_TRUE(a->SaveDealsCache());
        cachedDeals = a->DealCount();
        a->GetDeal(0, firstCached);
    }

    // While the workstation is away: the first cached deal changes on the
    // exchange (a full reload would bring the new price) and a new deal is made.
    int32_t newDeal = 0;
    sim().runOnSimThread([&] {
        auto r = sim().db().query("SELECT MAX(deal_no) + 1 FROM deals");
        ASSERT_TRUE(r && !r.value().isEmpty());
        newDeal = r.value().first()[0].toInt();
        const QString change = QString("UPDATE deals SET price = price + 1 WHERE deal_no = %1").arg(firstCached.DealNo);
        ASSERT_TRUE(sim().db().exec(change).ok());
        ASSERT_TRUE(sim().db().exec(QString("INSERT INTO deals(deal_no, issue_id, price, qty, amount, time, buy_trader, "
                                            "sell_trader, buy_part, sell_part) "
                                            "VALUES (%1, 1001, 162.6, 1, 1626.0, '11:00:00', 201, 201, 2, 2)")
                                        .arg(newDeal))
                        .ok());
    });
    // MAX + 1 puts the new deal above every cached number, so a request for later deals must bring
    // it.
    ASSERT_GT(newDeal, +firstCached.DealNo);

    // The next run: the session load reads the cache after the log-in, the
    // deal windows open at the end of the initial load.
    auto b = makeStream();
    b->OnData = [&](uint8_t t, int32_t v, int32_t) {
        // The CacheLoaded check makes the cache load only once, even if type 128 arrives again.
        if (t == 128 && v > 0 && !b->CacheLoaded())
            b->LoadDealsCache();
        if (t == 149 && v == -1)
            b->SetWant(wtAllDeals | wtOwnDeals, true);
    };
    ASSERT_TRUE(b->Connect());
    b->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(findDeal(*b, newDeal) >= 0, 5000);
    EXPECT_TRUE(b->CacheLoaded());
    // The new deal sits right after the restored rows, so no cached deal was sent again.
    EXPECT_EQ(findDeal(*b, newDeal), cachedDeals);
    TAllTransRec first;
    b->GetDeal(0, first);
    EXPECT_EQ(+first.DealNo, +firstCached.DealNo);
    // The cached price survives; the price raised by 1 would show only if all deals had been
    // fetched from the start.
    EXPECT_EQ(+first.Price, +firstCached.Price);
}
