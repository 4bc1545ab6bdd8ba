// The SQL relay client against the simulated exchange's relay server.
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/zaq_table_model.h"
#include "sim/sim_db.h"
#include "sim/sql_server.h"
#include "support/sim_fixture.h"

#include <QAbstractItemModelTester>

#include <thread>

using namespace xlink;

namespace {

// Each test gets a connection aimed at the simulator's SQL service and one query bound to it. conn
// is declared before q, so q is destroyed first and never outlives the connection it points to.
class SqlRelayE2E : public testsupport::SimFixture {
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
        q.SetDODConnection(&conn);
    }
    // Reads the server's open connection count on the simulator thread, where the server object
    // lives and is found by its listening port. n starts at -1, so -1 means no count was stored.
    int serverConnections(sim::SimCore::Service s = sim::SimCore::Service::Sql)
    {
        int n = -1;
        const quint16 port = sim().port(s);
        sim().runOnSimThread([&] { n = sim::SqlServer::listeningOn(port)->connectionCount(); });
        return n;
    }
    // Instruments of the demo market: the rows of the reference list.
    int issueCount()
    {
        // -1 on a failed database query. Tests compare RecordCount with this value, so a failed
        // lookup cannot pass as a match.
        int n = -1;
        sim().runOnSimThread([&] {
            auto rows = sim().db().query("SELECT count(*) FROM instruments");
            n = rows.ok() ? rows.value().value(0).value(0).toInt() : -1;
        });
        return n;
    }
    // Returns the EZAQException that Open throws. If Open succeeds, it records a non-fatal failure
    // and returns an exception built from nullptr, 0 and an empty value, so the calling test still
    // runs to its end.
    EZAQException openError()
    {
        try {
            q.Open();
        } catch (const EZAQException &e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EZAQException(nullptr, 0, {});
    }

    TZAQConnection conn;
    TZAQQuery q;
};

} // namespace

// The procedure's columns have no names. The query calls the first "(expression)" and each later
// one "(expression)_" plus its index, so the eleventh is "(expression)_10".
TEST_F(SqlRelayE2E, IssueListHasElevenUnnamedColumns)
{
    q.SetSQL("execute procedure v8_IssueList();");
    q.Open();
    ASSERT_EQ(q.FieldCount(), 11);
    EXPECT_EQ(q.Field(0)->FieldName, "(expression)");
    EXPECT_EQ(q.Field(10)->FieldName, "(expression)_10");
    // The expected type of each column, in column order. The loop adds the index i to any failure
    // message.
    const TFieldType types[] = {TFieldType::ftInteger, TFieldType::ftString, TFieldType::ftString,
                                TFieldType::ftFloat, TFieldType::ftFloat, TFieldType::ftDate,
                                TFieldType::ftDate, TFieldType::ftFloat, TFieldType::ftFloat,
                                TFieldType::ftInteger, TFieldType::ftString};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(q.Field(i)->DataType, types[i]) << i;
    EXPECT_EQ(q.Field(1)->Size, 12);
    EXPECT_EQ(q.Field(2)->Size, 60);
    EXPECT_EQ(q.Field(10)->Size, 30);
    EXPECT_GT(q.RecordCount(), 20);
    // The count is read straight from the simulator's instruments table, so the relay must return
    // one row per instrument.
    EXPECT_EQ(q.RecordCount(), issueCount()); // every instrument of the market
    // Locate makes the record whose first column is 1013 current. The FieldByName reads that
    // follow all see that record.
    ASSERT_TRUE(q.Locate("(expression)", 1013));
    EXPECT_EQ(q.FieldByName("(expression)_1")->AsString(), "SU26238RMFS");
    EXPECT_EQ(q.FieldByName("(expression)_2")->AsString(), QString::fromUtf8("Министерство финансов РФ"));
    EXPECT_EQ(q.FieldByName("(expression)_4")->AsFloat(), 1000.0);
    EXPECT_EQ(q.FieldByName("(expression)_5")->Value().toDate(), QDate(2021, 6, 23));
    EXPECT_EQ(q.FieldByName("(expression)_6")->Value().toDate(), QDate(2041, 5, 15));
    EXPECT_EQ(q.FieldByName("(expression)_8")->AsFloat(), 61.82);
    EXPECT_EQ(q.FieldByName("(expression)_9")->AsInteger(), 1);
    EXPECT_EQ(q.FieldByName("(expression)_10")->AsString(), QString::fromUtf8("Государственные ценные бумаги"));
    EXPECT_TRUE(q.Lookup("(expression)", 1001, "(expression)_6").isNull()); // a share has no maturity
    // without its own reference data an instrument shows its name as the issuer
    EXPECT_EQ(q.Lookup("(expression)", 1017, "(expression)_2").toString(), QString::fromUtf8("Доллар США ТОМ"));
}

TEST_F(SqlRelayE2E, TypedFieldsWithParametersAndRefresh)
{
    q.SetSQL("select id, name, qty, price, amount, born, at_time, stamp, note\r\n"
             "  from relay_probe where id >= :id order by id");
    q.ParamByName("id").SetAsInteger(1);
    q.Open();
    // With id >= 1 all three probe rows come back, and the first one is current.
    ASSERT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldByName("name")->AsString(), QString::fromUtf8("Альфа"));
    EXPECT_EQ(q.FieldByName("qty")->DataType, TFieldType::ftSmallint);
    EXPECT_EQ(q.FieldByName("qty")->AsInteger(), 10);
    EXPECT_EQ(q.FieldByName("price")->AsFloat(), 101.25);
    EXPECT_EQ(q.FieldByName("amount")->DataType, TFieldType::ftCurrency);
    EXPECT_EQ(q.FieldByName("amount")->AsFloat(), 1500.5);
    EXPECT_EQ(q.FieldByName("born")->Value().toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(q.FieldByName("at_time")->DataType, TFieldType::ftTime);
    EXPECT_EQ(q.FieldByName("at_time")->Value().toTime(), QTime(10, 15));
    EXPECT_EQ(q.FieldByName("stamp")->DataType, TFieldType::ftDateTime);
    EXPECT_EQ(q.FieldByName("stamp")->AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 15)));
    EXPECT_EQ(q.FieldByName("note")->AsString(), QString::fromUtf8("первая"));
    q.Next();
    EXPECT_EQ(q.FieldByName("qty")->AsInteger(), -3);
    EXPECT_EQ(q.FieldByName("price")->AsFloat(), 1e20);
    EXPECT_EQ(q.FieldByName("stamp")->AsDateTime(), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 123)));
    EXPECT_TRUE(q.FieldByName("note")->IsNull());
    // The third row has NULL in every price, amount, date and time column. Each is checked by
    // name.
    q.Next();
    for (const char *f : {"price", "amount", "born", "at_time", "stamp"})
        EXPECT_TRUE(q.FieldByName(f)->IsNull()) << f;

    // Refresh reruns the statement with the new value while the query stays open: id >= 2 leaves 2
    // rows. Close and Open with id >= 3 leave 1.
    q.ParamByName("id").SetAsInteger(2);
    q.Refresh();
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    q.ParamByName("id").SetAsInteger(3);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 3);
}

TEST_F(SqlRelayE2E, InlineDateLiteralsAndQuotedText)
{
    // The string parameter excludes "Альфа" and the two date parameters keep rows from 1999 on, so
    // only "Бета" is left.
    q.SetSQL("select id, name from relay_probe where name <> :skip and born >= :from and stamp >= :at order by id");
    q.ParamByName("skip").SetAsString(QString::fromUtf8("Альфа"));
    q.ParamByName("from").SetAsDate(QDate(1999, 1, 1));
    q.ParamByName("at").SetAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 0)));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("name")->AsString(), QString::fromUtf8("Бета"));
    q.Refresh(); // sends the whole text: the dates went inline
    EXPECT_TRUE(q.WorkingText().contains("MDY(01,01,1999)"));
    EXPECT_TRUE(q.WorkingText().contains("DATETIME(1999-12-31 23:00:00.000) YEAR TO FRACTION(3)"));

    // the same shape written with literals in the text
    TZAQQuery lit;
    lit.SetDODConnection(&conn);
    // The same filter written with literals in the form the query inlines. Excluding "Бета" leaves
    // only id 1, so the server accepts that literal syntax as text.
    lit.SetSQL("select id, name from relay_probe where name <> \"Бета\" and born >= MDY(01,01,1999) and "
               "stamp >= DATETIME(1999-01-01 00:00:00.000) YEAR TO FRACTION(3) order by id");
    lit.Open();
    ASSERT_EQ(lit.RecordCount(), 1);
    EXPECT_EQ(lit.FieldByName("id")->AsInteger(), 1);
}

// The error carries the server's own code. The message starts with the server-error prefix and
// ends with the rejected statement, and DataSet points at the query that failed.
TEST_F(SqlRelayE2E, ServerErrorsCarryTheServersCodeAndText)
{
    q.SetSQL("select secret from nowhere");
    EZAQException e = openError();
    EXPECT_EQ(e.ErrorCode, sim::sql_errors::UnknownStatement);
    EXPECT_EQ(e.Message, QString::fromUtf8("Ошибка DOD-сервера: Запрос не поддерживается сервером: "
                                           "select secret from nowhere"));
    EXPECT_EQ(e.DataSet, &q);

    // a statement that needs a logged-in session
    q.SetSQL("execute procedure sim_session_info()");
    // Nothing in this fixture identifies the session, so the server answers with NotIdentified.
    e = openError();
    EXPECT_EQ(e.ErrorCode, sim::sql_errors::NotIdentified);
    EXPECT_EQ(e.Message, QString::fromUtf8("Ошибка DOD-сервера: Пользователь не идентифицирован."));

    // the connection goes on serving
    q.SetSQL("execute procedure v8_IssueList()");
    // After two refused statements the same query and connection open normally.
    q.Open();
    EXPECT_EQ(q.RecordCount(), issueCount());
}

TEST_F(SqlRelayE2E, SideEffectsRunOnlyOnTheValuesRequest)
{
    // Each run of the procedure adds one to the "e2e" counter and returns the new value in the
    // first column. That returned value shows how many times the server ran it.
    q.SetSQL("execute procedure sim_bump_counter(:name)");
    q.ParamByName("name").SetAsString("e2e");
    q.Open(); // describe, then fetch: one call
    EXPECT_EQ(q.Field(0)->AsInteger(), 1);
    q.Refresh(); // describe and fetch in one request: one call
    EXPECT_EQ(q.Field(0)->AsInteger(), 2);
    q.Close();
    // The third run. The counter read below must be 3: one run each for Open, Refresh and ExecSQL,
    // with no extra run from a describe.
    q.ExecSQL();
    qlonglong calls = 0;
    sim().runOnSimThread([&] {
        auto rows = sim().db().query("SELECT value FROM relay_counter WHERE name = ?", {QStringLiteral("e2e")});
        ASSERT_TRUE(rows.ok());
        calls = rows.value().value(0).value(0).toLongLong();
    });
    EXPECT_EQ(calls, 3);
}

TEST_F(SqlRelayE2E, DroppedConnectionReconnectsBeforeTheNextRequest)
{
    q.SetSQL("execute procedure v8_IssueList();");
    q.Open();
    EXPECT_EQ(serverConnections(), 1);
    const quint16 port = sim().port(sim::SimCore::Service::Sql);
    // The server closes the client's socket, which the count of 0 confirms. The query still holds
    // its open state.
    sim().runOnSimThread([&] { sim::SqlServer::listeningOn(port)->dropConnections(); });
    EXPECT_EQ(serverConnections(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the reset reach the client
    // Refresh must notice the closed socket and connect again before sending. The count then
    // returns to exactly 1, not 2.
    q.Refresh();
    EXPECT_EQ(q.RecordCount(), issueCount());
    EXPECT_EQ(serverConnections(), 1);
}

TEST_F(SqlRelayE2E, CompressedRequestAndReplyRoundTrip)
{
    // Both the request and the reply are compressed. 20000 rows make the reply large.
    q.CompressionOptions = coCompressQueries | coCompressData;
    q.SetSQL("select n, label, v from relay_series where n <= :n order by n");
    q.ParamByName("n").SetAsInteger(20000);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 20000);
    q.Last();
    EXPECT_EQ(q.FieldByName("n")->AsInteger(), 20000);
    EXPECT_EQ(q.FieldByName("label")->AsString(), QString::fromUtf8("Строка 20000"));
    EXPECT_EQ(q.FieldByName("v")->AsFloat(), 5000.0);

    // errors come wrapped too
    q.Close();
    // A statement the server rejects, sent with compression still on. It must still come back as
    // an exception with the server's code.
    q.SetSQL("select nothing");
    EXPECT_EQ(openError().ErrorCode, sim::sql_errors::UnknownStatement);
}

TEST_F(SqlRelayE2E, ReportPortAndModelOverALiveQuery)
{
    // The port is changed before Open, so the connection opens on the report service. Only that
    // service's count is checked below.
    conn.Port = sim().port(sim::SimCore::Service::Report);
    q.SetSQL("execute procedure v8_IssueList();");
    ZAQTableModel model(&q);
    // With Fatal mode, the tester aborts the test on any model inconsistency raised while the
    // query opens and refreshes under the model.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    q.Open();
    EXPECT_EQ(model.rowCount(), issueCount());
    EXPECT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "(expression)_3");
    q.Refresh();
    EXPECT_EQ(model.rowCount(), issueCount());
    EXPECT_EQ(serverConnections(sim::SimCore::Service::Report), 1);
}

TEST_F(SqlRelayE2E, DetailFollowsItsMaster)
{
    TZAQQuery master;
    master.SetDODConnection(&conn);
    master.SetSQL("select id, name, qty, price, amount, born, at_time, stamp, note from relay_probe "
                  "where id >= :id order by id");
    master.ParamByName("id").SetAsInteger(1);
    // The detail runs the master's statement, but its id parameter is recreated with no value.
    q.SetSQL(master.SQL());
    q.Params.Clear();
    q.Params.CreateParam(TFieldType::ftInteger, "id"); // unbound: the master's field gives the value
    // q takes id from the master's current record. Each move of the master reruns q: id 1 gives 3
    // rows, id 2 gives 2, and the last id, 3, gives 1.
    q.SetDataSource(&master);
    EXPECT_THROW(master.SetDataSource(&q), EDatabaseError); // "Circular datalinks are not allowed"
    master.Open();
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    master.Next();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 2);
    master.Last();
    EXPECT_EQ(q.RecordCount(), 1);
}

TEST_F(SqlRelayE2E, RequestsOfSeveralThreadsDoNotInterleave)
{
    // Each thread has its own query on the shared conn. It reopens 10 times and counts only runs
    // whose row count is exactly its n.
    auto work = [this](int n, int *ok) {
        TZAQQuery t;
        t.SetDODConnection(&conn);
        t.SetSQL("select n, label, v from relay_series where n <= :n order by n");
        t.ParamByName("n").SetAsInteger(n);
        for (int i = 0; i < 10; ++i) {
            t.Close();
            t.Open();
            if (t.RecordCount() == n)
                ++*ok;
        }
    };
    int a = 0, b = 0;
    // Different row counts, 300 and 700, mean a reply read by the wrong thread shows up as a wrong
    // count. Each thread writes to its own counter, a or b.
    std::thread ta(work, 300, &a);
    std::thread tb(work, 700, &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 10);
}
