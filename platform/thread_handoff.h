#pragma once

// A call handed to another thread through Qt's event queue. Qt orders the
// caller's work before the call (and, for a blocking call, the call before
// the caller's next step) with its own locks; ThreadSanitizer cannot see them
// (they live in an uninstrumented library), so such a hand-off is marked for
// it here. Without the sanitizer the marks are nothing.

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

inline void handOffRelease([[maybe_unused]] const void *key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(key));
#endif
}

inline void handOffAcquire([[maybe_unused]] const void *key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(key));
#endif
}

// QMetaObject::invokeMethod(context, fn, type) with the hand-off marked. The
// call is marked at its own address, where Qt keeps it: the caller's last
// move of it happens before the call, and the call before whichever thread
// frees it (the caller, after a blocking call) and before a blocking
// caller's next step.
template <class F>
void invokeHandedOff(QObject *context, F &&fn, Qt::ConnectionType type)
{
    struct Call {
        std::decay_t<F> fn;
        char *done; // a blocking caller's mark, else null
        Call(F &&f, char *d) : fn(std::forward<F>(f)), done(d) { handOffRelease(this); }
        Call(Call &&other) : fn(std::move(other.fn)), done(other.done) { handOffRelease(this); }
        ~Call() { handOffAcquire(this); }
        void operator()()
        {
            handOffAcquire(this);
            fn();
            if (done)
                handOffRelease(done);
            handOffRelease(this);
        }
    };
    char done = 0;
    const bool blocking = type == Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(context, Call(std::forward<F>(fn), blocking ? &done : nullptr), type);
    if (blocking)
        handOffAcquire(&done);
}

} // namespace platform
