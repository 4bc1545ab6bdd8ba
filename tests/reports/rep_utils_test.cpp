// The report programs' file and string helpers and the number mask by decimals.
#include "platform/files/RepUtils.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace reportfiles;

// The day has no leading zero and the month is in the genitive, so 5 March 2009 gives "5 марта
// 2009 г.".
TEST(RepUtils, DateToLongTextUsesTheGenitiveMonth)
{
    EXPECT_EQ(DateToLongText(QDate(2009, 3, 5)), "5 марта 2009 г.");
    EXPECT_EQ(DateToLongText(QDate(2010, 1, 1)), "1 января 2010 г.");
    EXPECT_EQ(DateToLongText(QDate(2026, 12, 31)), "31 декабря 2026 г.");
}

// Counts parts split by the character, empty ones included: "C:\a\b\" has three separators and so
// four parts, the last one empty. "\\" gives three empty parts, but the empty string gives 0
// rather than 1.
TEST(RepUtils, WordCountByCharCountsEmptyParts)
{
    const struct {
        const char *s;
        int n;
    } cases[] = {{"", 0}, {"C:", 1}, {"C:\\a\\b\\", 4}, {"\\\\", 3}, {"a", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(WordCountByChar(QString::fromUtf8(c.s), QLatin1Char('\\')), c.n);
    }
}

// Both overloads, QString and raw bytes, give the same DOS bytes for the same word, and empty
// input stays empty.
TEST(RepUtils, AnsiToOemStrGivesTheDosBytes)
{
    EXPECT_EQ(AnsiToOemStr(QStringLiteral("Клиент")), QByteArray::fromHex("8AABA8A5ADE2"));
    EXPECT_TRUE(AnsiToOemStr(QByteArray()).isEmpty());
    // the Windows bytes of the same word, byte by byte
    EXPECT_EQ(AnsiToOemStr(QByteArray::fromHex("CAEBE8E5EDF2")), QByteArray::fromHex("8AABA8A5ADE2"));
}

// kCrcFailed comes back both for an empty file and for a missing one, so that value alone cannot
// tell them apart. The size is -1 for a missing path and 0 for a directory.
TEST(RepUtils, FileCrcAndSize)
{
    testsupport::TempDir dir;
    const QString abc = dir.file("abc.txt");
    const QString empty = dir.file("empty.txt");
    QFile f(abc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_EQ(GetFileCRC32(abc), 0xCADBBE3Du);
    EXPECT_EQ(GetFileCRC32(empty), kCrcFailed);
    EXPECT_EQ(GetFileCRC32(dir.file("missing")), kCrcFailed);
    EXPECT_EQ(GetFileSizeByName(abc), 3);
    EXPECT_EQ(GetFileSizeByName(dir.file("missing")), -1);
    EXPECT_EQ(GetFileSizeByName(dir.path()), 0);
}

// "C:" alone reports success without making anything. Levels that already exist count as made, and
// a trailing slash is accepted. A file standing in the path fails the call, and no level past it
// is created.
TEST(RepUtils, CreateDirLevelsMakesEachLevelAndStopsAtTheFirstFailure)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(CreateDirLevels(QStringLiteral("C:")));
    EXPECT_FALSE(QDir(QStringLiteral("C:")).exists());

    const QString path = dir.path() + "/ral_rep/clients";
    EXPECT_TRUE(CreateDirLevels(path));
    EXPECT_TRUE(QDir(dir.path() + "/ral_rep").exists());
    EXPECT_TRUE(QDir(path).exists());
    EXPECT_TRUE(CreateDirLevels(path + "/")); // existing levels count as made

    // a file stands where a level should go: the levels before it remain
    QFile block(dir.path() + "/a/file");
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/a"));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    EXPECT_FALSE(CreateDirLevels(dir.path() + "/a/file/x/y"));
    EXPECT_FALSE(QDir(dir.path() + "/a/file/x").exists());
}

// Counts 1 through 5 give that many decimals; 0, negatives, 6 and larger all fall back to six.
TEST(RepUtils, DecimalsMaskTable)
{
    const struct {
        int d;
        const char *mask;
    } cases[] = {{1, "#,##0.0"}, {2, "#,##0.00"}, {3, "#,##0.000"}, {4, "#,##0.0000"}, {5, "#,##0.00000"}, {0, "#,##0.000000"}, {6, "#,##0.000000"}, {-1, "#,##0.000000"}, {100, "#,##0.000000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(DecimalsMask(c.d), QString::fromLatin1(c.mask));
    }
}
