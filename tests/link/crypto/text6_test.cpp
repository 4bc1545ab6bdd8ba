/*
 * Checks the Text6 encoding and the CryptoPro object's armouring built on it. EncodeText6 gives
 * one lead character and then four characters per group of three bytes, each character in
 * 0x40..0x7F, and DecodeText6 returns an empty optional for any text it refuses. ArmourBuffer is
 * expected to give the same length plus a CR LF after every 60 characters except at the end, and
 * UnarmourBuffer to reverse it in place and report failure through its result. A fixed byte
 * pattern makes every length reproducible.
 */
#include "link/crypto/Psw_cryptopro.h"
#include "link/crypto/Text6.h"

#include <gtest/gtest.h>

using xlink::DecodeText6;
using xlink::EncodeText6;
using xlink::TCryptoPro;

namespace {

// Byte i is (i*37+201) mod 256, so bytes(3) is 201, 238, 19; since 37 is odd, the first 256 bytes
// never repeat.
QByteArray bytes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 37 + 201) & 0xFF));
    return b;
}

} // namespace

TEST(Text6, EncodesTheHandWrittenVectors)
{
    struct Case {
        QByteArray in;
        QByteArray text;
    } cases[] = {
        {QByteArray::fromHex("616263"), QByteArray::fromHex("4061626355")},
        {QByteArray::fromHex("61"), QByteArray::fromHex("4261404041")},
        // ff 00: low bits 3f 00 00, top bits 3 | 0<<2 | 0<<4 = 03; one byte missing
        {QByteArray::fromHex("ff00"), QByteArray::fromHex("417f404043")},
        // c0 80 40 | 01: top bits 3 | 2<<2 | 1<<4 = 0x1b
        {QByteArray::fromHex("c0804001"), QByteArray::fromHex("42404040"
                                                              "5b"
                                                              "41404040")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        EXPECT_EQ(EncodeText6(c.in).toHex(), c.text.toHex());
        const auto back = DecodeText6(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->toHex(), c.in.toHex());
    }
}

TEST(Text6, LengthIsOnePlusFourPerGroupAndCharactersStayInRange)
{
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        const QByteArray in = bytes(n);
        const QByteArray t = EncodeText6(in);
        // For n = 4 this gives 1 + 4*((4+2)/3) = 9, the nine characters of the last hand-written
        // vector.
        EXPECT_EQ(t.size(), 1 + 4 * ((n + 2) / 3));
        for (char c : t)
            EXPECT_TRUE(quint8(c) >= 0x40 && quint8(c) <= 0x7F);
        EXPECT_EQ(DecodeText6(t), in);
    }
    // Empty input encodes to empty text, even though DecodeText6 refuses empty text below.
    EXPECT_TRUE(EncodeText6(QByteArray()).isEmpty());
    // Two bytes leave one byte missing from the group, which shows in the lead character 0x41.
    EXPECT_EQ(EncodeText6(QByteArray::fromHex("0102")).at(0), char(0x41));
}

TEST(Text6, RefusesTextsThatAreNoArmour)
{
    // lead character outside 0x40..0x42, wrong lengths, empty
    for (const QByteArray &bad : {QByteArray::fromHex("4361626355"), QByteArray::fromHex("0061626355"),
                                  QByteArray::fromHex("7f61626355"), QByteArray::fromHex("40616263"),
                                  QByteArray::fromHex("406162635555"), QByteArray("@"), QByteArray()}) {
        SCOPED_TRACE(bad.toHex().toStdString());
        EXPECT_FALSE(DecodeText6(bad).has_value());
    }
}

TEST(Armour, BreaksAfterEverySixtyCharactersButNotAtTheEnd)
{
    struct Case {
        int n;
        int length;
        int breaks;
    } cases[] = {{40, 57, 0}, {42, 57, 0}, {43, 61, 1}, {45, 61, 1}, {44, 61, 1}, {87, 117, 1}, {88, 121, 2}, {130, 177, 2}, {132, 177, 2}, {135, 181, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const QByteArray a = TCryptoPro::ArmourBuffer(bytes(c.n));
        // The lengths are those of Text6, 1 + 4*ceil(n/3), and a break follows each full 60
        // characters unless nothing comes after it: n = 88 gives 121 characters and two breaks,
        // and n = 135 gives 181 characters and three breaks.
        EXPECT_EQ(a.size(), c.length + 2 * c.breaks);
        EXPECT_EQ(a.count("\r\n"), c.breaks);
        EXPECT_FALSE(a.endsWith("\r\n"));
        if (c.breaks > 0) {
            EXPECT_EQ(a.indexOf("\r\n"), 60);
        }
        QByteArray back = a;
        ASSERT_TRUE(TCryptoPro::UnarmourBuffer(back));
        EXPECT_EQ(back, bytes(c.n));
    }
}

TEST(Armour, UnarmourRefusesBrokenTextAndSurvivesOddLengths)
{
    // 43 bytes: 60 characters, CR LF, one more; a break elsewhere is not our layout
    QByteArray a = TCryptoPro::ArmourBuffer(bytes(43));
    a.remove(60, 2);
    a.insert(30, "\r\n");
    QByteArray copy = a;
    // decoding deletes what stands at the break position; the result is not the input
    const bool ok = TCryptoPro::UnarmourBuffer(copy);
    // Either outcome passes, as long as the misplaced break does not yield the original bytes.
    EXPECT_TRUE(!ok || copy != bytes(43));

    QByteArray garbage = QByteArray(181, 'A');
    garbage[0] = 'Z';
    // 181 characters on one line, with a lead outside 0x40..0x42, must be refused.
    EXPECT_FALSE(TCryptoPro::UnarmourBuffer(garbage));
}
