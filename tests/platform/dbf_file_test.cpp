#include "platform/dbf_file.h"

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
