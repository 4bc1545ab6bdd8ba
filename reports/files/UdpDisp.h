#pragma once

// A dispatcher whose address list a worker thread keeps; the list is read and
// written under one lock. No program creates one: the worker's cycle learns
// no addresses of its own (a cycle hook is given for whoever fills the list).

#include "reports/files/Threads.h"
#include "reports/files/kwDispatcher.h"

#include <memory>
#include <mutex>

namespace xlink {

class TUDPBroadcastDispatcher : public TServerDispatcher {
public:
    using TCycle = std::function<void(TUDPBroadcastDispatcher &)>;
    // The worker starts paused; SetActive(true) lets it run. interval in ms.
    explicit TUDPBroadcastDispatcher(std::int64_t interval = 5000, TCycle cycle = {});
    ~TUDPBroadcastDispatcher() override;

    void GetAddress(QString &Address) override;
    void AssignAddresses(QStringList *Dest) override;
    // Wakes the worker so that its next cycle starts at once.
    void Refresh() override;
    // On a change: true resumes the worker, false pauses it.
    void SetActive(bool Value) override;

    // Replaces the list (the worker's side).
    void SetAddresses(const QStringList &list);
    reportfiles::TEventThread &Worker() { return *m_thread; }

    static const char *const kClassName; // "TUDPBroadcastDispatcher"
    // Registers the class for creation by name.
    static void Register();

private:
    std::mutex m_lock;
    TCycle m_cycle;
    std::unique_ptr<reportfiles::TEventThread> m_thread;
};

} // namespace xlink
