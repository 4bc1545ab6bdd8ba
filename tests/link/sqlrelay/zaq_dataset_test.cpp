/*
 * Tests the in-memory record storage behind the relay dataset and the dataset's cursor, feeding
 * canned reply text through CannedDataSet instead of a server. The storage tests cover field
 * naming, how a type code and size become a field type, a declared size, a slot size and a type
 * word, and the limits on what AddField accepts. The dataset tests open canned replies and check
 * the bytes that land in each slot and in the trailing 8-byte null mask. They then check
 * navigation, filtering, calculated fields, Locate and Lookup, and Refresh. Each test builds its
 * own dataset, so no state passes between tests.
 */
#include "link/sqlrelay/DODQuery.h"
#include "link/sqlrelay/ZAQDB.h"
#include "link/sqlrelay_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace xlink;
using testsupport::CannedDataSet;
using testsupport::tokens;

namespace {

// Codes (id, code, name) of a small list.
void fillCodes(CannedDataSet &ds)
{
    // Each field token is name|type code|size, the same triple AddField takes: ID is code 2 size 4
    // (ftInteger), CODE and NAME are string codes.
    ds.fields = tokens({"<fields>", "ID|2|4", "CODE|0|10", "NAME|13|20", "</fields>"});
    // Values run row by row, three per record; record 4 has empty CODE and NAME, which the tests
    // below read as NULL.
    ds.data = tokens({"<data>", "1", "XYZ", "first", "2", "ABC", "second", "3", "Abd", "third", "4", "", "",
                      "</data>"});
}

} // namespace

// Names clash regardless of case, and the suffix counts earlier clashes of that one name: the
// third spelling of NAME gets _2, while the second "(expression)" gets _1.
TEST(ZAQDataStorage, DuplicateNamesGetSuffixes)
{
    TZAQDataStorage s;
    ASSERT_TRUE(s.AddField("NAME", 0, 5));
    ASSERT_TRUE(s.AddField("name", 0, 5));
    ASSERT_TRUE(s.AddField("Name", 0, 5));
    ASSERT_TRUE(s.AddField("(expression)", 2, 4));
    ASSERT_TRUE(s.AddField("(expression)", 2, 4));
    EXPECT_EQ(s.Fields[0].Name, "NAME");
    EXPECT_EQ(s.Fields[1].Name, "name_1");
    EXPECT_EQ(s.Fields[2].Name, "Name_2");
    EXPECT_EQ(s.Fields[4].Name, "(expression)_1");
}

// Each row gives a type code and size and the expected field type, FieldSize, SlotSize and type
// word; one storage takes every row, so the offsets chain.
TEST(ZAQDataStorage, TypeCodesQualifiersAndSlots)
{
    struct Case {
        int code, size;
        TFieldType type;
        int declared, slot;
        // The word holds the code in its low byte and a qualifier in its high byte: code 10 with
        // size 0x6A gives 0x6A0A, and code 258 (0x102) keeps only its low byte 2, giving ftInteger
        // and 0x0002.
        std::uint16_t word;
    } cases[] = {
        {0, 20, TFieldType::ftString, 20, 21, 0x0000},
        {1, 2, TFieldType::ftSmallint, 2, 2, 0x0001},
        {2, 4, TFieldType::ftInteger, 4, 4, 0x0002},
        {3, 8, TFieldType::ftFloat, 8, 8, 0x0003},
        {4, 4, TFieldType::ftFloat, 4, 8, 0x0004},
        {5, 8, TFieldType::ftFloat, 8, 8, 0x0005},
        {6, 4, TFieldType::ftAutoInc, 4, 4, 0x0006},
        {7, 4, TFieldType::ftDate, 4, 4, 0x0407},
        {8, 8, TFieldType::ftCurrency, 8, 8, 0x0008},
        {9, 0, TFieldType::ftUnknown, 0, 0, 0x0009},
        {10, 0x6A, TFieldType::ftTime, 4, 4, 0x6A0A},
        {10, 0x04, TFieldType::ftDate, 4, 4, 0x040A},
        {10, 0x0D, TFieldType::ftDateTime, 4, 8, 0x0D0A},
        {11, 10, TFieldType::ftBytes, 10, 11, 0x000B},
        {12, 30, TFieldType::ftMemo, 30, 31, 0x000C},
        {13, 7, TFieldType::ftString, 7, 8, 0x000D},
        {14, 9, TFieldType::ftString, 9, 10, 0x000E},
        {15, 4, TFieldType::ftUnknown, 4, 0, 0x000F},
        {16, 4, TFieldType::ftTime, 4, 4, 0x6D10},
        {258, 4, TFieldType::ftInteger, 4, 4, 0x0002},
    };
    TZAQDataStorage s;
    int sum = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " size " << c.size);
        ASSERT_TRUE(s.AddField("f", c.code, c.size));
        // Field numbers start at 1, so FieldCount right after an add is the number of the newest
        // field.
        const int no = s.FieldCount();
        EXPECT_EQ(s.Info(no).DataType, c.type);
        EXPECT_EQ(s.FieldSize(no), c.declared);
        EXPECT_EQ(s.SlotSize(no), c.slot);
        EXPECT_EQ(s.Info(no).InformixType, c.word);
        // A field's offset is the sum of the earlier slots: 0 for the first, 21 for the second
        // (after the 21-byte string slot), then 23.
        EXPECT_EQ(s.Info(no).Offset, sum);
        sum += c.slot;
        // RecordSize is always the slots plus 8 bytes for the null mask at the end of the record.
        EXPECT_EQ(s.RecordSize, sum + 8);
    }
}

// AddField refuses a 65th field, which matches the 64 bits of the null mask, as well as a negative
// code, a 1 MiB size and a negative size.
TEST(ZAQDataStorage, RefusesWhatCannotBeHeld)
{
    TZAQDataStorage s;
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(s.AddField(QString("f%1").arg(i), 2, 4));
    EXPECT_FALSE(s.AddField("f64", 2, 4));
    // A fresh storage makes sure these refusals come from the values and not from the field limit.
    TZAQDataStorage t;
    EXPECT_FALSE(t.AddField("neg", -1, 4));
    EXPECT_FALSE(t.AddField("huge", 0, 1 << 20));
    EXPECT_FALSE(t.AddField("negsize", 0, -5));
}

TEST(ZAQDataSet, SlotsHoldDayNumbersMillisecondsAndDoubles)
{
    CannedDataSet ds;
    // d is a date (slot 4), t is code 10 with qualifier 106 = 0x6A (ftTime, slot 4), dt is code 10
    // with 0x0D (ftDateTime, slot 8), and s is a 3-character string (slot 4).
    ds.fields = tokens({"<fields>", "d|7|4", "t|10|106", "dt|10|13", "s|0|3", "</fields>"});
    ds.data = tokens({"<data>", "2024-03-05", "10:15:00", "2024-03-05 10:15:00.000", "ABCDEF", "</data>"});
    ds.Open();
    const TZAQDataStorage &st = ds.Storage();
    ASSERT_EQ(st.RecordCount, 1);
    EXPECT_EQ(st.RecordSize, 4 + 4 + 8 + 4 + 8);
    std::int32_t day = 0, ms = 0;
    double dt = 0;
    // Four bytes match the string's slot: three characters and the NUL.
    char text[4];
    ASSERT_TRUE(st.ReadSlot(1, 0, &day));
    ASSERT_TRUE(st.ReadSlot(2, 0, &ms));
    ASSERT_TRUE(st.ReadSlot(3, 0, &dt));
    ASSERT_TRUE(st.ReadSlot(4, 0, text));
    EXPECT_EQ(day, 738950);
    // The time slot holds milliseconds since midnight: (10*3600 + 15*60) * 1000 = 36900000.
    EXPECT_EQ(ms, 36900000);
    // The date-time slot is day * 86400000 + ms: 738950 * 86400000 + 36900000 = 63845316900000.
    EXPECT_EQ(dt, 63845316900000.0);
    EXPECT_EQ(QByteArray(text, 4), QByteArray("ABC\0", 4)); // cut to the declared size
    EXPECT_EQ(ds.FieldByName("d")->Value().toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(ds.FieldByName("t")->Value().toTime(), QTime(10, 15));
    EXPECT_EQ(ds.FieldByName("dt")->AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 15)));
    EXPECT_EQ(ds.FieldByName("d")->AsFloat(), 45356.0); // days since 30.12.1899
    EXPECT_EQ(ds.FieldByName("s")->AsString(), "ABC");
    // null mask: nothing NULL in this row
    std::uint64_t mask;
    // The mask occupies the last 8 bytes of each record.
    std::memcpy(&mask, st.RecordPtr(0) + st.RecordSize - 8, 8);
    EXPECT_EQ(mask, 0u);
}

TEST(ZAQDataSet, NullsAndValuesWithoutConversion)
{
    CannedDataSet ds;
    ds.fields = tokens({"<fields>", "i|2|4", "b|11|4", "f|3|8", "d|7|4", "s|0|8", "</fields>"});
    // row 1: NULL int, a BYTE value, a float; row 2: values that do not convert
    ds.data = tokens({"<data>", "", "BLOB", "1.5", "2024-02-30", "x", "12x", "", "abc", "", "y", "</data>"});
    ds.Open();
    const TZAQDataStorage &st = ds.Storage();
    ASSERT_EQ(st.RecordCount, 2);
    EXPECT_TRUE(st.IsNull(1, 0));
    EXPECT_TRUE(st.IsNull(2, 0));           // BYTE: no conversion, NULL
    EXPECT_EQ(st.GetFieldValue(3, 0), 1.5); // later fields keep their slots
    EXPECT_TRUE(st.IsNull(4, 0));           // 30 February
    EXPECT_EQ(st.GetFieldValue(5, 0), "x");
    EXPECT_TRUE(st.IsNull(1, 1));
    EXPECT_TRUE(st.IsNull(3, 1));
    EXPECT_EQ(st.GetFieldValue(5, 1), "y");
    std::uint64_t mask;
    std::memcpy(&mask, st.RecordPtr(0) + st.RecordSize - 8, 8);
    // Bit n stands for field n+1: bits 0 (i), 1 (b) and 3 (d) are set for row 1, giving 0b01011.
    EXPECT_EQ(mask, 0b01011u);
    // slots of values that did not convert stay zero
    std::int32_t zero = -1;
    std::memcpy(&zero, st.RecordPtr(1) + st.Info(1).Offset, 4);
    EXPECT_EQ(zero, 0);
}

// With no data rows the fields still exist, the cursor sits at RecNo 0 with Eof and IsEmpty, and
// one combined request counts one describe and one fetch in the fixture.
TEST(ZAQDataSet, EmptyResultKeepsItsFields)
{
    CannedDataSet ds;
    ds.fields = tokens({"<fields>", "ID|2|4", "CODE|0|10", "</fields>"});
    ds.data = tokens({"<data>", "</data>"});
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.FieldByName("CODE")->IsNull());
    EXPECT_EQ(ds.describes, 1);
    EXPECT_EQ(ds.fetches, 1);
}

TEST(ZAQDataSet, NavigationRecNoAndBookmarks)
{
    CannedDataSet ds;
    fillCodes(ds);
    // A closed dataset reports RecNo -1.
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "Abd"); // fields follow the new record
    const TBookmark b = ds.GetBookmark();
    // Last lands on record 4, whose empty CODE reads as NULL, and it also sets Eof.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.FieldByName("CODE")->IsNull());
    // Next at the end leaves the cursor on record 4.
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 4);
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_TRUE(ds.BookmarkValid(b));
    EXPECT_FALSE(ds.BookmarkValid(4));
    EXPECT_EQ(TZAQDataSet::CompareBookmarks(1, 3), -1);
    int seen = 0;
    // Walking from First until Eof visits each of the four records once.
    for (ds.First(); !ds.Eof(); ds.Next())
        ++seen;
    EXPECT_EQ(seen, 4);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 3);
    // The dataset is read-only, so Edit and Delete throw.
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    EXPECT_FALSE(ds.CanModify());
}

TEST(ZAQDataSet, FilterCountsAndNumbersOnlyPassingRecords)
{
    CannedDataSet ds;
    fillCodes(ds);
    // Only even IDs pass, which leaves records 2 and 4.
    ds.OnFilterRecord = [](TZAQDataSet &d, bool &accept) { accept = d.FieldByName("ID")->AsInteger() % 2 == 0; };
    ds.Open();
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    // RecNo numbers only the records that pass, so ID 2 is record 1 here.
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(ds.RecNo(), 2);
    ds.SetRecNo(1);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    ds.SetRecNo(3); // beyond the end: stays
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    // Record 3 is filtered out, so Locate cannot reach it.
    EXPECT_FALSE(ds.Locate("ID", 3));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(ZAQDataSet, CalculatedFieldsFollowTheRecord)
{
    CannedDataSet ds;
    fillCodes(ds);
    // The calculated field is added before Open and counts in FieldCount next to the three data
    // fields.
    TField *twice = ds.AddCalcField("TWICE", TFieldType::ftInteger);
    ds.OnCalcFields = [](TZAQDataSet &d) {
        d.FieldByName("TWICE")->SetValue(d.FieldByName("ID")->AsInteger() * 2);
    };
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 4);
    EXPECT_EQ(twice->AsInteger(), 2);
    ds.SetRecNo(3);
    EXPECT_EQ(twice->AsInteger(), 6);
    // ValueAt computes the calculated value for record 1 (ID 2 gives 4) without moving the cursor.
    EXPECT_EQ(ds.ValueAt(1, twice).toInt(), 4);
    EXPECT_EQ(twice->AsInteger(), 6);                 // reading another record does not move
    EXPECT_THROW(twice->SetValue(1), EDatabaseError); // only in OnCalcFields
    EXPECT_EQ(ds.Lookup("ID", 4, "TWICE").toInt(), 8);
}

TEST(ZAQDataSet, LocateAndLookup)
{
    CannedDataSet ds;
    fillCodes(ds);
    ds.Open();
    // Without loCaseInsensitive, "ab" is not a prefix of any code, and a failed Locate leaves the
    // cursor where it was.
    EXPECT_FALSE(ds.Locate("CODE", "ab", loPartialKey));
    EXPECT_EQ(ds.RecNo(), 1);
    // Case-insensitive matching takes the first record that matches, ABC in record 2, before Abd
    // in record 3.
    EXPECT_TRUE(ds.Locate("CODE", "ab", loPartialKey | loCaseInsensitive));
    EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "ABC");
    // Several key fields are separated by ';' and take a list of values in the same order.
    EXPECT_TRUE(ds.Locate("CODE;NAME", QVariantList{"abd", "third"}, loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 3);
    // A string key matches the integer ID.
    EXPECT_TRUE(ds.Locate("ID", QString("2")));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(ds.Locate("CODE", QVariant())); // NULL finds the NULL code
    EXPECT_EQ(ds.RecNo(), 4);

    ds.SetRecNo(2);
    EXPECT_EQ(ds.Lookup("ID", 3, "NAME").toString(), "third");
    // Several result fields separated by ';' come back as a list.
    EXPECT_EQ(ds.Lookup("ID", 3, "CODE;NAME").toList(), (QVariantList{"Abd", "third"}));
    // A Lookup that finds nothing returns a null variant and does not move the cursor.
    EXPECT_TRUE(ds.Lookup("ID", 99, "NAME").isNull());
    EXPECT_EQ(ds.RecNo(), 2); // unchanged
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);

    try {
        ds.Locate("NOPE", 1);
        FAIL() << "no error";
    } catch (const EZAQException &e) {
        EXPECT_EQ(e.ErrorCode, 1);
        // The message names the missing field, and the exception carries code 1 and the dataset.
        EXPECT_EQ(e.Message, "Не найдено поле 'NOPE'");
        EXPECT_EQ(e.DataSet, &ds);
    }
    EXPECT_THROW(ds.Lookup("NOPE", 1, "ID"), EZAQException);
}

TEST(ZAQDataSet, RefreshKeepsTheCurrentRecordAndFields)
{
    CannedDataSet ds;
    fillCodes(ds);
    ds.Open();
    TField *code = ds.FieldByName("CODE");
    ds.SetRecNo(2);
    // With the same field layout, Refresh keeps both the record number and the field objects.
    ds.Refresh();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName("CODE"), code); // same layout: same field objects
    ds.data = tokens({"<data>", "9", "Q", "only", "</data>"});
    ds.Refresh();
    // The new reply has a single row, so the cursor ends on record 1.
    EXPECT_EQ(ds.RecNo(), 1);
    // The TField pointer taken before either Refresh reads the new data.
    EXPECT_EQ(code->AsString(), "Q");
    ds.Close();
    // Close drops the fields, and navigating a closed dataset throws.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.First(), EDatabaseError);
}
