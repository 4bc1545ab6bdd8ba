#pragma once

// A busy trading day for the deal windows and their benchmark: the tape is
// filled up to a number of deals, mostly between other firms, every
// hundredth one with participant 1's trader 101 on the buying side.

#include "platform/result.h"

namespace sim {

class SimDb;

// Adds deals after the last one until the day holds count deals (nothing
// when it holds as many already). One transaction.
platform::Status fillDayDeals(SimDb &db, int count);

// Gives every bond deal of the day that has no yield the yield to maturity
// of its price at today's date, as the matching gives a new deal's. One
// transaction.
platform::Status fillDealYields(SimDb &db);

} // namespace sim
