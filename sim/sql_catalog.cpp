#include "sim/market/market_statements.h"
#include "sim/sql_registry.h"

#include "sim/collateral/collateral_statements.h"
#include "sim/documents/document_statements.h"
#include "sim/orders/order_statements.h"
#include "sim/packages/package_statements.h"
#include "sim/positions/position_statements.h"

namespace sim {

// Every statement of the simulated exchange: one line per group of statements.
void registerSqlCatalog(SqlRegistry &r)
{
    registerSqlRelayStatements(r);
    registerSessionStatements(r);
    registerMarketStatements(r);
    registerOrderStatements(r);
    registerPackageStatements(r);
    registerPositionStatements(r);
    registerTradePortClientStatements(r);
    registerCollateralStatements(r);
}

} // namespace sim
