/*
 * Checks the SQL registry helpers: `normaliseSql` reduces statement text to a canonical shape and
 * pulls out its literals, `sqlValueText` formats a value for a column type, and the reply builders
 * produce NUL-separated tagged byte strings. It also checks the registered catalogue and the
 * refusal of a too-wide column list. Cases are tables checked in a loop, with `SCOPED_TRACE`
 * naming the failing entry.
 */
#include "sim/sql_registry.h"
#include "sim/sql_server.h"

#include <gtest/gtest.h>

using namespace sim;

TEST(SqlRegistry, NormalisesShapesAndPullsOutLiterals)
{
    struct Case {
        const char *sql;
        const char *shape;
        QVariantList literals; // in text order; bound values as "?n"
    } cases[] = {
        {"execute procedure v8_IssueList();", "execute procedure v8_issuelist()", {}},
        {"  EXECUTE   PROCEDURE\r\n v8_IssueList ( ) ; ", "execute procedure v8_issuelist()", {}},
        {"SELECT a ,b\r\n FROM  t WHERE x = \"Q \"\"x\"\"\" and d >= MDY(03,05,2024)",
         "select a,b from t where x=? and d>=?",
         {QString("Q \"x\""), QDate(2024, 3, 5)}},
        {"select a from t where s = DATETIME(2024-03-05 10:15:00.250) YEAR TO FRACTION(3) and k = ?",
         "select a from t where s=? and k=?",
         {QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0, 250)), "?0"}},
        {"select a from t where s > DATETIME(10:15:00) HOUR TO SECOND", "select a from t where s>?", {QTime(10, 15)}},
        {"execute procedure p(1, -2, \"x\", ?, 2.5)", "execute procedure p(?,?,?,?,?)", {qlonglong(1), qlonglong(-2), QString("x"), "?0", 2.5}},
        {"select first 10 a from t where s = 'it''s'", "select first 10 a from t where s=?", {QString("it's")}},
        {"select a.x, b.y from a, outer b where a.id = b.id", "select a.x,b.y from a,outer b where a.id=b.id", {}},
    };
    // The cases show the shape rules: keywords and names are lowercased, whitespace is collapsed,
    // spaces around punctuation are dropped, the trailing semicolon is removed, and each literal
    // is replaced by `?`. For example, `MDY(03,05,2024)` becomes `QDate(2024, 3, 5)`, while `first
    // 10` stays in the shape.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const ParsedSql p = normaliseSql(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.shape, c.shape);
        QVariantList got;
        for (const SqlArg &a : p.args)
            got << (a.bound >= 0 ? QVariant(QString("?%1").arg(a.bound)) : a.literal);
        EXPECT_EQ(got, c.literals);
    }
}

TEST(SqlRegistry, ValuesAsReplyText)
{
    struct Case {
        QVariant v;
        SqlColumn c;
        const char *text;
    } cases[] = {
        {QVariant(), col::Integer("i"), ""},
        {qlonglong(-7), col::Integer("i"), "-7"},
        {2.0, col::SmallInt("s"), "2"},
        {1e20, col::Float("f"), "1e+20"},
        {101.25, col::Money("m"), "101.25"},
        {QString("2024-03-05"), col::Date("d"), "2024-03-05"},
        {QString("2024-03-05 10:15:00.123"), col::DateTime("dt", ifx::YearToFraction3), "2024-03-05 10:15:00.123"},
        {QString("2024-03-05 10:15:00"), col::DateTime("dt", ifx::YearToSecond), "2024-03-05 10:15:00"},
        {QString("10:15:00"), col::DateTime("t", ifx::HourToSecond), "10:15:00"},
        {QString("2024-03-05"), col::DateTime("d", ifx::YearToDay), "2024-03-05"},
        {QString("Альфа"), col::Char("c", 10), "Альфа"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sqlValueText(c.v, c.c), QString::fromUtf8(c.text));
    }
}

TEST(SqlRegistry, RepliesAndRegistration)
{
    // Explicit sizes keep the embedded NULs. 25 = "<error>" (7) + NUL + "-9001;x" (7) + NUL +
    // "</error>" (8) + NUL.
    EXPECT_EQ(sqlErrorReply(-9001, "x"), QByteArray("<error>\0-9001;x\0</error>\0", 25));
    EXPECT_EQ(sqlFieldsReply({col::Integer(col::Expr), col::DateTime("s", ifx::YearToFraction3)}),
              QByteArray("<fields>\0(expression)|2|4\0s|10|13\0</fields>\0", 44));
    // Each value is NUL-terminated and a null value is an empty field: "<data>" NUL, "1" NUL, NUL,
    // "</data>" NUL = 18 bytes.
    EXPECT_EQ(sqlDataReply({col::Integer("a"), col::Char("b", 3)}, {{qlonglong(1), QVariant()}}),
              QByteArray("<data>\0"
                         "1\0\0</data>\0",
                         18));
    SqlRegistry r;
    registerSqlCatalog(r);
    EXPECT_NE(r.find("execute procedure v8_issuelist()"), nullptr);
    EXPECT_FALSE(r.find("execute procedure v8_issuelist()")->needsIdentity);
    EXPECT_EQ(r.find("execute procedure v8_issuelist()")->columns.size(), 11);
    QVector<SqlColumn> tooMany(65, col::Integer("x"));
    SqlRegistry r2;
    // With the variable unset, the soft assertion inside `add` only reports, so the test can
    // observe `add` returning false for 65 columns. The variable is set back to "1" afterwards.
    qunsetenv("TARVO_ABORT_ON_SOFT_ASSERT"); // the refusal is reported, not fatal, here
    EXPECT_FALSE(r2.add("select 1", tooMany, "SELECT 1"));
    qputenv("TARVO_ABORT_ON_SOFT_ASSERT", "1");
}
