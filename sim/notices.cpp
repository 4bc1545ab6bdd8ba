/*
 * Implements the notice readers. readNotices either places a fresh reader at the table's highest
 * id or walks the rows after its last id. takeNoticeFlags builds that row query over notice_id and
 * ORs together the flags each row raises.
 */
#include "sim/notices.h"

namespace sim {

void readNotices(SimDb &db, const QString &table, const QString &idColumn, const QString &rowsSql, qint64 &last,
                 const std::function<void(const SimDb::Row &row)> &each)
{
    if (last < 0) {
        auto top = db.query(QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2").arg(idColumn, table));
        // A failed or empty query leaves the reader at 0, so its next call reads every row with a
        // positive id.
        last = top && !top.value().isEmpty() ? top.value()[0][0].toLongLong() : 0;
        return;
    }
    auto rows = db.query(rowsSql, {last});
    if (!rows)
        return;
    for (const auto &row : rows.value()) {
        last = row[0].toLongLong();
        each(row);
    }
}

std::uint32_t takeNoticeFlags(SimDb &db, const QString &table, const QString &columns, qint64 &lastNotice,
                              const NoticeRule &rule)
{
    std::uint32_t flags = 0;
    readNotices(db, table, QStringLiteral("notice_id"),
                QStringLiteral("SELECT notice_id, %1 FROM %2 WHERE notice_id > ?1 ORDER BY notice_id").arg(columns, table),
                lastNotice, [&](const SimDb::Row &row) { flags |= rule(row); });
    return flags;
}

} // namespace sim
