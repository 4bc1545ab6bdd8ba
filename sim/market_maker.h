#pragma once

#include <QObject>
#include <QTimer>

#include <random>

#include "sim/matching_engine.h"

namespace sim {

class SimDb;

// A scripted participant that keeps the demo market moving: on every tick it
// quotes, trades against the book, or cancels one of its old orders in a
// random instrument of the regular market. It trades as trader 201 of
// participant 2 and keeps at most a dozen orders per instrument. Lives on the
// simulator's thread.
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
    SimDb &m_db;
    MatchingEngine m_engine;
    QTimer m_timer;
    std::mt19937 m_rng;
};

} // namespace sim
