// The register's import and export against the simulated exchange: the five
// record case, another participant's dealer code, server refusals in the log,
// and a table exported by one register imported by another.
#include "client_fixture.h"

#include "clients/PartClients2015.h"
#include "clients/PartClientsDlgs.h"
#include "clients/client_files.h"
#include "reports/RepFrame.h"
#include "platform/files/dbf_writer.h"
#include "support/dbf_bytes.h"

#include <QFile>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace clients;

namespace {

// Opens the 2015 register window with boxes hooked and the import log captured in place of being
// shown.
class ImportE2E : public clienttest::ClientE2E {
protected:
    void open(const QString &market = QStringLiteral("F"))
    {
        // logOn comes first: it sets up the default connection and the session values before the
        // window is built.
        logOn();
        hookBoxes();
        w = std::make_unique<TPartClientsForm2015>(market, QStringLiteral("Клиенты на фондовом рынке"));
        w->FormCreate();
        // Counts how often the log would be shown and keeps a copy of its lines for the checks.
        w->ShowLog = [this](TPartClientsAddLogForm &log) {
            ++logShown;
            lines = log.Lines();
        };
    }
    void TearDown() override
    {
        w.reset();
        ClientE2E::TearDown();
    }
    // A table of the export layout with a record per client code.
    QString table(const QString &name, const QList<std::function<void(ClientRow &)>> &records)
    {
        // Record n gets trade code 0060n and document number 4600 60n; columns 6 to 13 hold
        // market, firm_code, cl_code, cl_type, cl_doc, cl_doc_num, cl_cit and cl_country, and the
        // listed flag columns hold 0. The setter runs last, so it can override any of these.
        QList<QVector<QVariant>> rows;
        int n = 0;
        for (const auto &set : records) {
            ClientRow r(58);
            r[6] = "F";
            r[7] = "MC0001";
            r[8] = QStringLiteral("0060%1").arg(++n);
            r[9] = "I";
            r[10] = "P";
            r[11] = QStringLiteral("4600 60%1").arg(n);
            r[12] = "R";
            r[13] = "643";
            for (int c : {14, 15, 18, 19, 21, 24, 25, 26, 28, 30, 37, 38, 41, 42, 44, 45, 48, 49})
                r[c] = "0";
            set(r);
            rows << MarketDbfRecord(r);
        }
        const QString path = dir().file(name);
        EXPECT_TRUE(reportfiles::WriteDbf(path, MarketDbfFields(), rows, reportfiles::DbfVersion::DBase3).ok());
        return path;
    }
    void import(const QString &path)
    {
        // The open dialog is replaced by the given path, and triggering Import runs the whole
        // import before the checks that follow.
        w->OpenDialog = [path] { return path; };
        w->Import->trigger();
    }

    std::unique_ptr<TPartClientsForm2015> w;
    int logShown = 0;
    QVector<LogLine> lines;
};

const QString kBadType = QStringLiteral("Ошибка: не соотвествующие типы данных!");
const QString kBadForCode = QStringLiteral("Ошибка: Для данного торгового кода - недопустимое значение поля !");

} // namespace

TEST_F(ImportE2E, FiveRecordsTheFifthRefused)
{
    open();
    const auto ok = [](ClientRow &) {};
    // Eight records, 00601 to 00608: the fifth has document type X, the sixth trustee 7 and the
    // eighth an empty trustee.
    const QString path = table("five.dbf", {ok, ok, ok, ok, [](ClientRow &r) { r[10] = "X"; },
                                            [](ClientRow &r) { r[14] = "7"; }, ok,
                                            [](ClientRow &r) { r[14] = QVariant(); }});
    import(path);
    // Only the four records before the first refusal are stored; each refused record is logged as
    // a trade code line plus a field line with its value, records seven and eight are neither
    // stored nor logged, and one box covers both refusals.
    EXPECT_EQ(count("cl_code LIKE '006%'"), 4);
    EXPECT_EQ(lines, (QVector<LogLine>{{"00601", "OK!"},
                                       {"00602", "OK!"},
                                       {"00603", "OK!"},
                                       {"00604", "OK!"},
                                       {"Field: #cl_code# 00605", kBadForCode},
                                       {"Field: #cl_doc# X", kBadType},
                                       {"Field: #cl_code# 00606", kBadForCode},
                                       {"Field: #trustee# 7", kBadType}}));
    EXPECT_EQ(boxes, QStringList{"Error: " + kBadType});
    EXPECT_EQ(logShown, 1);
    // Seven rows: the four imported beside the three clients the register already held.
    EXPECT_EQ(w->RowCount(), 7);
    EXPECT_EQ(RowText(w->CurrentClient(), 8).trimmed(), "00604"); // reread once, on the last row
}

// A dealer code other than the session's stops the import at the first record, so the valid second
// record is not stored either, and only the field line is logged.
TEST_F(ImportE2E, AnotherParticipantsDealerCodeImportsNothing)
{
    open();
    import(table("other.dbf", {[](ClientRow &r) { r[7] = "MC0002";
}
, [](ClientRow &) {}
}));
EXPECT_EQ(count("cl_code LIKE '006%'"), 0);
EXPECT_EQ(lines, (QVector<LogLine>{{"Field: #firm_code# MC0002", kBadType}}));
EXPECT_EQ(boxes, QStringList{"Error: " + kBadType});
// a later record naming another market is refused as well
lines.clear();
boxes.clear();
    import(table("later.dbf", {[](ClientRow &) {}, [](ClientRow &r) { r[6] = "C";
    }
    }));
    // A market other than the window's in the second record leaves the first record stored and
    // logged OK!, and refuses the second with both lines.
    EXPECT_EQ(count("cl_code LIKE '006%'"), 1);
    EXPECT_EQ(lines, (QVector<LogLine>{{"00601", "OK!"},
                                       {"Field: #cl_code# 00602", kBadForCode},
                                       {"Field: #market# C", kBadType}}));
    }

    // The exchange's refusals (a taken trade code, a taken document, a legal entity with a
    // passport) are logged with its own messages and the log is shown once, but no box appears.
    TEST_F(ImportE2E, ServerRefusalsAreLoggedAndShown)
    {
        open();
    import(table("dup.dbf", {[](ClientRow &r) { r[8] = "00010";
    }
    , [](ClientRow &r) { r[11] = "4500 123456"; },
        [](ClientRow &r) {
            r[9] = "E"; // a legal entity with a passport
        }
    }));
    EXPECT_EQ(lines, (QVector<LogLine>{
                         {"Field: #cl_code# 00010",
                          QStringLiteral("Ошибка: клиент (учредитель ДУ) с таким торговым кодом уже существует!")},
                         {"Field: #cl_code# 00602",
                          QStringLiteral("Ошибка: клиент (учредитель ДУ) с такими идентификационными данными уже существует!")},
                         {"Field: #cl_code# 00603", QStringLiteral("Ошибка: недопустимое значение поля \"Лицо\"!")}}));
    EXPECT_EQ(logShown, 1);
    EXPECT_TRUE(boxes.isEmpty());
    // a clean import shows no log
    logShown = 0;
    import(table("clean.dbf", {[](ClientRow &r) { r[8] = "00700";
    r[11] = "4600 700";
    }
    }));
    // An import with no refusal does not show the log.
    EXPECT_EQ(logShown, 0);
    EXPECT_EQ(count("cl_code = '00700'"), 1);
    // a file without the layout's fields
    boxes.clear();
    // A table whose only field is code lacks the layout's fields and is refused with one box.
    ASSERT_TRUE(reportfiles::WriteDbf(dir().file("bare.dbf"), {"code;C;5;0"}, {{QVariant("1")}},
                                      reportfiles::DbfVersion::DBase3)
                    .ok());
    import(dir().file("bare.dbf"));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: В указанном для импорта файле не найдены необходимые данные!")});
    }

    TEST_F(ImportE2E, ExportedTablesImportIntoAnotherMarket)
    {
        open();
        const QString txt = dir().file("out/sub/clients.txt");
        const QString dbf = dir().file("out/clients.dbf");
        int format = 0;
        QString target;
        // Stands in for the export dialog: it sets the format and file name, confirms, and reports
        // the dialog accepted without showing it.
        w->ExecExport = [&](TPartClientsExportForm &f) {
            f.SetFormat(format);
            f.FileNameEdit->setText(target);
            f.BitBtn1Click();
            return int(QDialog::Accepted);
        };
        // The first export keeps format 0 and targets out/sub, a folder that does not exist yet;
        // the second uses format 2 and a dbf file, and each success shows one information box.
        target = txt;
        w->Export->trigger();
        EXPECT_TRUE(QFile::exists(txt)); // its folder made first
        format = 2;
        target = dbf;
        w->Export->trigger();
        EXPECT_EQ(boxes, (QStringList{QStringLiteral("Information: Экспорт спиcка клиентов завершен успешно!"),
                                      QStringLiteral("Information: Экспорт спиcка клиентов завершен успешно!")}));
        EXPECT_EQ(ExportFolders().PartClientsDbfFile, dbf);
        // the stock market's table, relabelled for the currency market, imports there whole
        auto t = ReadDbf(dbf);
        ASSERT_TRUE(t.ok());
        // The three records are the stock register's clients as the window loaded them.
        ASSERT_EQ(t.value().records.size(), 3);
        QList<QVector<QVariant>> rows;
        for (DbfRecord r : t.value().records) {
            QVector<QVariant> rec;
            for (const QString &e : MarketDbfFields()) {
                // Each field name is the first part of its layout entry, cut to 10 characters and
                // lower-cased, which is the form used to look it up in the record read back; only
                // market is replaced.
                const QString name = e.section(';', 0, 0).left(10).toLower();
                rec << (name == "market" ? QStringLiteral("C") : r.value(name));
            }
            rows << rec;
        }
        ASSERT_TRUE(reportfiles::WriteDbf(dbf, MarketDbfFields(), rows, reportfiles::DbfVersion::DBase3).ok());
        // The stock window is destroyed before the currency one is built and opened.
        w.reset();
        w = std::make_unique<TPartClientsForm2015>("C", QStringLiteral("Клиенты на валютном рынке"));
        w->FormCreate();
        w->ShowLog = [this](TPartClientsAddLogForm &log) { lines = log.Lines(); };
        boxes.clear();
        import(dbf);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
        // One row more than the three imported; the checks below show that the document, country
        // and trustee of 00012 came through, as did eltr_type, cvalif and bank of 00011, each 1,
        // joined here as 111.
        EXPECT_EQ(w->RowCount(), 4);
        EXPECT_EQ(value("SELECT cl_doc_num || '|' || cl_country || '|' || trustee FROM part_clients2015 WHERE market = 'C' "
                        "AND cl_code = '00012'"),
                  QStringLiteral("AB 998877|276|0"));
        EXPECT_EQ(value("SELECT eltr_type || cvalif || bank FROM part_clients2015 WHERE market = 'C' AND cl_code = '00011'"),
                  "111");
    }

    // A table whose header promises four billion records, and one whose last
    // record is cut off: the window says which records are missing or short and
    // imports nothing (before, the first walked records that were not there).
    TEST_F(ImportE2E, ATableShorterThanItsHeaderSaysImportsNothing)
    {
        open();
        const auto ok = [](ClientRow &) {};
        const QString path = table("forged.dbf", {ok, ok});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray good = f.readAll();
        // The original bytes stay in good, and DbfBytes takes the header and record lengths from
        // them for the truncated copy made below.
        const testsupport::DbfBytes table{good};
        const int headerLength = table.headerLength(), recordLength = table.recordLength();
        // Bytes 4 to 7 of a dBase header hold the record count, little-endian; setting them all to
        // ff makes it 4294967295 while the file holds two records, so records 3 to 4294967295 are
        // reported missing.
        ASSERT_TRUE(f.seek(4));
        f.write(QByteArray("\xff\xff\xff\xff", 4));
        f.close();
        import(path);
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Файл %1 повреждён: записи с 3 по 4294967295 отсутствуют").arg(path)});

        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The original bytes, with the header count back at 2, cut 3 bytes short of the end of the
        // second record, so record 2 of 2 is short; neither case stores a client or shows the log.
        f.write(good.left(headerLength + 2 * recordLength - 3));
        f.close();
        boxes.clear();
        import(path);
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Файл %1 повреждён: запись 2 из 2 обрезана").arg(path)});
        EXPECT_EQ(count("cl_code LIKE '006%'"), 0);
        EXPECT_EQ(logShown, 0);
    }

    // A table of more than a million records is read to its end: the client of
    // its last record is added too (before, the reading stopped at a million
    // records without a word and the last client was left out).
    TEST_F(ImportE2E, EveryRecordOfATableOverAMillionRecordsIsImported)
    {
        open();
        const auto ok = [](ClientRow &) {};
        const QString path = table("long.dbf", {ok, ok});
        // the import's fields only, each as wide as its values: a short record to read a million times
        auto wide = ReadDbf(path);
        ASSERT_TRUE(wide.ok());
        QStringList fields;
        QList<QVector<QVariant>> records(wide.value().records.size());
        for (const QString &f : ImportFields()) {
            // Width starts at 1, so a field that is empty in both records still has one character.
            qsizetype width = 1;
            for (qsizetype i = 0; i < records.size(); ++i) {
                records[i] << wide.value().records[i].value(f);
                width = std::max(width, wide.value().records[i].value(f).size());
            }
            fields << QStringLiteral("%1;C;%2;0").arg(f).arg(width);
        }
        // The table is rewritten in place with only the ImportFields, before StretchDbf moves its
        // second record to number 1000000.
        ASSERT_TRUE(reportfiles::WriteDbf(path, fields, records, reportfiles::DbfVersion::DBase3).ok());
        clienttest::StretchDbf(path, 1000000); // the records between are empty: skipped without a trace
        import(path);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
        EXPECT_EQ(logShown, 0);
        // Both clients are stored, so the 999999 empty records between them stop nothing; the 5
        // rows are the three clients already held plus these two, and the bar's maximum equals the
        // header's count, 1000001.
        EXPECT_EQ(count("cl_code IN ('00601', '00602')"), 2);
        EXPECT_EQ(w->RowCount(), 5);
        EXPECT_EQ(w->ProgressBar->maximum(), 1000001);
    }
