#pragma once

// What a connection learns from the exchange's notice tables (messages,
// packages, collateral, positions): rows added with a rising id, which each
// connection reads on from the last id it has seen.

#include "sim/sim_db.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace sim {

// Passes each row that `rowsSql` finds to `each` and moves `last` on to the id
// of the last row read, whoever it concerned. `rowsSql` takes the last id seen
// as its one parameter and gives the id first in each row, in id order. A
// reader that has seen nothing yet (`last` < 0) starts at the newest id in
// `table` (column `idColumn`) and reads nothing of what came before.
void readNotices(SimDb &db, const QString &table, const QString &idColumn, const QString &rowsSql, qint64 &last,
                 const std::function<void(const SimDb::Row &row)> &each);

// What one notice row means to one connection: the change flags it raises
// there, 0 when the notice concerns someone else. The row holds notice_id first,
// then the columns asked for.
using NoticeRule = std::function<std::uint32_t(const SimDb::Row &row)>;

// The change flags of the notices in `table` after `lastNotice`: each row
// (notice_id, then `columns`) goes through `rule` and the flags are ORed.
std::uint32_t takeNoticeFlags(SimDb &db, const QString &table, const QString &columns, qint64 &lastNotice,
                              const NoticeRule &rule);

} // namespace sim
