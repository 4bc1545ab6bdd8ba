// The SQL relay connection when the server ends its session between
// statements: the user's identification runs again on the new session before
// any statement, a refused one lets no statement through, and a fetch whose
// describe went to the ended session is described again.
#include "link/sqlrelay/DODQuery.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"
#include "support/sim_fixture.h"

#include <thread>

using namespace xlink;

namespace {

class RelaySessionE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        setDefaultConnection(nullptr);
        conn.Address = "127.0.0.2";
        conn.Port = sim().port(sim::SimCore::Service::Sql);
        conn.UserName = "trader1";
        conn.DataBaseName = "ets";
        conn.TimeOut = 5000;
    }
    // The server ends every session (as its gate does after the idle limit).
    void endSessions()
    {
        const quint16 port = sim().port(sim::SimCore::Service::Sql);
        sim().runOnSimThread([&] { sim::SqlServer::listeningOn(port)->dropConnections(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the reset reaches the client
    }
    // How often the server ran sim_bump_counter(name).
    qlonglong runs(const QString &name)
    {
        qlonglong n = 0;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query("SELECT value FROM relay_counter WHERE name = ?", {name});
            n = rows.ok() ? rows.value().value(0).value(0).toLongLong() : -1;
        });
        return n;
    }
    // A statement of the user's: counts its runs under "statement".
    void statement()
    {
        TZAQQuery q;
        q.SetDODConnection(&conn);
        q.SetSQL("execute procedure sim_bump_counter(:name)");
        q.ParamByName("name").SetAsString("statement");
        q.Open();
    }
    // The identification: a statement of its own on the connection given,
    // counted under "identify"; refused while refusal is set.
    TZAQConnection::TSessionIdentity identity()
    {
        return [this](TZAQConnection &c) {
            TZAQQuery q;
            q.SetDODConnection(&c);
            q.SetSQL("execute procedure sim_bump_counter(:name)");
            q.ParamByName("name").SetAsString("identify");
            q.Open();
            return refusal;
        };
    }

    TZAQConnection conn;
    QString refusal;
};

} // namespace

TEST_F(RelaySessionE2E, TheIdentificationRunsOnceOnEachNewSessionBeforeTheStatement)
{
    statement();
    conn.SetSessionIdentity(identity());
    statement(); // the session the owner identified
    EXPECT_EQ(runs("identify"), 0);
    endSessions();
    statement();
    EXPECT_EQ(runs("identify"), 1);
    statement();
    EXPECT_EQ(runs("identify"), 1);
    EXPECT_EQ(runs("statement"), 4);
    endSessions();
    statement();
    EXPECT_EQ(runs("identify"), 2);
}

TEST_F(RelaySessionE2E, ARefusedIdentificationLetsNoStatementThroughUntilItIsAccepted)
{
    statement();
    conn.SetSessionIdentity(identity());
    refusal = QStringLiteral("Доступ пользователя к торговой системе заблокирован.");
    endSessions();
    for (int i = 0; i < 2; ++i) {
        try {
            statement();
            ADD_FAILURE() << "a statement ran on an unidentified session";
        } catch (const EZAQException &e) {
            EXPECT_EQ(e.ErrorCode, zaq_errors::NotReidentified);
            EXPECT_TRUE(e.Message.contains(refusal)) << e.Message.toStdString();
        }
    }
    EXPECT_EQ(runs("statement"), 1);
    EXPECT_EQ(runs("identify"), 2); // each statement tried again
    refusal.clear();
    statement();
    EXPECT_EQ(runs("statement"), 2);
}

TEST_F(RelaySessionE2E, AConnectionItsOwnerClosedIsNotIdentifiedAgain)
{
    statement();
    conn.SetSessionIdentity(identity());
    conn.SetActive(false);
    EXPECT_FALSE(conn.HasSessionIdentity());
    statement();
    EXPECT_EQ(runs("identify"), 0);
}

// Open describes, then fetches: the server ends the session in between; the
// fetch describes the statement again on the new session (which the server
// would otherwise refuse as having nothing described), after the identification.
TEST_F(RelaySessionE2E, AFetchAfterTheDescribedSessionEndedDescribesAgain)
{
    statement();
    conn.SetSessionIdentity(identity());
    TZAQQuery q;
    q.SetDODConnection(&conn);
    q.SetSQL("select n, label, v from relay_series where n <= :last order by n");
    q.ParamByName("last").SetAsInteger(3);
    bool ended = false;
    q.OnProcess = [&](TZAQQuery *, TZAQProcessEventType, bool &) {
        if (!ended) {
            ended = true; // the describe's reply arrived
            endSessions();
        }
    };
    ASSERT_NO_THROW(q.Open());
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(runs("identify"), 1);
}
