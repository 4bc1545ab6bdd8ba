#include "sim/sql_registry.h"

namespace sim {

// Every statement of the simulated exchange: one line per group of statements.
void registerSqlCatalog(SqlRegistry &r)
{
    registerSqlRelayStatements(r);
    registerSessionStatements(r);
}

} // namespace sim
