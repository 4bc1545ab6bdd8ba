/*
 * Tests the SQL relay client from wire bytes up to whole queries. It covers init packets and
 * request frames, one-shot and reused zlib streams, float text, and turning named parameters into
 * positional text with appended values. The reply tests feed the streaming parser bytes in
 * arbitrary pieces, so it must keep state between Feed calls and report completion once its last
 * expected section closes. Date-time texts are checked against the storage slots they fill.
 * TZAQQuery and TZAQConnection run against a scripted FakeRelay peer, after clearing the default
 * connection, which would otherwise serve the query in place of its own.
 */
#include "link/sqlrelay/DODQuery.h"
#include "link/fake_relay.h"
#include "link/sqlrelay_fixtures.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

using namespace xlink;
using testsupport::FakeRelay;
using testsupport::tokens;

namespace {

QByteArray hex(const std::string &h)
{
    // Hex text to bytes, so expected frames can spell out their zero padding.
    return QByteArray::fromHex(QByteArray::fromStdString(h));
}

std::string zeros(int n)
{
    // Two hex digits per byte: zeros(9) stands for nine zero bytes.
    return std::string(std::size_t(n) * 2, '0');
}

QByteArray zwrap(const QByteArray &text, int block)
{
    // The opening tag counts its terminating NUL: 7 characters plus one.
    QByteArray out("<zdata>", 8);
    // Each block of up to block input bytes is compressed alone and prefixed by its compressed
    // size as six zero-padded digits. A 40-byte text with block 17 makes blocks of 17, 17 and 6
    // bytes.
    for (qsizetype at = 0; at < text.size(); at += block) {
        const QByteArray z = zaq_wire::zlibCompress(text.mid(at, block));
        out += QByteArray::number(z.size()).rightJustified(6, '0') + z;
    }
    // The closing tag with its NUL is 9 bytes, which is why tests hold back the last 9 bytes to
    // leave the wrapper open.
    out += QByteArray("</zdata>", 9);
    return out;
}

// Feeds a reply in pieces cut at the given offsets.
void feed(TZAQReplyParser &p, const QByteArray &reply, std::vector<qsizetype> cuts, bool *complete)
{
    // The reply's end becomes the final cut, so the last piece runs to the end. A cut at 0 or at
    // the end produces an empty piece.
    cuts.push_back(reply.size());
    qsizetype at = 0;
    // Each piece overwrites complete, so only the last Feed's answer is reported.
    for (qsizetype c : cuts) {
        *complete = p.Feed(reply.constData() + at, std::size_t(c - at));
        at = c;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Framing

TEST(SqlRelayWire, InitPacketLayout)
{
    // The packet is 128 bytes: a 4-byte version tag, then the user in 16, database in 32 and local
    // address in 16 bytes, each zero-padded, then 60 zero bytes. 4 + 16 + 32 + 16 + 60 = 128.
    const QByteArray p = zaq_wire::initPacket("trader1", "ets", "10.1.2.3");
    const QByteArray expected = hex("76322e35" // "v2.5"
                                    "74726164657231" +
                                    zeros(9) +                      // user, 16
                                    "657473" + zeros(29) +          // database, 32
                                    "31302e312e322e33" + zeros(8) + // local address, 16
                                    zeros(60));
    ASSERT_EQ(p.size(), 128);
    EXPECT_EQ(p, expected);
    // over-long names are cut to their fields
    const QByteArray cut = zaq_wire::initPacket(QString(20, 'u'), QString(40, 'd'), "");
    EXPECT_EQ(cut.mid(4, 16), QByteArray(16, 'u'));
    EXPECT_EQ(cut.mid(20, 32), QByteArray(32, 'd'));
    EXPECT_EQ(cut.mid(52), QByteArray(76, '\0'));
}

TEST(SqlRelayWire, RequestFrames)
{
    // A frame is a type character, a flag byte, the body length as six digits, then the body. The
    // type is "1" when describe is set, "3" when values are, and "2" when neither is. The flag
    // byte is 0x02 for coCompressData and 0x0c for signing with encryption. The describe body is
    // 33 bytes, so 8 + 33 = 41. The refresh body already holds text, NUL and value: 29 + 1 + 1 =
    // 31.
    struct Case {
        const char *name;
        QByteArray body;
        unsigned comp, enc;
        bool describe, values;
        QByteArray expected;
    } cases[] = {
        {"describe", "execute procedure v8_IssueList();", 0, 0, true, false,
         QByteArray("1\0"
                    "000033"
                    "execute procedure v8_IssueList();",
                    41)},
        {"fetch without values", "", 0, 0, false, true, QByteArray("3\0"
                                                                   "000000",
                                                                   8)},
        {"refresh", QByteArray("select name from t where id=?\0"
                               "5",
                               31),
         0, 0, false, false,
         QByteArray("2\0"
                    "000031"
                    "select name from t where id=?\0"
                    "5",
                    39)},
        {"zdata wanted", "5", coCompressData, 0, false, true, QByteArray("3\x02"
                                                                         "000001"
                                                                         "5",
                                                                         9)},
        {"sign and encrypt", "5", 0, coSignData | coEncryptData, false, true, QByteArray("3\x0c"
                                                                                         "000001"
                                                                                         "5",
                                                                                         9)},
        {"empty body is never compressed", "", coCompressQueries, 0, false, true, QByteArray("3\0"
                                                                                             "000000",
                                                                                             8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zaq_wire::buildRequest(c.body, c.comp, c.enc, c.describe, c.values), c.expected);
    }
    // a compressed body: flag 1 and a zlib stream
    const QByteArray text = "select name from t where id=?";
    // Compressing the query adds bit 0x01 to coCompressData's 0x02. The six digits give the
    // compressed size, not the text's.
    const QByteArray f = zaq_wire::buildRequest(text, coCompressQueries | coCompressData, 0, true, false);
    EXPECT_EQ(f[0], '1');
    EXPECT_EQ(f[1], '\x03');
    EXPECT_EQ(f.mid(2, 6).toInt(), f.size() - 8);
    QByteArray back;
    ASSERT_TRUE(zaq_wire::zlibInflate(f.constData() + 8, std::size_t(f.size() - 8), 1000, back));
    EXPECT_EQ(back, text);
    // six digits cannot frame a million bytes
    try {
        (void)zaq_wire::buildRequest(QByteArray(1000000, 'x'), 0, 0, true, false);
        FAIL();
    } catch (const EZAQException &e) {
        EXPECT_EQ(e.ErrorCode, 58);
    }
    // A 1,000,000-byte body needs seven digits, so buildRequest threw code 58 above; 999,999 still
    // fits and frames to 1,000,007 bytes.
    EXPECT_EQ(zaq_wire::buildRequest(QByteArray(999999, 'x'), 0, 0, true, false).size(), 999999 + 8);
}

// A relay session's codec, stream after stream, gives the bytes of the
// one-shot functions, also after a broken stream and one over the limit.
TEST(SqlRelayWire, ReusedZlibStatesGiveTheOneShotBytes)
{
    // One codec keeps its zlib states across calls, and each round must still match the one-shot
    // bytes. So no state carries over from an earlier text or a refused stream.
    zaq_wire::ZlibCodec codec;
    QByteArray big;
    // 20,000 comma-separated numbers below 10007, a text well over the 16 KiB of the first one.
    for (int i = 0; i < 20000; ++i)
        big += QByteArray::number(i * 7919 % 10007) + ',';
    // big comes twice, the second time after smaller texts and a prefix, so a repeat after other
    // work is checked.
    const QByteArray texts[] = {QByteArray(16 * 1024, 'x'), big, QByteArray("short"), big.left(401), big};
    for (const QByteArray &t : texts) {
        SCOPED_TRACE(t.size());
        const QByteArray oneShot = zaq_wire::zlibCompress(t);
        const QByteArray *z = codec.compress(t.constData(), std::size_t(t.size()));
        ASSERT_TRUE(z);
        EXPECT_EQ(*z, oneShot);
        // The third argument is the inflated size allowed; the exact size passes.
        const QByteArray *back = codec.inflate(oneShot.constData(), std::size_t(oneShot.size()), std::size_t(t.size()));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, t);
        // broken, cut short and too large streams are refused and spoil nothing after them
        EXPECT_FALSE(codec.inflate("garbage!", 8, 1000));
        EXPECT_FALSE(codec.inflate(oneShot.constData(), std::size_t(oneShot.size() - 3), std::size_t(t.size())));
        // One byte under the inflated size is refused, as is a stream missing its last 3 bytes.
        EXPECT_FALSE(codec.inflate(oneShot.constData(), std::size_t(oneShot.size()), std::size_t(t.size() - 1)));
    }
}

TEST(SqlRelayWire, FloatsInTheGeneralFormat)
{
    // Up to 15 significant digits. The exponent form has a capital E, no plus sign and no padding,
    // and is used once the exponent reaches 15 or drops below -4. So 123456789012345 stays plain
    // but 1e15 becomes 1E15, and 0.0001 stays plain while 1e-5 does not.
    const std::pair<double, const char *> cases[] = {
        {0, "0"},
        {5, "5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e20, "1.5E20"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567.891, "1234567.891"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (auto [v, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(floatToGeneral(v), text);
    }
}

// ---------------------------------------------------------------------------
// Parameters

TEST(SqlRelayParams, SubstitutionByPosition)
{
    // Builds TParams from name and value pairs, picking the setter by QVariant type. A null
    // QVariant becomes an integer parameter holding null.
    auto params = [](std::initializer_list<std::pair<const char *, QVariant>> list) {
        TParams p;
        for (auto &[n, v] : list) {
            TParam &x = p.CreateParam(TFieldType::ftUnknown, n);
            if (v.typeId() == QMetaType::Int)
                x.SetAsInteger(v.toInt());
            else if (v.typeId() == QMetaType::Double)
                x.SetAsFloat(v.toDouble());
            else if (v.typeId() == QMetaType::QDate)
                x.SetAsDate(v.toDate());
            else if (v.typeId() == QMetaType::QDateTime)
                x.SetAsDateTime(v.toDateTime());
            else if (v.typeId() == QMetaType::QTime)
                x.SetAsTime(v.toTime());
            else if (v.isNull())
                x.SetValue(TFieldType::ftInteger, QVariant());
            else
                x.SetAsString(v.toString());
        }
        return p;
    };
    // Each value follows the text after one NUL character.
    const QString nul(QChar(0));
    struct Case {
        const char *name;
        QString sql;
        TParams params;
        QString expected;
    };
    std::vector<Case> cases;
    // Each ':name' becomes '?' and its value is appended in order of occurrence, so a name used
    // twice sends its value twice.
    cases.push_back({"the example", "select name from t where id=:id", params({{"id", 5}}),
                     "select name from t where id=?" + nul + "5"});
    // Names match whole, longest first: ':abc' is not read as ':ab' plus 'c', whichever comes
    // first in the text.
    cases.push_back({"a name that begins another", "select :ab, :abc from t", params({{"ab", 1}, {"abc", 2}}),
                     "select ?, ? from t" + nul + "1" + nul + "2"});
    cases.push_back({"the longer name first", "select :abc, :ab from t", params({{"ab", 1}, {"abc", 2}}),
                     "select ?, ? from t" + nul + "2" + nul + "1"});
    cases.push_back({"a name used twice", "where a=:x or b=:x", params({{"x", 7}}),
                     "where a=? or b=?" + nul + "7" + nul + "7"});
    cases.push_back({"not inside quotes", "where s=':x' and q=\":x\" and t=:x", params({{"x", 9}}),
                     "where s=':x' and q=\":x\" and t=?" + nul + "9"});
    cases.push_back({"quotes doubled inside text", "where s='it'':x' and t=:x", params({{"x", 1}}),
                     "where s='it'':x' and t=?" + nul + "1"});
    cases.push_back({"time literals and double colons stay", "where t > DATETIME(10:15:00) HOUR TO SECOND "
                                                             "and a::b and id=:id",
                     params({{"id", 3}}),
                     "where t > DATETIME(10:15:00) HOUR TO SECOND and a::b and id=?" + nul + "3"});
    cases.push_back({"names ignore case", "where id=:ID", params({{"id", 4}}), "where id=?" + nul + "4"});
    cases.push_back({"unknown names stay", "where a=:nope and b=:id", params({{"id", 1}}),
                     "where a=:nope and b=?" + nul + "1"});
    // Dates, date-times and times are written into the text as literals and send no value.
    cases.push_back({"a date goes inline", "where d=:d", params({{"d", QDate(2024, 3, 5)}}),
                     "where d=MDY(03,05,2024)"});
    cases.push_back({"a date-time goes inline", "where d=:d",
                     params({{"d", QDateTime(QDate(2024, 3, 5), QTime(10, 15))}}),
                     "where d=DATETIME(2024-03-05 10:15:00.000) YEAR TO FRACTION(3)"});
    cases.push_back({"a time goes inline", "where t=:t", params({{"t", QTime(9, 5, 7, 12)}}),
                     "where t=DATETIME(09:05:07.012) HOUR TO FRACTION(3)"});
    cases.push_back({"a float in the general format", "where p=:p", params({{"p", 1e20}}),
                     "where p=?" + nul + "1E20"});
    // A null travels as an empty string, so two NULs stand together before x.
    cases.push_back({"NULL travels as an empty value", "where a=:a and b=:b", params({{"a", QVariant()}, {"b", "x"}}),
                     "where a=? and b=?" + nul + nul + "x"});
    cases.push_back({"Cyrillic text", "where n=:n", params({{"n", QString::fromUtf8("Альфа")}}),
                     "where n=?" + nul + QString::fromUtf8("Альфа")});
    {
        // Built by hand so the parameter keeps ftDate while holding null, which the helper cannot
        // express.
        TParams p;
        p.CreateParam(TFieldType::ftDate, "d").SetValue(TFieldType::ftDate, QVariant());
        cases.push_back({"a NULL date is a value, not a literal", "where d=:d", std::move(p),
                         "where d=?" + nul});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // false means values are appended after the text.
        EXPECT_EQ(substituteParams(c.sql, c.params, false), c.expected);
    }
    // a describe request carries no values
    EXPECT_EQ(substituteParams("where a=:a and b=:a", params({{"a", 1}}), true), "where a=? and b=?");
}

TEST(SqlRelayParams, NulInAValueIsRefused)
{
    TParams p;
    p.CreateParam(TFieldType::ftString, "v").SetAsString(QString("a") + QChar(0) + "b");
    try {
        (void)substituteParams("where v=:v", p, true);
        FAIL();
    } catch (const EZAQException &e) {
        // A NUL inside a value would split it where values are NUL-separated. So substitution
        // throws code 57 naming 'v', even for a describe that sends no values.
        EXPECT_EQ(e.ErrorCode, 57);
        EXPECT_TRUE(e.Message.contains("'v'"));
    }
}

TEST(SqlRelayParams, ParamsFollowTheSqlText)
{
    TZAQQuery q;
    q.SetSQL("select * from t where a=:a and b=:b and a2=:a and s=':c'");
    // Params follow the text in order of first use, each name once, skipping ':c' inside quotes.
    ASSERT_EQ(q.Params.Count(), 2);
    EXPECT_EQ(q.Params.Items(0).Name, "a");
    EXPECT_EQ(q.Params.Items(1).Name, "b");
    q.ParamByName("b").SetAsInteger(7);
    // New text keeps b's value by name, drops a and adds c.
    q.SetSQL("select * from t where b=:b and c=:c");
    ASSERT_EQ(q.Params.Count(), 2);
    EXPECT_EQ(q.ParamByName("b").Value.toInt(), 7); // kept by name
    EXPECT_THROW(q.ParamByName("a"), EDatabaseError);
    // With ParamCheck off, new text leaves the parameter list as it was.
    q.ParamCheck = false;
    q.SetSQL("select :z");
    EXPECT_EQ(q.Params.Count(), 2);
}

// ---------------------------------------------------------------------------
// Reply parsing

TEST(SqlRelayReply, StreamsWholeAndCutAtEveryOffset)
{
    // Field lines are name|type|size, with spaces around the parts trimmed. The second record's
    // empty values read back as NULL.
    const QByteArray reply = tokens({"<fields>", "ID|2|4", " NAME | 0 | 10 ", "PRICE|8|8", "DAY|7|4", "</fields>",
                                     "<data>", "1", "Альфа", "10.25", "2024-03-05", "2", "", "-3", "", "</data>"});
    for (int z = 0; z < 2; ++z) {
        // The zdata form packs 17 input bytes per block, so cuts land inside tokens, block headers
        // and compressed data alike.
        const QByteArray wire = z ? zwrap(reply, 17) : reply;
        // cut runs up to the full size, where the last Feed gets no bytes yet must still report
        // completion.
        for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << (z ? "zdata" : "plain") << " cut at " << cut);
            TZAQDataStorage s;
            TZAQReplyParser p(s, zaq_wire::DescribeAndFetch, z == 1, true);
            bool complete = false;
            feed(p, wire, {cut}, &complete);
            ASSERT_TRUE(complete);
            ASSERT_EQ(s.FieldCount(), 4);
            EXPECT_EQ(s.Fields[1].Name, "NAME");
            ASSERT_EQ(s.RecordCount, 2);
            // GetFieldValue counts fields from 1 and records from 0, while Fields is indexed from
            // 0.
            EXPECT_EQ(s.GetFieldValue(2, 0).toString(), QString::fromUtf8("Альфа"));
            EXPECT_EQ(s.GetFieldValue(3, 0).toDouble(), 10.25);
            EXPECT_EQ(s.GetFieldValue(4, 0).toDate(), QDate(2024, 3, 5));
            EXPECT_TRUE(s.IsNull(2, 1));
            EXPECT_EQ(s.GetFieldValue(3, 1).toDouble(), -3.0);
            EXPECT_TRUE(s.IsNull(4, 1));
        }
    }
}

TEST(SqlRelayReply, CompleteOnlyWithItsLastSection)
{
    const QByteArray fields = tokens({"<fields>", "ID|2|4", "</fields>"});
    const QByteArray data = tokens({"<data>", "1", "</data>"});
    {
        // refresh: a chunk that ends after the fields is not the end
        TZAQDataStorage s;
        TZAQReplyParser p(s, zaq_wire::DescribeAndFetch, false, true);
        // With DescribeAndFetch, the end of the fields is not completion; the data section must
        // close first.
        EXPECT_FALSE(p.Feed(fields.constData(), std::size_t(fields.size())));
        EXPECT_TRUE(p.Feed(data.constData(), std::size_t(data.size())));
        EXPECT_EQ(s.RecordCount, 1);
    }
    for (char type : {zaq_wire::Describe, zaq_wire::Fetch}) {
        // a describe, or a values request that a relay ends after the fields
        TZAQDataStorage s;
        TZAQReplyParser p(s, type, false, true);
        EXPECT_TRUE(p.Feed(fields.constData(), std::size_t(fields.size()))) << type;
    }
    {
        // a token cut right after "</data" is not complete yet
        TZAQDataStorage s;
        s.AddField("ID", 2, 4);
        TZAQReplyParser p(s, zaq_wire::Fetch, false, true);
        // Holding back the last 2 bytes stops inside the closing token.
        EXPECT_FALSE(p.Feed(data.constData(), std::size_t(data.size() - 2)));
        EXPECT_TRUE(p.Feed(data.constData() + data.size() - 2, 2));
    }
    {
        // zdata: complete only once the wrapper is closed
        TZAQDataStorage s;
        s.AddField("ID", 2, 4);
        TZAQReplyParser p(s, zaq_wire::Fetch, true, true);
        const QByteArray w = zwrap(data, 1000);
        // The last 9 bytes are the closing tag and its NUL, so the wrapper is still open.
        EXPECT_FALSE(p.Feed(w.constData(), std::size_t(w.size() - 9)));
        EXPECT_TRUE(p.Feed(w.constData() + w.size() - 9, 9));
    }
}

TEST(SqlRelayReply, ServerErrors)
{
    // An error token is code;text;rest. The message is a fixed prefix plus the text, or plus the
    // code when the text is empty or absent. A code that is not a number becomes 59, and whatever
    // follows a second ';' is dropped.
    struct Case {
        const char *token;
        int code;
        const char *text;
    } cases[] = {
        {"-206;no table;x", -206, "Ошибка DOD-сервера: no table"},
        {"abc;bad code", 59, "Ошибка DOD-сервера: bad code"},
        {"-100;;x", -100, "Ошибка DOD-сервера: -100"},
        {"-5", -5, "Ошибка DOD-сервера: -5"},
        {"-9001;Запрос не поддерживается", -9001, "Ошибка DOD-сервера: Запрос не поддерживается"},
    };
    for (const Case &c : cases) {
        for (int z = 0; z < 3; ++z) {
            SCOPED_TRACE(testing::Message() << c.token << " mode " << z);
            const QByteArray plain = tokens({"<error>", c.token, "</error>"});
            TZAQDataStorage s;
            // 0 plain; 1 wrapped; 2 compression asked but the reply came plain
            TZAQReplyParser p(s, zaq_wire::Fetch, z > 0, true);
            // 5-byte blocks split even this short token across several compressed blocks.
            const QByteArray wire = z == 1 ? zwrap(plain, 5) : plain;
            try {
                p.Feed(wire.constData(), std::size_t(wire.size()));
                FAIL() << "no error";
            } catch (const EZAQException &e) {
                EXPECT_EQ(e.ErrorCode, c.code);
                EXPECT_EQ(e.Message, QString::fromUtf8(c.text));
            }
        }
    }
}

TEST(SqlRelayReply, MalformedReplies)
{
    // Returns the error code, or 0 if none was thrown, together with the records left in storage.
    // cap bounds the inflated data the parser accepts.
    auto run = [](const QByteArray &reply, char type, bool z = false, std::size_t cap = TZAQReplyParser::MaxInflated) {
        TZAQDataStorage s;
        TZAQReplyParser p(s, type, z, true, nullptr, cap);
        try {
            p.Feed(reply.constData(), std::size_t(reply.size()));
        } catch (const EZAQException &e) {
            return std::make_pair(e.ErrorCode, s.RecordCount);
        }
        return std::make_pair(0, s.RecordCount);
    };
    // A field line needs exactly three parts and a numeric type; otherwise code 52 is thrown.
    EXPECT_EQ(run(tokens({"<fields>", "ID|x|4"}), '1').first, 52);
    EXPECT_EQ(run(tokens({"<fields>", "ID|2"}), '1').first, 52);
    EXPECT_EQ(run(tokens({"<fields>", "ID|2|4|9"}), '1').first, 52);
    QByteArray many = tokens({"<fields>"});
    for (int i = 0; i < 65; ++i)
        many += QByteArray("f|2|4") + '\0';
    // 65 fields are refused with 52 as well.
    EXPECT_EQ(run(many, '1').first, 52);
    // a value with no field to hold it: every record removed
    EXPECT_EQ(run(tokens({"<data>", "1"}), '3'), std::make_pair(53, 0));
    // broken compressed block, bad block header, inflated size over the cap
    EXPECT_EQ(run(QByteArray("<zdata>\0"
                             "000004abcd",
                             18),
                  '3', true)
                  .first,
              53);
    EXPECT_EQ(run(QByteArray("<zdata>\0"
                             "00x",
                             11),
                  '3', true)
                  .first,
              53);
    const QByteArray big = tokens({"<fields>", "s|0|100", "</fields>", "<data>"}) + QByteArray(5000, 'a');
    // The reply inflates to over 5000 bytes in one block. A cap of 1000 gives 53; a cap of 100000
    // parses it without error, though the data section never closes.
    EXPECT_EQ(run(zwrap(big, 100000), '2', true, 1000).first, 53);
    EXPECT_EQ(run(zwrap(big, 100000), '2', true, 100000).first, 0);
}

// ---------------------------------------------------------------------------
// Connection and query against a scripted peer

namespace {

// Holds a connection and a query; attach points both at the fake relay's port.
struct ClientFixture : ::testing::Test {
    TZAQConnection conn;
    TZAQQuery q;
    void attach(const FakeRelay &peer, int timeOut = 5000)
    {
        // Clears any default connection first, since a default serves the query in place of conn,
        // as the default-connection test shows.
        setDefaultConnection(nullptr);
        conn.Address = "127.0.0.1";
        conn.Port = peer.port();
        conn.UserName = "trader1";
        conn.DataBaseName = "ets";
        conn.TimeOut = timeOut;
        q.SetDODConnection(&conn);
    }
};

} // namespace

TEST_F(ClientFixture, OpenSendsDescribeThenFetch)
{
    FakeRelay peer({FakeRelay::reply(tokens({"<fields>", "(expression)|2|4", "(expression)|0|12", "</fields>"})),
                    FakeRelay::reply(tokens({"<data>", "1", "A", "2", "B", "</data>"}), 3)});
    attach(peer);
    q.SetSQL("execute procedure v8_IssueList();");
    q.Open();
    // Open sends a describe frame with the text, then a fetch frame with an empty body: 41 + 8 =
    // 49 bytes.
    EXPECT_EQ(peer.requests(), QByteArray("1\0"
                                          "000033"
                                          "execute procedure v8_IssueList();"
                                          "3\0"
                                          "000000",
                                          49));
    // The peer saw one 128-byte init packet, with the version tag and the user in its zero-padded
    // field.
    const QByteArray init = peer.initPackets();
    ASSERT_EQ(init.size(), 128);
    EXPECT_EQ(init.left(4), "v2.5");
    EXPECT_EQ(init.mid(4, 8), QByteArray("trader1\0", 8));
    EXPECT_EQ(q.FieldCount(), 2);
    // The repeated name gets "_1" appended, so the second (expression) can be told apart.
    EXPECT_EQ(q.Field(1)->FieldName, "(expression)_1");
    EXPECT_EQ(q.RecordCount(), 2);
    // Moves to the second record.
    q.Next();
    EXPECT_EQ(q.Field(1)->AsString(), "B");
}

TEST_F(ClientFixture, ParametersTravelAsValues)
{
    const QByteArray fields = tokens({"<fields>", "name|0|10", "</fields>"});
    const QByteArray data = tokens({"<data>", "x", "</data>"});
    FakeRelay peer({FakeRelay::reply(fields), FakeRelay::reply(data), FakeRelay::reply(fields + data)});
    attach(peer);
    q.SetSQL("select name from t where id=:id");
    q.ParamByName("id").SetAsInteger(5);
    q.Open();
    q.Refresh();
    // The describe carries only the '?' text, and the fetch carries the value 5 as its body.
    // Refresh sends type 2 with text, NUL and value: 37 + 9 + 39 bytes.
    EXPECT_EQ(peer.requests(), QByteArray("1\0"
                                          "000029"
                                          "select name from t where id=?"
                                          "3\0"
                                          "000001"
                                          "5"
                                          "2\0"
                                          "000031"
                                          "select name from t where id=?\0"
                                          "5",
                                          37 + 9 + 39));
    EXPECT_EQ(q.WorkingText(), QString("select name from t where id=?") + QChar(0) + "5");
    // All three requests share one connection.
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(ClientFixture, SilentServerTimesOutAfterTenWaits)
{
    FakeRelay peer({FakeRelay::silent()});
    attach(peer, 200);
    q.SetSQL("select 1");
    int waits = 0, chunks = 0;
    // Counts waiting events apart from any other event.
    q.OnProcess = [&](TZAQQuery *, TZAQProcessEventType t, bool &) { (t == zpeWaiting ? waits : chunks)++; };
    try {
        q.Open();
        FAIL();
    } catch (const EZAQException &e) {
        EXPECT_EQ(e.ErrorCode, 55);
        EXPECT_EQ(e.Message, "Истек таймаут для DOD-соединения.");
    }
    // With a 200 timeout the query waits ten times, then fails with 55 and closes the connection.
    EXPECT_EQ(waits, 10);
    EXPECT_EQ(chunks, 0);
    EXPECT_FALSE(conn.Active());
}

// A query's own wait bounds its statement on a connection that waits long for
// every other one; when it runs out the connection closes, so the next
// statement gets its own reply on a new connection, never the late one.
TEST_F(ClientFixture, QueryOwnWaitEndsASilentReplyAndClosesTheConnection)
{
    FakeRelay peer({FakeRelay::silent(), FakeRelay::reply(tokens({"<fields>", "n|2|4", "</fields>"})),
                    FakeRelay::reply(tokens({"<data>", "42", "</data>"}))});
    attach(peer, 600000);
    q.SetSQL("select n from t");
    // The query's own 200 applies to this statement in place of the connection's 600000, which
    // stays unchanged.
    q.ReplyTimeOut = 200;
    int waits = 0;
    q.OnProcess = [&](TZAQQuery *, TZAQProcessEventType t, bool &) { waits += t == zpeWaiting ? 1 : 0; };
    try {
        q.Open();
        FAIL();
    } catch (const EZAQException &e) {
        EXPECT_EQ(e.ErrorCode, 55);
    }
    EXPECT_EQ(waits, 10);
    EXPECT_FALSE(conn.Active());
    EXPECT_EQ(conn.TimeOut, 600000);
    // This Open makes a new connection and reads the two scripted replies that follow, not the
    // silent one.
    q.Open();
    EXPECT_EQ(q.FieldByName("n")->AsInteger(), 42);
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(ClientFixture, CancelFromOnProcessStopsQuietly)
{
    FakeRelay peer({FakeRelay::silent()});
    attach(peer, 200);
    q.SetSQL("select 1");
    int waits = 0;
    // cont turns false from the second event on, and stopping this way returns without an
    // exception.
    q.OnProcess = [&](TZAQQuery *, TZAQProcessEventType, bool &cont) { cont = ++waits < 2; };
    EXPECT_NO_THROW(q.ExecSQL()); // the describe stops at the second wait, the fetch at its first
    EXPECT_EQ(waits, 3);
}

TEST_F(ClientFixture, ClosedServerAndReconnect)
{
    FakeRelay peer({FakeRelay::close(),
                    // an error with an unread tail: the next request reconnects
                    FakeRelay::reply(tokens({"<error>", "-1;boom", "</error>"}) + QByteArray(4000, 'j')),
                    FakeRelay::reply(tokens({"<fields>", "n|2|4", "</fields>"})),
                    FakeRelay::reply(tokens({"<data>", "42", "</data>"}))});
    attach(peer);
    q.SetSQL("select n from t");
    try {
        q.Open();
        FAIL();
    } catch (const EZAQException &e) {
        // The peer closes the first connection at once, giving code 56 and an inactive connection.
        EXPECT_EQ(e.ErrorCode, 56);
        EXPECT_EQ(e.Message, "Сервер закрыл соединение");
    }
    EXPECT_FALSE(conn.Active());
    try {
        q.Open();
        FAIL();
    } catch (const EZAQException &e) {
        // A server error keeps the code from the token and names the query as DataSet.
        EXPECT_EQ(e.ErrorCode, -1);
        EXPECT_EQ(e.Message, "Ошибка DOD-сервера: boom");
        EXPECT_EQ(e.DataSet, &q);
    }
    EXPECT_TRUE(conn.Active()); // the connection stays open after a server error
    q.Open();
    EXPECT_EQ(q.FieldByName("n")->AsInteger(), 42);
    // Three connections: one closed by the peer, one left with an unread tail, one for the good
    // reply.
    EXPECT_EQ(peer.connections(), 3);
}

TEST_F(ClientFixture, EmptySqlAndRefusedConnection)
{
    FakeRelay peer({});
    attach(peer);
    try {
        q.Open();
        FAIL();
    } catch (const EZAQException &e) {
        // Empty SQL is rejected with 54 before any connection is made.
        EXPECT_EQ(e.ErrorCode, 54);
        EXPECT_EQ(e.Message, "Не введен текст SQL-запроса.");
    }
    EXPECT_EQ(peer.connections(), 0);

    TZAQConnection dead;
    dead.Address = "127.0.0.1";
    dead.Port = 1; // nothing listens there
    // Without OnError, a refused connection throws ESocketError.
    EXPECT_THROW(dead.SetActive(true), ESocketError);
    int seen = -1;
    dead.OnError = [&](TZAQConnection &, int &code) {
        seen = code;
        // Setting code to 0 in OnError swallows the error. The handler saw the system error
        // ECONNREFUSED, and the connection stays inactive.
        code = 0;
    };
    EXPECT_NO_THROW(dead.SetActive(true));
    EXPECT_EQ(seen, ECONNREFUSED);
    EXPECT_FALSE(dead.Active());
}

TEST_F(ClientFixture, DefaultConnectionServesEveryQuery)
{
    FakeRelay peer({});
    attach(peer);
    TZAQConnection loaded;
    loaded.Loaded(true); // stored Active without AllowAutoConnection stays closed
    EXPECT_FALSE(loaded.Active());
    // The loaded connection becomes the default and serves q over its own conn, until
    // DontUseDefaultConnection is set.
    EXPECT_EQ(DefaultConnection(), &loaded);
    EXPECT_EQ(q.DODConnection(), &loaded);
    q.DontUseDefaultConnection = true;
    EXPECT_EQ(q.DODConnection(), &conn);
    TZAQConnection second;
    second.Loaded(false);
    // A later Loaded(false) does not replace the default.
    EXPECT_EQ(DefaultConnection(), &loaded);
    // Cleared so no later query finds this local connection as its default.
    setDefaultConnection(nullptr);
}

namespace {

// A date-time text of a reply, the units of its column (first, last), and
// whether it parses and to what.
struct DateTimeCase {
    const char *text;
    int first, last;
    bool ok;
    QDate date;
    QTime time;
};

// Each text parses, or not, to its date and time; a time alone falls on today.
void expectDateTimes(std::span<const DateTimeCase> cases, const QDate &today)
{
    for (const DateTimeCase &c : cases) {
        SCOPED_TRACE(c.text);
        QDate d;
        QTime t;
        // today supplies whatever date parts the text lacks.
        const bool ok = parseInformixDateTime(c.text, std::strlen(c.text), c.first, c.last, d, t, today);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(d, c.date);
            EXPECT_EQ(t, c.time);
        }
    }
}

} // namespace

TEST(SqlRelayReply, InformixDateTimeTexts)
{
    // A fixed today keeps the cases that borrow its date or year stable.
    const QDate today(2026, 12, 14);
    // The fraction is cut to milliseconds: .1 gives 100 and .9996 gives 999, not 1000. A month-day
    // column takes its year, 2026, from today.
    const DateTimeCase cases[] = {
        {"2024-03-05", 0, 4, true, {2024, 3, 5}, {0, 0}},
        {"2024-03-05 10:15:00.123", 0, 13, true, {2024, 3, 5}, {10, 15, 0, 123}},
        {"2024-03-05 10:15:00.1", 0, 13, true, {2024, 3, 5}, {10, 15, 0, 100}},
        {"2024-03-05 10:15:00.9996", 0, 15, true, {2024, 3, 5}, {10, 15, 0, 999}},
        {"10:15:07", 6, 10, true, today, {10, 15, 7}}, // the day is today's
        {"03-05", 2, 4, true, {2026, 3, 5}, {0, 0}},
        {"2024/3/5", 0, 4, true, {2024, 3, 5}, {0, 0}},
        {"2024-02-30", 0, 4, false, {}, {}},
        {"25:00:00", 6, 10, false, {}, {}},
        {"no digits", 0, 4, false, {}, {}},
    };
    expectDateTimes(cases, today);
}

// Texts near the usual layout: each run of digits is a unit, whatever its
// width and however many separators stand between runs.
TEST(SqlRelayReply, InformixDateTimeTextsOffTheUsualLayout)
{
    const QDate today(2026, 12, 14);
    // A leading zero still fits, as in 02024, but a day of 51 or a second of 71 fails. A year and
    // month alone take today's day, 14, and an hour alone leaves minutes and seconds at zero.
    const DateTimeCase cases[] = {
        {"2024-03-05  10:15:07", 0, 10, true, {2024, 3, 5}, {10, 15, 7}},
        {"2024-03-05T10:15:07.5", 0, 13, true, {2024, 3, 5}, {10, 15, 7, 500}},
        {"2024-3-05 10:15:07", 0, 10, true, {2024, 3, 5}, {10, 15, 7}},
        {"2024-03-05 1:15:07", 0, 10, true, {2024, 3, 5}, {1, 15, 7}},
        {"2024-03-05 10:15:7", 0, 10, true, {2024, 3, 5}, {10, 15, 7}},
        {"02024-03-05", 0, 4, true, {2024, 3, 5}, {0, 0}},
        {"2024-03-051", 0, 4, false, {}, {}},
        {"2024-03-05 10:15:071", 0, 10, false, {}, {}},
        {" 2024-03-05", 0, 4, true, {2024, 3, 5}, {0, 0}},
        {"2024-03", 0, 4, true, {2024, 3, 14}, {0, 0}},
        {"2024-03-05 10", 0, 10, true, {2024, 3, 5}, {10, 0}},
        {"10:15:07.250", 6, 13, true, today, {10, 15, 7, 250}},
        {"1015", 6, 8, false, {}, {}}, // one run: hour 1015
    };
    expectDateTimes(cases, today);
}

// The slots of date, date-time and time columns hold what the date and time
// of the text give: every day of two centuries, leap days of the century
// years, and texts that are no date or time at all.
TEST(SqlRelayReply, DateAndTimeSlotsAgreeWithTheCalendar)
{
    // Every day from 1899-12-25 to 2101-01-05. Each gets a time of day from its Julian day times
    // 7919, modulo the 86,400,000 ms of a day, so the time changes from day to day.
    QList<QByteArray> texts;
    for (QDate d(1899, 12, 25); d <= QDate(2101, 1, 5); d = d.addDays(1))
        texts << d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + QByteArray(" ") +
                     QTime::fromMSecsSinceStartOfDay(int(d.toJulianDay() * 7919 % 86400000))
                         .toString(QStringLiteral("hh:mm:ss.zzz"))
                         .toLatin1();
    // Edge texts: leap days of century years, impossible months, days and times, years of other
    // than four digits, a four-digit fraction, a time alone, and no date at all.
    for (const char *t : {"1900-02-29", "2000-02-29 00:00:00", "2100-02-29", "2023-02-29", "2024-02-29 23:59:59.999",
                          "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00", "0000-01-01", "0001-01-01",
                          "9999-12-31 23:59:59", "10000-01-01", "123456-06-15", "2024-01-01 24:00:00",
                          "2024-01-01 23:60:00", "2024-01-01 23:59:60", "2024-01-01 12:00:00.9999", "12:30", "x"})
        texts << t;
    // All three columns receive the same texts; the loop below reads each column's type and unit
    // range back from the storage.
    QByteArray reply = tokens({"<fields>", "D|7|4", "S|10|13", "T|10|106", "</fields>", "<data>"});
    // The time column gets the text from position 11 on when it is longer than 11. So "2024-03-05
    // 10:15:00.000" gives "10:15:00.000", while shorter texts go in whole.
    for (const QByteArray &t : texts)
        for (int column = 0; column < 3; ++column)
            reply += (column == 2 && t.size() > 11 ? t.mid(11) : t) + '\0';
    reply += tokens({"</data>"});
    TZAQDataStorage s;
    TZAQReplyParser p(s, zaq_wire::DescribeAndFetch, false, true);
    ASSERT_TRUE(p.Feed(reply.constData(), std::size_t(reply.size())));
    ASSERT_EQ(s.RecordCount, texts.size());
    // The parser fills a missing date with the current day, so the expectations use it too.
    const QDate today = QDate::currentDate();
    for (int r = 0; r < s.RecordCount; ++r) {
        for (int field = 1; field <= 3; ++field) {
            const QByteArray t = field == 3 && texts[r].size() > 11 ? texts[r].mid(11) : texts[r];
            SCOPED_TRACE(testing::Message() << t.constData() << " in field " << field);
            const TZAQFieldInfo &fi = s.Info(field);
            QDate d;
            QTime tm;
            // Bits 12 to 15 and 8 to 11 of InformixType give the first and last units the storage
            // used for this column.
            const bool ok = parseInformixDateTime(t.constData(), std::size_t(t.size()), (fi.InformixType >> 12) & 15,
                                                  (fi.InformixType >> 8) & 15, d, tm, today);
            char slot[8] = {};
            // A slot is filled only when the text parses; otherwise ReadSlot returns false.
            ASSERT_EQ(s.ReadSlot(field, r, slot), ok);
            if (!ok)
                continue;
            if (fi.DataType == TFieldType::ftDateTime) {
                double v;
                std::memcpy(&v, slot, 8);
                // A date-time slot is a double: day number times 86,400,000 plus the milliseconds
                // of the day.
                EXPECT_EQ(v, double(dayNumber(d)) * 86400000.0 + tm.msecsSinceStartOfDay());
            } else {
                std::int32_t v;
                std::memcpy(&v, slot, 4);
                // A date slot holds the day number, and a time slot the milliseconds since
                // midnight, both as 32-bit integers.
                EXPECT_EQ(v, fi.DataType == TFieldType::ftDate ? dayNumber(d) : tm.msecsSinceStartOfDay());
            }
        }
    }
}

TEST(SqlRelayReply, TextKeptInTheOemPageWithoutConversion)
{
    const QByteArray reply = tokens({"<fields>", "s|0|10", "</fields>", "<data>", "Ёлка", "</data>"});
    for (bool convert : {true, false}) {
        SCOPED_TRACE(convert);
        TZAQDataStorage s;
        // With conversion, the slot holds code page 1251 bytes. Without it, the bytes stay in 866,
        // and TextCodePage lets GetFieldValue decode either to the same text.
        s.TextCodePage = convert ? platform::CodePage::Cp1251 : platform::CodePage::Cp866;
        TZAQReplyParser p(s, zaq_wire::DescribeAndFetch, false, convert);
        ASSERT_TRUE(p.Feed(reply.constData(), std::size_t(reply.size())));
        // Room for the 10-character column plus the terminating NUL that QByteArray(slot) reads up
        // to.
        char slot[11];
        ASSERT_TRUE(s.ReadSlot(1, 0, slot));
        const QByteArray raw(slot);
        EXPECT_EQ(raw, convert ? platform::toCp1251(QString::fromUtf8("Ёлка")) : platform::toCp866(QString::fromUtf8("Ёлка")));
        EXPECT_EQ(s.GetFieldValue(1, 0).toString(), QString::fromUtf8("Ёлка"));
    }
}
