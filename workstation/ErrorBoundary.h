#pragma once

// The workstation's error log. Work that the event loop hands to the window
// code (a reply of the trading stream, a command that reaches the SQL relay)
// runs through xlink::GuardedCall: a failure is logged and, with a parent
// window, shown in an error box; nothing escapes into the event loop or back
// into the stream's parser. What the code handles by going on is logged here.

#include <QString>

namespace workstation {

// One log line for an error the code handles by going on: where, then why.
void logError(const QString &where, const QString &reason);

} // namespace workstation
