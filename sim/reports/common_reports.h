#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The statements of the common reports window and of the client XML report
// upload. Every participant argument must be the session's participant, the
// user's login and upload code its own, and the sector one the user has a
// right on; the reports answer only users with a right on the stock or
// currency market.
void registerCommonReportStatements(SqlRegistry &r);

// Answers of ins_repxmlussED.
namespace xml_upload {
inline constexpr int Registered = 1;
inline constexpr int Duplicate = 0;
} // namespace xml_upload

} // namespace sim
