/*
 * Checks the CRC-32 routine against fixed values, its own table and zlib. Also checks the MD5
 * helpers: hex digests of strings and buffers, the 12-character code built from three texts, the
 * password digest, and the check of which texts it accepts.
 */
#include "link/common/CRC32.h"
#include "link/common/CommProcMD5.h"
#include "link/common/MD5.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace xlink;

TEST(CRC32, CheckValuesAndTable)
{
    const QByteArray digits("123456789");
    // UpdateCRC32 applies no inversion of its own. Starting from all ones and inverting the result
    // gives the familiar 0xCBF43926 for "123456789".
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, digits), 0xCBF43926u);
    EXPECT_EQ(UpdateCRC32(0, digits), 0x2DFD2D88u);
    // An empty buffer leaves the register unchanged.
    EXPECT_EQ(UpdateCRC32(0x1234, nullptr, 0), 0x1234u);
    EXPECT_EQ(CRC32Table()[0], 0x00000000u);
    EXPECT_EQ(CRC32Table()[1], 0x77073096u);
    EXPECT_EQ(CRC32Table()[2], 0xEE0E612Cu);

    // carried in pieces it is the same; against zlib's inverted form
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7 + 3);
    const std::uint32_t whole = UpdateCRC32(0x5A5A5A5Au, data);
    // Since nothing is inverted inside, feeding the result for the first 333 bytes in as the start
    // for the rest gives the same register as one pass.
    EXPECT_EQ(UpdateCRC32(UpdateCRC32(0x5A5A5A5Au, data.left(333)), data.mid(333)), whole);
    // zlib's crc32 inverts on entry and on exit, so it is given the inverted start and compared
    // with the inverted register.
    const auto z = std::uint32_t(crc32(~0x5A5A5A5Au, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    EXPECT_EQ(z, ~UpdateCRC32(0x5A5A5A5Au, data));
}

TEST(MD5, DigestsOfKnownInputs)
{
    struct Case {
        QByteArray in;
        const char *hex;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(MD5HexOfString(c.in), c.hex);
    }
    // more than one 16384-byte piece
    const QByteArray big(40000, 'a');
    // 40000 bytes run through three 16384-byte pieces, the last one 7232 bytes long, and must
    // match the string path.
    EXPECT_EQ(MD5HexOfBuffer(big.constData(), std::size_t(big.size())), MD5HexOfString(big));
    EXPECT_EQ(MD5HexOfString(QByteArray(1000000, 'a')), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, Code12)
{
    // This code equals the second to thirteenth hex digits of the MD5 of "abc" shown above.
    EXPECT_EQ(MakeCode12(QByteArray("a"), QByteArray("b"), QByteArray("c")), "00150983CD24");
    // Empty texts give the same code as the three filler texts, so each empty part is replaced by
    // its own filler before hashing.
    EXPECT_EQ(MakeCode12(QByteArray(), QByteArray(), QByteArray()), "88214513E6A2");
    EXPECT_EQ(MakeCode12(QByteArray("1Lamp1-doc1"), QByteArray("2Lamp2-doc2"), QByteArray("3Lamp3-doc3")),
              "88214513E6A2");
    // blanks and control characters only: the filler
    EXPECT_EQ(MakeCode12(QByteArray("   "), QByteArray("b"), QByteArray("c")),
              MakeCode12(QByteArray("1Lamp1-doc1"), QByteArray("b"), QByteArray("c")));
    EXPECT_EQ(MakeCode12(QByteArray("a"), QByteArray("\t\r\n"), QByteArray("c")),
              MakeCode12(QByteArray("a"), QByteArray("2Lamp2-doc2"), QByteArray("c")));
    // leading and trailing blanks do not count
    EXPECT_EQ(MakeCode12(QByteArray(" a "), QByteArray("\tb"), QByteArray("c  ")), "00150983CD24");
    // The QString overload gives the same code as the byte-array one.
    EXPECT_EQ(MakeCode12(QStringLiteral(" a"), QStringLiteral("b"), QStringLiteral("c")), "00150983CD24");
}

TEST(MD5, PasswordDigest)
{
    struct Case {
        QString password;
        QString user;
        const char *digest;
    };
    const Case cases[] = {
        {"secret", "trader1", "FD3C6E892D67"},
        {"  secret ", " trader1", "FD3C6E892D67"},
        {"secret2", "trader2", "E49EEE604181"},
        {"chief", "chief1", "8F75AEAFA7ED"},
        {"secret3", "trader3", "64618568D6EF"},
        {QString::fromUtf8("пароль"), QString::fromUtf8("трейдер"), "2602831E706B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        const QString d = MakePasswordDigest(c.password, c.user);
        EXPECT_EQ(d, c.digest);
        EXPECT_EQ(d.size(), 12);
    }
    // over Windows-1251 bytes
    EXPECT_EQ(MakePasswordDigest(QByteArray("\xef\xe0\xf0\xee\xeb\xfc"), QByteArray("\xf2\xf0\xe5\xe9\xe4\xe5\xf0")),
              "2602831E706B");
    // The digest is the second to thirteenth hex digits of the MD5 of password, user and salt
    // joined: here "1FD3C6E892D6..." gives "FD3C6E892D67".
    EXPECT_EQ(MD5HexOfString("secrettrader1" + PasswordDigestSalt()), "1FB1035EB85924A1240B0C1CC1B23B7E");
    EXPECT_NE(MakePasswordDigest(QStringLiteral("secret"), QStringLiteral("trader1")),
              MakePasswordDigest(QStringLiteral("secret"), QStringLiteral("trader2")));

    // A text is accepted only if every character has a byte of its own. Characters without one are
    // refused, not replaced.
    EXPECT_TRUE(DigestTextAcceptable(QString::fromUtf8("пароль№1")));
    EXPECT_FALSE(DigestTextAcceptable(QString::fromUtf8("日本")));
    EXPECT_FALSE(DigestTextAcceptable(QString::fromUtf8("pässwort"))); // a best fit would hash another byte
}
