// Worker threads and the server address dispatchers. Timing cases use short
// intervals and generous bounds: they test what happens, not how fast.
#include "reports/files/Threads.h"
#include "reports/files/UdpDisp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace reportfiles;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(EventThread, ZeroIntervalRunsBackToBack)
{
    std::atomic<int> cycles{0};
    TEventThread t(false, 0, [&](TBaseThread *) { ++cycles; });
    EXPECT_TRUE(waitUntil([&] { return cycles.load() > 100; }));
    EXPECT_EQ(t.LogLevel, 32);
}

TEST(EventThread, UnboundedIntervalRunsOnceAndSleepsUntilWoken)
{
    std::atomic<int> cycles{0};
    QElapsedTimer life;
    life.start();
    {
        TEventThread t(false, -1, [&](TBaseThread *) { ++cycles; });
        ASSERT_TRUE(waitUntil([&] { return t.Waiting(); }));
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(cycles.load(), 1);
        t.Wake();
        ASSERT_TRUE(waitUntil([&] { return cycles.load() == 2; }));
        ASSERT_TRUE(waitUntil([&] { return t.Waiting(); }));
    } // destruction stops the unbounded sleep
    EXPECT_LT(life.elapsed(), 4000);
}

TEST(EventThread, WakeDuringWorkIsLostButADirectSignalStaysPending)
{
    std::atomic<int> cycles{0};
    std::atomic<bool> hold{true};
    std::atomic<int> phase{0};
    TEventThread t(false, -1, [&](TBaseThread *) {
        ++cycles;
        while (hold.load())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(waitUntil([&] { return t.Busy(); }));
    t.Wake(); // lost: the thread is not waiting
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return t.Waiting(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cycles.load(), 1);

    hold = true;
    t.Wake();
    ASSERT_TRUE(waitUntil([&] { return t.Busy() && cycles.load() == 2; }));
    t.WakeEvent().Set(); // a direct signal while busy ends the next wait at once
    hold = false;
    EXPECT_TRUE(waitUntil([&] { return cycles.load() == 3; }));
    (void)phase;
}

TEST(EventThread, BoundedIntervalSleepsItsTime)
{
    std::atomic<int> cycles{0};
    TEventThread t(false, 20, [&](TBaseThread *) { ++cycles; });
    EXPECT_TRUE(waitUntil([&] { return cycles.load() >= 3; }));
}

TEST(EventThread, OnInitSetLateIsNeverCalledAndOnDoneRunsAfterTheEnd)
{
    bool init = false;
    bool doneAfterEnd = false;
    {
        auto t = std::make_unique<TEventThread>(false, -1);
        t->OnInit = [&](TBaseThread *) { init = true; };
        TEventThread *raw = t.get();
        t->OnDone = [&, raw](TBaseThread *) { doneAfterEnd = raw->Finished(); };
    }
    EXPECT_FALSE(init);
    EXPECT_TRUE(doneAfterEnd);
}

TEST(ServerDispatcher, AddressesAndActivity)
{
    xlink::TUDPBroadcastDispatcher d(-1);
    d.DefaultAddress = "10.0.0.1";
    QString a;
    d.GetAddress(a);
    EXPECT_EQ(a, "10.0.0.1");
    d.SetAddresses({"10.0.0.2", "10.0.0.3"});
    d.GetAddress(a);
    EXPECT_EQ(a, "10.0.0.2");
    d.AssignAddresses(nullptr); // nothing happens
    QStringList copy{"old"};
    d.AssignAddresses(&copy);
    EXPECT_EQ(copy, QStringList({"10.0.0.2", "10.0.0.3"}));

    EXPECT_FALSE(d.GetActive());
    EXPECT_TRUE(d.Worker().Suspended());
    d.SetActive(true);
    EXPECT_TRUE(d.GetActive());
    EXPECT_FALSE(d.Worker().Suspended());
    d.SetActive(true); // unchanged: nothing
    d.SetActive(false);
    EXPECT_TRUE(d.Worker().Suspended());
}

TEST(ServerDispatcher, RefreshWakesTheWaitingWorker)
{
    std::atomic<int> cycles{0};
    xlink::TUDPBroadcastDispatcher d(-1, [&](xlink::TUDPBroadcastDispatcher &self) {
        ++cycles;
        self.SetAddresses({QStringLiteral("192.168.0.%1").arg(cycles.load())});
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(cycles.load(), 0); // paused until active
    d.SetActive(true);
    ASSERT_TRUE(waitUntil([&] { return cycles.load() == 1 && d.Worker().Waiting(); }));
    d.Refresh();
    ASSERT_TRUE(waitUntil([&] { return cycles.load() == 2; }));
    // readers take the lock while the worker writes
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        QString a;
        while (!stop)
            d.GetAddress(a);
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(waitUntil([&] { return d.Worker().Waiting(); }));
        d.Refresh();
    }
    stop = true;
    reader.join();
}

TEST(ServerDispatcher, CreatedByClassName)
{
    // a name no class registered makes nothing (the broadcast dispatcher's
    // own name may be registered already: the main window registers it, and
    // an earlier test of this binary may have made one)
    EXPECT_EQ(xlink::CreateDispatcher("TNoSuchDispatcher"), nullptr);
    xlink::TUDPBroadcastDispatcher::Register();
    auto d = xlink::CreateDispatcher("TUDPBroadcastDispatcher");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<xlink::TUDPBroadcastDispatcher *>(d.get()), nullptr);
}
