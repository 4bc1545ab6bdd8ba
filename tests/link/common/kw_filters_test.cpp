/*
 * Tests the filter collections. Each keeps default bits plus items that override them for one id,
 * or for one id and market in account and client filters, and GetBit falls back to the defaults
 * for an id without an item. An instrument SetBit that matches the default adds no item, while an
 * account read already adds one. SaveToStream and LoadFromStream carry the items but not the
 * defaults, and a broken stream leaves the target as it was. Assign copies both the defaults and
 * the items.
 */
#include "link/common/kwFilters.h"

#include <gtest/gtest.h>

using namespace xlink;

TEST(kwFilters, InstrumentFilterDefaultsAndSetBit)
{
    TIssFilter f;
    f.SetDefaultBits(kIssFilterDefaultBits);
    EXPECT_EQ(std::int32_t(kIssFilterDefaultBits), -50178);
    for (int n : {0, 10, 14, 15})
        EXPECT_FALSE(f.GetBit(77, n)) << n;
    for (int n : {1, 2, 11, 12, 13, 16, 18, 19, 31})
        EXPECT_TRUE(f.GetBit(77, n)) << n;
    // Bit numbers wrap modulo 32, so 32 reads as bit 0 and 34 as bit 2.
    EXPECT_FALSE(f.GetBit(77, 32)); // bit numbers modulo 32: 32 is 0
    EXPECT_TRUE(f.GetBit(77, 34));

    // Bit 0 is already clear in the defaults, so no item is made.
    f.SetBit(77, 0, false); // the default value: no item
    EXPECT_EQ(f.Count(), 0);
    f.SetBit(77, 0, true);
    ASSERT_EQ(f.Count(), 1);
    EXPECT_EQ(f.Items(0).ItemId, 77);
    // A new item starts from the default bits, with the one bit then applied.
    EXPECT_EQ(f.Items(0).Bits, kIssFilterDefaultBits | 1u);
    f.SetBit(77, 2, false); // an existing item changes in place
    EXPECT_EQ(f.Count(), 1);
    EXPECT_FALSE(f.GetBit(77, 2));
    EXPECT_TRUE(f.GetBit(78, 2));
    ASSERT_NE(f.FindItem(77), nullptr);
    EXPECT_EQ(f.FindItem(78), nullptr);
}

TEST(kwFilters, WholeCollectionQueries)
{
    TIssFilter f;
    // Both hold trivially while there are no items.
    EXPECT_TRUE(f.AllHaveBit(5)); // empty: both true
    EXPECT_TRUE(f.NoneHasBit(5));
    f.SetDefaultBits(0);
    f.SetBit(1, 3, true);
    f.SetBit(2, 3, true);
    EXPECT_TRUE(f.AllHaveBit(3));
    EXPECT_FALSE(f.NoneHasBit(3));
    f.SetBit(2, 3, false);
    EXPECT_FALSE(f.AllHaveBit(3));
    EXPECT_FALSE(f.NoneHasBit(3));
    EXPECT_TRUE(f.NoneHasBit(4));

    f.SetBit(1, 4, false);
    // CopyBit copies bit 3 into bit 4 in each item, but not in the defaults.
    f.CopyBit(3, 4); // item 1: 3 set; item 2: 3 clear
    EXPECT_TRUE(f.GetBit(1, 4));
    EXPECT_FALSE(f.GetBit(2, 4));
    EXPECT_FALSE(f.GetDefaultBit(4)); // defaults untouched
}

TEST(kwFilters, AccountFilterReadAddsTheItem)
{
    TAccountFilter f;
    // The account GetBit finds or adds the item for the id and market, so a mere read grows the
    // collection.
    EXPECT_TRUE(f.GetBit(10, 1, 7));
    EXPECT_EQ(f.Count(), 1);
    EXPECT_TRUE(f.GetBit(10, 1, 8));
    EXPECT_EQ(f.Count(), 1);
    EXPECT_TRUE(f.GetBit(10, 2, 7)); // another market: another item
    EXPECT_EQ(f.Count(), 2);
    f.SetBit(10, 2, 7, false);
    EXPECT_FALSE(f.GetBit(10, 2, 7));
    EXPECT_TRUE(f.GetBit(10, 1, 7));
    // FindOrAdd returns the stored item itself, here the second one.
    EXPECT_EQ(&f.FindOrAdd(10, 2), &f.Items(1));
    // the id-only lookup finds the first item with that id
    EXPECT_EQ(f.FindItem(10)->MarketID, 1);

    TClientFilter c;
    c.SetBit(5, 3, 0, false);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Items(0).MarketID, 3);
}

TEST(kwFilters, SaveAndLoadKeepItemsNotDefaults)
{
    TIssFilter saved;
    saved.SetDefaultBits(kIssFilterDefaultBits);
    saved.SetBit(0x01020304, 0, true);
    saved.SetBit(-2, 31, false);
    const QByteArray stream = saved.SaveToStream();
    EXPECT_EQ(stream.toHex(' '),
              QByteArray("4b 57 46 43 01 01 02 00 00 00 "
                         "04 03 02 01 ff 3b ff ff "
                         "fe ff ff ff fe 3b ff 7f"));

    TIssFilter loaded;
    loaded.SetDefaultBits(0x0000000Fu);
    loaded.SetBit(999, 20, true);
    // A load replaces every item (999 is gone) but keeps the target's own defaults. Ids without an
    // item read from 0x0000000F: bit 0 set, bit 4 clear.
    ASSERT_TRUE(loaded.LoadFromStream(stream).ok());
    EXPECT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.FindItem(999), nullptr); // replaced
    // The loaded item keeps the bits it was saved with, not bits re-based on the new defaults.
    EXPECT_EQ(loaded.FindItem(0x01020304)->Bits, kIssFilterDefaultBits | 1u);
    EXPECT_TRUE(loaded.GetBit(0x01020304, 0));
    EXPECT_FALSE(loaded.GetBit(-2, 31));
    // ids without an item take the new defaults
    EXPECT_TRUE(loaded.GetBit(5, 0));
    EXPECT_FALSE(loaded.GetBit(5, 4));
    EXPECT_EQ(loaded.DefaultBits(), 0x0000000Fu);

    TClientFilter clients;
    clients.SetBit(7, 2, 1, false);
    const QByteArray cs = clients.SaveToStream();
    EXPECT_EQ(cs.toHex(' '), QByteArray("4b 57 46 43 01 03 01 00 00 00 07 00 00 00 fd ff ff ff 02 00 00 00"));
    TClientFilter back;
    ASSERT_TRUE(back.LoadFromStream(cs).ok());
    EXPECT_FALSE(back.GetBit(7, 2, 1));
    EXPECT_EQ(back.Count(), 1);
    TAccountFilter accounts; // account and client items have the same shape
    // The account filter takes a client stream because the two item shapes match.
    EXPECT_TRUE(accounts.LoadFromStream(cs).ok());
}

TEST(kwFilters, BrokenStreamsChangeNothing)
{
    TIssFilter f;
    f.SetBit(1, 0, false);
    const QByteArray good = f.SaveToStream();
    TAccountFilter accounts;
    const QByteArray accountStream = accounts.SaveToStream();
    // Each case breaks one part: empty input, the header alone, a wrong mark, the version byte,
    // the kind byte, one byte short, one byte extra, an item count far beyond the data, and a
    // stream of another item shape.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("KWFC"),
        QByteArray("XXXX") + good.mid(4),
        good.left(4) + char(9) + good.mid(5),                            // version
        good.left(5) + char(7) + good.mid(6),                            // kind
        good.left(good.size() - 1),                                      // cut
        good + char(0),                                                  // trailing byte
        good.left(6) + QByteArray("\xff\xff\xff\xff", 4) + good.mid(10), // huge count
        accountStream,                                                   // another item shape
    };
    for (const QByteArray &bad : cases) {
        SCOPED_TRACE(bad.toHex().toStdString());
        TIssFilter target;
        target.SetBit(42, 0, false);
        // A failed load must leave the target's single item, id 42, in place.
        EXPECT_FALSE(target.LoadFromStream(bad).ok());
        ASSERT_EQ(target.Count(), 1);
        EXPECT_EQ(target.Items(0).ItemId, 42);
    }
}

TEST(kwFilters, AssignCopiesDefaultsAndItems)
{
    TAccountFilter a;
    a.SetDefaultBits(0xF0);
    a.SetBit(1, 9, 0, false);
    TAccountFilter b;
    b.SetBit(2, 2, 2, false);
    // Assign takes a's defaults and items and drops b's own item. Unlike the instrument filter,
    // the account SetBit made an item even though bit 0 was already clear in 0xF0.
    b.Assign(a);
    EXPECT_EQ(b.DefaultBits(), 0xF0u);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b.Items(0).ItemId, 1);
    EXPECT_EQ(b.Items(0).MarketID, 9);
    EXPECT_EQ(b.Items(0).Bits, 0xF0u);

    TIssFilter i;
    i.Assign(a); // an instrument item takes id and flags only
    ASSERT_EQ(i.Count(), 1);
    EXPECT_EQ(i.Items(0).MarketID, 0);
}
