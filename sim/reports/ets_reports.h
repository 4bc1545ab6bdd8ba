#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The report server's statements of the unified trading session (sector 26):
// the currency instruments, the participant's code in the sector, the
// certificates, the blocked funds and the deal register. The participant is
// the session's: a code or id of another participant is refused, and the
// reports need a right of market type 8.
void registerEtsReportStatements(SqlRegistry &r);

} // namespace sim
