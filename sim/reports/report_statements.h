#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The statements of the report server (the port behind "RPT"): the report
// log-in v1_user_on, the report rights, the participant's type and the
// country list. Registered before the common catalogue, so that the report
// server's own form of a shared statement wins.
void registerReportStatements(SqlRegistry &r);

// Refusal codes of v1_user_on.
namespace user_on {
inline constexpr int Unknown = 0;
inline constexpr int Suspended = -1;
inline constexpr int AlreadyWorking = -4;
inline constexpr int OldVersion = -5;
inline constexpr int PartBlocked = -7;
inline constexpr int WrongPassword = -10;
} // namespace user_on

} // namespace sim
