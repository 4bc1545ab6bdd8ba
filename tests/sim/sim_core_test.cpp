/*
 * Tests the simulated exchange core: its database is created with schema and demo data, query
 * failures come back as error values, a first start that never finished is redone on the next
 * start, and stopped services keep their ports for a restart. Database checks run inside
 * `runOnSimThread`, on the thread that owns the connection. The crash case runs in a gtest
 * death-test child, so the kill does not affect the test process.
 */
#include "sim/sim_db.h"
#include "support/sim_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <map>
#include <vector>

using testsupport::SimFixture;

namespace {

// A process that is to die like a killed exchange: at the first commit of any
// of its database connections, before the commit reaches the file.
int dieAtCommit(void *)
{
    // Killing the process from inside the commit hook stops it before SQLite writes the commit.
    // The return value is never reached.
    std::raise(SIGKILL);
    return 1;
}

// Has the signature of a SQLite auto-extension entry point. Once registered, every connection
// opened later in the process gets the commit hook.
int installDieAtCommit(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_commit_hook(db, dieAtCommit, nullptr);
    return SQLITE_OK;
}

} // namespace

class SimCoreTest : public SimFixture {};

TEST_F(SimCoreTest, CreatesTheDatabaseFromSchemaAndDemoData)
{
    QString version;
    sim().runOnSimThread([&] {
        auto rows = sim().db().query("SELECT value FROM sim_meta WHERE key = ?", {QStringLiteral("schema_version")});
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows.value().size(), 1);
        version = rows.value()[0][0].toString();
    });
    EXPECT_EQ(version, "1");
}

TEST_F(SimCoreTest, QueryErrorsAreValues)
{
    sim().runOnSimThread([&] {
        auto rows = sim().db().query("SELECT nonsense FROM nowhere");
        EXPECT_FALSE(rows.ok());
        EXPECT_FALSE(rows.error().text.isEmpty());
    });
}

TEST(SimDatabase, AFirstStartThatNeverFinishedIsSetUpOnTheNextStart)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> leave; // what the first start left at the path
    };
    const Case cases[] = {
        {"empty database file",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
        {"start killed in its first transaction",
         [](const QString &path) {
             // Runs in a child process, so the auto-extension and the SIGKILL stay out of the
             // parent. The child must die by SIGKILL; reaching `exit(0)` means no commit happened
             // and fails the expectation.
             EXPECT_EXIT(
                 {
                     sqlite3_auto_extension(reinterpret_cast<void (*)()>(installDieAtCommit));
                     sim::SimDb db;
                     (void)db.open(path);
                     std::exit(0);
                 },
                 ::testing::KilledBySignal(SIGKILL), "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        sim::SimConfig cfg;
        cfg.dataDir = dir.file("sim-data");
        QDir().mkpath(cfg.dataDir);
        const QString path = cfg.dataDir + "/exchange.db";
        // Each case leaves its own broken file in a fresh directory. The core must then create the
        // schema and demo data over it, not treat the file as an existing database.
        c.leave(path);
        ASSERT_TRUE(QFileInfo::exists(path));

        sim::SimCore sim(cfg);
        auto st = sim.start();
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        sim.runOnSimThread([&] {
            auto version = sim.db().query("SELECT value FROM sim_meta WHERE key = 'schema_version'");
            ASSERT_TRUE(version.ok()) << version.error().text.toStdString();
            ASSERT_EQ(version.value().size(), 1);
            EXPECT_EQ(version.value()[0][0].toString(), "1");
            // the log-in's table and the market are there
            auto traders = sim.db().query("SELECT COUNT(*) FROM traders t JOIN participants p ON p.part_id = t.part_id");
            ASSERT_TRUE(traders.ok()) << traders.error().text.toStdString();
            EXPECT_GT(traders.value()[0][0].toInt(), 0);
            auto instruments = sim.db().query("SELECT COUNT(*) FROM instruments");
            ASSERT_TRUE(instruments.ok());
            EXPECT_GT(instruments.value()[0][0].toInt(), 0);
        });
        sim.stop();
        // and later starts keep what is there
        ASSERT_TRUE(sim.start().ok());
        sim.runOnSimThread([&] {
            EXPECT_TRUE(sim.db().query("INSERT INTO sim_meta(key, value) VALUES ('probe', 'kept')").ok());
        });
        sim.stop();
        ASSERT_TRUE(sim.start().ok());
        sim.runOnSimThread([&] {
            auto probe = sim.db().query("SELECT value FROM sim_meta WHERE key = 'probe'");
            ASSERT_TRUE(probe.ok());
            EXPECT_EQ(probe.value().size(), 1);
        });
    }
}

// Between a stop and a restart on the same ports (a test's exchange that goes
// away and comes back), no other program is handed one of its ports: each
// stays bound, refusing connections, and the next exchange listens there.
TEST_F(SimCoreTest, AStoppedExchangeKeepsItsPortsForItsRestart)
{
    using S = sim::SimCore::Service;
    const std::vector<S> services = {S::Trade, S::Sql, S::Report, S::GateTrade, S::GateSql, S::GateReport, S::Web, S::Update};
    std::map<S, quint16> ports;
    for (S s : services)
        ports[s] = sim().port(s);
    sim().stop();
    const QHostAddress host(sim().config().host);
    for (S s : services) {
        SCOPED_TRACE(int(s));
        ASSERT_NE(ports[s], 0);
        QTcpSocket other;
        // `DontShareAddress` makes the bind fail if the port is still held, which shows the
        // stopped core has not released it.
        EXPECT_FALSE(other.bind(host, ports[s], QAbstractSocket::DontShareAddress));
        QTcpSocket client;
        client.connectToHost(host, ports[s]);
        // A refused connection, rather than a timeout, shows the port is bound but not listening.
        EXPECT_FALSE(client.waitForConnected(10000));
        EXPECT_EQ(client.error(), QAbstractSocket::ConnectionRefusedError);
    }
    sim::SimConfig cfg = sim().config();
    cfg.tradePort = ports[S::Trade];
    cfg.sqlPort = ports[S::Sql];
    cfg.reportPort = ports[S::Report];
    cfg.gateTradePort = ports[S::GateTrade];
    cfg.gateSqlPort = ports[S::GateSql];
    cfg.gateReportPort = ports[S::GateReport];
    cfg.webPort = ports[S::Web];
    cfg.updatePort = ports[S::Update];
    // A new core given exactly the old ports must be able to take them over and accept connections
    // on each.
    sim::SimCore again(cfg);
    auto st = again.start();
    ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
    for (S s : services) {
        SCOPED_TRACE(int(s));
        EXPECT_EQ(again.port(s), ports[s]);
        QTcpSocket client;
        client.connectToHost(host, ports[s]);
        EXPECT_TRUE(client.waitForConnected(10000));
    }
}
