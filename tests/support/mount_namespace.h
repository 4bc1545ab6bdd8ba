#pragma once

// A mount namespace of the test's own for the file systems it mounts.

#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace testsupport {

// Moves the calling thread into a mount namespace of its own, a copy of the
// one it was in whose mounts reach no other (propagation private): what a
// test mounts there is seen by this thread and the threads it starts later
// (the updater's transfers among them), never by the host, and goes with the
// process however it ends. The thread stays there; nothing else differs from
// the namespace before. Empty when it is there, else why not (a user who may
// not make one, a system without them).
inline QString enterOwnMountNamespace()
{
    thread_local bool entered = false;
    if (entered)
        return QString();
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mount --make-rprivate /: ") + QString::fromLocal8Bit(std::strerror(errno));
    entered = true;
    return QString();
}

} // namespace testsupport
