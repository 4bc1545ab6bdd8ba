#pragma once

// Worker threads: TBaseThread (init, work and done as events or overrides),
// TLogThread (one extra byte setting) and TEventThread, a periodic worker that
// runs one cycle of work and then sleeps on a manual-reset wake event for its
// interval or until it is woken.
//
// A class that overrides DoWork creates its thread suspended and resumes it at
// the end of its own constructor, and stops and joins it in its destructor
// (Stop, then WaitFor), so the thread never calls into a half-made or
// half-destroyed object.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace reportfiles {

// A manual-reset event: stays set until Reset.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set within timeoutMs (kInfinite: no limit).
    bool WaitFor(std::uint32_t timeoutMs);
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_set = false;
};

class TBaseThread {
public:
    using TNotifyEvent = std::function<void(TBaseThread *Sender)>;

    // Creates the thread suspended, runs Init, then starts it unless ASuspended.
    explicit TBaseThread(bool ASuspended, TNotifyEvent work = {});
    // Terminates and waits for the thread to end, then Done.
    virtual ~TBaseThread();
    TBaseThread(const TBaseThread &) = delete;
    TBaseThread &operator=(const TBaseThread &) = delete;

    // The events; OnWork is given to the constructor because the thread may
    // run at once. OnInit is set too late to be called by the construction.
    TNotifyEvent OnInit, OnDone;

    // Starts a thread made suspended, or lets a paused one go on.
    void Resume();
    // Pauses the thread at the start of its next cycle.
    void Suspend();
    bool Suspended() const { return m_paused.load(); }
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Joins the thread (it must have been asked to end).
    void WaitFor();
    bool Finished() const { return m_finished.load(); }

protected:
    virtual void Init();
    virtual void Done();
    virtual void DoWork();
    virtual void Execute();
    // Blocks while the thread is paused; false once termination is asked.
    bool WaitWhilePaused();

private:
    void run();

    TNotifyEvent m_work;
    std::thread m_thread;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseCv;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
};

class TLogThread : public TBaseThread {
public:
    explicit TLogThread(bool ASuspended, TNotifyEvent work = {});
    std::uint8_t LogLevel = 0; // 32 after Init; nothing else reads it

protected:
    void Init() override;
};

class TEventThread : public TLogThread {
public:
    // interval in milliseconds: 0 no sleep, 0xFFFFFFFF (-1) no time limit.
    TEventThread(bool ASuspended, std::int64_t AInterval, TNotifyEvent work = {});
    ~TEventThread() override;

    std::atomic<bool> Active{false};
    std::uint32_t Interval = 0;
    std::atomic<std::uint32_t> CurrentInterval{0};
    bool Busy() const { return m_busy.load(); }
    bool Waiting() const { return m_waiting.load(); }
    // The wake event's label (class name, a random number and the tick count).
    const QString &WakeEventName() const { return m_eventName; }
    ManualResetEvent &WakeEvent() { return m_wake; }

    // Asks the thread to end and ends its sleep.
    void Stop();
    // Ends the sleep when, and only when, the thread is sleeping: a wake that
    // comes while DoWork runs is lost.
    void Wake();

protected:
    void Execute() override;
    void WaitInterval();

private:
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_waiting{false};
    ManualResetEvent m_wake;
    QString m_eventName;
};

} // namespace reportfiles
