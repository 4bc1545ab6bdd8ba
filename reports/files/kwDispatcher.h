#pragma once

// A server dispatcher: a source of server addresses that a relayed connection
// of the crypto gate could ask for the address to connect to instead of its
// fixed list. Every connection of these programs is built without one.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace xlink {

class TServerDispatcher {
public:
    TServerDispatcher() = default;
    virtual ~TServerDispatcher() = default;
    TServerDispatcher(const TServerDispatcher &) = delete;
    TServerDispatcher &operator=(const TServerDispatcher &) = delete;

    // The first address of the list; the default address when it is empty.
    virtual void GetAddress(QString &Address);
    virtual void SetActive(bool Value);
    virtual bool GetActive() const;
    // Brings the list up to date.
    virtual void Refresh() = 0;
    // Copies the list into Dest; nothing for a null Dest.
    virtual void AssignAddresses(QStringList *Dest);

    QString DefaultAddress;
    // The list (the owner fills it; a dispatcher with a worker does so under its lock).
    QStringList Addresses;

protected:
    bool m_active = false;
};

// Creation by class name: the dispatcher classes register a maker at start-up.
using TDispatcherMaker = std::function<std::unique_ptr<TServerDispatcher>()>;
void RegisterDispatcherClass(const QString &className, TDispatcherMaker maker);
// Null for a name nobody registered.
std::unique_ptr<TServerDispatcher> CreateDispatcher(const QString &className);

} // namespace xlink
