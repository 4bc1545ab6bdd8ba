// The text forms A and B and the DBF writer: bytes against golden files
// (the DBF header's date masked), records read back by the tests' own reader,
// and files written whole or not at all.
#include "platform/files/dbf_writer.h"
#include "platform/files/text_forms.h"

#include "platform/codepage.h"
#include "support/dbf_bytes.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace reportfiles;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QList<TextColumn> kColumns = {{{"Код", "бумаги"}, 8}, {{"Наименование"}, 14}, {{"Сумма", "руб."}, 10}};
const QList<QStringList> kRows = {{"GAZP", "Газпром ао", "1 234.50"},
                                  {"SBER", "Сбербанк – ао", "12.00"},
                                  {"LONGCODE12", "Длинное значение шире", "7"}};

QStringList formALines()
{
    QStringList lines{"АО ДОРН", "Реестр сделок за 05.03.2009", PipeRule(kColumns)};
    lines << PipeHeader(kColumns) << PipeRule(kColumns);
    for (const QStringList &r : kRows)
        lines << PipeRow(kColumns, r);
    lines << PipeRule(kColumns);
    return lines;
}

} // namespace

TEST(TextForms, ColumnsArePaddedOnTheLeftAndLongValuesWrittenWhole)
{
    EXPECT_EQ(PadLeft("12", 5), "   12");
    EXPECT_EQ(PadLeft("123456", 3), "123456");
    EXPECT_EQ(PipeRow(kColumns, kRows[0]), "|    GAZP|    Газпром ао|  1 234.50|");
    // the longer value shifts the rest of the line
    EXPECT_EQ(PipeRow(kColumns, kRows[2]), "|LONGCODE12|Длинное значение шире|         7|");
}

TEST(TextForms, FormAWritesTheDocAndItsDosCopy)
{
    testsupport::TempDir dir;
    const QString n = dir.file("x.txt"); // the chosen name keeps its extension
    ASSERT_TRUE(WriteFormA(n, formALines()).ok());
    const QByteArray doc = readAll(n + ".doc");
    const QByteArray txt = readAll(n + ".txt");
    EXPECT_GOLDEN(doc, "reports", "form_a.doc");
    EXPECT_GOLDEN(txt, "reports", "form_a.txt");
    EXPECT_TRUE(doc.endsWith("\r\n"));
    EXPECT_EQ(doc.size(), txt.size());
    // "–" has no place in the DOS code page: the best fit "-" rather than a drop
    EXPECT_TRUE(doc.contains(platform::toCp1251("Сбербанк – ао")));
    EXPECT_TRUE(txt.contains(platform::toCp866("Сбербанк - ао")));
}

TEST(TextForms, FormBFramesInDosBoxCharacters)
{
    testsupport::TempDir dir;
    const QStringList lines = QStringList{"АО ДОРН"} + FramedTable(kColumns, kRows);
    ASSERT_TRUE(WriteFormB(dir.file("frame"), lines).ok());
    const QByteArray bytes = readAll(dir.file("frame.txt"));
    EXPECT_GOLDEN(bytes, "reports", "form_b.txt");
    EXPECT_FALSE(QFile::exists(dir.file("frame.doc")));
    const QList<QByteArray> l = bytes.split('\n');
    ASSERT_GE(l.size(), 9);
    EXPECT_TRUE(l[1].startsWith("\xDA\xC4"));
    EXPECT_TRUE(l[1].contains('\xC2'));
    EXPECT_TRUE(l[1].endsWith("\xBF\r"));
    EXPECT_TRUE(l[4].startsWith('\xC3') && l[4].contains('\xC5') && l[4].endsWith("\xB4\r"));
    EXPECT_TRUE(l[5].startsWith('\xB3'));
    EXPECT_TRUE(l[8].startsWith('\xC0') && l[8].contains('\xC1') && l[8].endsWith("\xD9\r"));
}

TEST(TextForms, AFailedWriteLeavesTheOldFilesAlone)
{
    testsupport::TempDir dir;
    const QString n = dir.file("keep");
    ASSERT_TRUE(WriteFormA(n, {"old"}).ok());
    // the ".txt" cannot be made (a folder has its name): neither file changes
    QFile::remove(n + ".txt");
    ASSERT_TRUE(QDir().mkdir(n + ".txt"));
    EXPECT_FALSE(WriteFormA(n, {"new"}).ok());
    EXPECT_EQ(readAll(n + ".doc"), "old\r\n");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".keep").isEmpty());
}

// Text reports and central-bank files get the mode any file of the user gets
// (0666 less the umask), as the DBF files do, not the temporary file's 0600;
// a replaced file keeps its mode.
TEST(TextForms, FilesGetTheUsersUsualMode)
{
    testsupport::TempDir dir;
    const mode_t saved = ::umask(027);
    const QString n = dir.file("form");
    ASSERT_TRUE(WriteFormA(n, {"line"}).ok());
    ASSERT_TRUE(WriteFilesWhole({{dir.file("cb.txt"), "cb"}}).ok());
    using P = QFileDevice;
    const P::Permissions rw = P::ReadOwner | P::WriteOwner | P::ReadUser | P::WriteUser;
    for (const QString &f : {n + ".doc", n + ".txt", dir.file("cb.txt")})
        EXPECT_EQ(QFile::permissions(f), rw | P::ReadGroup) << f.toStdString();
    ASSERT_TRUE(QFile::setPermissions(n + ".txt", P::ReadOwner | P::WriteOwner));
    ASSERT_TRUE(WriteFormA(n, {"again"}).ok());
    EXPECT_EQ(QFile::permissions(n + ".txt"), rw);
    ::umask(saved);
}

TEST(DbfWriter, FieldEntries)
{
    const auto f = ParseDbfField("isin_code_long;c;12;0");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.value().name, "ISIN_CODE_");
    EXPECT_EQ(f.value().type, 'C');
    EXPECT_EQ(f.value().width, 12);
    for (const char *bad : {"ISIN;C;12", "ISIN;D;8;0", "ISIN;C;x;0", ";C;12;0", "SUM;N;5;5", "A;C;0;0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDbfField(bad).ok());
    }
}

TEST(DbfWriter, HeadersAgainstGoldenFilesAndRecordsReadBack)
{
    testsupport::TempDir dir;
    const QStringList fields{"ISIN;C;12;0", "Name;C;20;0", "Qty;N;10;0", "Price;F;12;4", "Dat;C;10;0"};
    const QList<QVector<QVariant>> rows{{"RU000A0GAZP", "Газпром ао", 100, 162.5, "05.03.2009"},
                                        {"RU000A0SBER", "Сбербанк", QVariant(), 285.1234, "06.03.2009"}};
    const QDate day(2009, 3, 5);
    for (const auto &[version, name, ldid] : {std::tuple{DbfVersion::DBase3, "d3.dbf", 0},
                                              std::tuple{DbfVersion::DBase4, "d4.dbf", 38}}) {
        SCOPED_TRACE(name);
        // the chosen name is kept exactly, whatever its extension
        const QString path = dir.file(QString::fromLatin1(name) + ".out");
        ASSERT_TRUE(WriteDbf(path, fields, rows, version, day).ok());
        QByteArray bytes = readAll(path);
        ASSERT_GT(bytes.size(), 32);
        const testsupport::DbfBytes table{bytes};
        EXPECT_EQ(table.version(), 0x03);
        EXPECT_EQ(table.date(), day);
        EXPECT_EQ(table.languageDriver(), ldid);
        // the records as a reader other than the writer sees them
        EXPECT_EQ(table.fields().join(';'), "ISIN C 12 0;NAME C 20 0;QTY N 10 0;PRICE F 12 4;DAT C 10 0");
        ASSERT_EQ(table.records(), 2);
        EXPECT_EQ(table.values(0).join('|'), "RU000A0GAZP|Газпром ао|100|162.5000|05.03.2009");
        EXPECT_EQ(table.values(1).join('|'), "RU000A0SBER|Сбербанк||285.1234|06.03.2009");
        bytes[1] = bytes[2] = bytes[3] = 0; // the date bytes are masked in the golden files
        EXPECT_GOLDEN(bytes, "reports", QString::fromLatin1(name));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".dbf-").size(), 0);
        EXPECT_FALSE(QFile::exists(dir.file(QString::fromLatin1(name) + ".cpg")));
    }
}

TEST(DbfWriter, ABadTableLeavesNothingBehind)
{
    testsupport::TempDir dir;
    const QString path = dir.file("bad.dbf");
    EXPECT_FALSE(WriteDbf(path, {"A;C;5;0", "B;Q;5;0"}, {}, DbfVersion::DBase3).ok());
    EXPECT_FALSE(QFile::exists(path));
    // a number too wide for its field is an error, and the old file stays
    ASSERT_TRUE(WriteDbf(path, {"N;N;3;0"}, {{7}}, DbfVersion::DBase3).ok());
    const QByteArray before = readAll(path);
    EXPECT_FALSE(WriteDbf(path, {"N;N;3;0"}, {{123456}}, DbfVersion::DBase3).ok());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
