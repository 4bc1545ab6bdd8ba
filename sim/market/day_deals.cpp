/*
 * Tops the deals table up to a requested count with synthetic trades produced by a single SQL
 * insert, then separately fills in yields for bond trades that still lack one. fillDayDeals only
 * adds rows numbered after the current highest deal number, so repeated calls with the same count
 * add nothing. fillDealYields picks up only trade deals whose yield is still 0, so calling it
 * after each fill covers the newly added bond deals and leaves earlier ones alone.
 */
#include "sim/market/day_deals.h"

#include "sim/market_maker.h"
#include "sim/matching_engine.h"
#include "sim/sim_db.h"

#include <QDate>
#include <QVariant>

namespace sim {

namespace {
// trader1 of participant 1, and the money accounts of the firms
constexpr int kFirmTrader = 101;
// Account number of the firm's participant.
constexpr int kFirmPart = 1;
constexpr int kFirmAccount = 1;
// Account number of the market maker.
constexpr int kMakerAccount = 6;
} // namespace

// Adds count minus the existing number of deals, numbered after the current maximum; for example,
// 200 existing deals with a top number of 200 and a count of 500 add deals 201 to 500. A count at
// or below the existing number does nothing. Instruments take turns through k % c; with no
// eligible instruments, SQLite's k % 0 is NULL, so the join inserts nothing. qty is 1 + k % 20 (k
// = 25 gives 6) and time is 10 + (k / 3600) % 9 hours, so k = 3725 gives 11:02:05.
platform::Status fillDayDeals(SimDb &db, int count)
{
    auto have = db.query(QStringLiteral("SELECT COUNT(*), COALESCE(MAX(deal_no), 0) FROM deals"));
    if (!have)
        return have.error();
    const int already = have.value().first()[0].toInt();
    const int last = have.value().first()[1].toInt();
    if (count <= already)
        return {};
    // instruments of the ordinary regimes take turns; prices stay within
    // the instrument's limits; times run through the day second by second;
    // the taker buys on odd deals and sells on even ones, and every hundredth
    // deal is trader 101's purchase from the maker
    auto filled = db.query(
        QStringLiteral(
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?1), "
            "ins AS (SELECT issue_id, (low_limit + high_limit) / 2 AS price, lot, "
            "ROW_NUMBER() OVER (ORDER BY issue_index) - 1 AS r FROM instruments "
            "WHERE mode IN ('p', 's') AND sector_id <> 27), "
            "cnt AS (SELECT COUNT(*) AS c FROM ins) "
            "INSERT INTO deals(deal_no, issue_id, price, qty, amount, time, kind, buy_trader, sell_trader, "
            "buy_part, sell_part, buy_account, sell_account) "
            "SELECT ?2 + n.k, ins.issue_id, ins.price, 1 + n.k % 20, ins.price * ins.lot * (1 + n.k % 20), "
            "printf('%02d:%02d:%02d', 10 + (n.k / 3600) % 9, (n.k / 60) % 60, n.k % 60), 't', "
            "CASE WHEN n.k % 100 = 0 THEN ?3 WHEN n.k % 2 = 1 THEN ?6 ELSE ?4 END, "
            "CASE WHEN n.k % 2 = 1 OR n.k % 100 = 0 THEN ?4 ELSE ?6 END, "
            "CASE WHEN n.k % 100 = 0 THEN ?8 WHEN n.k % 2 = 1 THEN ?7 ELSE ?5 END, "
            "CASE WHEN n.k % 2 = 1 OR n.k % 100 = 0 THEN ?5 ELSE ?7 END, "
            "CASE WHEN n.k % 100 = 0 THEN ?9 WHEN n.k % 2 = 1 THEN 0 ELSE ?10 END, "
            "CASE WHEN n.k % 2 = 1 OR n.k % 100 = 0 THEN ?10 ELSE 0 END "
            "FROM n, cnt JOIN ins ON ins.r = n.k % cnt.c"),
        {count - already, last, kFirmTrader, MarketMaker::TraderId, MarketMaker::PartId, MarketMaker::TakerTraderId,
         MarketMaker::TakerPartId, kFirmPart, kFirmAccount, kMakerAccount});
    // Every hundredth deal is the firm trader (?3) buying from the maker (?4). Odd deals have the
    // taker (?6) buying from the maker. Other even deals have the maker buying from the taker. The
    // taker's account is always 0.
    if (!filled)
        return filled.error();
    return {};
}

// Computes the yield of each trade deal on a yield-bearing instrument with a maturity and a yield
// still at 0. The coupon comes from tools, or 0 when it is absent. The maturity is read as
// dd.MM.yyyy and the yield is taken as of today. A computed yield of exactly 0 is picked up again
// on the next call.
platform::Status fillDealYields(SimDb &db)
{
    auto bonds = db.query(QStringLiteral(
        "SELECT d.deal_no, d.price, COALESCE(t.coupon_rate, 0), i.maturity FROM deals d "
        "JOIN instruments i ON i.issue_id = d.issue_id LEFT JOIN tools t ON t.issue_id = d.issue_id "
        "WHERE i.has_yield <> 0 AND i.maturity <> '' AND d.yield = 0 AND d.kind = 't' ORDER BY d.deal_no"));
    if (!bonds)
        return bonds.error();
    if (bonds.value().isEmpty())
        return {};
    // All updates run in one transaction; the first failed update rolls them all back and returns
    // that update's error.
    if (auto st = db.exec(QStringLiteral("BEGIN")); !st)
        return st;
    const QDate today = QDate::currentDate();
    for (const auto &r : bonds.value()) {
        const QDate maturity = QDate::fromString(r[3].toString(), QStringLiteral("dd.MM.yyyy"));
        const double y = MatchingEngine::yieldToMaturity(r[1].toDouble(), r[2].toDouble(), today, maturity);
        if (auto st = db.query(QStringLiteral("UPDATE deals SET yield = ? WHERE deal_no = ?"), {y, r[0]}); !st) {
            db.execLogged(QStringLiteral("ROLLBACK"));
            return st.error();
        }
    }
    return db.exec(QStringLiteral("COMMIT"));
}

} // namespace sim
