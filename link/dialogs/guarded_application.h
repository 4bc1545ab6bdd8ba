#pragma once

// The window programs' application object. What a window, a menu item or a
// timer does runs inside the delivery of an event; an exception that escapes
// such a handler (a query whose relay failed, a file that cannot be read)
// ends at this boundary: it is logged, its message is shown in an error box
// over the active window, and the program goes on with its windows as they
// were. Nothing reaches std::terminate and no unsaved setting is lost. Work
// that a handler runs on its own (a report, a register's statement) goes
// through GuardedCall, the same log line and box without the event.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace xlink {

class TGuardedApplication : public QApplication {
    Q_OBJECT
public:
    TGuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // How many exceptions the boundary has stopped.
    int Caught() const { return m_caught; }

private:
    int m_caught = 0;
    int m_showing = 0; // error boxes open at the moment
};

// The text of an exception the boundary stopped (the message of the relay's
// and the datasets' errors, what() of any other).
QString ExceptionText(std::exception_ptr e);

// The one guarded call of the window code: runs work; what it raises is
// logged ("where: why"), cleanup (when set) runs next, then the error is
// shown over parent by show (the error box when empty). False when work did
// not finish.
bool GuardedCall(const QString &where, QWidget *parent, const std::function<void()> &work,
                 const std::function<void()> &cleanup = {},
                 const std::function<void(const QString &text, QWidget *parent)> &show = {});

// The same for work whose failure the user is not told about: it is logged only.
bool LoggedCall(const QString &where, const std::function<void()> &work);

} // namespace xlink
