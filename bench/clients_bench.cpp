// The client register's DBF import of 20,000 records, as ratios to baselines
// in the same run: the field rules (reading included) against reading the
// records raw with shapelib (goal at most 3x), and the whole import through
// the register window against an in-process exchange against sending the
// same adds directly (goal at most 1.25x).
#include "clients/PartClients2015.h"
#include "clients/client_boxes.h"
#include "clients/client_files.h"
#include "clients/client_query.h"
#include "clients/client_sql.h"
#include "link/sqlrelay/DODQuery.h"
#include "reports/RptSession.h"
#include "platform/files/dbf_writer.h"
#include "sim/sim_core.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <shapefil.h>

using namespace clients;

namespace {

constexpr int kRecords = 20000;

// Builds one QApplication on first call and returns it on every later one. The offscreen platform
// is set before construction because the platform plugin is chosen when the application is
// constructed. argc and argv are static because QApplication keeps references to them for its
// whole lifetime.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "clients_bench";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

// One temporary directory for the whole run. It holds the generated tables and each exchange's
// data folder, and it is removed when the program ends.
QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

// Gives the prefix plus i in base 36, padded to four digits with zeros. For example, code('R', 40)
// gives "R0014", since 40 = 1·36 + 4. The largest index, 19999, needs only three base-36 digits,
// so codes never grow past five characters.
QString code(char prefix, int i)
{
    return QLatin1Char(prefix) + QString::number(i, 36).rightJustified(4, QLatin1Char('0'));
}

// A table of the export layout: clients of MC0001 on the stock market.
QString table(char prefix)
{
    // Tables are cached by file name. The 'R' table is written once and read by both reading
    // cases, and the 'D' table is shared by both import cases, so each pair works on identical
    // records.
    const QString path = dir().filePath(QStringLiteral("clients_%1.dbf").arg(prefix));
    if (QFile::exists(path))
        return path;
    QList<QVector<QVariant>> rows;
    rows.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        // Columns not set below keep their default value.
        ClientRow r(58);
        r[6] = "F";
        r[7] = "MC0001";
        r[8] = code(prefix, i);
        // Every third record (i = 0, 3, 6, …) gets "E" and "I"; the others get "I" and "P".
        r[9] = i % 3 ? "I" : "E";
        r[10] = i % 3 ? "P" : "I";
        // For example, prefix 'R' and i = 5 give "R 100005".
        r[11] = QStringLiteral("%1 %2").arg(QLatin1Char(prefix)).arg(100000 + i);
        r[12] = "R";
        r[13] = "643";
        for (int c : {14, 15, 18, 19, 21, 24, 25, 26, 28, 30, 37, 38, 41, 42, 44, 45, 48, 49, 51})
            r[c] = "0";
        r[52] = QStringLiteral("Клиент %1").arg(i);
        rows << MarketDbfRecord(r);
    }
    (void)reportfiles::WriteDbf(path, MarketDbfFields(), rows, reportfiles::DbfVersion::DBase3);
    return path;
}

// Reopens the file on each iteration and reads every field of every record as a string. The summed
// lengths keep the reads from being optimised away.
void BM_Baseline_RawRead(benchmark::State &state)
{
    const QString path = table('R');
    for (auto _ : state) {
        DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
        const int fields = DBFGetFieldCount(h);
        std::size_t bytes = 0;
        for (int r = 0; r < DBFGetRecordCount(h); ++r)
            for (int f = 0; f < fields; ++f)
                bytes += std::strlen(DBFReadStringAttribute(h, r, f));
        DBFClose(h);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Baseline_RawRead)->Unit(benchmark::kMillisecond);

// Reads the same file through ReadDbf and applies the import rules to each record, counting those
// whose outcome is Send.
void BM_FieldRules(benchmark::State &state)
{
    const QString path = table('R');
    for (auto _ : state) {
        auto t = ReadDbf(path);
        int sent = 0;
        for (const DbfRecord &r : t.value().records)
            sent += ApplyImportRules(r).outcome == ImportRecord::Outcome::Send;
        benchmark::DoNotOptimize(sent);
    }
}
BENCHMARK(BM_FieldRules)->Unit(benchmark::kMillisecond);

// The exchange in this process, logged in as trader1.
// Each case has an exchange of its own, so both start from the same data.
struct Exchange {
    explicit Exchange(const QString &name)
    {
        // The application must exist before the exchange and the window are built.
        app();
        sim::SimConfig cfg;
        // Each exchange gets its own folder under the shared directory, named by the case.
        cfg.dataDir = dir().filePath(name);
        core = std::make_unique<sim::SimCore>(cfg);
        (void)core->start();
        conn.Address = "127.0.0.2";
        conn.Port = core->port(sim::SimCore::Service::Report);
        conn.SetActive(true);
        xlink::TZAQQuery q;
        q.SetDODConnection(&conn);
        q.DontUseDefaultConnection = true;
        q.SetSQL("execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)");
        q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData; // the password code
        q.ParamByName("lg").SetAsString("trader1");
        q.ParamByName("psw").SetAsString("FD3C6E892D67");
        q.ParamByName("ipd").SetAsString("");
        q.ParamByName("_vrs").SetAsInteger(20016);
        // The log-on reply's first two fields become the session's user and participant ids, which
        // later statements use.
        q.Open();
        // Set only after log-on succeeds. The destructor clears it, so the default does not
        // outlive this connection.
        xlink::setDefaultConnection(&conn);
        reports::RptSession.UserId = q.Field(0)->AsInteger();
        reports::RptSession.PartId = q.Field(1)->AsInteger();
        reports::RptSession.FirmCode = "MC0001";
        // Every box the client code raises is answered Ok at once, so no step waits for a user.
        SetClientBoxHook([](const ClientBoxRequest &) { return platform::BoxButton::Ok; });
    }
    ~Exchange() { xlink::setDefaultConnection(nullptr); }
    std::unique_ptr<sim::SimCore> core;
    xlink::TZAQConnection conn;
};

// Reads and converts every record before the clock starts, so only sending the adds is timed.
void BM_Baseline_DirectAdds(benchmark::State &state)
{
    Exchange exchange(QStringLiteral("sim-direct"));
    auto t = ReadDbf(table('D'));
    std::vector<ParamValues> adds;
    for (const DbfRecord &r : t.value().records) {
        ImportRecord rec = ApplyImportRules(r);
        // These ids come from the log-on and are the same for every add.
        rec.params["part_id"] = QString::number(reports::RptSession.PartId);
        rec.params["user_id"] = QString::number(reports::RptSession.UserId);
        adds.push_back(rec.params.values());
    }
    for (auto _ : state) {
        int failed = 0;
        for (const ParamValues &p : adds)
            failed += RunClientStatement(sql::Add2015(), p) != 0;
        if (failed)
            state.SkipWithError("the exchange refused adds");
    }
}
// A single iteration: a second pass would send the same client codes into data the first pass
// already changed.
BENCHMARK(BM_Baseline_DirectAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowImport(benchmark::State &state)
{
    Exchange exchange(QStringLiteral("sim-window"));
    const QString path = table('D');
    // Replaces the file dialog with the table's path and the log window with a flag. A shown log
    // therefore means some records were refused.
    TPartClientsForm2015 w("F", QStringLiteral("Клиенты на фондовом рынке"));
    w.FormCreate();
    w.OpenDialog = [path] { return path; };
    bool logShown = false;
    w.ShowLog = [&logShown](TPartClientsAddLogForm &) { logShown = true; };
    for (auto _ : state)
        w.ImportExecute();
    if (logShown)
        state.SkipWithError("records were refused");
}
BENCHMARK(BM_WindowImport)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
