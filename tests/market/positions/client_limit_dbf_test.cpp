// The client position limits file against a table built by hand from its
// field list (dBase III, KOD_KONTR C 12, KOD_KLIENT C 5, LOP N 10 0, CP866),
// read back with Python's standard library; cut client codes are named; a
// file of another layout is refused.
#include "market/positions/client_limit_dbf.h"
#include "support/python.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <shapefil.h>

#include <QFile>
#include <QProcess>

using namespace market;

namespace {

// Each int is narrowed to one char, so values from 128 to 255 give the matching byte.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += char(v);
    return b;
}
// Little-endian: le16(129) gives 81 00. le32 puts the low 16 bits first.
QByteArray le16(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }
QByteArray le32(int v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

// A 32-byte field descriptor: the name zero-padded to 11 bytes, the type, 4 zero bytes, the width,
// 0 decimals and 14 zero bytes (11+1+4+1+1+14).
QByteArray field(const char *name, char type, int width)
{
    QByteArray f(name);
    f.resize(11, '\0');
    f += type;
    f += QByteArray(4, '\0');
    f += char(width);
    f += char(0); // decimals
    f += QByteArray(14, '\0');
    return f;
}

// Character fields are space-padded on the right and cut to the width. Numbers are space-padded on
// the left and never cut: right("20", 10) gives eight spaces then "20".
QByteArray left(const QByteArray &s, int w) { return s.left(w) + QByteArray(std::max(0, w - int(s.size())), ' '); }
QByteArray right(const QByteArray &s, int w) { return QByteArray(std::max(0, w - int(s.size())), ' ') + s; }

// The table as its field list describes it; the header date is left 0.
QByteArray handMade(const QList<std::tuple<QByteArray, QByteArray, int>> &rows)
{
    QByteArray h;
    // Version byte 3, which the Python reader below prints first.
    h += char(3);
    h += QByteArray(3, '\0'); // date
    h += le32(int(rows.size()));
    // 32 header bytes plus three 32-byte descriptors plus the 0x0D terminator, for a total of 129.
    h += le16(32 + 3 * 32 + 1);
    // One deletion-flag byte plus the field widths 12+5+10, for a total of 28.
    h += le16(1 + 12 + 5 + 10);
    h += QByteArray(20, '\0'); // language driver (byte 29) 0
    h += field("KOD_KONTR", 'C', 12) + field("KOD_KLIENT", 'C', 5) + field("LOP", 'N', 10);
    h += char(0x0D);
    for (const auto &[contract, client, limit] : rows)
        h += ' ' + left(contract, 12) + left(client, 5) + right(QByteArray::number(limit), 10);
    // 0x1A ends the file.
    h += char(0x1A);
    return h;
}

// Zeroes bytes 1 to 3, the written date, so that the file can be compared with handMade, whose
// date is 0. The date itself is checked separately.
QByteArray masked(QByteArray b)
{
    if (b.size() > 3)
        b.replace(1, 3, QByteArray(3, '\0'));
    return b;
}

} // namespace

TEST(ClientPosLimitDbf, WritesTheTableOfItsFieldListAndPythonReadsItBack)
{
    testsupport::TempDir dir;
    const QString path = dir.file("limits.dbf");
    QFile old(path); // an existing file is overwritten
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    QStringList cut;
    ASSERT_TRUE(WriteClientPosLimitDbf(path,
                                       {{"RIZ6", "FC01", 20}, {"SiZ6", "ФК002", 1500000}, {"GZZ6", "КЛИЕНТ7", 0}},
                                       &cut)
                    .ok());
    // Only "КЛИЕНТ7" is named: it has seven characters, and "ФК002" fits the five-character field.
    EXPECT_EQ(cut, QStringList{"КЛИЕНТ7"});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // the client codes in CP866: "ФК002" and "КЛИЕН"
    const QByteArray fk = QByteArray::fromHex("948a303032"), klien = QByteArray::fromHex("8a8b88858d");
    EXPECT_EQ(masked(written), handMade({{"RIZ6", "FC01", 20}, {"SiZ6", fk, 1500000}, {"GZZ6", klien, 0}}));
    const QDate today = QDate::currentDate();
    // Header date bytes are year minus 1900, then month, then day.
    EXPECT_EQ(written.mid(1, 3), bytes({today.year() - 1900, today.month(), today.day()}));

    QProcess py;
    // The script unpacks the record count, header length and record length at bytes 4 to 11. It
    // reads a descriptor every 32 bytes up to the terminator and prints byte 0 and byte 29. It
    // then decodes each record from position 1, after the deletion flag, as stripped CP866.
    py.start(testsupport::python3(), {"-c", R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hlen, rlen = struct.unpack('<IHH', b[4:12])
fields = []
for i in range(32, hlen - 1, 32):
    d = b[i:i + 32]
    fields.append((d[:11].split(b'\0')[0].decode(), chr(d[11]), d[16], d[17]))
print(b[0], b[29], fields)
for r in range(n):
    rec = b[hlen + r * rlen: hlen + (r + 1) * rlen]
    pos, vals = 1, []
    for name, t, w, dec in fields:
        vals.append(rec[pos:pos + w].decode('cp866').strip())
        pos += w
    print('|'.join(vals))
)",
                                      path});
    // An argument of -1 waits without a timeout.
    ASSERT_TRUE(py.waitForFinished(-1));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              "3 0 [('KOD_KONTR', 'C', 12, 0), ('KOD_KLIENT', 'C', 5, 0), ('LOP', 'N', 10, 0)]\n"
              "RIZ6|FC01|20\nSiZ6|ФК002|1500000\nGZZ6|КЛИЕН|0\n");

    // Reading back through the library gives the cut code "КЛИЕН" and the full limit.
    auto back = ReadClientPosLimitDbf(path);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.value().size(), 3u);
    EXPECT_EQ(back.value()[1].Client, "ФК002");
    EXPECT_EQ(back.value()[1].Limit, 1500000);
    EXPECT_EQ(back.value()[2].Client, "КЛИЕН");
}

TEST(ClientPosLimitDbf, AFileOfAnotherLayoutIsRefused)
{
    testsupport::TempDir dir;
    const QString path = dir.file("other.dbf");
    // The table is built with shapelib and has other field names and widths, so the reader must
    // refuse it by layout.
    DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "LDID/0");
    ASSERT_TRUE(h);
    DBFAddField(h, "ISIN", FTString, 12, 0);
    DBFAddField(h, "VOL", FTInteger, 10, 0);
    DBFWriteStringAttribute(h, 0, 0, "RIZ6");
    DBFWriteIntegerAttribute(h, 0, 1, 5);
    DBFClose(h);
    auto r = ReadClientPosLimitDbf(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "Неверный формат dbf файла!");
    // A file that does not exist also gives a result that is not ok.
    EXPECT_FALSE(ReadClientPosLimitDbf(dir.file("missing.dbf")).ok());
}
