#include "sim/market/day_deals.h"

#include "sim/sim_db.h"

#include <QVariant>

namespace sim {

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
    // the instrument's limits; times run through the day second by second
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
                     "CASE WHEN n.k % 100 = 0 THEN 101 ELSE 201 END, 201, "
                     "CASE WHEN n.k % 100 = 0 THEN 1 ELSE 2 END, 2, "
                     "CASE WHEN n.k % 100 = 0 THEN 1 ELSE 6 END, 6 "
                     "FROM n, cnt JOIN ins ON ins.r = n.k % cnt.c"),
                 {count - already, last});
    if (!filled)
        return filled.error();
    return {};
}

} // namespace sim
