// The register's files: the import's field rules, the text exports against
// golden files, the DBF layouts byte by byte and as another reader sees them,
// and a table written by the export read back by the import.
#include "clients/client_files.h"
#include "platform/codepage.h"
#include "platform/files/dbf_writer.h"
#include "support/dbf_bytes.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace clients;

namespace {

// A valid record of the import layout.
DbfRecord validRecord()
{
    // Every import field starts out present and empty, so a field that no case sets reads as an
    // empty string rather than being absent. The named fields then get values that
    // ApplyImportRules accepts, which gives Outcome::Send with an empty log, as the first case
    // checks.
    DbfRecord r;
    for (const QString &f : ImportFields())
        r.insert(f, QString());
    r["firm_code"] = "MC0001";
    r["market"] = "F";
    r["cl_code"] = "00500";
    r["cl_type"] = "I";
    r["cl_doc"] = "P";
    r["cl_doc_num"] = "4600 500";
    r["cl_cit"] = "R";
    r["cl_country"] = "643";
    // The cases show that an empty trustee or b_eltr_typ skips the record and a "2" is refused, so
    // each of these flags needs a valid "0" for the base record to pass.
    for (const char *f : {"trustee", "eltr_type", "tr_uk_pif", "tr_uk_pfr", "tr_shov", "tr_cl_npf", "cvalif",
                          "invalid", "bank", "broker", "b_trustee", "b_eltr_typ", "b_t_uk_pif", "b_t_uk_pfr",
                          "b_t_shov", "b_t_cl_npf", "b_cvalif", "b_invalid", "b_bank"})
        r[f] = "0";
    return r;
}

QString show(const ParamValue &v)
{
    return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("<none>");
}

// Builds a 58-column row as the market exports read it. Column 8 takes the code, and column 53
// joins the firm, market letter and code. The round-trip test expects import parameters back from
// columns 6–13, 26, 27, 30–36, 49 and 50.
ClientRow marketRow(int number, const QString &code)
{
    ClientRow r(58);
    r[0] = number;
    r[1] = "A";
    r[5] = 101;
    r[6] = "F";
    r[7] = "MC0001";
    r[8] = code;
    r[9] = "I";
    r[10] = "P";
    r[11] = "4500 123456";
    r[12] = "R";
    r[13] = "643";
    for (int c : {14, 15, 18, 19, 21, 24, 25, 26, 28, 30, 37, 38, 41, 42, 44, 45, 48, 49, 51})
        r[c] = "0";
    // Column 26 is in the flag list above but ends as "1", the value the round-trip test expects
    // back as the invalid parameter.
    r[26] = "1";
    r[27] = "4510 987654";
    r[52] = QStringLiteral("Клиент ФР");
    r[53] = "MC0001-F-" + code;
    r[54] = QStringLiteral("Россия");
    return r;
}

} // namespace

TEST(ClientImport, FieldRules)
{
    // Each case changes only the fields in set on top of validRecord, then checks the outcome and
    // each parameter named in expect. refusedField is the name the second log line must start
    // with.
    struct Case {
        const char *what;
        QList<QPair<const char *, QString>> set;
        ImportRecord::Outcome outcome;
        QList<QPair<const char *, ParamValue>> expect;
        QString refusedField; // the name the log gives, empty when nothing is refused
    };
    using O = ImportRecord::Outcome;
    // A default ParamValue holds no value; the cases use it for a parameter that is sent without a
    // value.
    const ParamValue none;
    const Case cases[] = {
        {"a valid record", {}, O::Send, {{"cl_code", "00500"}, {"cl_country", "643"}, {"invalid", "0"}, {"comments", none}}, {}},
        {"empty trustee: skipped", {{"trustee", ""}}, O::Skip, {}, {}},
        {"empty b_eltr_typ: skipped", {{"b_eltr_typ", ""}}, O::Skip, {}, {}},
        {"empty invalid goes without a value", {{"invalid", ""}}, O::Send, {{"invalid", none}}, {}},
        {"a flag of 2", {{"bank", "2"}}, O::Refused, {{"bank", none}}, "bank"},
        {"a document type X", {{"cl_doc", "X"}}, O::Refused, {{"cl_doc", none}}, "cl_doc"},
        {"a client type Q", {{"cl_type", "Q"}}, O::Refused, {}, "cl_type"},
        {"resident outside 643 sends no country", {{"cl_country", "276"}}, O::Send, {{"cl_country", none}}, {}},
        {"S sends 000 whatever the field holds", {{"cl_cit", "S"}, {"cl_country", "276"}}, O::Send, {{"cl_country", "000"}}, {}},
        {"N sends the field", {{"cl_cit", "N"}, {"cl_country", "276"}}, O::Send, {{"cl_country", "276"}}, {}},
        {"manager type only with eltr_type 1", {{"tr_type", "Z"}}, O::Send, {{"tr_type", none}}, {}},
        {"manager type checked with eltr_type 1", {{"eltr_type", "1"}, {"tr_type", "Z"}}, O::Refused, {}, "tr_type"},
        {"manager type taken with eltr_type 1", {{"eltr_type", "1"}, {"tr_type", "M"}}, O::Send, {{"tr_type", "M"}}, {}},
        {"management object code", {{"tr_cl_cod", "Q"}}, O::Refused, {}, "tr_cl_cod"},
        {"inv_pas goes as i_inv_pass", {{"inv_pas", "4510 987654"}}, O::Send, {{"i_inv_pass", "4510 987654"}}, {}},
        {"broker's type only with a broker", {{"broker", "0"}, {"b_cl_type", "E"}}, O::Send, {{"b_cl_type", none}}, {}},
        {"broker's type with a broker", {{"broker", "1"}, {"b_cl_type", "E"}}, O::Send, {{"b_cl_type", "E"}}, {}},
        {"broker's country without citizenship", {{"b_cl_cntry", "276"}}, O::Send, {{"b_cl_country", "643"}}, {}},
        {"b_eltr_typ logged as b_eltr_type", {{"b_eltr_typ", "7"}}, O::Refused, {}, "b_eltr_type"},
        {"broker's trust box named by its field", {{"b_t_uk_pif", "x"}}, O::Refused, {}, "b_t_uk_pif"},
        {"empty citizenship ends the import", {{"cl_cit", ""}}, O::Broken, {}, {}},
        {"broker's type without a broker flag ends the import", {{"broker", ""}, {"b_cl_doc", "P"}}, O::Broken, {}, {}},
        {"object code without its flag ends the import", {{"b_t_cl_npf", ""}, {"b_t_cl_cod", "F"}}, O::Broken, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DbfRecord r = validRecord();
        for (const auto &[f, v] : c.set)
            r[f] = v;
        const ImportRecord out = ApplyImportRules(r);
        EXPECT_EQ(out.outcome, c.outcome);
        for (const auto &[p, v] : c.expect)
            EXPECT_EQ(show(out.params.value(p)), show(v)) << p;
        // A refused record logs exactly two lines: the record's client code with the general
        // error, then the refused field with the type error. Send, Skip and Broken outcomes log
        // nothing, the Broken cases included.
        if (c.refusedField.isEmpty()) {
            EXPECT_TRUE(out.log.isEmpty());
        } else {
            ASSERT_EQ(out.log.size(), 2);
            EXPECT_EQ(out.log[0], (LogLine{"Field: #cl_code# 00500",
                                           QStringLiteral("Ошибка: Для данного торгового кода - недопустимое значение поля !")}));
            // Only the prefix is compared, since the field's value follows it. For b_eltr_typ the
            // log gives b_eltr_type, a name longer than the field's own.
            EXPECT_TRUE(out.log[1].code.startsWith("Field: #" + c.refusedField + "# ")) << out.log[1].code.toStdString();
            EXPECT_EQ(out.log[1].result, QStringLiteral("Ошибка: не соотвествующие типы данных!"));
        }
    }
    // FirstRecordTest checks the first record against market "F" and firm "MC0001". Here market,
    // firm_code and cl_type are all wrong, and each is reported with its own value, in that order.
    DbfRecord other = validRecord();
    other["market"] = "C";
    other["firm_code"] = "MC0002";
    other["cl_type"] = "X";
    EXPECT_EQ(FirstRecordTest(other, "F", "MC0001"),
              (QVector<LogLine>{{"Field: #market# C", QStringLiteral("Ошибка: не соотвествующие типы данных!")},
                                {"Field: #firm_code# MC0002", QStringLiteral("Ошибка: не соотвествующие типы данных!")},
                                {"Field: #cl_type# X", QStringLiteral("Ошибка: не соотвествующие типы данных!")}}));
    EXPECT_TRUE(FirstRecordTest(validRecord(), "F", "MC0001").isEmpty());
    // Codes -239 and -2 give the same result text, while -535 gives the general failure text with
    // the code appended in parentheses.
    EXPECT_EQ(ResultLine("00500", -239)->result, ResultLine("00500", -2)->result);
    EXPECT_EQ(ResultLine("00500", -535)->result, QStringLiteral("Ошибка: не удалось внести данные! (-535)"));
}

TEST(ClientExport, TextFilesMatchTheGoldenFiles)
{
    // The second row varies the first so the golden file covers an empty comment, a country name
    // wider than its column, a 128-character value in column 53 and another value in column 5.
    ClientRow second = marketRow(8, "00012");
    second[52] = QVariant();
    second[54] = QStringLiteral("Германия"); // longer than its column: the row grows
    second[53] = QString(128, QLatin1Char('R'));
    second[5] = 102;
    EXPECT_GOLDEN(MarketTextExport({marketRow(7, "00010"), second}, "f", false), "clients", "market_f.txt");
    // An empty currency export still writes its heading, indented by 36 blanks and encoded in code
    // page 866. An empty export for the unknown market "X" starts straight with the table's rule
    // line.
    const QByteArray currency = MarketTextExport({}, "C", true);
    EXPECT_TRUE(currency.startsWith(QByteArray(36, ' ') + platform::toCp866(QStringLiteral("Клиенты и УДУ на Валютном рынке"))));
    EXPECT_TRUE(MarketTextExport({}, "X", false).startsWith("|---"));

    // Two rows of the old eight-column layout, differing in every column, are written with the
    // flag true and compared with their golden file.
    ClientRow a(8), n(8);
    const QStringList av = {"A0001", "A", "7701000001", QStringLiteral("Резидент"), "643", "", "MC0001-00001", "1"};
    const QStringList nv = {"A0002", "N", "X-555", QStringLiteral("Нерезидент"), "276", "7701999999", "MC0001-00002", "0"};
    for (int i = 0; i < 8; ++i) {
        a[i] = av[i];
        n[i] = nv[i];
    }
    EXPECT_GOLDEN(OldTextExport({a, n}, true), "clients", "old_dos.txt");
}

TEST(ClientExport, DbfLayoutsByteByByteAndAsAnotherReaderSeesThem)
{
    testsupport::TempDir dir;
    struct Case {
        const char *file;
        QStringList fields;
        QList<QVector<QVariant>> rows;
        int header, record;
        int count;
    };
    ClientRow old(8);
    const QStringList ov = {"A0001", "A", "7701000001", QStringLiteral("Резидент"), "643", "", "MC0001-00001", "1"};
    for (int i = 0; i < 8; ++i)
        old[i] = ov[i];
    // header and record are the byte lengths the header must state; count is the number of field
    // descriptors. A dBase III header is 32 bytes, plus 32 per field, plus a terminator: 32 +
    // 48·32 + 1 = 1569, and 32 + 8·32 + 1 = 289. The record length includes the one-byte deletion
    // flag.
    const Case cases[] = {
        {"market.dbf", MarketDbfFields(), {MarketDbfRecord(marketRow(7, "00010"))}, 1569, 369, 48},
        {"old.dbf", OldDbfFields(), {OldDbfRecord(old)}, 289, 151, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.file(c.file);
        // A fixed date is written so that the header's date bytes can be compared below.
        ASSERT_TRUE(reportfiles::WriteDbf(path, c.fields, c.rows, reportfiles::DbfVersion::DBase3, QDate(2026, 3, 4)).ok());
        const QByteArray b = dir.read(c.file);
        ASSERT_GT(b.size(), 32);
        const testsupport::DbfBytes table{b};
        EXPECT_EQ(table.version(), 0x03);
        EXPECT_EQ(table.languageDriver(), 0);
        EXPECT_EQ(table.headerLength(), c.header);
        EXPECT_EQ(table.recordLength(), c.record);
        EXPECT_EQ(table.date(), QDate(2026, 3, 4));
        const QStringList fields = table.fields();
        ASSERT_EQ(fields.size(), c.count);
        // DbfBytes renders each descriptor with its type as the second word, and every field of
        // both layouts is of character type "C".
        for (const QString &f : fields)
            EXPECT_EQ(f.section(' ', 1, 1), "C") << f.toStdString();
        if (c.count == 48) {
            // A dBase III field name holds at most ten characters, so the 33rd field carries the
            // import's spelling, b_eltr_typ.
            EXPECT_EQ(table.names()[32], "B_ELTR_TYP");
            EXPECT_EQ(table.value(0, "INV_PAS"), "4510 987654"); // as wide as BR_INV_PAS
            EXPECT_EQ(table.value(0, "COMMENTS"), QStringLiteral("Клиент ФР"));
            EXPECT_EQ(table.value(0, "CL_CODE"), "00010");
        } else {
            // In the old layout the fourth column lands in COMMENTS and the eighth in DOC_MEM.
            EXPECT_EQ(table.value(0, "COMMENTS"), QStringLiteral("Резидент"));
            EXPECT_EQ(table.value(0, "DOC_MEM"), "1");
        }
    }
}

TEST(ClientExport, AnExportedTableImportsBack)
{
    testsupport::TempDir dir;
    const QString path = dir.file("round.dbf");
    // The broker columns 30–36 and columns 49–50 are filled so the broker rules run. The broker
    // flag "1" lets b_cl_type through; the field rules drop that value without it.
    ClientRow r = marketRow(7, "00010");
    r[30] = "1";
    r[31] = "BRK-7";
    r[32] = "E";
    r[33] = "I";
    r[34] = "7712345678";
    r[35] = "N";
    r[36] = "276";
    r[49] = "1";
    r[50] = "4511 000777";
    ASSERT_TRUE(reportfiles::WriteDbf(path, MarketDbfFields(), {MarketDbfRecord(r)}, reportfiles::DbfVersion::DBase3).ok());
    auto t = ReadDbf(path);
    ASSERT_TRUE(t.ok());
    // ReadDbf must return every import field name, so the market export's field names cover the
    // whole import layout.
    for (const QString &f : ImportFields())
        EXPECT_TRUE(t.value().fields.contains(f)) << f.toStdString();
    const ImportRecord in = ApplyImportRules(t.value().records[0]);
    ASSERT_EQ(in.outcome, ImportRecord::Outcome::Send);
    // Each import parameter must come back exactly as its column was written. i_inv_pass comes
    // from column 27 and invalid from column 26.
    const QList<QPair<const char *, int>> sameAsColumn = {
        {"market", 6}, {"firm_code", 7}, {"cl_code", 8}, {"cl_type", 9}, {"cl_doc", 10}, {"cl_doc_num", 11}, {"cl_cit", 12}, {"cl_country", 13}, {"i_inv_pass", 27}, {"broker", 30}, {"b_cl_code", 31}, {"b_cl_type", 32}, {"b_cl_doc", 33}, {"b_cl_doc_num", 34}, {"b_cl_cit", 35}, {"b_cl_country", 36}, {"b_invalid", 49}, {"b_i_inv_pass", 50}, {"invalid", 26}};
    for (const auto &[p, col] : sameAsColumn)
        EXPECT_EQ(show(in.params.value(p)), show(r[col].toString())) << p;
}

// A table whose header promises more records than the file holds (a copy cut
// short, or a forged count) is refused, naming the first record that is short
// or missing. Before, a count of 2^31 had the reader walk two billion records
// that were not there, and a cut record was read as blanks without a word.
TEST(ClientImport, ATableShorterThanItsHeaderSaysIsRefused)
{
    testsupport::TempDir dir;
    const QString path = dir.file("in.dbf");
    ASSERT_TRUE(reportfiles::WriteDbf(path, MarketDbfFields(), {MarketDbfRecord(ClientRow(58)), MarketDbfRecord(ClientRow(58))},
                                      reportfiles::DbfVersion::DBase3)
                    .ok());
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray good = raw.readAll();
    raw.close();
    const testsupport::DbfBytes bytes{good};
    // The lengths come from the good file's own header, so the cut points fall inside or at the
    // edge of the second record.
    const int headerLength = bytes.headerLength(), recordLength = bytes.recordLength();
    ASSERT_GE(good.size(), headerLength + 2 * recordLength);
    // withRecordCount rewrites only the header's record count, and the two real records stay. For
    // a count of n, the error names records 3 to n as missing.
    const auto withCount = [&](uint32_t n) { return bytes.withRecordCount(n); };
    const struct {
        const char *what;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"2^31 records", withCount(0x80000000u), QStringLiteral("записи с 3 по 2147483648 отсутствуют")},
        {"2^32-1 records", withCount(0xffffffffu), QStringLiteral("записи с 3 по 4294967295 отсутствуют")},
        {"the second record cut", good.left(headerLength + 2 * recordLength - 5), QStringLiteral("запись 2 из 2 обрезана")},
        {"the second record gone", good.left(headerLength + recordLength), QStringLiteral("записи с 2 по 2 отсутствуют")},
        {"a header longer than the file", good.left(20), QStringLiteral("не является таблицей dBase")},
    };
    // Each case overwrites the same path, and every error must name that path.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        auto t = ReadDbf(path);
        ASSERT_FALSE(t.ok());
        EXPECT_TRUE(t.error().text.contains(c.says)) << t.error().text.toStdString();
        EXPECT_TRUE(t.error().text.contains(path));
    }
    // the whole table still reads
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(good);
    out.close();
    auto t = ReadDbf(path);
    ASSERT_TRUE(t.ok()) << t.error().text.toStdString();
    EXPECT_EQ(t.value().records.size(), 2);
}

// A table is read to its end or refused with the reason: a whole-table read
// over its cap says how many records the file holds (before, it returned the
// first records as if they were all), and a record that cannot be read as the
// import streams through the table is named.
TEST(ClientImport, ATableIsReadWholeOrRefusedWithTheReason)
{
    testsupport::TempDir dir;
    const QString path = dir.file("in.dbf");
    // A thousand identical rows give a file of exactly 1000 records: one more than the first
    // read's cap and equal to the second's.
    const QList<QVector<QVariant>> records(1000, OldDbfRecord(ClientRow(8, QVariant("A0001"))));
    ASSERT_TRUE(reportfiles::WriteDbf(path, OldDbfFields(), records, reportfiles::DbfVersion::DBase3).ok());
    // The second argument caps a whole-table read. A file holding more records is refused with its
    // count, and a cap equal to the count reads them all.
    auto over = ReadDbf(path, 999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text, QStringLiteral("Файл %1 содержит 1000 записей: больше 999, читаемых за один раз").arg(path));
    auto whole = ReadDbf(path, 1000);
    ASSERT_TRUE(whole.ok()) << whole.error().text.toStdString();
    EXPECT_EQ(whole.value().records.size(), 1000);

    // DbfReader streams records: next fills r and gives true while a record was read, false at the
    // end, or an error.
    auto reader = DbfReader::Open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().text.toStdString();
    DbfRecord r;
    auto first = reader.value()->next(r);
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_EQ(r.value("code"), "A0001");
    // the file cut short behind the reader's back, within its 800th record
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // The first 12 bytes are enough for the header and record lengths. The resize keeps the
    // header, 799 whole records and 10 bytes of the 800th.
    const testsupport::DbfBytes bytes{cut.read(12)};
    ASSERT_TRUE(cut.resize(bytes.headerLength() + 799 * bytes.recordLength() + 10));
    cut.close();
    platform::Result<bool> more = true;
    // read counts the record already taken. The loop ends on an error, at the end, or past 1000
    // records. Records 2 to 799 read, so read stops at 799 and the error names record 800.
    int read = 1;
    while (more.ok() && more.value() && read <= 1000)
        if ((more = reader.value()->next(r)).ok() && more.value())
            ++read;
    ASSERT_FALSE(more.ok());
    EXPECT_EQ(read, 799);
    EXPECT_EQ(more.error().text, QStringLiteral("Не удалось прочитать запись 800 из 1000 файла %1").arg(path));
}
