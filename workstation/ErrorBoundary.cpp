#include "workstation/ErrorBoundary.h"

#include "link/sqlrelay/ZAQDB.h"
#include "platform/message_box.h"
#include "platform/soft_assert.h"

#include <QtGlobal>

#include <exception>
#include <optional>

namespace workstation {

void logError(const QString &where, const QString &reason)
{
    qWarning("%s", qPrintable(QStringLiteral("%1: %2").arg(where, reason)));
}

namespace {

// Runs work; the reason it failed, or nothing when it finished.
std::optional<QString> failureOf(const std::function<void()> &work)
{
    try {
        work();
        return std::nullopt;
    } catch (const xlink::EZAQException &e) {
        return e.Message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        TARVO_SOFT_ASSERT(!"an exception that is not a std::exception");
        return QStringLiteral("unknown exception");
    }
}

} // namespace

bool guardedCall(const QString &where, QWidget *parent, const std::function<void()> &work,
                 const std::function<void()> &cleanup)
{
    const std::optional<QString> reason = failureOf(work);
    if (!reason)
        return true;
    logError(where, *reason);
    if (cleanup)
        cleanup();
    platform::showError(*reason, parent);
    return false;
}

bool loggedCall(const QString &where, const std::function<void()> &work)
{
    const std::optional<QString> reason = failureOf(work);
    if (reason)
        logError(where, *reason);
    return !reason;
}

} // namespace workstation
