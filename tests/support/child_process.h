#pragma once

// Starting a child program from a test under ThreadSanitizer.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): until the
// child calls exec it runs on the calling thread's memory, and with it on
// that thread's sanitizer state. The sanitizer's wrappers that the child
// enters there and never leaves (exec replaces it first) leave the calling
// thread ignored for good: none of its later accesses is recorded and none of
// its later hand-offs is seen, so the other threads report races against what
// it did before the start (the simulated exchange, stopping, against the
// test's set-up). Started from a thread of its own that ends at once, the
// child uses that thread's state instead; the process is handed back to the
// caller's thread ready to use. Without the sanitizer the process is started
// where it is.

#include "platform/thread_handoff.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <memory>

namespace testsupport {

inline void startChild(QProcess &p, const QString &program, const QStringList &args)
{
#if defined(__SANITIZE_THREAD__)
    QThread *home = p.thread();
    char started = 0;
    std::unique_ptr<QThread> starter(QThread::create([&] {
        platform::handOffAcquire(&p);
        // the last step the sanitizer sees on this thread: what it did up to
        // here happens before the caller's next step
        platform::handOffRelease(&started);
        p.start(program, args);
        p.moveToThread(home);
    }));
    p.moveToThread(starter.get());
    platform::handOffRelease(&p);
    starter->start();
    starter->wait();
    platform::handOffAcquire(&started);
#else
    p.start(program, args);
#endif
}

// How long a test waits for a child that does one short job (a script, a
// probe, a program it runs): many times what a loaded machine or a sanitizer
// build takes, and well short of the test's own time limit.
constexpr int kChildBoundMs = 120 * 1000;

// Waits for the child to end, at most ms: one that has not ended by then
// fails the test, named by what, and is killed. True when it has ended.
inline bool finishChild(QProcess &p, const char *what, int ms = kChildBoundMs)
{
    if (p.state() == QProcess::NotRunning || p.waitForFinished(ms))
        return true;
    ADD_FAILURE() << what << " did not end within " << ms / 1000 << " s: killed";
    p.kill();
    p.waitForFinished(10 * 1000);
    return false;
}

} // namespace testsupport
