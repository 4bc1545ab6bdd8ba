// The client futures positions window over 10,000 clients of one contract
// from the simulated exchange: the contract's refresh on the positions reply
// (every row found again by contract and client, its amounts rewritten)
// against reading the same contract's result bare, field by field, in the
// same run.
#include "market/positions/NFut_Cl.h"
#include "market/positions/position_queries.h"
#include "sim_exchange.h"
#include "workstation/GlobalData.h"
#include "workstation/SessionLoader.h"
#include "workstation/shell/tree_grid.h"
#include "workstation/shell/user_settings.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Rows = 10000;
constexpr int Contract = 1024;

benchsupport::SimExchange &exchange()
{
    static benchsupport::SimExchange *x = [] {
        static char name[] = "positions_bench";
        // 10,000 clients of participant 1 holding the contract
        auto *e = benchsupport::startSimExchange(
            name,
            {"DELETE FROM fut_client_positions",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
             "INSERT INTO fot_client(id, dil, kod, nam, stat, sect_id, typ) "
             "SELECT 100000 + i, 1, printf('B%05d', i), printf('Клиент %d', i), 'A', 3, 'F' FROM n",
             "INSERT INTO fut_client_positions(part_id, issue_id, client_id, incoming, planned, current, "
             "blocked_buy, blocked_sell) SELECT 1, 1024, id, id % 97, id % 89, id % 83, (id % 7) * 1000.5, "
             "(id % 5) * 250.25 FROM fot_client WHERE id > 100000"});
        if (workstation::ConnectUser(e->conn.get(), "127.0.0.1", "trader1", "FD3C6E892D67").Code != 1)
            std::abort();
        xlink::setDefaultConnection(e->conn.get());
        workstation::WsSession.PartId = 1;
        workstation::WsSession.TraderId = 101;
        return e;
    }();
    return *x;
}

// The contract's result read bare: the query and every field of every row as text.
void BM_Baseline_ContractPositions(benchmark::State &state)
{
    exchange();
    for (auto _ : state) {
        xlink::TZAQQuery q;
        q.SetSQL(market::kClientFutPosSql);
        q.ParamByName(QStringLiteral("p_id")).SetAsInteger(1);
        q.ParamByName(QStringLiteral("i_id")).SetAsInteger(Contract);
        q.ParamByName(QStringLiteral("cl_id")).SetAsInteger(0);
        q.Open();
        const int n = benchsupport::readAsText(q);
        if (n != Rows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_Baseline_ContractPositions)->Unit(benchmark::kMillisecond);

void BM_ClientPositionsRefreshIssue(benchmark::State &state)
{
    exchange();
    workstation::UserSettings store;
    std::unique_ptr<market::TfrmFut_Pos_Cl> w(workstation::CreateForm<market::TfrmFut_Pos_Cl>(&store));
    w->show();
    w->RefreshData();
    if (w->Rows->TopCount() != Rows)
        state.SkipWithError("wrong row count");
    for (auto _ : state)
        w->RefreshIssue(Contract);
}
BENCHMARK(BM_ClientPositionsRefreshIssue)->Unit(benchmark::kMillisecond);

} // namespace
