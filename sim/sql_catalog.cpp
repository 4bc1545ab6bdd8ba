#include "sim/sql_registry.h"

#include "sim/orders/order_statements.h"

namespace sim {

// Every statement of the simulated exchange: one line per group of statements.
void registerSqlCatalog(SqlRegistry &r)
{
    registerSqlRelayStatements(r);
    registerSessionStatements(r);
    registerOrderStatements(r);
}

} // namespace sim
