#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The report server's statements of the unified trading session (sector 26):
// the currency instruments, the participant's code in the sector, the
// certificates, the blocked funds and the deal register. The participant is
// the session's: a code or id of another participant is refused, and the
// reports need a right of market type 8. Also the futures reports (a right
// of market type 3, the participant id the session's) and the central bank's
// files (participants of type 3).
void registerEtsReportStatements(SqlRegistry &r);

} // namespace sim
