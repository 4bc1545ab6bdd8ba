#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(CodePage, KnownBytesBothWays)
{
    struct Case {
        const char16_t *text;
        QByteArray cp866;
        QByteArray cp1251;
    };
    const Case cases[] = {
        {u"ABC 123", "ABC 123", "ABC 123"},
        {u"Газпром", "\x83\xa0\xa7\xaf\xe0\xae\xac", "\xc3\xe0\xe7\xef\xf0\xee\xec"},
        {u"Ёё", "\xf0\xf1", "\xa8\xb8"},
        {u"Я я", "\x9f\x20\xef", "\xdf\x20\xff"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(toCp866(text), c.cp866);
        EXPECT_EQ(toCp1251(text), c.cp1251);
        EXPECT_EQ(fromCp866(c.cp866), text);
        EXPECT_EQ(fromCp1251(c.cp1251), text);
        EXPECT_EQ(oemToAnsi(c.cp866), c.cp1251);
        EXPECT_EQ(ansiToOem(c.cp1251), c.cp866);
    }
}

TEST(CodePage, BestFitNeverDropsACharacter)
{
    bool exact = true;
    EXPECT_EQ(encode(QString::fromUtf16(u"a–b «c» —"), CodePage::Cp866, &exact), QByteArray("a-b \"c\" -"));
    EXPECT_FALSE(exact);
    // CP866 has the numero sign itself (0xFC)
    EXPECT_EQ(toCp866(QString::fromUtf16(u"№")), QByteArray("\xfc"));
    // CP1251 has the dash, quotes and numero sign itself
    EXPECT_EQ(toCp1251(QString::fromUtf16(u"–«»№")), QByteArray("\x96\xab\xbb\xb9"));
    // no fit at all: a visible '?'
    EXPECT_EQ(toCp866(QString::fromUtf16(u"x\u4e2dy")), QByteArray("x?y"));
    EXPECT_FALSE(canEncode(QString::fromUtf16(u"\u4e2d"), CodePage::Cp1251));
    EXPECT_TRUE(canEncode(QString::fromUtf16(u"пароль"), CodePage::Cp1251));
}

TEST(CodePage, EveryByteDecodesToSomething)
{
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        EXPECT_EQ(fromCp866(QByteArray(&c, 1)).size(), 1) << b;
        // Cyrillic letters of CP866 survive the trip to CP1251 and back
        if ((b >= 0x80 && b <= 0xaf) || (b >= 0xe0 && b <= 0xf1)) {
            EXPECT_EQ(ansiToOem(oemToAnsi(QByteArray(&c, 1))), QByteArray(&c, 1)) << b;
        }
    }
}

// Long texts decode in blocks: every byte, at every place in a block and next
// to bytes of every kind, gives the character it gives alone.
TEST(CodePage, LongTextsDecodeAsTheirBytesDoOneByOne)
{
    for (CodePage page : {CodePage::Cp866, CodePage::Cp1251}) {
        QString single[256];
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            single[b] = decode(QByteArray(&c, 1), page);
            ASSERT_EQ(single[b].size(), 1);
        }
        // Runs of one kind (plain letters, Cyrillic capitals and small letters)
        // with a stray byte of each value put at each of 37 places in turn.
        const QByteArray plain = QByteArray("The quick brown fox; 0123456789 ").repeated(3);
        // 90 bytes: two blocks of 32, one of 16 and a tail of 10.
        const QByteArray cyrillic =
            encode(QString::fromUtf16(u"Газпром, обыкновенные акции; ОФЗ 26238 (1/2) ").repeated(2), page);
        for (const QByteArray &base : {plain, cyrillic}) {
            for (int b = 0; b < 256; ++b) {
                QByteArray text = base;
                text[(b * 7) % 37] = char(b);
                QString expected;
                for (char c : text)
                    expected += single[uint8_t(c)];
                ASSERT_EQ(decode(text, page), expected) << "page " << int(page) << " byte " << b;
            }
        }
        QByteArray every(256, '\0');
        for (int b = 0; b < 256; ++b)
            every[b] = char(b);
        QString expected;
        for (int b = 0; b < 256; ++b)
            expected += single[b];
        EXPECT_EQ(decode(every, page), expected);
    }
}
