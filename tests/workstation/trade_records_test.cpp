/*
 * Checks the workstation's wire codecs and in-memory tables without any stream. Each decode call
 * must refuse a buffer of the wrong size and leave the target row as it was. Each encode call must
 * give back the exact input bytes. Length-prefixed texts are clamped to their room and converted
 * from CP866 to Windows-1251. fillIssueDerived and parseShortDate derive captions and day numbers
 * from decoded text. The table tests compare the hashed IndexOf lookup with a linear FindIf scan
 * after appends, deletes, copies and truncation.
 */
#include "workstation/TradeTables.h"

#include <gtest/gtest.h>

#include <random>

using namespace workstation;

namespace {

// Turns spaced hex text into bytes. Spaces are dropped first, so the literals can be grouped by
// field.
QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

// Writes hand-written hex at an offset of a zeroed wire record.
void patch(QByteArray &rec, int offset, const char *h)
{
    // Replaces exactly as many bytes as the patch holds, so the record keeps its size as long as
    // offset plus patch length stays inside it.
    const QByteArray b = hex(h);
    rec.replace(offset, b.size(), b);
}

const uint8_t *bytes(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// An instrument record: index 7, id 12345, sector 3, lot 10, nominal 1.5,
// code "GAZP", name "Газпром" (CP866), mode 't', regime "t1".
QByteArray gazpWire()
{
    // Starts from a zero-filled record of IssueWireSize bytes, since decodeIssue refuses one byte
    // fewer or more. Every field not patched stays zero.
    QByteArray w(IssueWireSize, '\0');
    patch(w, 0, "3F F8 00 00 00 00 00 00");
    patch(w, 72, "00 00 00 07");
    patch(w, 76, "00 00 00 00");
    patch(w, 80, "00 00 30 39");
    patch(w, 84, "00 00 00 03");
    patch(w, 120, "00 00 00 0A");
    patch(w, 125, "04 47 41 5A 50");
    patch(w, 215, "74");
    patch(w, 217, "02 74 31");
    // Text fields are a length byte followed by the characters; this name is seven CP866 bytes.
    patch(w, 255, "07 83 A0 A7 AF E0 AE AC");
    patch(w, 362, "0A 30 35 2E 30 33 2E 32 30 32 34"); // "05.03.2024"
    return w;
}

} // namespace

TEST(TradeRecords, QuoteEntryWireBytes)
{
    // price 1.5, yield 0, quantity -4 (sell), 2 orders
    const QByteArray wire = hex("3F F8 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                                "C0 10 00 00 00 00 00 00  00 00 00 02");
    // zeroRow gives a fully zeroed row, so any field the decoder does not write still compares
    // predictably.
    TQuoteEntry e = zeroRow<TQuoteEntry>();
    ASSERT_TRUE(decodeQuoteEntry(bytes(wire), wire.size(), e));
    EXPECT_EQ(+e.Price, 1.5);
    EXPECT_EQ(+e.Quantity, -4.0);
    EXPECT_EQ(+e.OrderCount, 2);
    // Re-encoding the decoded entry must give back the same 28 bytes, so decode and encode agree
    // on every field.
    EXPECT_EQ(encodeQuoteEntry(e).toHex(), wire.toHex());
}

TEST(TradeRecords, IssueDecodeConvertsAndKeepsClientFields)
{
    const QByteArray wire = gazpWire();
    TIssueRec row = zeroRow<TIssueRec>();
    // Active and Commission1 are set before decoding and checked after it, which shows that
    // decodeIssue leaves them as they were.
    row.Active = 1;
    row.Commission1 = 0.05;
    ASSERT_TRUE(decodeIssue(bytes(wire), wire.size(), row));
    EXPECT_EQ(+row.Nominal, 1.5);
    EXPECT_EQ(+row.IssueIndex, 7);
    EXPECT_EQ(+row.IssueId, 12345);
    EXPECT_EQ(+row.SectorId, 3);
    EXPECT_EQ(+row.LotSize, 10);
    EXPECT_EQ(row.Code.bytes(), QByteArray("GAZP"));
    EXPECT_EQ(row.Mode, 't');
    EXPECT_EQ(row.Regime.bytes(), QByteArray("t1"));
    // The decoder converts the CP866 name to Windows-1251 while copying. The stored bytes
    // therefore differ from the wire bytes, while str() still yields the same text.
    EXPECT_EQ(row.Name.bytes().toHex(), QByteArray("c3e0e7eff0eeec")); // Windows-1251
    EXPECT_EQ(row.Name.str(), QString::fromUtf8("Газпром"));
    EXPECT_EQ(row.Active, 1);
    EXPECT_EQ(+row.Commission1, 0.05); // +: a packed field compared as a value, never bound misaligned

    // fillIssueDerived works on the decoded row alone: it builds the caption from Code and Name,
    // and day numbers from the date texts.
    fillIssueDerived(row);
    EXPECT_EQ(row.Caption.str(), QString::fromUtf8("GAZP         (Газпром)"));
    // The maturity text patched at offset 362 becomes a day number, and the coupon date, left
    // empty, stays 0.
    EXPECT_EQ(+row.Maturity, 45356.0);
    EXPECT_EQ(+row.CouponDateValue, 0.0);

    // the simulator sends the same bytes back
    EXPECT_EQ(encodeIssue(row).toHex(), wire.toHex());
}

TEST(TradeRecords, WrongSizeLeavesRowAlone)
{
    const QByteArray wire = gazpWire();
    TIssueRec row = zeroRow<TIssueRec>();
    row.IssueId = 99;
    // One byte short and one byte over are both refused: the record size must match exactly.
    EXPECT_FALSE(decodeIssue(bytes(wire), wire.size() - 1, row));
    EXPECT_FALSE(decodeIssue(bytes(wire + '\0'), wire.size() + 1, row));
    // A null buffer of length 0 is refused too. After all three failures the sentinel IssueId of
    // 99 is unchanged.
    EXPECT_FALSE(decodeIssue(nullptr, 0, row));
    EXPECT_EQ(+row.IssueId, 99);
    TToolsRec t = zeroRow<TToolsRec>();
    // The tools and order decoders keep the same size rule, refusing these lengths.
    EXPECT_FALSE(decodeTools(bytes(wire), 282, t));
    TOrderRec o = zeroRow<TOrderRec>();
    EXPECT_FALSE(decodeOrder(bytes(wire), 183, o));
}

TEST(TradeRecords, Captions)
{
    // Each case sets code, name and type text, then checks the caption. The caption is the trimmed
    // code padded or cut to 12 characters, a space, then the name in parentheses. For type 3 the
    // type text replaces the name. The whole caption stops at 40 characters even when that drops
    // the closing parenthesis. In the last case, 13 characters of padded code and space, the
    // parenthesis and 26 characters of name make 40.
    struct Case {
        const char *code, *name, *typeText;
        int type;
        const char *caption;
    } cases[] = {
        {"SU26207", "ОФЗ 26207", "", 0, "SU26207      (ОФЗ 26207)"},
        {" GAZP ", " Газпром ", "", 2, "GAZP         (Газпром)"},
        {"LURA-12.26", "ignored", "Фьючерс ЛУРА", 3, "LURA-12.26   (Фьючерс ЛУРА)"},
        {"ABCDEFGHIJKLM", "N", "", 0, "ABCDEFGHIJKL (N)"},
        {"X", "Очень длинное название инструмента", "", 0, "X            (Очень длинное название инс"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TIssueRec r = zeroRow<TIssueRec>();
        r.Code.set(QString::fromUtf8(c.code));
        r.Name.set(QString::fromUtf8(c.name));
        r.TypeText.set(QString::fromUtf8(c.typeText));
        r.IssueType = c.type;
        fillIssueDerived(r);
        EXPECT_EQ(r.Caption.str(), QString::fromUtf8(c.caption));
        // The 40-character bound on the stored length holds in every case, whatever the input
        // lengths.
        EXPECT_LE(r.Caption.len, 40);
    }
}

TEST(TradeRecords, LengthBytesAreClampedToTheirFields)
{
    // A length byte of 255 in the code must neither convert nor expose the
    // following field (the second code, "Г" in CP866, converted exactly once).
    QByteArray wire = gazpWire();
    // A length byte of 255 claims far more than the 13 characters the code field holds.
    patch(wire, 125, "FF");
    // The next field's length byte sits right after the code's room, at 125 + 1 + 13 = 139, and is
    // followed by one CP866 character.
    patch(wire, 139, "01 83");
    TIssueRec row = zeroRow<TIssueRec>();
    ASSERT_TRUE(decodeIssue(bytes(wire), wire.size(), row));
    // The code is clamped to its room of 13, so reading stops before the next field's length byte.
    EXPECT_EQ(row.Code.len, 13);
    EXPECT_EQ(row.Isin.len, 1);
    // 0xC3 is the Windows-1251 byte for the CP866 byte 0x83 written at offset 140.
    EXPECT_EQ(uint8_t(row.Isin.text[0]), 0xC3);

    // Each case names a length-prefixed text by the offset of its length byte in a record of the
    // given size, and gives the room that field has. lenAfter decodes such a record and reports
    // the stored length.
    struct Case {
        const char *what;
        int size, offset, room;
        std::function<int(const QByteArray &)> lenAfter;
    } cases[] = {
        {"order comment", OrderWireSize, 105, 21,
         [](const QByteArray &w) { TOrderRec r = zeroRow<TOrderRec>(); decodeOrder(bytes(w), w.size(), r); return int(r._com.len); }},
        {"order time", OrderWireSize, 141, 9,
         [](const QByteArray &w) { TOrderRec r = zeroRow<TOrderRec>(); decodeOrder(bytes(w), w.size(), r); return int(r._tim.len); }},
        {"tools regime", ToolsWireSize, 252, 2,
         [](const QByteArray &w) { TToolsRec r = zeroRow<TToolsRec>(); decodeTools(bytes(w), w.size(), r); return int(r.Regime.len); }},
        {"tools offer date", ToolsWireSize, 271, 11,
         [](const QByteArray &w) { TToolsRec r = zeroRow<TToolsRec>(); decodeTools(bytes(w), w.size(), r); return int(r.OfferDate.len); }},
        {"deal time", AllTransWireSize, 48, 9,
         [](const QByteArray &w) { TAllTransRec r = zeroRow<TAllTransRec>(); decodeAllTrans(bytes(w), w.size(), r); return int(r.Time.len); }},
        {"own deal seller client", OwnTransWireSize, 200, 13,
         [](const QByteArray &w) { TOwnTransRec r = zeroRow<TOwnTransRec>(); decodeOwnTrans(bytes(w), w.size(), r); return int(r.SellClientCode.len); }},
        {"own deal seller depo text", OwnTransWireSize, 269, 26,
         [](const QByteArray &w) { TOwnTransRec r = zeroRow<TOwnTransRec>(); decodeOwnTrans(bytes(w), w.size(), r); return int(r.SellDepoText.len); }},
        {"off quote date", OffQuoteWireSize, 21, 10,
         [](const QByteArray &w) { TOffQuote r = zeroRow<TOffQuote>(); decodeOffQuote(bytes(w), w.size(), r); return int(r.SettleDate.len); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray w(c.size, '\0');
        // 0xEE (238) exceeds every room listed, so each decoder must fall back to that field's
        // room while all other bytes stay zero.
        w[c.offset] = char(0xEE);
        EXPECT_EQ(c.lenAfter(w), c.room);
    }
}

TEST(TradeRecords, OrderItems)
{
    // 'L': price 101.25, order 5001, trader 101, instrument index 3, rest 7,
    // participant 1, lot 10, side 'B', comment "Тест" (CP866), time "10:15:00",
    // kind 'T', limit 'l', mode 't', state 'N'
    QByteArray w(OrderWireSize, '\0');
    patch(w, 0, "40 59 50 00 00 00 00 00");
    patch(w, 64, "00 00 13 89  00 00 00 65  00 00 00 03  00 00 00 07");
    patch(w, 88, "00 00 00 01");
    patch(w, 100, "00 00 00 0A 42");
    patch(w, 105, "04 92 A5 E1 E2");
    patch(w, 141, "08 31 30 3A 31 35 3A 30 30");
    patch(w, 151, "54");
    patch(w, 166, "6C");
    patch(w, 182, "74 4E");
    TOrderRec o = zeroRow<TOrderRec>();
    ASSERT_TRUE(decodeOrder(bytes(w), w.size(), o));
    EXPECT_EQ(+o._pr, 101.25);
    EXPECT_EQ(+o._id, 5001);
    EXPECT_EQ(+o._tr, 101);
    EXPECT_EQ(+o.idx, 3);
    EXPECT_EQ(+o._rs, 7);
    EXPECT_EQ(+o.lot, 10);
    EXPECT_EQ(o._tp, 'B');
    EXPECT_EQ(o._com.str(), QString::fromUtf8("Тест"));
    EXPECT_EQ(o._tim.bytes(), QByteArray("10:15:00"));
    EXPECT_EQ(o.stat, 'N');
    // in memory +72 becomes the id; the wire keeps the index
    o._is_id = 12345;
    EXPECT_EQ(encodeOrder(o).toHex(), w.toHex());

    const QByteArray s = hex("40 24 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                             "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                             "00 00 13 89  00 00 00 03  00 00 00 02  00 00 00 00  4F");
    // The rest record is 49 bytes: 32 bytes beginning with the amount, four 32-bit fields, then a
    // state letter.
    TOrderRestRec rest{};
    ASSERT_TRUE(decodeOrderRest(bytes(s), s.size(), rest));
    EXPECT_EQ(+rest.Amount, 10.0);
    EXPECT_EQ(+rest.OrderNo, 5001);
    EXPECT_EQ(+rest.IssueIndex, 3);
    EXPECT_EQ(+rest.Rest, 2);
    EXPECT_EQ(rest.State, 'O');
    EXPECT_EQ(encodeOrderRest(rest).toHex(), s.toHex());

    // The amount record is 17 bytes: the amount, the order number, the instrument index and a
    // state letter.
    const QByteArray a = hex("40 25 00 00 00 00 00 00  00 00 13 89  00 00 00 03  57");
    TOrderAmountRec amt{};
    ASSERT_TRUE(decodeOrderAmount(bytes(a), a.size(), amt));
    EXPECT_EQ(+amt.Amount, 10.5);
    EXPECT_EQ(amt.State, 'W');
    EXPECT_EQ(encodeOrderAmount(amt).toHex(), a.toHex());
}

TEST(TradeRecords, OfferItemLayout)
{
    // n = 6: the fixed 108 bytes, then string[5] "Hello" at +108
    QByteArray item = hex("06");
    // An offer item is a count byte n, the OffertWireSize fixed bytes, and then, when n is not 0,
    // a text whose length byte and characters take n bytes.
    QByteArray fixed(OffertWireSize, '\0');
    patch(fixed, 0, "3F F8 00 00 00 00 00 00  00 00 00 2A  00 00 00 04");
    patch(fixed, 48, "53 7A");
    patch(fixed, 107, "4A");
    item += fixed + hex("05 48 65 6C 6C 6F");
    // offertItemSize reads n from the first byte to tell how far the item reaches: here 1 + 108 +
    // 6 bytes.
    ASSERT_EQ(offertItemSize(bytes(item), item.size()), size_t(item.size()));
    TOffertRec r = zeroRow<TOffertRec>();
    ASSERT_TRUE(decodeOffert(bytes(item), item.size(), r));
    EXPECT_EQ(+r.Price, 1.5);
    EXPECT_EQ(+r.OrderNo, 42);
    EXPECT_EQ(+r.IssueIndex, 4);
    EXPECT_EQ(r.Side, 'S');
    EXPECT_EQ(r.Kind, 'z');
    EXPECT_EQ(r.State, 'J');
    EXPECT_EQ(r.Text.bytes(), QByteArray("Hello"));
    // IssueId has no place in the wire item, so changing it leaves the encoding equal to the
    // input.
    r.IssueId = 777;
    EXPECT_EQ(encodeOffert(r).toHex(), item.toHex());

    // without text: n = 0 and exactly 108 bytes
    QByteArray bare = hex("00") + fixed;
    ASSERT_TRUE(decodeOffert(bytes(bare), bare.size(), r));
    EXPECT_TRUE(r.Text.empty());
    // With n = 0 the item must still hold all 108 fixed bytes; one fewer is refused.
    EXPECT_FALSE(decodeOffert(bytes(bare), bare.size() - 1, r));

    // a text length byte beyond what the item carries is cut to n - 1
    QByteArray lying = hex("03") + fixed + hex("C8 41 42");
    // n = 3 leaves room for a length byte and two characters, so the claimed length 0xC8 is cut to
    // 2.
    ASSERT_TRUE(decodeOffert(bytes(lying), lying.size(), r));
    EXPECT_EQ(r.Text.bytes(), QByteArray("AB"));

    // a text of 254 characters is cut to 199
    QByteArray longText = hex("FF") + fixed + hex("FE") + QByteArray(254, 'x');
    // n = 255 gives room for 254 characters, and the decoder caps the text further at
    // MaxOffertText.
    ASSERT_TRUE(decodeOffert(bytes(longText), longText.size(), r));
    EXPECT_EQ(r.Text.len, MaxOffertText);
    const QByteArray back = encodeOffert(r);
    // The encoder writes n as the text length plus its length byte, 199 + 1 = 200, and emits that
    // many bytes after the fixed part.
    EXPECT_EQ(uint8_t(back[0]), 200);
    EXPECT_EQ(back.size(), 1 + OffertWireSize + 200);

    // The state record is the order number, the instrument index and a state letter.
    const QByteArray st = hex("00 00 00 2A  00 00 00 04  52");
    TOffertStateRec s{};
    ASSERT_TRUE(decodeOffertState(bytes(st), st.size(), s));
    EXPECT_EQ(+s.OrderNo, 42);
    EXPECT_EQ(s.State, 'R');
    EXPECT_EQ(encodeOffertState(s).toHex(), st.toHex());
}

TEST(TradeRecords, Deals)
{
    QByteArray s(AllTransWireSize, '\0');
    patch(s, 0, "40 25 00 00 00 00 00 00");
    patch(s, 32, "00 00 00 03  00 00 00 05  00 01 E2 40");
    // The time is a length byte and eight characters, then a zero byte, then the deal kind letter.
    patch(s, 48, "08 31 30 3A 31 35 3A 30 30 00 74");
    TAllTransRec d = zeroRow<TAllTransRec>();
    ASSERT_TRUE(decodeAllTrans(bytes(s), s.size(), d));
    EXPECT_EQ(+d.Price, 10.5);
    EXPECT_EQ(+d.IssueIndex, 3);
    EXPECT_EQ(+d.Quantity, 5);
    EXPECT_EQ(+d.DealNo, 123456);
    EXPECT_EQ(d.Time.bytes(), QByteArray("10:15:00"));
    EXPECT_EQ(d.Kind, 't');
    // Re-encoding gives the original bytes, so every field the decoder reads is written back at
    // its offset.
    EXPECT_EQ(encodeAllTrans(d).toHex(), s.toHex());

    QByteArray l(OwnTransWireSize, '\0');
    patch(l, 48, "00 00 00 03  00 00 00 05  00 00 00 65  00 00 00 C9  00 01 E2 40  00 00 00 01  00 00 00 02");
    patch(l, 186, "03 8A 8B 31"); // "КЛ1" in CP866
    patch(l, 324, "52 2B");
    TOwnTransRec o = zeroRow<TOwnTransRec>();
    ASSERT_TRUE(decodeOwnTrans(bytes(l), l.size(), o));
    EXPECT_EQ(+o.BuyTrader, 101);
    EXPECT_EQ(+o.SellTrader, 201);
    EXPECT_EQ(+o.DealNo, 123456);
    EXPECT_EQ(+o.BuyPart, 1);
    EXPECT_EQ(+o.SellPart, 2);
    EXPECT_EQ(o.BuyClientCode.str(), QString::fromUtf8("КЛ1"));
    EXPECT_EQ(o.Kind, 'R');
    EXPECT_EQ(o.RepoState, '+');
    // Client codes are converted from CP866 on decode and back on encode, so the round trip still
    // matches byte for byte.
    EXPECT_EQ(encodeOwnTrans(o).toHex(), l.toHex());
}

TEST(TradeRecords, ShortDates)
{
    // Dates must be exactly dd.mm.yyyy and valid. A 31st of February, one-digit parts, letters and
    // the empty text all give 0. Values count days from 30.12.1899, so 01.01.1900 is 2 and
    // 05.03.2024 is 45356.
    struct Case {
        const char *text;
        double value;
    } cases[] = {{"05.03.2024", 45356}, {"30.12.1899", 0}, {"", 0}, {"31.02.2024", 0}, {"5.3.2024", 0}, {"ab.cd.efgh", 0}, {"01.01.1900", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseShortDate(c.text), c.value);
    }
}

TEST(TradeTables, RowsCloseUpAndGrow)
{
    // Starting with room for two rows, the third Append grows the buffer to exactly three.
    TOrderBuf t;
    t.SetCapacity(2);
    for (int i = 1; i <= 3; ++i) {
        TOrderRec r = zeroRow<TOrderRec>();
        r._id = i;
        r.idx = 10 + i;
        t.Append(r);
    }
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Capacity(), 3);
    // IndexOf looks up by order number and instrument index; the right number with a wrong index
    // finds nothing.
    EXPECT_EQ(t.IndexOf(2, 12), 1);
    EXPECT_EQ(t.IndexOf(2, 13), -1);
    // Delete closes the gap, so the former third row moves to position 1.
    t.Delete(1);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(+t[1]._id, 3);
    TOrderRec out;
    // Get refuses a row past the count and returns false; out's order number reads 0 afterwards.
    EXPECT_FALSE(t.Get(5, out));
    EXPECT_EQ(+out._id, 0);
    t.Grow(1000);
    // Grow adds to the spare room: the one spare row left after the delete, plus 1000.
    EXPECT_EQ(t.FreeRows(), 1001);

    TPriceList books;
    // Resize makes three instrument slots without books. Allocate creates a slot's book, or with
    // true its off-system book, and ignores slots out of range.
    books.Resize(3);
    books.Allocate(0, false);
    books.Allocate(1, true);
    books.Allocate(7, false); // out of range: ignored
    ASSERT_NE(books.Book(0), nullptr);
    EXPECT_EQ(books.OffBook(0), nullptr);
    ASSERT_NE(books.OffBook(1), nullptr);
    EXPECT_EQ(books.Book(2), nullptr);
    books.Book(0)->Count = 5;
    // Zero clears the allocated book in place, so the pointer stays valid and its count reads 0.
    books.Zero(0);
    EXPECT_EQ(+books.Book(0)->Count, 0);

    // ten instruments, instruments 0 and 9 wanted: 01 02
    TIssueBytes map;
    // Ten instruments need two bytes. Bit i sits in byte i / 8 at position i % 8, so instrument 9
    // is bit 1 of the second byte.
    map.Resize(10);
    map.Set(0, true);
    map.Set(9, true);
    map.Set(10 * 8, true); // beyond the map: ignored
    EXPECT_EQ(map.Bytes().toHex(), QByteArray("0102"));
    EXPECT_TRUE(map.Test(9));
    // A negative index reads as unset.
    EXPECT_FALSE(map.Test(-1));
}

// The hashed index follows every change made through the table, and finds the
// first of rows that share a key, as a scan from the top would.
// Thousands of keys, each once or twice, removed in a scrambled order: the
// index grows, its probe runs wrap around and close up on every removal.
TEST(TradeTables, IndexOfAManyKeyedTableAgreesWithAScan)
{
    // Deal numbers below 2000 and instrument indexes -1, 0 and 1 give up to 6000 keys over 3000
    // rows, so some keys repeat. The fixed seed makes every run alike.
    TAllTrans t;
    std::mt19937 rnd(7);
    for (int i = 0; i < 3000; ++i) {
        TAllTransRec d = zeroRow<TAllTransRec>();
        d.DealNo = int32_t(rnd() % 2000);
        d.IssueIndex = int32_t(rnd() % 3) - 1;
        t.Append(d);
    }
    auto scan = [&](int32_t no, int32_t index) {
        return t.FindIf([&](const TAllTransRec &r) { return r.DealNo == no && r.IssueIndex == index; });
    };
    auto agrees = [&] {
        // The check also asks for keys that no row has, deal numbers -1 and 2000, which must give
        // -1 just as the scan does.
        for (int no = -1; no <= 2000; ++no)
            for (int index = -1; index <= 1; ++index)
                if (t.IndexOf(no, index) != scan(no, index))
                    return ::testing::AssertionFailure() << "key " << no << "/" << index;
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(agrees());
    // Six rounds of 300 random deletes leave 1200 rows, and the whole key range is checked after
    // each round.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 300; ++i)
            t.Delete(int(rnd() % uint32_t(t.Count())));
        ASSERT_TRUE(agrees()) << "round " << round;
    }
}

TEST(TradeTables, IndexFollowsAppendDeleteCopyAndClear)
{
    auto deal = [](int32_t no, int32_t index, double price) {
        TAllTransRec d = zeroRow<TAllTransRec>();
        d.DealNo = no;
        d.IssueIndex = index;
        d.Price = price;
        return d;
    };
    auto scan = [](const TAllTrans &t, int32_t no, int32_t index) {
        return t.FindIf([&](const TAllTransRec &r) { return r.DealNo == no && r.IssueIndex == index; });
    };
    TAllTrans t;
    // Keys are (i % 10, i % 2). The index is the parity of the number, so there are ten keys, and
    // the first copy of each lies in rows 0 to 9.
    for (int i = 0; i < 50; ++i)
        t.Append(deal(i % 10, i % 2, i)); // every key five times
    auto agrees = [&] {
        for (int no = -1; no < 11; ++no)
            for (int index = -1; index < 3; ++index)
                if (t.IndexOf(no, index) != scan(t, no, index))
                    return false;
        return true;
    };
    EXPECT_TRUE(agrees());
    t.Delete(0);  // the first of a repeated key: the next one takes its place
    t.Delete(17); // a row in the middle
    t.Delete(t.Count() - 1);
    t.Delete(99); // out of range: nothing
    // 50 rows less the three deletes that hit, since Delete(99) does nothing.
    EXPECT_EQ(t.Count(), 47);
    EXPECT_TRUE(agrees());
    t[5] = deal(t[5].DealNo, t[5].IssueIndex, 1.5); // same key, other fields
    EXPECT_TRUE(agrees());

    TAllTrans copy;
    copy.Append(deal(7, 7, 7));
    // CopyFrom replaces the copy's own row (7, 7), so that key disappears, and every other key
    // resolves to the same row as in t.
    copy.CopyFrom(t);
    EXPECT_EQ(copy.IndexOf(7, 7), scan(copy, 7, 7));
    for (int no = 0; no < 10; ++no)
        EXPECT_EQ(copy.IndexOf(no, no % 2), scan(t, no, no % 2));
    copy.Append(deal(100, 1, 0));
    // A row appended after the copy is found at the end, so the copied index keeps taking updates.
    EXPECT_EQ(copy.IndexOf(100, 1), copy.Count() - 1);

    // SetCount truncates to three rows, and keys found only in the dropped rows must vanish from
    // the index.
    t.SetCount(3);
    EXPECT_TRUE(agrees());
    // After Clear the index is empty, and a fresh Append is found at row 0.
    t.Clear();
    EXPECT_EQ(t.IndexOf(1, 1), -1);
    t.Append(deal(1, 1, 0));
    EXPECT_EQ(t.IndexOf(1, 1), 0);
}
