#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The participants' client registers on the report server: the register by
// market (list, add, change, removal basis, delete, delete all, bases) and the
// old register of the securities market. Every statement acts for the
// session's participant and user only.
void registerClientStatements(SqlRegistry &r);

} // namespace sim
