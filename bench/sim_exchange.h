#pragma once

// What the benchmarks against the simulated exchange set up once per process:
// the application (offscreen), the exchange on free ports with a database in
// a temporary folder and the statements run on it, and a query connection to
// its SQL relay (not yet opened). Any failure aborts the run.
#include "link/sqlrelay/DODQuery.h"
#include "sim/sim_core.h"
#include "sim/sim_db.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace benchsupport {

struct SimExchange {
    QTemporaryDir dir;
    std::unique_ptr<sim::SimCore> sim;
    std::unique_ptr<xlink::TZAQConnection> conn;
};

// appName: the program's name for the application; it must outlive the process.
inline SimExchange *startSimExchange(char *appName, std::initializer_list<const char *> statements)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char *argv[] = {appName, nullptr};
    new QApplication(argc, argv);
    auto *e = new SimExchange;
    sim::SimConfig cfg;
    cfg.host = QStringLiteral("127.0.0.2");
    cfg.dataDir = e->dir.filePath(QStringLiteral("sim-data"));
    e->sim = std::make_unique<sim::SimCore>(cfg);
    if (!e->sim->start().ok())
        std::abort();
    e->sim->runOnSimThread([&] {
        sim::SimDb &db = e->sim->db();
        for (const char *sql : statements)
            if (!db.query(QString::fromUtf8(sql)).ok())
                std::abort();
    });
    e->conn = std::make_unique<xlink::TZAQConnection>();
    e->conn->Address = "127.0.0.2";
    e->conn->Port = e->sim->port(sim::SimCore::Service::Sql);
    e->conn->UserName = "trader1";
    e->conn->DataBaseName = "ets";
    e->conn->TimeOut = 30000;
    return e;
}

// The baselines' reading: every field of every row of the open query as
// text; the count of rows. The query is closed after.
inline int readAsText(xlink::TZAQQuery &q)
{
    int n = 0;
    for (; !q.Eof(); q.Next()) {
        for (int k = 0; k < q.FieldCount(); ++k)
            benchmark::DoNotOptimize(q.Field(k)->AsString());
        ++n;
    }
    q.Close();
    return n;
}

} // namespace benchsupport
