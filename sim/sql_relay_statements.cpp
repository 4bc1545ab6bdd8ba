// Statements of the SQL relay itself: the instrument reference list and the
// statements its tests and the demo use.
#include "sim/sim_core.h"
#include "sim/sql_registry.h"

namespace sim {

void registerSqlRelayStatements(SqlRegistry &r)
{
    using namespace col;

    // Reference list of instruments: eleven unnamed columns, from the view
    // sqlrelay_issue_list over the market's instruments and sectors and the
    // relay's own reference data of each instrument.
    r.add(QStringLiteral("execute procedure v8_IssueList();"),
          {Integer(Expr), Char(Expr, 12), Char(Expr, 60), Float(Expr), Float(Expr), Date(Expr), Date(Expr),
           Float(Expr), Float(Expr), Integer(Expr), Char(Expr, 30)},
          QStringLiteral("SELECT issue_id, code, issuer, volume, nominal, issue_date, maturity_date, cutoff_price, "
                         "wavg_price, group_key, group_title FROM sqlrelay_issue_list ORDER BY group_key, code"),
          /*needsIdentity=*/false);

    // A row of every column type the client reads.
    const QVector<SqlColumn> probe = {Integer("id"),
                                      Char("name", 20),
                                      SmallInt("qty"),
                                      Float("price"),
                                      Money("amount"),
                                      Date("born"),
                                      DateTime("at_time", ifx::HourToSecond),
                                      DateTime("stamp", ifx::YearToFraction3),
                                      VarChar("note", 40)};
    r.add(QStringLiteral("select id, name, qty, price, amount, born, at_time, stamp, note from relay_probe "
                         "where id >= ? order by id"),
          probe,
          QStringLiteral("SELECT id, name, qty, price, amount, born, at_time, stamp, note FROM relay_probe "
                         "WHERE id >= ?1 ORDER BY id"),
          false);
    // Literals in the text: a quoted name, an MDY date and a DATETIME.
    r.add(QStringLiteral("select id, name from relay_probe where name <> ? and born >= ? and stamp >= ? order by id"),
          {Integer("id"), Char("name", 20)},
          QStringLiteral("SELECT id, name FROM relay_probe WHERE name <> ?1 AND born >= ?2 AND stamp >= ?3 "
                         "ORDER BY id"),
          false);
    // A long result for compressed transfer.
    r.add(QStringLiteral("select n, label, v from relay_series where n <= ? order by n"),
          {Integer("n"), Char("label", 30), Float("v")},
          QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < MIN(CAST(?1 AS INTEGER), 1000000)) "
                         "SELECT n, 'Строка ' || n, n * 0.25 FROM s ORDER BY n"),
          false);

    // A procedure with a side effect: counts its calls. It must run once per
    // values request and never on a describe request.
    r.addHandler(
        QStringLiteral("execute procedure sim_bump_counter(?)"), {Integer(Expr)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            const QVariant name = c.args.value(0);
            if (auto st = c.db.query(QStringLiteral("INSERT INTO relay_counter(name, value) VALUES (?1, 1) "
                                                    "ON CONFLICT(name) DO UPDATE SET value = value + 1"),
                                     {name});
                !st)
                return platform::Error{sql_errors::Database, st.error().text};
            return c.db.query(QStringLiteral("SELECT value FROM relay_counter WHERE name = ?1"), {name});
        },
        false, /*sideEffects=*/true);

    // Who the connection speaks for: needs a logged-in session.
    r.addHandler(QStringLiteral("execute procedure sim_session_info()"),
                 {Integer(Expr), Integer(Expr), Char(Expr, 16)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     return SqlRows{{c.identity.partId, c.identity.traderId, c.identity.login}};
                 });
}

} // namespace sim
