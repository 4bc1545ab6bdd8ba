/*
 * Gives the base dispatcher its list accessors and keeps a process-wide registry from class names
 * to maker functions. RegisterDispatcherClass fills the registry and CreateDispatcher reads it,
 * both under one mutex.
 */
#include "reports/files/kwDispatcher.h"

#include <mutex>

namespace xlink {

void TServerDispatcher::GetAddress(QString &Address)
{
    Address = Addresses.isEmpty() ? DefaultAddress : Addresses.first();
}

void TServerDispatcher::SetActive(bool Value)
{
    m_active = Value;
}

bool TServerDispatcher::GetActive() const
{
    return m_active;
}

void TServerDispatcher::AssignAddresses(QStringList *Dest)
{
    if (Dest)
        *Dest = Addresses;
}

namespace {

std::mutex g_classesLock;
std::map<QString, TDispatcherMaker> &classes()
{
    // Built on first use, so a registration made during another file's static initialisation still
    // finds it.
    static std::map<QString, TDispatcherMaker> map;
    return map;
}

} // namespace

void RegisterDispatcherClass(const QString &className, TDispatcherMaker maker)
{
    std::lock_guard lock(g_classesLock);
    // Registering a name again replaces its earlier maker.
    classes()[className] = std::move(maker);
}

std::unique_ptr<TServerDispatcher> CreateDispatcher(const QString &className)
{
    std::lock_guard lock(g_classesLock);
    const auto it = classes().find(className);
    return it == classes().end() ? nullptr : it->second();
}

} // namespace xlink
