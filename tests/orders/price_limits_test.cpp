/*
 * Tests PriceLimitFile and the dBase export and import of own price limits, using three active
 * instruments in a temporary directory. Load reads the trader's .res file until the first write
 * creates the .lim file, and it fills each issue row's own minimum, maximum and volume, with -1
 * meaning no limit. SaveLimit, Erase and the import write the .lim file. ExportLimitsDbf writes a
 * four-field table that is checked byte by byte, and also by a separate Python reader when one is
 * found. ImportLimitsDbf maps codes to ids through a callback, returns one message per bad record,
 * and refuses malformed or short tables.
 */
#include "orders/price_limits.h"

#include "platform/dbf_file.h"
#include "platform/ini_file.h"
#include "support/python.h"
#include "support/dbf_bytes.h"
#include "support/temp_dir.h"
#include "workstation/GlobalData.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

using namespace orders;
using workstation::TIssueBuf;
using workstation::TIssueRec;

namespace {

// All other fields of the row stay zero, and Active is set so the instrument counts as active.
TIssueRec limitIssue(int index, int32_t id, const char *code)
{
    TIssueRec r = workstation::zeroRow<TIssueRec>();
    r.IssueIndex = index;
    r.IssueId = id;
    r.Code.set(QString::fromLatin1(code));
    r.Active = 1;
    return r;
}

using testsupport::DbfBytes;

class PriceLimits : public ::testing::Test {
protected:
    // Indexes 0 to 2 hold ids 1001, 1009 and 1017; the tests index issues with these positions.
    void SetUp() override
    {
        issues.Append(limitIssue(0, 1001, "GAZP"));
        issues.Append(limitIssue(1, 1009, "SU26207RMFS"));
        issues.Append(limitIssue(2, 1017, "USD000UTSTOM"));
    }
    QString path(const char *name) const { return dir.file(QString::fromLatin1(name)); }
    // The ASSERT inside this void helper returns only from the helper when opening fails.
    void writeFile(const char *name, const QByteArray &text)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A linear search by code that returns 0 for an unknown code; the import test below expects a
    // "not among the instruments" message for such a code.
    int32_t idOf(const QString &code) const
    {
        for (int i = 0; i < issues.Count(); ++i)
            if (issues[i].Code.str() == code)
                return issues[i].IssueId;
        return 0;
    }

    testsupport::TempDir dir;
    TIssueBuf issues;
};

} // namespace

// The .res file gives 1001 a minimum, a maximum and a volume, and gives 1017 only a maximum.
TEST_F(PriceLimits, ResIsReadUntilTheFirstWriteWhichKeepsItsLimits)
{
    writeFile("trader1.res", "[1001]\r\nmin=100.5\r\nmax=200\r\nvol=50\r\n[1017]\r\nmax=80\r\n");
    PriceLimitFile file(dir.path(), "trader1");
    std::vector<OwnLimitRow> rows;
    ASSERT_TRUE(file.Load(issues, rows).ok());
    ASSERT_EQ(rows.size(), 1u); // 1017 has one price only: checked, not listed
    EXPECT_EQ(rows[0].Code, "GAZP");
    EXPECT_DOUBLE_EQ(issues[0].OwnMinPrice, 100.5);
    EXPECT_EQ(+issues[0].OwnMaxVolume, 50);
    EXPECT_DOUBLE_EQ(issues[2].OwnMaxPrice, 80);
    // 1009 has no section in the file, so its volume stays at -1.
    EXPECT_EQ(+issues[1].OwnMaxVolume, -1);

    // The first write makes the .lim file and every limit of .res stays.
    ASSERT_TRUE(file.SaveLimit(1009, 0, 110.25, 0).ok());
    EXPECT_EQ(file.ReadPath(), file.LimPath());
    ASSERT_TRUE(file.Load(issues, rows).ok());
    EXPECT_DOUBLE_EQ(issues[0].OwnMinPrice, 100.5);
    EXPECT_DOUBLE_EQ(issues[2].OwnMaxPrice, 80);
    EXPECT_DOUBLE_EQ(issues[1].OwnMaxPrice, 110.25);
    EXPECT_DOUBLE_EQ(issues[1].OwnMinPrice, -1); // a minimum of 0 is no key
    platform::IniFile lim(file.LimPath());
    EXPECT_FALSE(lim.valueExists("1009", "min"));
    EXPECT_EQ(lim.readString("1009", "max"), "110.25");

    // Erase takes a list of ids; after it, the minimum and volume of 1001 go back to -1.
    ASSERT_TRUE(file.Erase({1001}).ok());
    ASSERT_TRUE(file.Load(issues, rows).ok());
    EXPECT_DOUBLE_EQ(issues[0].OwnMinPrice, -1);
    EXPECT_EQ(+issues[0].OwnMaxVolume, -1);
}

TEST_F(PriceLimits, ExportWritesADBaseTableAndImportReadsItBack)
{
    // A value of -1 in a row is exported as a blank field.
    std::vector<OwnLimitRow> rows = {{1001, "GAZP", 100.5, 200, 50}, {1009, "SU26207RMFS", -1, 110.25, -1}};
    const QString dbf = path("limits.dbf");
    ASSERT_TRUE(ExportLimitsDbf(dbf, rows).ok());
    QFile f(dbf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const DbfBytes t{f.readAll()};
    // Header: version byte 0x03, then the year of the last update minus 1900 and its month, with
    // byte 29 left at 0.
    EXPECT_EQ(uint8_t(t.b[0]), 0x03);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(uint8_t(t.b[1]) + 1900, today.year());
    EXPECT_EQ(uint8_t(t.b[2]), today.month());
    EXPECT_EQ(uint8_t(t.b[29]), 0); // language driver
    EXPECT_EQ(t.fields(), (QStringList{"ISIN C 12 0", "MIN_PRICE N 18 4", "MAX_PRICE N 18 4", "VOL N 10 0"}));
    ASSERT_EQ(t.records(), 2);
    // Each record starts with a one-byte deletion flag (a space), then ISIN padded to 12 bytes,
    // two prices right-aligned in 18 bytes with 4 decimals, and VOL in 10 bytes: 1+12+18+18+10 =
    // 59 bytes.
    EXPECT_EQ(t.record(0), " GAZP                  100.5000          200.0000        50");
    // The -1 minimum and volume become spaces filling each field's whole width.
    EXPECT_EQ(t.record(1), QByteArray(" SU26207RMFS ") + QByteArray(18, ' ') + "          110.2500" + QByteArray(10, ' '));
    EXPECT_FALSE(QFile::exists(path("limits.cpg")));

    // A reader of its own: Python's standard library, where there is one.
    const QString python = testsupport::python3();
    // An empty result means no Python 3 was found, and the independent check is skipped.
    if (!python.isEmpty()) {
        // The script unpacks the little-endian header (version, date, record count, header length,
        // record length), reads 32-byte field descriptors up to 0x0D, then decodes each field of
        // each record as cp866 and strips it.
        const char *script = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
ver, yy, mm, dd, n, hlen, rlen = struct.unpack('<BBBBIHH', b[:12])
fields, pos = [], 32
while b[pos] != 0x0D:
    fields.append((b[pos:pos + 11].split(b'\0')[0].decode(), chr(b[pos + 11]), b[pos + 16], b[pos + 17]))
    pos += 32
print(hex(ver), n, b[29], fields)
for i in range(n):
    rec, off, out = b[hlen + i * rlen:hlen + (i + 1) * rlen], 1, []
    for f in fields:
        out.append(rec[off:off + f[2]].decode('cp866').strip())
        off += f[2]
    print(out)
)";
        QProcess p;
        p.start(python, {"-c", script, dbf});
        // as long as it takes: the test's own timeout bounds a busy machine
        ASSERT_TRUE(p.waitForFinished(-1));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  "0x3 2 0 [('ISIN', 'C', 12, 0), ('MIN_PRICE', 'N', 18, 4), ('MAX_PRICE', 'N', 18, 4), ('VOL', 'N', "
                  "10, 0)]\n['GAZP', '100.5000', '200.0000', '50']\n['SU26207RMFS', '', '110.2500', '']\n");
    }

    PriceLimitFile file(dir.path(), "trader1");
    // The result holds the messages to show; an empty list means every record was taken.
    auto boxes = ImportLimitsDbf(dbf, file, [this](const QString &c) { return idOf(c); });
    ASSERT_TRUE(boxes.ok());
    EXPECT_TRUE(boxes.value().isEmpty());
    platform::IniFile lim(file.LimPath());
    EXPECT_EQ(lim.readString("1001", "min"), "100.5");
    EXPECT_EQ(lim.readString("1001", "vol"), "50");
    EXPECT_EQ(lim.readString("1009", "min"), "0"); // a blank minimum reads as 0
    // A blank volume writes no vol key at all.
    EXPECT_FALSE(lim.valueExists("1009", "vol"));
}

// The unknown code and the two rows whose maximum is below their minimum each produce a message in
// record order, while GAZP (minimum 0, maximum 5) is still written.
TEST_F(PriceLimits, ImportReportsEachBadRecordAndGoesOn)
{
    std::vector<OwnLimitRow> rows = {{1, "NOSUCH", 1, 2, -1},
                                     {1001, "GAZP", 0, 5, -1},
                                     {1009, "SU26207RMFS", 10, 0, -1},
                                     {1017, "USD000UTSTOM", 90, 80, -1}};
    const QString dbf = path("in.dbf");
    ASSERT_TRUE(ExportLimitsDbf(dbf, rows).ok());
    PriceLimitFile file(dir.path(), "trader1");
    auto boxes = ImportLimitsDbf(dbf, file, [this](const QString &c) { return idOf(c); });
    ASSERT_TRUE(boxes.ok());
    EXPECT_EQ(boxes.value(), (QStringList{"Бумаги NOSUCH среди финансовых инструментов нет !",
                                          "Лимиты для инструмента SU26207RMFS определены неверно !",
                                          "Лимиты для инструмента USD000UTSTOM определены неверно !"}));
    std::vector<OwnLimitRow> read;
    ASSERT_TRUE(file.Load(issues, read).ok());
    EXPECT_DOUBLE_EQ(issues[0].OwnMaxPrice, 5);

    // A table of other fields imports nothing.
    ASSERT_TRUE(ExportLimitsDbf(dbf, {}).ok());
    QFile raw(dbf);
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    QByteArray b = raw.readAll();
    // The header is 32 bytes plus 32 per descriptor. Putting the 0x0D terminator at 32+96 = 128
    // drops the fourth descriptor. Byte 8 is the low byte of the header length, which goes from
    // 161 to 129, and the file is cut to those 129 bytes.
    b[32 + 32 * 3] = '\r'; // only three field descriptors
    b[8] = char(32 + 32 * 3 + 1);
    raw.seek(0);
    raw.write(b.left(32 + 32 * 3 + 1));
    raw.resize(32 + 32 * 3 + 1);
    raw.close();
    auto wrong = ImportLimitsDbf(dbf, file, [this](const QString &c) { return idOf(c); });
    ASSERT_TRUE(wrong.ok());
    // A wrong format still returns ok; the refusal comes back as a message to show.
    EXPECT_EQ(wrong.value(), QStringList{"Неверный формат dbf файла!"});
}

// The import takes a table of exactly the four fields ISIN, MIN_PRICE,
// MAX_PRICE and VOL, in any order; any other table imports nothing. Before, a
// field of any other name was taken as ISIN: a table of CODE, MIN_PRICE,
// MAX_PRICE and VOL imported its limits.
TEST_F(PriceLimits, ImportTakesOnlyATableOfTheFourFields)
{
    // One field of the single record written: its DBF type, width and decimals, and its value as
    // text.
    struct Field {
        const char *name;
        DBFFieldType type;
        int width, decimals;
        const char *value;
    };
    const Field isin{"ISIN", FTString, 12, 0, "GAZP"}, minPrice{"MIN_PRICE", FTDouble, 18, 4, "100"},
        maxPrice{"MAX_PRICE", FTDouble, 18, 4, "200"}, vol{"VOL", FTInteger, 10, 0, "5"};
    const Field code{"CODE", FTString, 12, 0, "GAZP"}, volume{"VOLUME", FTInteger, 10, 0, "5"},
        extra{"NOTE", FTString, 10, 0, "x"};
    const auto writeTable = [&](const std::vector<Field> &fields) {
        const QString dbf = path("in.dbf");
        const auto st = platform::WriteDbfFile(dbf, [&](DBFHandle h) {
            for (const Field &f : fields)
                if (DBFAddField(h, f.name, f.type, f.width, f.decimals) < 0)
                    return false;
            for (int i = 0; i < int(fields.size()); ++i) {
                const Field &f = fields[size_t(i)];
                const bool ok = f.type == FTString ? DBFWriteStringAttribute(h, 0, i, f.value)
                                                   : DBFWriteDoubleAttribute(h, 0, i, QByteArray(f.value).toDouble());
                if (!ok)
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(st.ok());
        return dbf;
    };
    // Each table differs from the four fields by one renamed, repeated, missing or extra field.
    const struct {
        const char *what;
        std::vector<Field> fields;
    } refused[] = {
        {"CODE for ISIN", {code, minPrice, maxPrice, vol}},
        {"VOLUME for VOL", {isin, minPrice, maxPrice, volume}},
        {"ISIN twice", {isin, minPrice, maxPrice, isin}},
        {"no VOL", {isin, minPrice, maxPrice}},
        {"a fifth field", {isin, minPrice, maxPrice, vol, extra}},
    };
    PriceLimitFile file(dir.path(), "trader1");
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        auto boxes = ImportLimitsDbf(writeTable(c.fields), file, [this](const QString &cd) { return idOf(cd); });
        ASSERT_TRUE(boxes.ok());
        EXPECT_EQ(boxes.value(), QStringList{"Неверный формат dbf файла!"});
        // A refused table writes nothing, so the .lim file must not exist after any of these
        // cases.
        EXPECT_FALSE(QFile::exists(file.LimPath()));
    }

    // The four fields in another order import.
    auto boxes = ImportLimitsDbf(writeTable({vol, maxPrice, isin, minPrice}), file,
                                 [this](const QString &cd) { return idOf(cd); });
    ASSERT_TRUE(boxes.ok());
    EXPECT_TRUE(boxes.value().isEmpty());
    platform::IniFile lim(file.LimPath());
    EXPECT_EQ(lim.readString("1001", "min"), "100");
    EXPECT_EQ(lim.readString("1001", "max"), "200");
    EXPECT_EQ(lim.readString("1001", "vol"), "5");
}

// A table cut short or with a forged record count is refused whole, naming the
// first record that is not there; nothing of it is written. Before, a count of
// 2^31 records had the import loop over records that did not exist.
TEST_F(PriceLimits, ImportRefusesATableShorterThanItsHeaderSays)
{
    const QString dbf = path("in.dbf");
    ASSERT_TRUE(ExportLimitsDbf(dbf, {{1001, "GAZP", 1, 2, 5}, {1009, "SU26207RMFS", 3, 4, -1}}).ok());
    QFile raw(dbf);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray good = raw.readAll();
    raw.close();
    const DbfBytes bytes{good};
    // The offset just past the second record: header length plus two record lengths.
    const int end = bytes.headerLength() + 2 * bytes.recordLength();
    const auto withCount = [&](uint32_t n) { return bytes.withRecordCount(n); };
    const struct {
        const char *what;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"2^31 records", withCount(0x80000000u), QStringLiteral("записи с 3 по 2147483648 отсутствуют")},
        {"2^31-1 records", withCount(0x7fffffffu), QStringLiteral("записи с 3 по 2147483647 отсутствуют")},
        {"the second record cut", good.left(end - 5), QStringLiteral("запись 2 из 2 обрезана")},
        {"no end mark, no second record", good.left(bytes.headerLength() + bytes.recordLength()),
         QStringLiteral("записи с 2 по 2 отсутствуют")},
    };
    PriceLimitFile file(dir.path(), "trader1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(dbf);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        auto boxes = ImportLimitsDbf(dbf, file, [this](const QString &code) { return idOf(code); });
        // A short table is an error status, not a message list, and its text names the file.
        ASSERT_FALSE(boxes.ok());
        EXPECT_TRUE(boxes.error().text.contains(c.says)) << boxes.error().text.toStdString();
        EXPECT_TRUE(boxes.error().text.contains(dbf));
        EXPECT_FALSE(QFile::exists(file.LimPath()));
    }
}

// The limits file is replaced once per import, not once per record (500
// records rewrote and synced it 500 times).
TEST_F(PriceLimits, ImportWritesTheLimitsFileOnce)
{
    std::vector<OwnLimitRow> rows;
    // For the i-th GAZP row the minimum is i+1, the maximum i+2 and the volume i; the last (i=59)
    // gives min 60 and vol 59.
    for (int i = 0; i < 60; ++i)
        rows.push_back({1001, "GAZP", double(i + 1), double(i + 2), i});
    rows.push_back({1009, "SU26207RMFS", 3, 4, -1});
    const QString dbf = path("in.dbf");
    ASSERT_TRUE(ExportLimitsDbf(dbf, rows).ok());
    PriceLimitFile file(dir.path(), "trader1");

    // Non-blocking, so read returns -1 once the queue is empty and the loop ends.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MOVED_TO | IN_CREATE), 0);
    auto boxes = ImportLimitsDbf(dbf, file, [this](const QString &code) { return idOf(code); });
    ASSERT_TRUE(boxes.ok());
    int replaced = 0;
    // Each event is an inotify_event header followed by len bytes of name, which is how p steps
    // from one event to the next.
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            // len is 0 when there is no name; only events naming trader1.lim are counted.
            if ((e->mask & (IN_MOVED_TO | IN_CREATE)) && e->len && QByteArray(e->name) == "trader1.lim")
                ++replaced;
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    // A single creation of, or rename onto, trader1.lim during the whole import.
    EXPECT_EQ(replaced, 1);
    platform::IniFile lim(file.LimPath());
    EXPECT_EQ(lim.readString("1001", "min"), "60"); // the last record of an instrument wins
    EXPECT_EQ(lim.readString("1001", "vol"), "59");
    EXPECT_EQ(lim.readString("1009", "max"), "4");
}
