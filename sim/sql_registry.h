#pragma once

// The statements the simulated SQL relay knows. Each statement the client
// sends is reduced to its shape: whitespace normalised, keywords and names in
// lower case, and its literals pulled out in text order:
//   "text" and 'text'                      -> a string
//   MDY(m,d,y)                             -> a date
//   DATETIME(...) <first> TO <last>        -> a date-time (or a time)
//   the arguments of execute procedure p(...) -> their values (numbers too)
// Every literal and every "?" becomes "?" in the shape and one argument of
// the call, so `where id = 5` in a procedure call and `where id = ?` with a
// bound 5 reach the same handler. Old-style outer joins ("from a, outer b")
// keep their words in the shape; the SQLite text registered for such a shape
// writes the join as LEFT JOIN.
//
// A known shape maps to an SQLite query (arguments bound in order as ?1, ?2,
// ..., never spliced) or to a C++ handler, with the columns, Informix type
// codes and sizes the client expects. Values the client binds arrive as text
// (an empty value is NULL); compared with a column, SQLite converts them by the
// column's affinity, elsewhere write CAST(?n AS INTEGER) and the like.

#include "platform/result.h"
#include "sim/sim_db.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

namespace sim {

class SimCore;

// Informix column type codes and DATETIME qualifiers as the relay reports them.
namespace ifx {
inline constexpr int Char = 0, SmallInt = 1, Integer = 2, Float = 3, SmallFloat = 4, Decimal = 5, Serial = 6,
                     Date = 7, Money = 8, DateTime = 10, Byte = 11, Text = 12, VarChar = 13;
// qualifier = first unit << 4 | last unit (0 year, 2 month, 4 day, 6 hour,
// 8 minute, 10 second, 11.. fraction(1..))
inline constexpr int YearToDay = 0x04, YearToSecond = 0x0A, YearToFraction3 = 0x0D, HourToSecond = 0x6A,
                     HourToFraction3 = 0x6D;
} // namespace ifx

// Server error codes of the relay (negative, as the exchange's are).
namespace sql_errors {
inline constexpr int UnknownStatement = -9001;
inline constexpr int NotIdentified = -9002;
inline constexpr int Database = -9003;
inline constexpr int NothingDescribed = -9004;
inline constexpr int BadRequest = -9005;
inline constexpr int Unprotected = -9006; // a statement that must come signed and encrypted came plain
inline constexpr int NotEntitled = -9007; // the session's participant may not read these data
inline constexpr int NotYours = -9010;    // a statement asked for another user's or participant's data
inline constexpr int HostVariables = -254;
} // namespace sql_errors

struct SqlColumn {
    QString name; // "(expression)" for an unnamed column
    int type = ifx::Char;
    int size = 0; // CHAR: length; DATETIME: the qualifier
};

namespace col {
inline const QString Expr = QStringLiteral("(expression)");
inline SqlColumn Char(const QString &n, int len) { return {n, ifx::Char, len}; }
inline SqlColumn VarChar(const QString &n, int len) { return {n, ifx::VarChar, len}; }
inline SqlColumn SmallInt(const QString &n) { return {n, ifx::SmallInt, 2}; }
inline SqlColumn Integer(const QString &n) { return {n, ifx::Integer, 4}; }
inline SqlColumn Float(const QString &n) { return {n, ifx::Float, 8}; }
inline SqlColumn Decimal(const QString &n) { return {n, ifx::Decimal, 8}; }
inline SqlColumn Money(const QString &n) { return {n, ifx::Money, 8}; }
inline SqlColumn Date(const QString &n) { return {n, ifx::Date, 4}; }
inline SqlColumn DateTime(const QString &n, int qualifier) { return {n, ifx::DateTime, qualifier}; }
} // namespace col

// Who the connection speaks for. The trader and the participant are set only
// by the login step of the session (ConnectUser_v1 through the crypto gate,
// a later part of the exchange); until then the connection is
// unauthenticated and only statements registered as identity-free run. The
// init packet's user name is recorded but never trusted.
struct SqlIdentity {
    bool authenticated = false;
    int partId = 0;
    int traderId = 0;
    QString login;
    QString claimedUser;                   // from the init packet
    QString dataBase;                      // from the init packet
    QString clientAddress;                 // from the init packet
    std::shared_ptr<void> reportSession{}; // the report session v1_user_on opened here
};

// A call of a registered statement.
struct SqlCall {
    SimCore &core;
    SimDb &db;
    SqlIdentity &identity;
    const QVector<QVariant> &args; // literals and bound values in text order
};

using SqlRows = QVector<SimDb::Row>;
using SqlHandler = std::function<platform::Result<SqlRows>(SqlCall &)>;

// Runs SQLite text for a statement's handler; a database failure becomes the
// relay's numbered error.
platform::Result<SqlRows> dbRows(SqlCall &c, const QString &sql, const QVector<QVariant> &bind = {});
// The refusal of data that belong to another user (the text names whose).
platform::Error notYours(const QString &text = QStringLiteral("Нет прав на данные другого пользователя."));

struct SqlStatement {
    QString shape; // normalised
    QVector<SqlColumn> columns;
    QString sqlite;            // SQLite text, arguments as ?1, ?2, ... (or plain ?)
    SqlHandler handler;        // used when sqlite is empty
    bool needsIdentity = true; // refuse on a connection that has not logged in
    bool sideEffects = false;  // documents that it changes data (runs on the values request only)
    // It carries a password code: refused unless its request asks for a signed
    // and encrypted answer, which the exchange's gate lets through only when
    // the request itself arrived signed and encrypted.
    bool protectedOnly = false;
    // When set, protectedOnly applies only to the calls whose arguments it
    // accepts (one statement that carries a password code in one of its modes).
    std::function<bool(const QVector<QVariant> &args)> protectWhen;
};

// One argument of a parsed statement: a bound value (by its "?" index) or a
// literal pulled out of the text.
struct SqlArg {
    int bound = -1; // index among the request's values, or -1 for a literal
    QVariant literal;
};

struct ParsedSql {
    QString shape;
    QVector<SqlArg> args;
    int placeholders = 0; // the "?" the request must give values for
};

// Reduces SQL text to its shape and arguments.
ParsedSql normaliseSql(const QString &sql);

class SqlRegistry {
public:
    // Registers a statement written as the client sends it, with "?" or
    // literals where its values go. Returns false (and registers nothing)
    // for a duplicate shape or more than 64 columns.
    bool add(const QString &pattern, QVector<SqlColumn> columns, const QString &sqlite, bool needsIdentity = true);
    bool addHandler(const QString &pattern, QVector<SqlColumn> columns, SqlHandler handler, bool needsIdentity = true,
                    bool sideEffects = false);
    const SqlStatement *find(const QString &shape) const;
    // Marks a registered statement as one that must come protected (see
    // SqlStatement::protectedOnly); false when no such statement is registered.
    bool requireProtection(const QString &pattern,
                           std::function<bool(const QVector<QVariant> &args)> when = {});
    int size() const { return int(m_map.size()); }

private:
    bool insert(SqlStatement st);
    QHash<QString, std::shared_ptr<SqlStatement>> m_map;
};

// Every statement the simulated exchange knows (sim/sql_catalog.cpp).
void registerSqlCatalog(SqlRegistry &r);
// Those of the SQL relay itself and its tests.
void registerSqlRelayStatements(SqlRegistry &r);
// Those of the workstation's log-on and session loading.
void registerSessionStatements(SqlRegistry &r);

// Values of SQLite rows as reply tokens for a column (CP866 is applied later):
// empty for NULL, dates as year-month-day digit runs, date-times by qualifier.
QString sqlValueText(const QVariant &v, const SqlColumn &c);
// A date, date-time or time value as SQLite stores it.
QVariant sqliteBindValue(const QVariant &v);

} // namespace sim
