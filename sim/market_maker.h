#pragma once

#include <QObject>
#include <QTimer>

#include <optional>
#include <random>

#include "sim/matching_engine.h"

namespace sim {

class SimDb;

// A scripted market that keeps the demo moving: on every tick, in a random
// instrument of the regular market, its maker quotes around the last price or
// cancels one of its old orders, or another firm takes the best price of one
// side. The maker (trader 201 of participant 2) never meets its own orders:
// its purchases stay below its own sales; the taker (participant 23) holds no
// order, what it does not meet at once is withdrawn. The maker keeps at most a
// dozen orders per instrument. Lives on the simulator's thread.
class MarketMaker : public QObject {
public:
    MarketMaker(SimDb &db, int intervalMs, unsigned seed = std::random_device{}());

    void start();
    void stop();
    // One move; returns the outcome of the order it placed (code 0 when it
    // only cancelled or found nothing to do).
    OrderResult step();

    static constexpr int TraderId = 201;
    static constexpr int PartId = kMakerFirm;
    // the firm that takes prices
    static constexpr int TakerTraderId = 2301;
    static constexpr int TakerPartId = 23;
    static constexpr int MaxOrdersPerIssue = 12;

    MatchingEngine &engine() { return m_engine; }

private:
    // The first column of the query over (issue, side, participant) as a
    // price; nothing when there is none.
    std::optional<double> priceOf(const QString &sql, int issueId, char side, int partId);
    // The best price of the orders an order of side would meet, the taker's
    // firm's own left out.
    std::optional<double> bestAgainst(int issueId, char side);
    // The maker's own best open price on side.
    std::optional<double> ownBest(int issueId, char side);

    SimDb &m_db;
    MatchingEngine m_engine;
    QTimer m_timer;
    std::mt19937 m_rng;
};

} // namespace sim
