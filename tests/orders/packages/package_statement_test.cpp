// The package procedure's call: every value travels after the statement as
// a parameter, so nothing a user types can change the statement.
#include "orders/packages/package_common.h"

#include "link/sqlrelay/DODQuery.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageStatement, ValuesNeverEnterTheStatementText)
{
    // Each case pairs a call with the fifteen values expected after the statement text, in the
    // order they are bound.
    struct Case {
        const char *name;
        orders::TTradeBookCall call;
        QStringList values;
    };
    orders::TTradeBookCall add;
    add.Mode = 1;
    add.IId = 77;
    add.TrId = 5;
    add.Typ = "B";
    add.Pr = "101.50";
    add.Vol = 10;
    add.Vid = "S";
    add.ClId = 0;
    add.Stat = QString();
    // The comment holds quotes, a closing parenthesis and the start of a second procedure call,
    // and it must come back unchanged as one parameter value.
    add.Comm = QStringLiteral("a\"b\"); execute procedure x(");
    add.Ob = "p";
    add.IIdR = 0;
    add.ClKod = "ABC";
    add.AcId = 12;
    // Only Mode, IId and TrId are set, so the expected list shows every other field as an empty
    // string.
    orders::TTradeBookCall del;
    del.Mode = 2;
    del.IId = 41;
    del.TrId = 0;
    // The copy differs from del only in AcId set to 0, which shows up as "0" in the last place
    // instead of "".
    orders::TTradeBookCall posted = del;
    posted.AcId = 0;
    const Case cases[] = {
        {"new draft",
         add,
         {"1", "77", "5", "B", "101.50", "10", "", "S", "0", "", "a\"b\"); execute procedure x(", "p", "0", "ABC", "12"}},
        {"delete", del, {"2", "41", "0", "", "", "", "", "", "", "", "", "", "", "", ""}},
        {"delete after posting", posted, {"2", "41", "0", "", "", "", "", "", "", "", "", "", "", "", "0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xlink::TZAQQuery q;
        orders::BindTradeBook(q, c.call);
        // The substituted text must split on NUL characters into exactly 16 pieces: the statement
        // with its fifteen question marks still in place, then one piece per parameter in binding
        // order.
        const QString sent = xlink::substituteParams(q.SQL().join("\r\n"), q.Params, false);
        const QStringList parts = sent.split(QChar(0));
        // ASSERT ends this case before the parts are indexed if the count is wrong.
        ASSERT_EQ(parts.size(), 16);
        EXPECT_EQ(parts[0], "execute procedure ins_del_trade_book(\r\n?, ?, ?, ?, ?, ?, ?, ?, \r\n"
                            "?, ?, ?, ?, ?, ?, ?)");
        EXPECT_EQ(parts.mid(1), c.values);
    }
}

} // namespace
