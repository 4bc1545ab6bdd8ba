/*
 * Checks the xlink string, date and file helpers against tables of inputs and expected results,
 * each run under SCOPED_TRACE so that a failure names its input. The word cases show how
 * delimiters split text, including empty words and indexes out of range. The date cases pass a
 * fixed "today", so each fallback for a bad day or month field can be predicted. The file cases
 * work inside a TempDir, so directory creation and mask search run against a known tree.
 */
#include "link/common/DFile_Utils.h"
#include "link/common/DStr_Utils.h"

#include "platform/format.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <numeric>

using namespace xlink;
using platform::encodeDate;

TEST(DStrUtils, WordsAndComparison)
{
    struct Case {
        const char *s;
        const char *delims;
        int count;
        QStringList words;
    };
    // Every delimiter ends a word, so adjacent commas give an empty word and a leading or trailing
    // comma adds one: ",a," gives 3 words, namely empty, "a" and empty. Empty input has no words
    // at all.
    const Case cases[] = {
        {"a,,b", ",", 3, {"a", "", "b"}},
        {"", ",", 0, {}},
        {"abc", ",", 1, {"abc"}},
        {",a,", ",", 3, {"", "a", ""}},
        {"05-03.2024", "-.", 3, {"05", "03", "2024"}},
        {"один два", " ", 2, {"один", "два"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        const QString s = QString::fromUtf8(c.s);
        EXPECT_EQ(WordCount(s, c.delims), c.count);
        for (int i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(ExtractWord(i + 1, s, c.delims), c.words[i]);
        // ExtractWord counts from 1. Index 0 and the index one past the last word both give an
        // empty string rather than failing.
        EXPECT_EQ(ExtractWord(c.count + 1, s, c.delims), "");
        EXPECT_EQ(ExtractWord(0, s, c.delims), "");
    }
    // The third argument turns on case sensitivity. Case folding covers Cyrillic, not only ASCII.
    EXPECT_TRUE(StrEquals(QString::fromUtf8("Привет"), QString::fromUtf8("пРИВЕТ"), false));
    EXPECT_FALSE(StrEquals(QString::fromUtf8("Привет"), QString::fromUtf8("пРИВЕТ"), true));
    EXPECT_TRUE(StrEquals("abc", "abc", true));
    EXPECT_FALSE(StrEquals("abc", "abd", false));
}

TEST(DStrUtils, Calendar)
{
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    // 1900 divides by 100 but not by 400, so it is not a leap year, while 2000 is.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    // Months are zero-based, so index 1 is February.
    EXPECT_EQ(MonthDaysOf(2024)[1], 29);
    EXPECT_EQ(MonthDaysOf(1900)[1], 28);
    const auto d = MonthDaysOf(2023);
    // The twelve entries of a common year add up to 365.
    EXPECT_EQ(std::accumulate(d.begin(), d.end(), 0), 365);
}

TEST(DStrUtils, TextToDate)
{
    // A fixed today of 15 June 2026 makes the fallbacks predictable, because a bad field takes
    // today's value for that field.
    const double today = encodeDate(2026, 6, 15);
    struct Case {
        const char *text;
        double expected;
    };
    // A two-digit year "24" becomes 1924. A day out of range for its month takes today's day, 15.
    // An unknown month name or month 13 takes today's month, June. Separators may be '-', '.',
    // '/', a space or '_', and Russian month names match without regard to case.
    const Case cases[] = {
        {"05-03-2024", encodeDate(2024, 3, 5)},
        {"05-03-24", encodeDate(1924, 3, 5)},
        {"31-04-2024", encodeDate(2024, 4, 15)}, // 31 is out of range for April: today's day
        {"05.03.2024", encodeDate(2024, 3, 5)},
        {"5/3/2024", encodeDate(2024, 3, 5)},
        {"05 мар 2024", encodeDate(2024, 3, 5)},
        {"05-МАР-2024", encodeDate(2024, 3, 5)},
        {"05-xyz-2024", encodeDate(2024, 6, 5)}, // unknown month: today's
        {"05-13-2024", encodeDate(2024, 6, 5)},
        {"29-02-2023", encodeDate(2023, 2, 15)}, // no 29th in February 2023
        {"29_02_2024", encodeDate(2024, 2, 29)},
        {"07", encodeDate(2026, 6, 7)},
        {"", today},
        {"abc", today},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Adding half a day makes the reference moment noon, yet every expected value is a whole
        // day, so the time part must be dropped.
        EXPECT_EQ(TextToDate(QString::fromUtf8(c.text), today + 0.5), c.expected);
    }
    // on the 31st the same text makes no date
    EXPECT_THROW(TextToDate("31-04-2024", encodeDate(2026, 5, 31)), EConvertError);
    EXPECT_FALSE(TryTextToDate("31-04-2024", encodeDate(2026, 5, 31)).has_value());
    // A five-digit year is out of range and throws.
    EXPECT_THROW(TextToDate("01-01-10000", today), EConvertError);
    // today's own date when nothing is given
    EXPECT_EQ(TextToDate(""), platform::dateOf(platform::nowDateTime()));
}

TEST(DFileUtils, AddBackslashAndForceDirs)
{
    // A '/' is appended only when it is missing, and an empty path stays empty.
    EXPECT_EQ(AddBackslash("/logs"), "/logs/");
    EXPECT_EQ(AddBackslash("/logs/"), "/logs/");
    EXPECT_EQ(AddBackslash(""), "");

    // An empty path throws EInOutError with a fixed message instead of returning false.
    EXPECT_THROW(ForceDirs(""), EInOutError);
    try {
        ForceDirs("");
    } catch (const EInOutError &e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    // A root that already exists counts as success.
    EXPECT_TRUE(ForceDirs("/"));

    testsupport::TempDir dir;
    const QString deep = dir.path() + "/a/b/c/";
    EXPECT_FALSE(DirExists(dir.path() + "/a"));
    EXPECT_TRUE(ForceDirs(deep));
    EXPECT_TRUE(DirExists(dir.path() + "/a/b/c"));
    // Calling again on a tree that already exists still returns true.
    EXPECT_TRUE(ForceDirs(deep)); // exists already

    // a file in the way
    dir.write("file", "x");
    // A regular file in the path makes the call return false rather than throw.
    EXPECT_FALSE(ForceDirs(dir.path() + "/file/sub"));
    // DirExists is false for a regular file and for an empty path.
    EXPECT_FALSE(DirExists(dir.file("file")));
    EXPECT_FALSE(DirExists(""));
}

TEST(DFileUtils, FindFiles)
{
    testsupport::TempDir dir;
    dir.write("root.crl", "12345");
    dir.write("OTHER.CRL", "1");
    dir.write("note.txt", "");
    dir.write("noext", "");
    dir.write("[x].crl", "");
    // A directory whose name fits the mask, which shows that the search returns directories as
    // well as files.
    QDir(dir.path()).mkdir("sub.crl");

    std::vector<TSearchRec> list;
    ASSERT_TRUE(FindFiles(&list, dir.path() + "/*.crl"));
    QStringList names;
    for (const TSearchRec &r : list)
        names << r.Name;
    names.sort(Qt::CaseInsensitive);
    // "OTHER.CRL" matches "*.crl", so matching ignores case, and "[x]" is taken literally rather
    // than as a character class. The names are sorted first, so FindFiles' own order does not
    // matter.
    EXPECT_EQ(names, QStringList({"[x].crl", "OTHER.CRL", "root.crl", "sub.crl"}));
    for (const TSearchRec &r : list) {
        // Size counts bytes ("12345" is 5). LastWriteTime is in days, so 1.0/24 allows one hour
        // either way.
        EXPECT_TRUE(r.ShortName.isEmpty());
        if (r.Name == "root.crl") {
            EXPECT_EQ(r.Size, 5);
            EXPECT_EQ(r.Attr & faDirectory, 0u);
            EXPECT_NEAR(r.LastWriteTime, platform::nowDateTime(), 1.0 / 24);
        }
        if (r.Name == "sub.crl") {
            EXPECT_NE(r.Attr & faDirectory, 0u);
        }
    }

    struct Case {
        QString mask;
        bool found;
        int count;
    };
    const Case cases[] = {
        {dir.path() + "/*.*", true, 6},
        {dir.path() + "/*", true, 6},
        {dir.path() + "/note.???", true, 1},
        {dir.path() + "/ROOT.crl", true, 1},
        {dir.path() + "/*.pem", false, 0},
        {dir.path() + "/missing/*.crl", false, 0},
        {dir.path() + "/", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        std::vector<TSearchRec> l;
        EXPECT_EQ(FindFiles(&l, c.mask), c.found);
        EXPECT_EQ(int(l.size()), c.count);
        // With a null list the call still reports whether anything matched.
        EXPECT_EQ(FindFiles(nullptr, c.mask), c.found);
    }
}
