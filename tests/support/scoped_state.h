#pragma once

// Process-wide state a test changes, put back when its scope ends, whatever
// ends it (a failed assertion returns from the test at once): an environment
// variable and the message box hook.

#include "platform/message_box.h"

#include <QByteArray>
#include <QtGlobal>

#include <utility>

namespace testsupport {

// Sets (or, given a null value, removes) an environment variable for the
// scope; the value it had, or its absence, comes back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Installs a message box hook for the scope; the one installed before comes
// back at the end.
class ScopedBoxHook {
public:
    explicit ScopedBoxHook(platform::MessageBoxHook hook) : m_old(platform::setMessageBoxHook(std::move(hook))) {}
    ~ScopedBoxHook() { platform::setMessageBoxHook(std::move(m_old)); }
    ScopedBoxHook(const ScopedBoxHook &) = delete;
    ScopedBoxHook &operator=(const ScopedBoxHook &) = delete;

private:
    platform::MessageBoxHook m_old;
};

} // namespace testsupport
