#pragma once

// A busy trading day for the deal windows and their benchmark: the tape is
// filled up to a number of deals between the market maker's firm and the firm
// that takes its prices, as the market maker trades, every hundredth one with
// participant 1's trader 101 buying from the maker. No firm is on both sides.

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
