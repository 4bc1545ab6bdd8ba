#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The statements of the report server (the port behind "RPT"): the report
// log-in v1_user_on, the report rights, the participant's type and the
// country list, and the trading day.
void registerReportStatements(SqlRegistry &r);
// Every statement of the report server: those of the SQL relay itself and the
// report statements.
void registerReportCatalog(SqlRegistry &r);

// Refusal codes of v1_user_on.
namespace user_on {
inline constexpr int Unknown = 0;
inline constexpr int Suspended = -1;
inline constexpr int ProxyBlocked = -2; // the power of attorney is blocked
inline constexpr int ProxyExpired = -3; // the power of attorney has run out
inline constexpr int AlreadyWorking = -4;
inline constexpr int OldVersion = -5;
inline constexpr int PartBlocked = -7;
inline constexpr int PartBlockedAdmin = -8;
inline constexpr int WrongPassword = -10;
} // namespace user_on

} // namespace sim
