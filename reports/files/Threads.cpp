/*
 * Worker threads built on std::thread, with pause and stop kept as flags under a mutex and
 * condition variable. ManualResetEvent is a flag plus condition variable that stays set until
 * Reset. TBaseThread creates its thread on the first Resume and runs Execute once. TEventThread's
 * Execute loops work then sleep until Stop. Each cycle waits out a pause, runs DoWork when Active,
 * then sleeps on the wake event for CurrentInterval.
 */
#include "reports/files/Threads.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>

namespace reportfiles {

// ---- ManualResetEvent ------------------------------------------------------------

void ManualResetEvent::Set()
{
    {
        // The flag is set under the lock, and waiters are notified after the lock is released.
        std::lock_guard lock(m_lock);
        m_set = true;
    }
    m_cv.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard lock(m_lock);
    m_set = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard lock(m_lock);
    return m_set;
}

bool ManualResetEvent::WaitFor(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_lock);
    if (timeoutMs == kInfinite) {
        // The predicate keeps a spurious wakeup from returning before the event is set.
        m_cv.wait(lock, [this] { return m_set; });
        return true;
    }
    // Returns false when the time runs out with the event still unset.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}

// ---- TBaseThread -----------------------------------------------------------------

TBaseThread::TBaseThread(bool ASuspended, TNotifyEvent work) : m_work(std::move(work))
{
    // Called from the base constructor, this dispatches only to TBaseThread::Init, never to a
    // subclass override.
    Init();
    if (!ASuspended)
        Resume();
}

TBaseThread::~TBaseThread()
{
    // Terminate only sets the flag, so the join waits for the work to notice it or to return.
    Terminate();
    WaitFor();
    Done();
}

void TBaseThread::Resume()
{
    // exchange makes only the first Resume create the thread; every later one clears the pause
    // flag.
    if (!m_started.exchange(true)) {
        m_thread = std::thread([this] { run(); });
        return;
    }
    {
        std::lock_guard lock(m_pauseLock);
        m_paused = false;
    }
    m_pauseCv.notify_all();
}

void TBaseThread::Suspend()
{
    std::lock_guard lock(m_pauseLock);
    m_paused = true;
}

void TBaseThread::Terminate()
{
    {
        std::lock_guard lock(m_pauseLock);
        m_terminated = true;
    }
    m_pauseCv.notify_all();
}

void TBaseThread::WaitFor()
{
    // The join is skipped for a thread that was never started, and when called from the thread
    // itself, where join would deadlock.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool TBaseThread::WaitWhilePaused()
{
    std::unique_lock lock(m_pauseLock);
    // Returns false on termination even while paused, so a paused thread can be stopped.
    m_pauseCv.wait(lock, [this] { return !m_paused || m_terminated; });
    return !m_terminated;
}

void TBaseThread::Init()
{
    if (OnInit)
        OnInit(this);
}

void TBaseThread::Done()
{
    if (OnDone)
        OnDone(this);
}

void TBaseThread::DoWork()
{
    if (m_work)
        m_work(this);
}

void TBaseThread::Execute()
{
    DoWork();
}

void TBaseThread::run()
{
    Execute();
    m_finished = true;
}

// ---- TLogThread ------------------------------------------------------------------

TLogThread::TLogThread(bool ASuspended, TNotifyEvent work) : TBaseThread(true, std::move(work))
{
    // the base's construction ran only the base Init: this class's Init sets its byte
    LogLevel = 32;
    if (!ASuspended)
        Resume();
}

void TLogThread::Init()
{
    LogLevel = 32;
    TBaseThread::Init();
}

// ---- TEventThread ----------------------------------------------------------------

TEventThread::TEventThread(bool ASuspended, std::int64_t AInterval, TNotifyEvent work)
    : TLogThread(true, std::move(work))
{
    Active = true;
    Interval = std::uint32_t(AInterval);
    CurrentInterval = Interval;
    // The label joins a random number with the low 32 bits of the current milliseconds since the
    // epoch.
    m_eventName = QStringLiteral("TEventThread") + QString::number(QRandomGenerator::global()->bounded(2147483647)) +
                  QString::number(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF);
    if (!ASuspended)
        Resume();
}

TEventThread::~TEventThread()
{
    Stop();
    WaitFor();
}

void TEventThread::Stop()
{
    Terminate();
    // A direct signal rather than Wake: a stop that comes while DoWork runs
    // must still end the sleep that follows, or an unbounded sleep never ends.
    m_wake.Set();
}

void TEventThread::Wake()
{
    if (m_waiting.load())
        m_wake.Set();
}

void TEventThread::Execute()
{
    while (!Terminated()) {
        if (!WaitWhilePaused())
            break;
        // An inactive thread skips the work but still sleeps its interval.
        if (Active.load()) {
            m_busy = true;
            DoWork();
            m_busy = false;
        }
        if (!Terminated())
            WaitInterval();
    }
}

void TEventThread::WaitInterval()
{
    const std::uint32_t ms = CurrentInterval.load();
    // An interval of 0 skips the sleep, so the next cycle starts at once.
    if (ms == 0)
        return;
    m_waiting = true;
    m_wake.WaitFor(ms);
    m_waiting = false;
    // After a stop the event stays set, so any later wait returns immediately.
    if (!Terminated())
        m_wake.Reset();
}

} // namespace reportfiles
