/*
 * Registers the handlers that answer the order dialog's statements: the details of a REPO order,
 * the timed export and its money figures, an instrument's emitter codes, an account's limits, the
 * participant's client codes and the collateral estimate of a contract. Each handler is a lambda
 * over an SqlCall that runs its own query against the exchange's database through rowsOf, binding
 * the session's participant from c.identity wherever the statement names one. So the client's
 * arguments choose only what to read within that participant's data, and another participant's
 * rows come back empty or refused.
 */
#include "sim/orders/order_statements.h"

#include "sim/sim_core.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

using namespace col;
// A short reference to Expr, used below as the name of most result columns.
const QString &E = Expr;

// Runs a query and passes its rows through unchanged; a failed query becomes a Database error
// whose text carries the database's own message.
platform::Result<SqlRows> rowsOf(SqlCall &c, const QString &sql, const QVector<QVariant> &bind)
{
    auto rows = c.db.query(sql, bind);
    if (!rows)
        return platform::Error{sql_errors::Database, QStringLiteral("Ошибка базы данных: %1").arg(rows.error().text)};
    return rows;
}

// The participant whose session may read the timed export's data, and the
// participants whose money it may read.
constexpr int kPelmParticipant = 23;
// Searched with std::find by the money handler; a participant outside this list is refused even
// for the entitled session.
constexpr int kPelmMoneyParts[] = {23, 45, 130, 142};

// The refusal shared by the export and the money handler, with the NotEntitled code so the client
// can tell it from a database failure.
platform::Error notEntitled()
{
    return platform::Error{sql_errors::NotEntitled, QStringLiteral("Нет прав на эти данные.")};
}

} // namespace

void registerOrderStatements(SqlRegistry &r)
{
    // The details of a REPO order of the session's participant, by position:
    // 7 collateral, 8 collateral counted, 10 counterparty (the firm on the
    // other side of the order's latest deal; empty while it has none), 11
    // goal (B/S), 16 sender, 17 receiver, 26 collateral quantity.
    {
        // Twenty-seven columns: column 26 is an integer, every other one is 20 characters wide,
        // and column 0 alone is named E.
        QVector<SqlColumn> cols;
        for (int i = 0; i < 27; ++i)
            cols << (i == 26 ? Integer(QStringLiteral("(expression)_%1").arg(i))
                             : Char(i == 0 ? E : QStringLiteral("(expression)_%1").arg(i), 20));
        // The order number is the second argument (index 1), cast to an integer in the query; the
        // other arguments are not read.
        r.addHandler(QStringLiteral("execute procedure sel_repo_ord(?, ?, ?, ?, ?, ?, ?, ?, ?)"), cols,
                     [](SqlCall &c) -> platform::Result<SqlRows> {
                         // The counterparty subquery takes the order's deal with the highest
                         // deal_no and picks the side opposite the order: the seller's firm when
                         // the order bought, the buyer's otherwise. The filter on o.part_id makes
                         // another participant's order return no row at all.
                         auto rows = rowsOf(c,
                                            QStringLiteral("SELECT o.side, COALESCE((SELECT cp.code FROM deals d "
                                                           "JOIN participants cp ON cp.part_id = CASE WHEN "
                                                           "d.buy_order = o.order_no THEN d.sell_part ELSE "
                                                           "d.buy_part END WHERE d.buy_order = o.order_no OR "
                                                           "d.sell_order = o.order_no ORDER BY d.deal_no DESC "
                                                           "LIMIT 1), ''), o.qty, p.code, "
                                                           "COALESCE(l.code, i.code) FROM orders o "
                                                           "JOIN instruments i ON i.issue_id = o.issue_id "
                                                           "JOIN participants p ON p.part_id = o.part_id "
                                                           "LEFT JOIN instruments l ON l.issue_id = o.linked_issue "
                                                           "WHERE o.order_no = CAST(?1 AS INTEGER) AND o.part_id = ?2"),
                                            {c.args.value(1), c.identity.partId});
                         // A failed query or an order not found returns as it is: an error, or no
                         // rows.
                         if (!rows || rows.value().isEmpty())
                             return rows;
                         const auto &o = rows.value().first();
                         // Every column not set below stays an empty string; columns 0, 8 and 17
                         // always carry the fixed values written here.
                         SimDb::Row out(27, QString());
                         out[0] = QStringLiteral("A");
                         out[7] = o[4];
                         out[8] = QStringLiteral("Y");
                         out[10] = o[1];
                         out[11] = o[0];
                         out[16] = o[3];
                         out[17] = QStringLiteral("MC0000");
                         out[26] = o[2];
                         return SqlRows{out};
                     });
    }

    // The timed export: only a session of its participant reads it.
    r.addHandler(QStringLiteral("execute procedure v9_pelm()"),
                 {Char(E, 40), Float(QStringLiteral("(expression)_1")), Float(QStringLiteral("(expression)_2")),
                  Float(QStringLiteral("(expression)_3")), Float(QStringLiteral("(expression)_4")),
                  Float(QStringLiteral("(expression)_5")), Float(QStringLiteral("(expression)_6")),
                  DateTime(QStringLiteral("(expression)_7"), ifx::HourToSecond),
                  Float(QStringLiteral("(expression)_8")), Float(QStringLiteral("(expression)_9")),
                  Float(QStringLiteral("(expression)_10")), Float(QStringLiteral("(expression)_11")),
                  Float(QStringLiteral("(expression)_12")), Float(QStringLiteral("(expression)_13")),
                  DateTime(QStringLiteral("(expression)_14"), ifx::YearToSecond)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The session's participant, not any argument, decides the access; every
                     // other session gets NotEntitled.
                     if (c.identity.partId != kPelmParticipant)
                         return notEntitled();
                     return rowsOf(c,
                                   QStringLiteral("SELECT name, c1, c2, c3, c4, c5, c6, t7, c8, c9, c10, c11, c12, c13, "
                                                  "stamp FROM pelm_info ORDER BY row_no"),
                                   {});
                 });
    // Other participants' money: the exchange decides, not the client's menu.
    r.addHandler(QStringLiteral("select cur - beg, cur - pl, pl + ovdr from accounts where market_id = 1 and part_id = ?"),
                 {Float(E), Float(QStringLiteral("(expression)_1")), Float(QStringLiteral("(expression)_2"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The participant is the statement's only argument; the query reads
                     // pelm_money, not the accounts table the statement names.
                     const int part = c.args.value(0).toInt();
                     if (c.identity.partId != kPelmParticipant ||
                         std::find(std::begin(kPelmMoneyParts), std::end(kPelmMoneyParts), part) ==
                             std::end(kPelmMoneyParts))
                         return notEntitled();
                     return rowsOf(c,
                                   QStringLiteral("SELECT cur - beg, cur - pl, pl + ovdr FROM pelm_money WHERE "
                                                  "market_id = 1 AND part_id = ?1"),
                                   {part});
                 });

    // An instrument without a row has no emitter: n = 0, code "-".
    r.addHandler(QStringLiteral("execute procedure get_depo_emit_sym(?)"), {Integer(E), Char(E, 3), Char(E, 60)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The symbol is trimmed before the lookup, so trailing padding from a
                     // fixed-width argument still matches.
                     auto rows = rowsOf(c, QStringLiteral("SELECT n, code, list FROM depo_emit_sym WHERE sym = ?1"),
                                        {c.args.value(0).toString().trimmed()});
                     if (!rows)
                         return rows.error();
                     // No row gives one default row rather than an empty result, so the client
                     // always reads exactly one answer.
                     if (rows.value().isEmpty())
                         return SqlRows{{0, QStringLiteral("-"), QString()}};
                     return rows;
                 });

    // Only an account of the session's participant shows its limits.
    r.addHandler(QStringLiteral("execute procedure show_depo_lim(?)"),
                 {Char(E, 1), Integer(QStringLiteral("(expression)_1")), Integer(QStringLiteral("(expression)_2")),
                  Integer(QStringLiteral("(expression)_3")), Integer(QStringLiteral("(expression)_4")),
                  Float(QStringLiteral("(expression)_5")),
                  DateTime(QStringLiteral("(expression)_6"), ifx::YearToSecond)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The join on accounts with the session's participant makes an account of
                     // another participant yield no rows instead of an error.
                     return rowsOf(c,
                                   QStringLiteral("SELECT d.typ, d.range_no, d.incoming, d.blocked, d.available, "
                                                  "d.mosprime, d.actual FROM depo_lim d JOIN accounts a ON "
                                                  "a.acc_id = d.acc_id WHERE d.acc_id = CAST(?1 AS INTEGER) AND "
                                                  "a.part_id = ?2 ORDER BY d.range_no"),
                                   {c.args.value(0), c.identity.partId});
                 });

    // The client codes of the session's participant, whatever number is named.
    r.addHandler(QStringLiteral("execute procedure GetClient2Ord(?, ?)"), {Integer(E), Char(E, 12)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The first argument is ignored; the session's participant replaces it, and
                     // only the market (the trimmed second argument) narrows the codes.
                     return rowsOf(c,
                                   QStringLiteral("SELECT part_id, kod FROM client2ord WHERE part_id = ?1 AND "
                                                  "market = ?2 ORDER BY kod"),
                                   {c.identity.partId, c.args.value(1).toString().trimmed()});
                 });

    // The collateral estimate of a contract of the session's participant: the
    // quantity of the collateral whose value, at its base price less the
    // initial discount, covers the amount in lots times the contract's lot.
    // "-" when the contract is another participant's, the collateral is not
    // the contract's or is not estimated.
    r.addHandler(QStringLiteral("execute procedure get_quant_repo_iss(?, ?, ?)"),
                 {Char(E, 1), Char(E, 12), Integer(E), Float(E), Float(E)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // The single "-" row answered for every case that cannot be estimated.
                     const SqlRows none{{QStringLiteral("-"), QString(), 0, 0.0, 0.0}};
                     // The contract must belong to the session's participant and match both the
                     // second and third arguments; the first argument is the amount in lots.
                     auto rows = rowsOf(c,
                                        QStringLiteral("SELECT c14, c31, c22, c23, c24, c25, c19 FROM repo_iss WHERE "
                                                       "part_id = ?1 AND c2 = CAST(?2 AS INTEGER) AND "
                                                       "c13 = CAST(?3 AS INTEGER)"),
                                        {c.identity.partId, c.args.value(1), c.args.value(2)});
                     if (!rows)
                         return rows.error();
                     if (rows.value().isEmpty())
                         return none;
                     const auto &k = rows.value().first();
                     // Worked example: 10 lots with c31 = 100 give an amount of 1000.
                     const double amount = c.args.value(0).toDouble() * k[1].toDouble();
                     // The base price: c22 scaled by c24 percent plus c23; with c22 = 1000, c24 =
                     // 98 and c23 = 5 it is 980 + 5 = 985.
                     const double price = k[2].toDouble() * k[4].toDouble() / 100 + k[3].toDouble();
                     const double discount = k[5].toDouble();
                     // With a discount of 10 the value per unit is 985 × 0.9 = 886.5.
                     const double value = price * (1 - discount / 100);
                     // c19 must be "Y" for the collateral to be estimated; a zero or negative
                     // value would make the division below meaningless, and a non-finite or
                     // non-positive amount has nothing to cover.
                     if (k[6].toString() != QLatin1String("Y") || value <= 0 || !std::isfinite(amount) || amount <= 0)
                         return none;
                     // Rounded up so the collateral covers the whole amount: 1000 / 886.5 ≈ 1.13
                     // gives 2.
                     const double quantity = std::ceil(amount / value);
                     // Bounds the count to the int32 range before the int conversion below.
                     if (quantity > 2147483647.0)
                         return none;
                     return SqlRows{{QStringLiteral("+"), k[0], int(quantity), price, discount}};
                 });
}

} // namespace sim
