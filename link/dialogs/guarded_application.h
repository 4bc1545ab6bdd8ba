#pragma once

// The window programs' application object. What a window, a menu item or a
// timer does runs inside the delivery of an event; an exception that escapes
// such a handler (a query whose relay failed, a file that cannot be read)
// ends at this boundary: it is logged, its message is shown in an error box
// over the active window, and the program goes on with its windows as they
// were. Nothing reaches std::terminate and no unsaved setting is lost.

#include <QApplication>
#include <QString>

#include <exception>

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

} // namespace xlink
