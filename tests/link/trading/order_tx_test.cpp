/*
 * Checks the fixed binary layout of order transactions (122 bytes) and offer transactions (294
 * bytes). toWire writes numbers big-endian at fixed offsets and text into fixed NUL-padded slots.
 * orderTxFromWire and offertTxFromWire read those bytes back and refuse any other length, and
 * encodeTxResult packs a result record. Expected buffers are built by laying bytes over zeroes, so
 * every byte a test leaves unset must come out zero.
 */
#include "link/trading/order_tx.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tradeproto;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Lays the given bytes over a zeroed buffer at an offset.
void put(QByteArray &buf, int at, const QByteArray &bytes) { buf.replace(at, bytes.size(), bytes); }

TOrderTx sampleOrder()
{
    // Starting from zeroOrderTx means every field not set below stays zero on the wire.
    TOrderTx t = zeroOrderTx();
    t.Price = 100.5;
    t.Amount = 2.0;
    t.Price2 = -1.0;
    // Four distinct bytes make the byte order visible at offset 24.
    t.OrderNo = 0x01020304;
    t.IssueIndex = 5;
    t.Trader = 101;
    t.Volume = 10;
    t.ClientId = -1;
    t.LinkedIssue = 1017;
    t.MoneyAccount = 7;
    t.Participant = 1;
    t.Side = 'B';
    t.OrderType = 'S';
    t.Kind = 'p';
    setField(t.Comment, sizeof t.Comment, platform::toCp1251(QStringLiteral("Тест")));
    setField(t.TradeAccount, sizeof t.TradeAccount, "ACC1");
    setField(t.ClientCode, sizeof t.ClientCode, platform::toCp1251(QStringLiteral("К1")));
    t.LimitLetter = 'l';
    t.OpLetter = 'M';
    return t;
}

} // namespace

TEST(OrderTx, WireBytesOfAnOrderFollowTheLayout)
{
    // From the offsets below, the comment slot runs from 60 to 81 (21 bytes), the trade account
    // from 81 to 94 and the client code from 94 to 107, each 13 bytes.
    QByteArray want(122, '\0');
    put(want, 0, hex("4059200000000000"));  // 100.5
    put(want, 8, hex("4000000000000000"));  // 2.0
    put(want, 16, hex("bff0000000000000")); // -1.0
    put(want, 24, hex("01020304"));
    put(want, 28, hex("00000005"));
    put(want, 32, hex("00000065")); // trader 101
    put(want, 36, hex("0000000a"));
    put(want, 40, hex("ffffffff")); // no client
    put(want, 44, hex("000003f9")); // 1017
    put(want, 48, hex("00000007"));
    put(want, 52, hex("00000001"));
    put(want, 56, "BS"); // side, order type; +58 stays 0
    put(want, 59, "p");
    put(want, 60, hex("92a5e1e2")); // "Тест" in CP866
    put(want, 81, "ACC1");
    put(want, 94, hex("8a31")); // "К1" in CP866
    put(want, 107, "lM");

    const QByteArray wire = toWire(sampleOrder());
    ASSERT_EQ(wire.size(), 122);
    EXPECT_EQ(wire.toHex(), want.toHex());

    // The expected bytes are parsed rather than the output of toWire, so reading is tested on its
    // own.
    auto back = orderTxFromWire(want);
    ASSERT_TRUE(back.ok());
    const TOrderTx &t = back.value();
    EXPECT_EQ(+t.Price, 100.5);
    EXPECT_EQ(+t.Price2, -1.0);
    EXPECT_EQ(+t.OrderNo, 0x01020304);
    EXPECT_EQ(+t.ClientId, -1);
    EXPECT_EQ(+t.LinkedIssue, 1017);
    EXPECT_EQ(+t.Participant, 1);
    EXPECT_EQ(t.OpLetter, 'M');
    EXPECT_EQ(platform::fromCp1251(fieldText(t.Comment, sizeof t.Comment)), QStringLiteral("Тест"));
    EXPECT_EQ(platform::fromCp1251(fieldText(t.ClientCode, sizeof t.ClientCode)), QStringLiteral("К1"));
    EXPECT_EQ(fieldText(t.TradeAccount, sizeof t.TradeAccount), QByteArray("ACC1"));
}

// On a little-endian host, Price's bytes 01 00 00 00 02 00 00 00 are sent reversed as one
// eight-byte value, giving 00 00 00 02 00 00 00 01.
TEST(OrderTx, AmountCommandValueTravelsByteReversed)
{
    // valueLow in the first four host bytes, valueHigh in the next four.
    TOrderTx t = zeroOrderTx();
    const int32_t low = 1, high = 2;
    uint8_t v[8];
    std::memcpy(v, &low, 4);
    std::memcpy(v + 4, &high, 4);
    std::memcpy(&t.Price, v, 8);
    t.OrderNo = -300;
    EXPECT_EQ(toWire(t).left(8).toHex(), QByteArray("0000000200000001"));
    // -300 goes out in two's complement as fffffed4.
    EXPECT_EQ(toWire(t).mid(24, 4).toHex(), QByteArray("fffffed4"));
}

TEST(OrderTx, WireBytesOfAnOfferFollowTheLayout)
{
    TOffertTx t = zeroOffertTx();
    t.Price = 1.0;
    t.OrderNo = -100;
    t.IssueIndex = 20;
    t.Trader = 101;
    t.Volume = 3;
    t.PartnerId = 2;
    t.ConditionId = -1;
    t.RefOfferNo = 0x0a0b0c0d;
    t.Condition2Id = 4;
    t.ClientId = 9;
    t.MoneyAccount = 8;
    t.Side = 'S';
    t.Kind = 'z';
    setField(t.Comment, sizeof t.Comment, "c");
    setField(t.ClientCode, sizeof t.ClientCode, "ABCDEFGH", true); // cut to six, no NUL
    setField(t.ValidDate, sizeof t.ValidDate, "15.12.2026");
    setField(t.ValidTime, sizeof t.ValidTime, "12:30");
    setField(t.OfferText, sizeof t.OfferText, QByteArray(250, 'x'));

    // The offer's slots are comment 50 to 71, client code 71 to 77 (6 bytes, no NUL), date 77 to
    // 88, time 88 to 94 and text 94 to 294 (200 bytes).
    QByteArray want(294, '\0');
    put(want, 0, hex("3ff0000000000000"));
    put(want, 8, hex("ffffff9c"));
    put(want, 12, hex("00000014"));
    put(want, 16, hex("00000065"));
    put(want, 20, hex("00000003"));
    put(want, 24, hex("00000002"));
    put(want, 28, hex("ffffffff"));
    put(want, 32, hex("0a0b0c0d"));
    put(want, 36, hex("00000004"));
    put(want, 40, hex("00000009"));
    put(want, 44, hex("00000008"));
    put(want, 48, "Sz");
    put(want, 50, "c");
    put(want, 71, "ABCDEF");
    put(want, 77, "15.12.2026");
    put(want, 88, "12:30");
    put(want, 94, QByteArray(199, 'x')); // at most 199 characters and the NUL

    const QByteArray wire = toWire(t);
    ASSERT_EQ(wire.size(), 294);
    EXPECT_EQ(wire.toHex(), want.toHex());

    auto back = offertTxFromWire(want);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(+back.value().OrderNo, -100);
    EXPECT_EQ(+back.value().RefOfferNo, 0x0a0b0c0d);
    EXPECT_EQ(fieldText(back.value().ClientCode, 6), QByteArray("ABCDEF"));
    // The 250 characters were cut to the 199 that fit before the slot's NUL.
    EXPECT_EQ(fieldText(back.value().OfferText, 200).size(), 199);
}

TEST(OrderTx, PayloadOfTheWrongSizeIsRefused)
{
    // Every size except 122 is refused for an order, including the offer's 294, and every size
    // except 294 for an offer.
    for (int n : {0, 121, 123, 294}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(orderTxFromWire(QByteArray(n, '\0')).ok());
    }
    for (int n : {0, 122, 293, 295}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(offertTxFromWire(QByteArray(n, '\0')).ok());
    }
}

TEST(OrderTx, ResultRecordCarriesTheTextInCp866)
{
    // The result record is a 4-byte code (fffffffd for -3), a 4-byte second value, one length byte
    // and then the text.
    const QByteArray r = encodeTxResult(-3, 0, platform::toCp866(QStringLiteral("Цена")));
    EXPECT_EQ(r.toHex(), QByteArray("fffffffd0000000004"
                                    "96a5ada0"));
    // Text is capped at 199 bytes, so the record is 8 + 1 + 199 bytes.
    EXPECT_EQ(encodeTxResult(1, 2, QByteArray(300, 'a')).size(), 8 + 1 + 199);
}
