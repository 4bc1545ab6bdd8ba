#pragma once

// The workstation's error boundary. Work that the event loop hands to the
// window code (a reply of the trading stream, a command that reaches the
// SQL relay) runs through one guarded call: a failure is logged and, with a
// parent window, shown in an error box; nothing escapes into the event loop
// or back into the stream's parser. A failure of the SQL relay or of a file
// is a std::exception; anything else is a broken assumption and a soft
// assert as well.

#include <QString>

#include <functional>

class QWidget;

namespace workstation {

// One log line for an error the code handles by going on: where, then why.
void logError(const QString &where, const QString &reason);

// Runs work. An exception stops it and is logged; cleanup (when set) runs
// next, then an error box over parent shows it. False when work did not finish.
bool guardedCall(const QString &where, QWidget *parent, const std::function<void()> &work,
                 const std::function<void()> &cleanup = {});

// The same for work whose failure the user is not told about: it is logged only.
bool loggedCall(const QString &where, const std::function<void()> &work);

} // namespace workstation
