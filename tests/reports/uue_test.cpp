// The uue text lines: the encoder's line layout, the decoder's errors, and
// round trips over the sizes around one full line.
#include "platform/files/uue.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace reportfiles;

namespace {

// Makes n bytes from (i*37+11) & 0xFF, the same on every run: i=0 gives 11, i=1 gives 48, and i=7
// gives 270 & 255 = 14.
QByteArray bytes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char((i * 37 + 11) & 0xFF);
    return b;
}

} // namespace

// Each line is a count character followed by four characters per three bytes. 45 bytes make "M"
// plus 60, so 61 characters; 44 bytes round up to 15 groups, also 61; one byte gives 5. 100 bytes
// split as 45, 45 and 10, and the last line is 1 + 4*4 = 17. A "`" line ends every list, even for
// empty input, and no character falls outside 33 to 96.
TEST(Uue, EncoderLinesAndRoundTrip)
{
    // "Cat" by the bit layout; 45 bytes fill one line; blanks are written as "`"
    EXPECT_EQ(UUEncodeBytes("Cat"), (QStringList{"#0V%T", "`"}));
    EXPECT_EQ(UUEncodeBytes(QByteArray()), QStringList{"`"});
    EXPECT_EQ(UUEncodeBytes(QByteArray(3, '\0')), (QStringList{"#````", "`"}));
    struct Case {
        int size;
        QStringList counts; // the count character of each line
        QList<int> lengths;
    };
    const Case cases[] = {
        {0, {"`"}, {1}},
        {1, {"!", "`"}, {5, 1}},
        {44, {"L", "`"}, {61, 1}},
        {45, {"M", "`"}, {61, 1}},
        {46, {"M", "!", "`"}, {61, 5, 1}},
        {100, {"M", "M", "*", "`"}, {61, 61, 17, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data = bytes(c.size);
        QBuffer buf;
        buf.setData(data);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        const QStringList lines = UUEncodeStream(buf);
        ASSERT_EQ(lines.size(), c.counts.size());
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].left(1), c.counts[i]);
            EXPECT_EQ(lines[i].size(), c.lengths[i]);
            for (const QChar ch : lines[i])
                EXPECT_TRUE(ch.unicode() > 32 && ch.unicode() <= 96) << lines[i].toStdString();
        }
        // Decoding appends, so the prefix must survive in front of the data.
        QByteArray back = "pre";
        ASSERT_TRUE(UUDecodeLines(lines, back).ok());
        EXPECT_EQ(back, "pre" + data);
    }
}

// A "`" first line ends decoding and the lines after it are ignored; a blank " " line also ends
// it, and a missing end line is accepted. Characters beyond the count are ignored. Errors carry
// the 1-based line number, and on any error dest keeps only its old content.
TEST(Uue, DecoderCasesAndErrors)
{
    const QString shortText =
        "Ошибка при декодировании файла отчета. Строка %1 оказалась короче, чем было заявленно в описании!";
    const QString emptyText = "Ошибка при декодировании файла отчета. Строка %1 пустая!";
    const QString badText = "Ошибка при декодировании файла отчета. В строке %1 встретился запрещенный символ!";
    const QString full = UUEncodeBytes(bytes(45)).first();
    struct Case {
        const char *what;
        QStringList lines;
        QByteArray out; // when it decodes
        QString error;  // when it fails
    };
    const Case cases[] = {
        {"empty list", {}, "", {}},
        {"end line first", {"`", "#0V%T"}, "", {}},
        {"blank end line", {"#0V%T", " "}, "Cat", {}},
        {"no end line", {"#0V%T"}, "Cat", {}},
        {"extra characters ignored", {"#0V%TXYZ", "`"}, "Cat", {}},
        {"line too short", {full, "M" + QString(40, 'A'), "`"}, {}, shortText.arg(2)},
        {"begin line", {"begin 644 x.xml", "`"}, {}, badText.arg(1)},
        {"empty line between", {"#0V%T", "", "`"}, {}, emptyText.arg(2)},
        {"character above 96", {"#0V%t", "`"}, {}, badText.arg(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray dest = "keep";
        const auto st = UUDecodeLines(c.lines, dest);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(st.ok()) << st.error().text.toStdString();
            EXPECT_EQ(dest, "keep" + c.out);
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error().text, c.error);
            EXPECT_EQ(dest, "keep"); // nothing appended on an error
        }
    }
}

// A fixed seed makes the 2000 rounds repeat exactly. Each round has 0 to 4 lines of 0 to 69
// characters, mostly in 32 to 96 but about a quarter below 0x500. Failures must leave dest alone
// and give a code from 1 to count+1; successes append at most 63 bytes per line.
TEST(Uue, ArbitraryLinesNeitherCrashNorAppendOnError)
{
    // lines as a server or a file might hand them over: any characters, any lengths
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 2000; ++round) {
        QStringList lines;
        const int count = int(next() % 5);
        for (int l = 0; l < count; ++l) {
            QString s;
            const int len = int(next() % 70);
            for (int i = 0; i < len; ++i)
                s += QChar(char16_t(next() % 4 == 0 ? next() % 0x500 : 32 + next() % 65));
            lines << s;
        }
        QByteArray dest = "x";
        const auto st = UUDecodeLines(lines, dest);
        if (!st.ok()) {
            EXPECT_EQ(dest, "x");
            EXPECT_GE(st.error().code, 1);
            EXPECT_LE(st.error().code, count + 1);
        } else {
            EXPECT_LE(dest.size(), 1 + 63 * count);
        }
    }
}
