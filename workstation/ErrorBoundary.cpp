#include "workstation/ErrorBoundary.h"

#include "link/sqlrelay/ZAQDB.h"
#include "platform/message_box.h"
#include "platform/soft_assert.h"

#include <QtGlobal>

#include <exception>

namespace workstation {

void logError(const QString &where, const QString &reason)
{
    qWarning("%s", qPrintable(QStringLiteral("%1: %2").arg(where, reason)));
}

bool guardedCall(const QString &where, QWidget *parent, const std::function<void()> &work,
                 const std::function<void()> &cleanup)
{
    QString reason;
    try {
        work();
        return true;
    } catch (const xlink::EZAQException &e) {
        reason = e.Message;
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        TARVO_SOFT_ASSERT(!"an exception that is not a std::exception");
        reason = QStringLiteral("unknown exception");
    }
    logError(where, reason);
    if (cleanup)
        cleanup();
    if (parent)
        platform::showError(reason, parent);
    return false;
}

} // namespace workstation
