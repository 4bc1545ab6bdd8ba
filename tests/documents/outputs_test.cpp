// The file outputs of Report: proposed names, the DBF table (read back by an
// independent reader) and the tab-separated text.
#include "documents/report_outputs.h"
#include "documents/xls_workbook.h"
#include "platform/codepage.h"
#include "support/dbf_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include <functional>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace documents;

namespace {

// Rows that stop their writer at the second row: it says so through a pipe
// and waits there until it is killed.
class StallingRows : public reportengine::DataSource {
public:
    explicit StallingRows(int fd) : m_fd(fd) {}
    int RowCount() const override { return 3; }
    int ColumnCount() const override { return 1; }
    QString ColumnName(int) const override { return "a"; }
    QVariant Value(int row, int) const override
    {
        if (row == 1) {
            const char c = 'w';
            (void)::write(m_fd, &c, 1);
            for (;;)
                ::pause();
        }
        return "x";
    }

private:
    int m_fd;
};

using FileWriter = std::function<platform::Status(const QString &path, const reportengine::DataSource &data)>;

// A child process that writes path and stalls in the middle; its pid once it
// stalls (its temporary is made), or -1.
pid_t stalledWriter(const FileWriter &write, const QString &path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // the copy's random names must not repeat those of the parent's other copies
        QRandomGenerator::global()->discard(quint64(::getpid()) * 64);
        StallingRows rows(fds[1]);
        (void)write(path, rows);
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    const bool stalled = ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    if (!stalled && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void killWriter(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Kills a stalled writer that the test leaves behind on a failure.
struct WriterGuard {
    pid_t pid = -1;
    ~WriterGuard() { killWriter(pid); }
};

// Everything in the folder but the target itself.
QStringList leftovers(const QString &folder, const QString &target)
{
    QStringList all = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    all.removeAll(target);
    return all;
}

} // namespace

TEST(ReportOutputs, ProposedNamesFollowTheTemplateTheDateAndTheClock)
{
    const QDateTime at(QDate(2026, 12, 13), QTime(20, 32, 10));
    EXPECT_EQ(PdfExportName("/home/u/ral_rep/", "/cache/FReports/kazna_trd.fr3", at),
              "/home/u/ral_rep/kazna_trd_13122026_203210.pdf");
    EXPECT_EQ(CsvFileName("/cache/FReports/kazna_trd.fr3", QDate(2026, 12, 13), at),
              "kazna_trd_131226-13122026-2032.csv");
    EXPECT_EQ(DbfFileName("rep", QDate(2026, 12, 13)), "rep131226.dbf");
    // a report without TradeDate
    EXPECT_EQ(CsvFileName("kazna_trd.fr3", std::nullopt, at), "kazna_trd_-13122026-2032.csv");
    EXPECT_EQ(DbfFileName("rep", std::nullopt), "rep.dbf");
    EXPECT_EQ(PdfExportName("/home/u/ral_rep/", "/cache/FReports/kazna_trd.fr3", QDateTime()),
              "/home/u/ral_rep/kazna_trd.pdf");
}

TEST(ReportOutputs, DbfIsDBaseFourInCp866WithDateAndLogicalFieldsAndReadsBackIndependently)
{
    testsupport::TempDir dir;
    reportengine::TableSource data({"trade_date", "issue_code", "issue_name", "qty", "amount", "listed"});
    data.Rows = {{QDate(2026, 12, 13), "GAZP", "Газпром ао", 100, 16250.0, true},
                 {QDate(2026, 12, 13), "SBER", "Сбербанк ао", 50, 14265.5, false},
                 {QVariant(), "VTBR", "ВТБ ао", 1, 0.5, QVariant()}};
    const QVector<DbfLayoutField> layout = {{"ISSUE", 'C', 12, 0, 1}, {"NAME", 'C', 30, 0, 2}, {"DAY", 'D', 8, 0, 0}, {"QTY", 'N', 12, 0, 3}, {"AMOUNT", 'N', 16, 2, 4}, {"LISTED", 'L', 1, 0, 5}};
    const QString path = dir.file("rep131226.dbf");
    {
        const auto st = WriteReportDbf(path, layout, data, QDate(2026, 12, 13));
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
    }
    const QByteArray bytes = dir.read("rep131226.dbf");
    ASSERT_GT(bytes.size(), 32);
    EXPECT_EQ(quint8(bytes[29]), 0x26);
    EXPECT_TRUE(bytes.contains(platform::toCp866("Газпром ао")));
    // the table is the only file left in the folder, with the user's usual mode
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rep131226.dbf"});
    EXPECT_EQ(QFileInfo(path).permissions(), QFileInfo(dir.write("plain", "x")).permissions());
    QFile::remove(dir.file("plain"));

    const testsupport::DbfBytes table{bytes};
    EXPECT_EQ(table.version(), 0x03);
    EXPECT_EQ(table.languageDriver(), 0x26);
    ASSERT_EQ(table.records(), 3);
    const QStringList fields = table.fields();
    ASSERT_EQ(fields.size(), 6) << fields.join("\n").toStdString();
    EXPECT_EQ(fields[0], "ISSUE C 12 0");
    EXPECT_EQ(fields[2], "DAY D 8 0");
    EXPECT_EQ(fields[5], "LISTED L 1 0");
    EXPECT_EQ(table.values(0).join('\t'), "GAZP\tГазпром ао\t20261213\t100\t16250.00\tT");
    EXPECT_EQ(table.values(1).join('\t'), "SBER\tСбербанк ао\t20261213\t50\t14265.50\tF");
    EXPECT_EQ(table.values(2).join('\t'), "VTBR\tВТБ ао\t\t1\t0.50\t?");

    // a layout column the dataset lacks ends the export with an error and leaves no file
    EXPECT_FALSE(WriteReportDbf(dir.file("bad.dbf"), {{"X", 'C', 5, 0, 9}}, data).ok());
    EXPECT_FALSE(QFile::exists(dir.file("bad.dbf")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rep131226.dbf"});
}

TEST(ReportOutputs, CsvHoldsOneTabSeparatedLinePerBandRowInWindows1251)
{
    reportengine::ReportForm form;
    auto &title = form.AddBand(reportengine::BandKind::Title, "Title", 8);
    title.Items << reportengine::ReportForm::Text("T", {0, 0, 100, 8}, "Сделки");
    auto &detail = form.AddBand(reportengine::BandKind::Detail, "Detail", 5);
    detail.Items << reportengine::ReportForm::Field("A", {0, 0, 30, 5}, "a")
                 << reportengine::ReportForm::Field("B", {30, 0, 30, 5}, "b");
    reportengine::TableSource data({"a", "b"});
    data.Rows = {{"GAZP", 100}, {"SBER", 50}};
    const QByteArray csv = CsvBytes(reportengine::Prepare(form, data));
    EXPECT_EQ(platform::fromCp1251(csv), "Сделки\r\nGAZP\t100\r\nSBER\t50\r\n");
}

// A writer killed in the middle leaves its temporary, named after its target;
// the next write of that target removes it, but never the temporary of a
// writer that still runs.
TEST(ReportOutputs, AKilledWritersTemporaryGoesWithTheNextWriteOfItsTarget)
{
    reportengine::TableSource rows({"a"});
    rows.Rows = {{"x"}, {"y"}};
    const struct {
        const char *name;
        QString file;
        FileWriter write;
    } writers[] = {
        {"dbf", "rep131226.dbf",
         [](const QString &path, const reportengine::DataSource &data) {
             return WriteReportDbf(path, {{"A", 'C', 5, 0, 0}}, data);
         }},
        {"xlsx", "deals_13122026_203210.xlsx",
         [](const QString &path, const reportengine::DataSource &data) {
             return WriteXlsWorkbook(path, XlsSheet{"Лист", "Отчет", " Дата", {{"A", 'C', 10}}}, data);
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        testsupport::TempDir dir;
        const QString path = dir.file(w.file);
        (void)dir.write("other.txt", "someone else's");

        const pid_t killed = stalledWriter(w.write, path);
        ASSERT_GT(killed, 0);
        killWriter(killed);
        // the killed writer's temporary stays, named after its target
        const QStringList dead = leftovers(dir.path(), w.file);
        ASSERT_EQ(dead.size(), 2) << dead.join(" ").toStdString(); // its temporary and other.txt
        const QString deadTemp = dead.filter("." + w.file + ".").value(0);
        ASSERT_FALSE(deadTemp.isEmpty()) << dead.join(" ").toStdString();

        WriterGuard running{stalledWriter(w.write, path)};
        ASSERT_GT(running.pid, 0);
        // the next writer removed it and holds its own
        QStringList live = leftovers(dir.path(), w.file);
        live.removeAll("other.txt");
        EXPECT_FALSE(live.contains(deadTemp));
        ASSERT_EQ(live.size(), 1) << live.join(" ").toStdString();
        EXPECT_TRUE(live[0].startsWith("." + w.file + ".")) << live[0].toStdString();

        // a write while that writer runs leaves its temporary alone
        const auto st = w.write(path, rows);
        ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
        EXPECT_TRUE(QFileInfo(path).size() > 0);
        QStringList want{live[0], "other.txt"};
        QStringList left = leftovers(dir.path(), w.file);
        want.sort();
        left.sort();
        EXPECT_EQ(left, want);

        // once that writer is gone too, the next write leaves nothing but the target
        killWriter(running.pid);
        running.pid = -1;
        ASSERT_TRUE(w.write(path, rows).ok());
        EXPECT_EQ(leftovers(dir.path(), w.file), QStringList{"other.txt"});
    }
}
