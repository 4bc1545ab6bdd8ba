#include "workstation/TradeStream.h"

#include "platform/format.h"
#include "sim/sim_db.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <algorithm>
#include <climits>

using namespace workstation;

namespace {

struct Ev {
    int type, a, b;
};

class TradeStreamE2E : public testsupport::SimFixture {
protected:
    std::unique_ptr<TTradeStream> makeStream(const QString &user, const QString &digest)
    {
        auto s = std::make_unique<TTradeStream>(nullptr, "tarvo_tw", dir().path());
        EXPECT_TRUE(s->SetGates({"127.0.0.2"}, sim().port(sim::SimCore::Service::Trade)).ok());
        s->SetPollInterval(50);
        s->SetLogin(user, digest);
        s->OnData = [this](uint8_t t, int32_t a, int32_t b) { events.push_back({t, a, b}); };
        s->OnDisconnect = [this](int32_t code, const QString &text, uint8_t &answer) {
            disconnects.emplace_back(code, text);
            answer = disconnectAnswer;
        };
        return s;
    }
    bool seen(int type, int a = INT_MIN) const
    {
        for (const auto &e : events)
            if (e.type == type && (a == INT_MIN || e.a == a))
                return true;
        return false;
    }
    int count(int type) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const Ev &e) { return e.type == type; }));
    }

    std::vector<Ev> events;
    std::vector<std::pair<int, QString>> disconnects;
    uint8_t disconnectAnswer = 1; // do nothing unless the test says so
};

} // namespace

TEST_F(TradeStreamE2E, LogsInLoadsAndPolls)
{
    auto s = makeStream("trader1", "FD3C6E892D67");
    ASSERT_TRUE(s->Connect());
    s->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(seen(149, -1), 5000);
    EXPECT_TRUE(seen(128, 101));
    EXPECT_EQ(s->TraderId(), 101);
    EXPECT_EQ(s->PartId(), 1);
    EXPECT_GT(s->SessionId(), 0);
    EXPECT_TRUE(s->LoggedIn());
    EXPECT_FALSE(s->InitialLoadPending());
    // After the load the stream asks for the time; the clock then runs.
    QTRY_VERIFY_WITH_TIMEOUT(seen(143), 5000);
    EXPECT_GT(s->ServerTime(), 40000.0);
    EXPECT_FALSE(s->Wants(wtTime));
    // Polls go on, one frame per request.
    const int before = count(145);
    QTRY_VERIFY_WITH_TIMEOUT(count(145) >= before + 3, 5000);
    EXPECT_EQ(count(149), 1);
    EXPECT_TRUE(disconnects.empty());
    EXPECT_TRUE(s->Connected());
}

TEST_F(TradeStreamE2E, MarketTablesFillFromTheExchange)
{
    auto s = makeStream("trader1", "FD3C6E892D67");
    s->SetWant(wtOrders | wtAllDeals | wtTools | wtBooks, true);
    ASSERT_TRUE(s->Connect());
    s->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(seen(149, -1), 5000);
    ASSERT_GT(s->IssueCount(), 0);
    TIssueRec first;
    ASSERT_TRUE(s->GetIssue(0, first));
    EXPECT_GT(+first.IssueId, 0);
    EXPECT_FALSE(first.Code.bytes().isEmpty());
    EXPECT_FALSE(first.Caption.bytes().isEmpty());
    // Orders and deals of the demo market came with the load.
    EXPECT_TRUE(seen(136));
    EXPECT_TRUE(seen(141));
    EXPECT_GT(s->DealCount(), 0);

    // Trading data and the book of every regular instrument.
    int regular = -1;
    for (int i = 0; i < s->IssueCount(); ++i) {
        TTradeStream::SetBit(i, true, s->IssueDataBitmap());
        TIssueRec r;
        s->GetIssue(i, r);
        if (r.Mode != 'z') {
            TTradeStream::SetBit(i, true, s->BookBitmap());
            if (regular < 0)
                regular = i;
        }
    }
    ASSERT_GE(regular, 0);
    s->SetWant(wtIssueBitmap | wtBookBitmap, true);
    QTRY_VERIFY_WITH_TIMEOUT(seen(140) && seen(138), 5000);
    TToolsRec t;
    s->GetTools(regular, t);
    EXPECT_GT(+t.IssueId, 0);
    int withBook = 0;
    for (int i = 0; i < s->IssueCount(); ++i)
        withBook += s->QuoteLevelCount(i) > 0;
    EXPECT_GT(withBook, 0);
    EXPECT_TRUE(disconnects.empty());
}

TEST_F(TradeStreamE2E, WrongDigestIsRefusedWithItsCode)
{
    auto s = makeStream("trader1", "000000000000");
    ASSERT_TRUE(s->Connect());
    s->RequestNow();
    QTRY_COMPARE_WITH_TIMEOUT(disconnects.size(), 1u, 5000);
    EXPECT_TRUE(seen(128, -10));
    EXPECT_EQ(disconnects[0].first, 106);
    EXPECT_EQ(disconnects[0].second, "Закрытие соединения по команде прикладного уровня (неверный пароль)");
    EXPECT_FALSE(s->LoggedIn());
    EXPECT_TRUE(s->LinkBroken());
}

TEST_F(TradeStreamE2E, RefusalCodesOfTheExchange)
{
    sim().runOnSimThread([&] {
        ASSERT_TRUE(sim().db().exec("UPDATE traders SET login_refusal = -3 WHERE login = 'trader2'").ok());
        ASSERT_TRUE(sim().db().exec("UPDATE participants SET blocked = 1 WHERE part_id = 2").ok());
    });
    struct Case {
        const char *user, *digest;
        int code;
    };
    const Case cases[] = {
        {"nobody", "FD3C6E892D67", 0},
        {"trader2", "E49EEE604181", -3},
        {"trader3", "64618568D6EF", -7},
        {"TRADER1", "FD3C6E892D67", 101}, // names are compared without regard to case
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        events.clear();
        auto s = makeStream(c.user, c.digest);
        ASSERT_TRUE(s->Connect());
        s->RequestNow();
        QTRY_VERIFY_WITH_TIMEOUT(seen(128), 5000);
        EXPECT_TRUE(seen(128, c.code));
    }
}

TEST_F(TradeStreamE2E, KilledServerGivesTheNumberedErrorAndAReconnect)
{
    auto s = makeStream("trader1", "FD3C6E892D67");
    ASSERT_TRUE(s->Connect());
    s->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(seen(149, -1), 5000);
    const int32_t session = s->SessionId();
    const quint16 port = sim().port(sim::SimCore::Service::Trade);

    disconnectAnswer = 0; // try again
    sim().stop();
    QTRY_VERIFY_WITH_TIMEOUT(!disconnects.empty(), 5000);
    EXPECT_EQ(disconnects[0].first, 103);
    EXPECT_EQ(disconnects[0].second, "Соединение разорвано сервером");
    // While the exchange is away the reconnect fails and says so.
    QTRY_VERIFY_WITH_TIMEOUT(disconnects.size() >= 2, 5000);
    EXPECT_EQ(disconnects[1].first, 0);
    EXPECT_EQ(disconnects[1].second, "Соединение восстановить не удалось");

    // The exchange comes back on the same port: the stream logs in again into
    // the same session.
    sim::SimConfig cfg = sim().config();
    cfg.tradePort = port;
    sim::SimCore again(cfg);
    ASSERT_TRUE(again.start().ok());
    QString status;
    s->OnStatusText = [&](const QString &t) { status = t; };
    events.clear();
    QTRY_VERIFY_WITH_TIMEOUT(seen(128, 101), 10000);
    EXPECT_EQ(status, "Соединение восстановлено");
    EXPECT_EQ(s->SessionId(), session);
    QTRY_VERIFY_WITH_TIMEOUT(seen(149, -1), 5000);
    again.stop();
}

namespace {

// A day whose tape takes many frames to deliver.
class LongTapeStreamE2E : public TradeStreamE2E {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.dayDeals = 30000; }
};

} // namespace

TEST_F(LongTapeStreamE2E, TimeBehindALongTapeIsTheExchangesWhenItArrives)
{
    auto s = makeStream("trader1", "FD3C6E892D67");
    ASSERT_TRUE(s->Connect());
    s->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(seen(149, -1), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seen(143), 5000);
    // how far the clock is behind the exchange each time it moves (its own
    // ticks and the time answers)
    double worstLag = 0;
    s->OnData = [&](uint8_t t, int32_t, int32_t) {
        if (t == tradeproto::rcTime)
            worstLag = std::max(worstLag, (platform::nowDateTime() - s->ServerTime()) * 86400.0);
    };
    // The tape is asked for with the time: the time answer queues behind it.
    s->SetWant(wtAllDeals | wtTime, true);
    s->RequestNow();
    QTRY_VERIFY_WITH_TIMEOUT(s->DealCount() > 0, 10000);
    ASSERT_LT(s->DealCount(), 30000) << "the tape came at once; the test needs a longer one";
    // The workstation is busy for a while in the middle of the tape.
    QThread::sleep(3);
    QTRY_VERIFY_WITH_TIMEOUT(s->DealCount() >= 30000, 60000);
    QTest::qWait(1000); // the time answer follows the tape's last frame
    // The clock showed the exchange's time of the answer, never that of the
    // request three seconds before.
    EXPECT_LT(worstLag, 2.0);
    EXPECT_GT(s->ServerTime(), 40000.0);
}
