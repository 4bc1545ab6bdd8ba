/*
 * Turns exceptions that escape a piece of work into a log line and, where wanted, an error box,
 * instead of letting them propagate. ExceptionText gets message text from an exception_ptr by
 * rethrowing it. GuardedCall and LoggedCall run a callable through failureOf, which turns a throw
 * into an exception_ptr, and then report it. TGuardedApplication::notify applies the same mapping
 * to event delivery. It counts caught exceptions in m_caught and uses m_showing so that only one
 * error box is up at a time.
 */
#include "link/dialogs/guarded_application.h"

#include "link/sqlrelay/DODQuery.h"
#include "platform/message_box.h"
#include "platform/soft_assert.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace xlink {

QString ExceptionText(std::exception_ptr e)
{
    // Rethrowing is how the stored exception's type is tested. The relay's and datasets' errors
    // are caught first, so their Message field is used rather than any what() text.
    try {
        std::rethrow_exception(e);
    } catch (const EZAQException &z) {
        return z.Message;
    } catch (const EDatabaseError &d) {
        return d.Message;
    } catch (const ESocketError &s) {
        return s.Message;
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        // the window code raises the relay's, the datasets' and standard errors only
        TARVO_SOFT_ASSERT(!"an exception of an unknown kind");
        return QStringLiteral("Неизвестная ошибка");
    }
}

namespace {

// Runs work; what it raised, or null when it finished.
std::exception_ptr failureOf(const std::function<void()> &work)
{
    try {
        work();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void logFailure(const QString &where, const QString &why)
{
    qWarning("%s", qPrintable(QStringLiteral("%1: %2").arg(where, why)));
}

} // namespace

bool GuardedCall(const QString &where, QWidget *parent, const std::function<void()> &work,
                 const std::function<void()> &cleanup,
                 const std::function<void(const QString &text, QWidget *parent)> &show)
{
    const std::exception_ptr failure = failureOf(work);
    if (!failure)
        return true;
    const QString text = ExceptionText(failure);
    logFailure(where, text);
    // cleanup runs after the log line and before the box, so whatever it changes is done before
    // the modal box blocks.
    if (cleanup)
        cleanup();
    if (show)
        show(text, parent);
    else
        platform::showError(text, parent);
    return false;
}

bool LoggedCall(const QString &where, const std::function<void()> &work)
{
    const std::exception_ptr failure = failureOf(work);
    if (failure)
        logFailure(where, ExceptionText(failure));
    // True exactly when work returned normally; the exception itself is never rethrown.
    return !failure;
}

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    std::exception_ptr failure;
    QString where;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        failure = std::current_exception();
        where = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
        if (receiver && !receiver->objectName().isEmpty())
            where += QLatin1Char(' ') + receiver->objectName();
    }
    // out of the handler: the box runs its own event loop
    ++m_caught;
    const QString text = ExceptionText(failure);
    qWarning("%s", qPrintable(QStringLiteral("error in %1 (event %2): %3")
                                  .arg(where)
                                  .arg(int(event ? event->type() : 0))
                                  .arg(text)));
    // a failure while an error box is up (a timer behind it) is logged only:
    // boxes do not pile up
    if (m_showing == 0) {
        // m_showing is raised around the box, so a notify re-entered from the box's own event loop
        // sees a nonzero count and only logs.
        ++m_showing;
        // The box goes over the active modal dialog when one is up, else over the active window;
        // either may be null.
        QPointer<QWidget> parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                     : QApplication::activeWindow();
        platform::showError(text, parent.data());
        --m_showing;
    }
    // false is returned to Qt as the result of an event whose delivery threw.
    return false;
}

} // namespace xlink
