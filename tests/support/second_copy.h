#pragma once
// A second start of a window program while a copy of it (or of its sibling,
// which shares the guard) runs: the start is refused, and the window never
// shows, not even for a moment.
#include "link/common/ConfigDef.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QEvent>
#include <QLockFile>
#include <QWidget>

namespace testsupport {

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

// Runs start on a fresh window twice: once while the running copy answers
// (the start hands over to it without a box) and once while only its lock is
// left (the start says "Программа уже запущена !"). Each time the start is
// refused and the window is never shown.
template <class Window>
void ExpectRefusedSecondCopyUnseen(const QString &folder, const std::function<bool(Window &)> &start)
{
    const QString name = QString::fromUtf8(xlink::kSingleInstanceName);
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "the running copy answers" : "the running copy cannot be reached");
        xlink::ResetConfig();
        xlink::SetSingleInstanceFolder(folder);
        platform::clearStartupAbort();
        // the running copy: the guard with its socket, or a lock whose socket is gone
        std::unique_ptr<platform::SingleInstance> running;
        QLockFile lock(folder + "/" + platform::SingleInstance::hashedName(name) + ".lock");
        if (reachable) {
            running = std::make_unique<platform::SingleInstance>(name, folder);
            ASSERT_FALSE(running->anotherRunning());
        } else {
            ASSERT_TRUE(lock.tryLock(0));
        }
        BoxRecorder boxes;
        Window w;
        ShowCounter shows(&w);
        EXPECT_FALSE(start(w));
        EXPECT_TRUE(platform::startupAborted());
        EXPECT_EQ(shows.count, 0);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(boxes.texts(), reachable ? QStringList{} : QStringList{QStringLiteral("Программа уже запущена !")});
    }
}

} // namespace testsupport
