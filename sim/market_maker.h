#pragma once

#include <QObject>
#include <QTimer>

#include <optional>
#include <random>

#include "sim/matching_engine.h"

namespace sim {

class SimDb;

// A scripted participant that keeps the demo market moving: on every tick it
// quotes, trades against the other participants' orders, or cancels one of its
// old orders in a random instrument of the regular market. It never meets its
// own orders: its purchases stay below its own sales, and before it takes
// another participant's order it withdraws its own that stand in the way. It
// trades as trader 201 of participant 2 and keeps at most a dozen orders per
// instrument. Lives on the simulator's thread.
class MarketMaker : public QObject {
public:
    MarketMaker(SimDb &db, int intervalMs, unsigned seed = std::random_device{}());

    void start();
    void stop();
    // One move; returns the outcome of the order it placed (code 0 when it
    // only cancelled or found nothing to do).
    OrderResult step();

    static constexpr int TraderId = 201;
    static constexpr int PartId = 2;
    static constexpr int MaxOrdersPerIssue = 12;

    MatchingEngine &engine() { return m_engine; }

private:
    // The first column of the query over (issue, side, the maker's
    // participant) as a price; nothing when there is none.
    std::optional<double> priceOf(const QString &sql, int issueId, char side);
    // The best price of the other participants' orders that an order of
    // side would meet.
    std::optional<double> bestOfOthers(int issueId, char side);
    // The maker's own best open price on side.
    std::optional<double> ownBest(int issueId, char side);
    // Withdraws its own orders that an order of side at price would meet.
    void withdrawOwnWithin(int issueId, char side, double price);

    SimDb &m_db;
    MatchingEngine m_engine;
    QTimer m_timer;
    std::mt19937 m_rng;
};

} // namespace sim
