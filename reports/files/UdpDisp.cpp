/*
 * Keeps the base dispatcher's address list behind a mutex and runs a worker thread whose cycles
 * call the optional hook with the dispatcher. The hook can fill the list through SetAddresses
 * while GetAddress and AssignAddresses read it under the same lock. SetActive pauses or resumes
 * the worker, and Refresh wakes it early.
 */
#include "reports/files/UdpDisp.h"

namespace xlink {

const char *const TUDPBroadcastDispatcher::kClassName = "TUDPBroadcastDispatcher";

TUDPBroadcastDispatcher::TUDPBroadcastDispatcher(std::int64_t interval, TCycle cycle) : m_cycle(std::move(cycle))
{
    m_thread = std::make_unique<reportfiles::TEventThread>(true, interval, [this](reportfiles::TBaseThread *) {
        if (m_cycle)
            m_cycle(*this);
    });
    // the worker starts paused: it runs only while the dispatcher is active
    m_thread->Suspend();
    m_thread->Resume();
    m_thread->Suspend();
}

TUDPBroadcastDispatcher::~TUDPBroadcastDispatcher()
{
    // The worker goes first, while the hook and the list its cycle reads still exist.
    m_thread.reset();
}

void TUDPBroadcastDispatcher::GetAddress(QString &Address)
{
    std::lock_guard lock(m_lock);
    TServerDispatcher::GetAddress(Address);
}

void TUDPBroadcastDispatcher::AssignAddresses(QStringList *Dest)
{
    std::lock_guard lock(m_lock);
    TServerDispatcher::AssignAddresses(Dest);
}

void TUDPBroadcastDispatcher::SetAddresses(const QStringList &list)
{
    std::lock_guard lock(m_lock);
    Addresses = list;
}

void TUDPBroadcastDispatcher::Refresh()
{
    m_thread->Wake();
}

void TUDPBroadcastDispatcher::SetActive(bool Value)
{
    // An unchanged value returns early, so the worker is never resumed or suspended twice.
    if (Value == m_active)
        return;
    if (Value)
        m_thread->Resume();
    else
        m_thread->Suspend();
    m_active = Value;
}

void TUDPBroadcastDispatcher::Register()
{
    RegisterDispatcherClass(QString::fromLatin1(kClassName),
                            [] { return std::make_unique<TUDPBroadcastDispatcher>(); });
}

} // namespace xlink
