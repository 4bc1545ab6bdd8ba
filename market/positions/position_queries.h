#pragma once

// The statements of the position and collateral windows, as the exchange
// knows them, and the window codes of their instrument filters.

#include <QString>

namespace market {

inline const QString kOwnFutPosSql = QStringLiteral("execute procedure v3_shft_acc(:p_id, :i_id)");
inline const QString kClientFutPosSql = QStringLiteral("execute  procedure v3_shft_acl( :p_id,  :i_id, :cl_id)");

inline const QString kObesAllSql = QStringLiteral("execute procedure v1show_iss(:i, :j)");
inline const QString kObesOneSql = QStringLiteral("execute procedure v1_sh_one_iss(:i, :j)");
inline const QString kObesAllSql48 = QStringLiteral("execute procedure v1_shcl_iss(:i, :j)");
inline const QString kObesOneSql48 = QStringLiteral("execute procedure v1_cl_one_iss(:i, :j)");
inline const QString kDepoAccSql = QStringLiteral("execute procedure v7_get_depo_acc(:t_id, :f_id, :t_cl) ");

// The name of the futures statements' result column k: "(expression)", then
// "(expression)_k".
inline QString ExpressionColumn(int k)
{
    return k == 0 ? QStringLiteral("(expression)") : QStringLiteral("(expression)_%1").arg(k);
}

// Window codes of IssFilter.
constexpr int kObesFilterCode = 4;
constexpr int kOwnFutFilterCode = 16;
constexpr int kClientFutFilterCode = 17;

// The futures sector and the role that sets client position limits in it.
constexpr int kFuturesSectorId = 3;
constexpr int kClearingRole = 5;
// The futures market of the filter dialogs.
constexpr int kFuturesMarket = 3;

// The session flag that links the two futures position filters (false at
// start, not saved).
extern bool LinkFuturesFilters;

} // namespace market
