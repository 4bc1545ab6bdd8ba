// tarvo_rp started as its main starts it while another copy of it or of the
// workstation runs: the second copy hands over to the running one (or, when
// that copy cannot be reached, says "Программа уже запущена !") and ends
// without its main window ever showing, not even for a moment.
#include "link/common/ConfigDef.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "reports/Ral_Main.h"
#include "reports/main/tarvo_rp_start.h"
#include "support/modal_answer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLockFile>

namespace {

// Counts the times a window is shown.
struct ShowCounter : QObject {
    explicit ShowCounter(QWidget *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

TEST(RpStart, ARefusedSecondCopyNeverShowsItsMainWindow)
{
    testsupport::TempDir dir;
    const QString name = QString::fromUtf8(xlink::kSingleInstanceName);
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "the running copy answers" : "the running copy cannot be reached");
        xlink::ResetConfig();
        xlink::SetSingleInstanceFolder(dir.path());
        platform::clearStartupAbort();
        // the running copy: the guard with its socket, or a lock whose socket is gone
        std::unique_ptr<platform::SingleInstance> running;
        QLockFile lock(dir.file(platform::SingleInstance::hashedName(name) + ".lock"));
        if (reachable) {
            running = std::make_unique<platform::SingleInstance>(name, dir.path());
            ASSERT_FALSE(running->anotherRunning());
        } else {
            ASSERT_TRUE(lock.tryLock(0));
        }
        testsupport::BoxRecorder boxes;
        reports::TRal_mn w;
        w.OnTerminate = [] {};
        ShowCounter shows(&w);
        EXPECT_FALSE(reports::StartReportModule(w, {}));
        EXPECT_TRUE(platform::startupAborted());
        EXPECT_EQ(shows.count, 0);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(boxes.texts(), reachable ? QStringList{} : QStringList{QStringLiteral("Программа уже запущена !")});
    }
    xlink::ResetConfig();
    platform::clearStartupAbort();
}
