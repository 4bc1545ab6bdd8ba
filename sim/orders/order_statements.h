#pragma once

#include "sim/sql_registry.h"

namespace sim {

// The order dialog's procedures: the emitter codes of an instrument
// (get_depo_emit_sym), the МКР limits of an own money account
// (show_depo_lim), the currency clients of the session's participant
// (GetClient2Ord) and the collateral estimate of a REPO order
// (get_quant_repo_iss).
void registerOrderStatements(SqlRegistry &r);

} // namespace sim
