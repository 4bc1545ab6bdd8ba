#pragma once

// What a deal moves in the positions the exchange keeps for the participants:
// securities and the depositors' holdings, the money of the trading account,
// currency money and positions, and futures positions of the clearing member
// and of its clients. The positions reply and the status word then tell the
// workstations what changed.

#include <QString>

#include <cstdint>

namespace sim {

class SimDb;

// One side of a deal as its order carries it.
struct DealSide {
    std::int32_t partId = 0;
    std::int32_t traderId = 0;
    std::int32_t accountId = 0; // money account of the order (0: none named)
    std::int32_t clientId = 0;  // deponent or futures client of the order (0: own)
    double commission = 0;      // what the side pays the exchange for the deal
};

// Settles the deal of qty lots at the money amount (each side pays its own
// commission) into both sides' positions, in the caller's transaction.
// Deals of the interbank credit, REPO and off-system markets move no
// position here. False on a database error.
bool moveDealPositions(SimDb &db, std::int32_t issueId, int qty, double amount, const DealSide &buyer,
                       const DealSide &seller);

} // namespace sim
