// The report thread's protocol with a template that needs no server: the
// page's answer 1 gives "prepared", 2 "failed"; a per-participant report
// answers itself once per chosen participant; a stop ends a waiting page.
#include "documents/kwReportThread.h"
#include "documents/template_report.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <deque>

using namespace documents;

namespace {

const QByteArray kTemplate = R"(<report version="1.0.0.0" changed="2026-12-13T00:00:00">
  <variable name="PartID" type="integer">0</variable>
  <variable name="ModeID" type="text">'T'</variable>
  <dialog name="DialogPage1"><edit name="E" variable="ModeID"/></dialog>
  <band kind="title" name="Title"><text name="T">[PartID]</text></band>
</report>)";

class ReportThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.write("t.fr3", kTemplate);
        TkwReportThread::Window w;
        w.Post = [this](std::function<void()> fn) { QMetaObject::invokeMethod(&context, std::move(fn)); };
        w.HostDialogPage = [this] {
            ++hosted;
            idleWhileLoading = thread->ReportIdle();
        };
        w.ShowDialogPage = [this] { ++shown; };
        w.CloseDialogPage = [] {};
        w.ParticipantsChosen = [this] { return !chosen.empty(); };
        w.PopFirstSelected = [this] {
            if (chosen.empty())
                return 0;
            const int id = chosen.front();
            chosen.pop_front();
            return id;
        };
        w.SetReportVariables = [] {};
        w.ReportPrepared = [this] {
            QMetaObject::invokeMethod(&context, [this] { parts << report.Variable("PartID").toInt(); });
            ++prepared;
        };
        w.ReportFailed = [this](std::exception_ptr) { ++failed; };
        thread = std::make_unique<TkwReportThread>(&report, std::move(w));
    }
    void TearDown() override { thread.reset(); }
    // True as soon as cond holds (it is not asked again).
    bool waitFor(const std::function<bool()> &cond) { return QTest::qWaitFor(cond, 5000); }
    void select()
    {
        thread->SetReloadTemplate(true);
        thread->SetSelection(7, file);
        thread->Signal();
    }
    void answer(int a)
    {
        ASSERT_TRUE(waitFor([&] { return thread->DialogWaiting(); }));
        thread->SetDialogAnswer(a);
        thread->ReleaseDialog();
    }

    testsupport::TempDir dir;
    QString file;
    QObject context;
    TemplateReport report;
    std::unique_ptr<TkwReportThread> thread;
    std::atomic<int> hosted{0}, shown{0}, prepared{0}, failed{0};
    bool idleWhileLoading = true; // asked on the window thread while the thread loads
    std::deque<int> chosen;
    QList<int> parts;
};

} // namespace

TEST_F(ReportThreadTest, AnswerOnePreparesAnswerTwoFailsAndAReleaseWithoutAWaiterIsDropped)
{
    thread->ReleaseDialog(); // nobody waits: dropped
    EXPECT_TRUE(thread->ReportIdle());
    select();
    ASSERT_TRUE(waitFor([&] { return thread->DialogWaiting(); }));
    // the window may read the report while its page waits, never while it loads
    EXPECT_FALSE(idleWhileLoading);
    EXPECT_TRUE(thread->ReportIdle());
    answer(1);
    ASSERT_TRUE(waitFor([&] { return prepared == 1; }));
    EXPECT_TRUE(thread->ReportIdle()); // the run is over when the window hears of it
    EXPECT_EQ(hosted, 1);
    EXPECT_EQ(report.ModalResult, 1);
    // the window's restart: the page comes back without reloading
    thread->Signal();
    answer(2);
    ASSERT_TRUE(waitFor([&] { return failed == 1; }));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(hosted, 1);
    EXPECT_EQ(shown, 2);
    // a selection without a template file is ignored
    thread->SetSelection(7, QString());
    thread->Signal();
    QTest::qWait(50);
    EXPECT_FALSE(thread->DialogWaiting());
}

TEST_F(ReportThreadTest, PerParticipantReportRunsOncePerChosenParticipantThenWaits)
{
    thread->SetParticipantChoice(true);
    chosen = {11, 12, 13};
    select();
    // each "output" restarts the thread, as the window does after printing
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(waitFor([&] { return prepared == i; })) << i;
        thread->SetDialogAnswer(2);
        thread->Signal();
    }
    ASSERT_TRUE(waitFor([&] { return thread->DialogWaiting(); }));
    ASSERT_TRUE(waitFor([&] { return parts.size() == 3; }));
    EXPECT_EQ(parts, (QList<int>{11, 12, 13}));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ReportThreadTest, StopEndsAWaitingPageAndTheThreadJoins)
{
    select();
    ASSERT_TRUE(waitFor([&] { return thread->DialogWaiting(); }));
    thread->Stop();
    thread->ReleaseDialog();
    thread->Join();
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(ReportThreadTest, StopWhileAWindowCallIsQueuedDoesNotWaitForTheWindow)
{
    // the window thread is busy (never runs the queued page call) when the stop comes
    select();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread->Stop();
    thread->Join();                    // returns without the event loop running
    QCoreApplication::processEvents(); // the cancelled call runs nothing
    EXPECT_EQ(hosted, 0);
}
