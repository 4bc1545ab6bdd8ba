// The simulated SQL relay server spoken to byte by byte.
#include "link/sqlrelay/DODQuery.h"
#include "platform/codepage.h"
#include "sim/sql_server.h"
#include "support/sim_fixture.h"

#include <QTcpSocket>

namespace {

// Each test gets the fixture's simulator and a raw socket to its SQL service; SetUp sends the init
// packet first, so every request a test sends follows it on the same connection.
class SqlServerWire : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sock.connectToHost("127.0.0.2", sim().port(sim::SimCore::Service::Sql));
        ASSERT_TRUE(sock.waitForConnected(3000));
        send(xlink::zaq_wire::initPacket("trader1", "ets", "10.0.0.1"));
    }
    void send(const QByteArray &b)
    {
        sock.write(b);
        ASSERT_TRUE(sock.waitForBytesWritten(3000));
    }
    // A request is one type byte, one flags byte, the body length as decimal digits left-padded
    // with zeros to six, then the body: a 5-byte body gives "000005", so the header is 8 bytes for
    // any body under a million bytes.
    static QByteArray frame(char type, char flags, const QByteArray &body)
    {
        return QByteArray(1, type) + QByteArray(1, flags) + QByteArray::number(body.size()).rightJustified(6, '0') +
               body;
    }
    // Reads until the reply ends with one of the closing tokens.
    QByteArray reply(std::initializer_list<QByteArray> ends)
    {
        // A closing token counts only with the NUL that ends it. The loop gives up after 100 reads
        // or a 3-second wait with no data and returns what came, so a test fails on a partial
        // reply instead of hanging.
        QByteArray got;
        for (int i = 0; i < 100; ++i) {
            for (const QByteArray &e : ends)
                if (got.endsWith(e + '\0'))
                    return got;
            if (!sock.waitForReadyRead(3000))
                break;
            got += sock.readAll();
        }
        return got;
    }
    QTcpSocket sock;
};

// Builds an expected reply: each token in CP866, each closed by a NUL.
QByteArray toks(std::initializer_list<const char *> list)
{
    QByteArray out;
    for (const char *t : list) {
        out += platform::toCp866(QString::fromUtf8(t));
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(SqlServerWire, DescribeThenFetchTheDescribedStatement)
{
    // a fetch before any describe
    send(frame('3', 0, ""));
    EXPECT_EQ(reply({"</error>"}), toks({"<error>", "-9004;Нет описанного запроса.", "</error>"}));
    // the describe request is split over three writes
    const QByteArray d = frame('1', 0, "select id, name from relay_probe where name <> ? and born >= ? and stamp >= ? "
                                       "order by id");
    // The first piece ends inside the header and the second inside the body; the reply must be the
    // same as for one write, so the server has to join the pieces before it answers.
    send(d.left(3));
    send(d.mid(3, 20));
    send(d.mid(23));
    EXPECT_EQ(reply({"</fields>"}), toks({"<fields>", "id|2|4", "name|0|20", "</fields>"}));
    // One value per placeholder, in order, separated by NULs; the name is sent in CP866.
    const QByteArray values = platform::toCp866(QString::fromUtf8("Бета")) + '\0' + "2000-01-01" + '\0' +
                              "2000-01-01 00:00:00.000";
    send(frame('3', 0, values));
    EXPECT_EQ(reply({"</data>"}), toks({"<data>", "1", "Альфа", "</data>"}));
    // too few values for the placeholders
    send(frame('3', 0, "x"));
    const QByteArray e = reply({"</error>"});
    EXPECT_TRUE(e.startsWith(QByteArray("<error>\0-254;", 13))) << e.toStdString();
}

TEST_F(SqlServerWire, CompressedRequestAndWrappedReplies)
{
    const QByteArray sql = "execute procedure v8_IssueList();";
    // a describe is never wrapped, even when compression is asked
    send(frame('1', 3, xlink::zaq_wire::zlibCompress(sql)));
    EXPECT_TRUE(reply({"</fields>"}).startsWith(QByteArray("<fields>\0", 9)));
    // a fetch is, and an error too
    send(frame('3', 2, ""));
    QByteArray z = reply({"</zdata>"});
    ASSERT_TRUE(z.startsWith(QByteArray("<zdata>\0", 8)));
    // The parser never saw the describe reply, so the field list is given to its storage by hand
    // before the fetch reply is fed.
    xlink::TZAQDataStorage s;
    xlink::TZAQReplyParser p(s, xlink::zaq_wire::DescribeAndFetch, true, true);
    s.AddField("id", 2, 4);
    EXPECT_TRUE(p.Feed(z.constData(), std::size_t(z.size())));
    // The error reply also comes inside <zdata>; the parser reports it by throwing EZAQException
    // with the server's code, so reaching FAIL means no exception was raised.
    send(frame('2', 2, "select nothing"));
    z = reply({"</zdata>"});
    xlink::TZAQReplyParser p2(s, xlink::zaq_wire::DescribeAndFetch, true, true);
    try {
        p2.Feed(z.constData(), std::size_t(z.size()));
        FAIL();
    } catch (const xlink::EZAQException &e) {
        EXPECT_EQ(e.ErrorCode, sim::sql_errors::UnknownStatement);
    }
    // a compressed body that does not inflate
    send(frame('2', 1, "garbage"));
    EXPECT_TRUE(reply({"</error>"}).startsWith(QByteArray("<error>\0-9005;", 14)));
}

TEST_F(SqlServerWire, MalformedHeaderEndsTheConnection)
{
    // Type '9', flags 0 and a length field whose last character is not a digit: the server drops
    // the connection instead of answering.
    send(QByteArray("9\0"
                    "00000x",
                    8));
    EXPECT_TRUE(sock.waitForDisconnected(3000));
}
