#include "sim/market/market_statements.h"
#include "sim/sql_registry.h"

namespace sim {

// Every statement of the simulated exchange: one line per group of statements.
void registerSqlCatalog(SqlRegistry &r)
{
    registerSqlRelayStatements(r);
    registerSessionStatements(r);
    registerMarketStatements(r);
}

} // namespace sim
