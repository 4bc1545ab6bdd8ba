#include "sim/market_maker.h"

#include <algorithm>
#include <cmath>

#include "sim/sim_db.h"

namespace sim {

MarketMaker::MarketMaker(SimDb &db, int intervalMs, unsigned seed) : m_db(db), m_engine(db), m_rng(seed)
{
    m_timer.setInterval(std::max(50, intervalMs));
    connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
}

void MarketMaker::start()
{
    m_timer.start();
}

void MarketMaker::stop()
{
    m_timer.stop();
}

OrderResult MarketMaker::step()
{
    auto issues = m_db.query(QStringLiteral(
        "SELECT i.issue_id, i.decimals, i.low_limit, i.high_limit, t.last_price, t.prev_close "
        "FROM instruments i JOIN tools t ON t.issue_id = i.issue_id WHERE i.mode <> 'z' ORDER BY i.issue_index"));
    if (!issues || issues.value().isEmpty())
        return {};
    const auto &r = issues.value()[std::uniform_int_distribution<int>(0, int(issues.value().size()) - 1)(m_rng)];
    const int id = r[0].toInt();
    const double scale = std::pow(10.0, std::clamp(r[1].toInt(), 0, 6));
    const double low = r[2].toDouble();
    const double high = r[3].toDouble();
    const double ref = r[4].toDouble() > 0 ? r[4].toDouble() : r[5].toDouble();
    if (ref <= 0)
        return {};
    const double tick = std::max(1.0 / scale, std::round(ref * 0.001 * scale) / scale);
    auto clampPrice = [&](double p) {
        p = std::round(p * scale) / scale;
        if (low > 0)
            p = std::max(p, low);
        if (high > 0)
            p = std::min(p, high);
        return p;
    };

    // too many own orders in the instrument: cancel the oldest
    auto own = m_db.query(QStringLiteral("SELECT order_no FROM orders WHERE issue_id = ? AND part_id = ? AND "
                                         "state IN ('N', 'O') ORDER BY order_no"),
                          {id, PartId});
    if (own && own.value().size() >= MaxOrdersPerIssue) {
        m_engine.withdrawOrder(own.value().first()[0].toInt(), PartId);
        return {};
    }

    NewOrder o;
    o.issueId = id;
    o.traderId = TraderId;
    o.partId = PartId;
    o.side = std::bernoulli_distribution(0.5)(m_rng) ? 'B' : 'S';
    o.qty = std::uniform_int_distribution<int>(1, 20)(m_rng);
    if (std::bernoulli_distribution(0.3)(m_rng)) {
        // another firm takes the best price of the other side; what it does
        // not meet at once is withdrawn, so it never holds an order
        const std::optional<double> best = bestAgainst(id, o.side);
        if (!best)
            return {};
        o.traderId = TakerTraderId;
        o.partId = TakerPartId;
        o.price = *best;
        o.type = WithdrawRestOrder;
        return m_engine.addOrder(o);
    }
    const int k = std::uniform_int_distribution<int>(1, 3)(m_rng);
    o.price = o.side == 'B' ? ref - k * tick : ref + k * tick;
    // stay off its own orders of the other side: a buy below its lowest
    // sale, a sale above its highest purchase
    const std::optional<double> mine = ownBest(id, o.side == 'B' ? 'S' : 'B');
    if (mine)
        o.price = o.side == 'B' ? std::min(o.price, *mine - tick) : std::max(o.price, *mine + tick);
    o.price = clampPrice(o.price);
    if (mine && (o.side == 'B' ? o.price >= *mine : o.price <= *mine))
        return {}; // the limits leave no price that does not meet its own order
    return m_engine.addOrder(o);
}

std::optional<double> MarketMaker::priceOf(const QString &sql, int issueId, char side, int partId)
{
    auto rows = m_db.query(sql, {issueId, QString(QChar::fromLatin1(side)), partId});
    if (!rows || rows.value().isEmpty() || rows.value().first()[0].isNull())
        return std::nullopt;
    return rows.value().first()[0].toDouble();
}

std::optional<double> MarketMaker::bestAgainst(int issueId, char side)
{
    // the best counter price: the lowest sale for a buy, the highest purchase for a sale
    return priceOf(QStringLiteral("SELECT %1(price) FROM orders WHERE issue_id = ? AND side = ? AND part_id <> ? AND "
                                  "state IN ('N', 'O') AND rest > 0 AND limit_letter <> 'm'")
                       .arg(side == 'B' ? QStringLiteral("MIN") : QStringLiteral("MAX")),
                   issueId, side == 'B' ? 'S' : 'B', TakerPartId);
}

std::optional<double> MarketMaker::ownBest(int issueId, char side)
{
    // its own best price of the side: the lowest sale, the highest purchase
    return priceOf(QStringLiteral("SELECT %1(price) FROM orders WHERE issue_id = ? AND side = ? AND part_id = ? AND "
                                  "state IN ('N', 'O') AND rest > 0")
                       .arg(side == 'S' ? QStringLiteral("MIN") : QStringLiteral("MAX")),
                   issueId, side, PartId);
}

} // namespace sim
