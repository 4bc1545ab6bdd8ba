#include "platform/dbf_file.h"

#include "platform/codepage.h"
#include "support/temp_dir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A table of n records, about 40 bytes each.
bool fillTable(DBFHandle h, int n)
{
    if (!platform::AddDbfFields(h, {{"CODE", FTString, 12, 0}, {"QTY", FTInteger, 10, 0}, {"PRICE", FTDouble, 14, 4}}))
        return false;
    for (int r = 0; r < n; ++r) {
        if (!DBFWriteStringAttribute(h, r, 0, QByteArray("SEC").append(QByteArray::number(r % 97)).constData()) ||
            !DBFWriteIntegerAttribute(h, r, 1, r) || !DBFWriteDoubleAttribute(h, r, 2, 100.25 + r % 50))
            return false;
    }
    return true;
}

// Writes past this many bytes of any file fail (as on a full disk) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// The buffered table holds the same bytes as shapelib writes on its own, also
// when it is larger than the buffer, and replaces the old file.
TEST(DbfFile, WritesWhatShapelibWritesAndReplacesTheOldFile)
{
    testsupport::TempDir dir;
    const int records = 40000; // about 1.4 MB: more than one buffer
    const QString plain = dir.path() + "/plain.dbf";
    DBFHandle h = DBFCreateEx(QFile::encodeName(plain).constData(), "LDID/0");
    ASSERT_TRUE(h);
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
    ASSERT_TRUE(fillTable(h, records));
    DBFClose(h);

    const QString path = dir.path() + "/table.dbf";
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old table");
    old.close();
    ASSERT_TRUE(platform::WriteDbfFile(path, [&](DBFHandle t) { return fillTable(t, records); }));
    const QByteArray expected = readAll(plain);
    ASSERT_GT(expected.size(), 1 << 20);
    EXPECT_TRUE(readAll(path) == expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left

    auto table = platform::OpenDbfFile(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(DBFGetRecordCount(table.value().get()), records);
    EXPECT_EQ(platform::DbfText(table.value().get(), records - 1, 0), "SEC35");
    EXPECT_DOUBLE_EQ(platform::DbfNumber(table.value().get(), records - 1, 2), 100.25 + (records - 1) % 50);
}

// A table that cannot be written whole (the disk fills up in the middle of the
// records, or only when the last bytes go out at the close) is reported, and
// the old file stays as it was, with no temporary file left behind.
TEST(DbfFile, AFailedWriteLeavesTheOldFileIntact)
{
    const int records = 40000;
    testsupport::TempDir probe;
    ASSERT_TRUE(platform::WriteDbfFile(probe.path() + "/t.dbf", [&](DBFHandle t) { return fillTable(t, records); }));
    const qint64 size = QFileInfo(probe.path() + "/t.dbf").size();

    for (const qint64 limit : {size / 3, size - 20}) {
        SCOPED_TRACE(limit);
        testsupport::TempDir dir;
        const QString path = dir.path() + "/table.dbf";
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old table");
        old.close();
        platform::Status st;
        {
            FileSizeLimit full{rlim_t(limit)};
            ASSERT_TRUE(full.ok());
            st = platform::WriteDbfFile(path, [&](DBFHandle t) { return fillTable(t, records); });
        }
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().text.contains("table.dbf"));
        EXPECT_EQ(readAll(path), QByteArray("old table"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"table.dbf"});
    }
}

// The file read is the file named, whatever its name: without an extension,
// with another one, beside a table of the same base name, with Cyrillic letters
// and blanks. A table written under a name reads back under the same name, and
// the writer makes no other file.
TEST(DbfFile, ATableIsReadUnderTheNameItWasWrittenUnder)
{
    testsupport::TempDir dir;
    const QStringList names = {"t2.dbf", "t2", "t1", "name.txt", "name.DBF", "Заявки на 16 декабря",
                               "пакет заявок 2.dbf", "old.dbf.bak"};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(platform::WriteDbfFile(dir.path() + "/" + name, [&](DBFHandle h) {
            return platform::AddDbfFields(h, {{"NAME", FTString, 60, 0}}) &&
                   DBFWriteStringAttribute(h, 0, 0, platform::toCp866(name).constData());
        }));
    }
    QStringList made = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = names;
    made.sort();
    expected.sort();
    EXPECT_EQ(made.join(" | ").toStdString(), expected.join(" | ").toStdString());
    // code-page sidecars of the same base names are no part of the file chosen
    for (const char *sidecar : {"t2.cpg", "name.CPG", "t1.cpg"}) {
        QFile cpg(dir.path() + "/" + sidecar);
        ASSERT_TRUE(cpg.open(QIODevice::WriteOnly));
        cpg.write("UTF-8");
    }
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        auto table = platform::OpenDbfFile(dir.path() + "/" + name);
        ASSERT_TRUE(table) << table.error().text.toStdString();
        EXPECT_EQ(DBFGetRecordCount(table.value().get()), 1);
        EXPECT_EQ(DBFGetCodePage(table.value().get()), nullptr);
        EXPECT_EQ(platform::DbfText(table.value().get(), 0, 0).toStdString(), name.toStdString());
    }
    // a name that is not there is not read from another spelling of it
    ASSERT_TRUE(QFile::copy(dir.path() + "/t1", dir.path() + "/t3.dbf"));
    for (const QString missing : {"t3", "t3.txt", "t2.DBF"}) {
        SCOPED_TRACE(missing.toStdString());
        auto table = platform::OpenDbfFile(dir.path() + "/" + missing);
        ASSERT_FALSE(table);
        EXPECT_TRUE(table.error().text.contains(missing)) << table.error().text.toStdString();
    }
}
