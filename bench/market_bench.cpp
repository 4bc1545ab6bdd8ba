// The instrument list over a 10,000-row v8_IssueList from the simulated
// exchange: the first fill of the window and a second refresh (every row
// found again by its group and code), each against reading the same result
// bare, field by field, in the same run.
#include "market/NIssGrid.h"
#include "sim_exchange.h"
#include "workstation/shell/user_settings.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Rows = 10000;

benchsupport::SimExchange &exchange()
{
    static benchsupport::SimExchange *x = [] {
        static char name[] = "market_bench";
        // the list: 10,000 instruments in 20 groups
        auto *e = benchsupport::startSimExchange(
            name,
            {"CREATE TABLE issue_rows AS SELECT * FROM sqlrelay_issue_list WHERE 0",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
             "INSERT INTO issue_rows SELECT 100000 + i, printf('IS%07d', i), printf('Эмитент %d', i), "
             "i * 1000000.0, 1000, '2021-06-23', '2031-06-23', 99.5, 99.75, i % 20, printf('Группа %d', i % 20) "
             "FROM n",
             "DROP VIEW sqlrelay_issue_list", "CREATE VIEW sqlrelay_issue_list AS SELECT * FROM issue_rows"});
        xlink::setDefaultConnection(e->conn.get());
        return e;
    }();
    return *x;
}

// Reading the result: the query and every field of every row as text.
void BM_Baseline_IssueList(benchmark::State &state)
{
    exchange();
    for (auto _ : state) {
        xlink::TZAQQuery q;
        q.SetSQL(market::TfrmIssue::Sql);
        q.Open();
        const int n = benchsupport::readAsText(q);
        if (n != Rows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_Baseline_IssueList)->Unit(benchmark::kMillisecond);

void BM_IssueListFirstFill(benchmark::State &state)
{
    exchange();
    workstation::UserSettings store;
    for (auto _ : state) {
        auto *w = workstation::CreateForm<market::TfrmIssue>(&store);
        w->RefreshData();
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IssueListFirstFill)->Unit(benchmark::kMillisecond);

void BM_Baseline_IssueListAgain(benchmark::State &state) { BM_Baseline_IssueList(state); }
BENCHMARK(BM_Baseline_IssueListAgain)->Unit(benchmark::kMillisecond);

void BM_IssueListSecondRefresh(benchmark::State &state)
{
    exchange();
    workstation::UserSettings store;
    std::unique_ptr<market::TfrmIssue> w(workstation::CreateForm<market::TfrmIssue>(&store));
    w->RefreshData();
    for (auto _ : state)
        w->RefreshData();
}
BENCHMARK(BM_IssueListSecondRefresh)->Unit(benchmark::kMillisecond);

} // namespace
