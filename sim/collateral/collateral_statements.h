#pragma once

// The exchange's side of the collateral windows: money and currency
// collateral, the sections of the money accounts and the transfers between
// them, transfer orders between positions, the guarantee collateral of
// currency positions, the traders' limits on the accounts and the
// assignment of depositors. Each change leaves status flags for the
// participant's workstations.

#include "link/trading/order_tx.h"
#include "sim/order_handler.h"
#include "sim/sql_registry.h"

#include <cstdint>

namespace sim {

class SimDb;

// Refusals of the collateral commands besides those of the order handler.
enum CollateralRefusal : int32_t {
    RefNoMoney = -10,         // the source has less than the amount
    RefBadSection = -13,      // an entry that is no section of the account
    RefNotOnAccount = -27,    // the trader holds no limit on the account
    RefUnknownPosition = -28, // a position the participant does not hold
};

void registerCollateralStatements(SqlRegistry &r);

// Commands -100 (a trader's limit), -200 (the traders of an account) and
// -300 (a transfer between sections) of the session's user.
OrderHandler::Answer collateralCommand(SimDb &db, const TradeUser &user, int32_t code, int32_t argument,
                                       int32_t client, int32_t account, char kind, double value, double amount);
// A transfer order (kind 'f'): money from one position to another through a
// transfer instrument of the currency swaps.
OrderHandler::Answer transferOrder(SimDb &db, const TradeUser &user, const tradeproto::TOrderTx &tx);

// The status flags a connection of the participant is due since it last
// asked; a first call (lastNotice < 0) only takes the current position.
std::uint32_t takeCollateralFlags(SimDb &db, std::int32_t partId, qint64 &lastNotice);
// Leaves flags for the participant's workstations.
void noticeCollateral(SimDb &db, std::int32_t partId, std::uint32_t flags);

} // namespace sim
