/*
 * Registers the SQL-relay handlers behind the money, guarantee-collateral, trader-limit and
 * depositor windows, and carries out the collateral trade commands and transfer orders. Statement
 * handlers mostly check that the first argument names the session's participant, then run a
 * rewritten query on SimDb through dbRows with the session's own participant id bound. Commands
 * first check ownership of accounts, traders or depositors with small existence queries, and only
 * then update tables. Writes that move money, collateral or depositors add a row to
 * collateral_notices through noticeCollateral, and takeCollateralFlags reads those rows back for
 * one participant against a lastNotice cursor.
 */
#include "sim/collateral/collateral_statements.h"

#include "link/trading/trade_codes.h"
#include "platform/codepage.h"
#include "sim/matching_engine.h"
#include "sim/notices.h"
#include "sim/sim_db.h"

#include <QStringList>

#include <cmath>

namespace sim {

using Answer = OrderHandler::Answer;

namespace {

// Refusals of the collateral procedures on the SQL relay.
constexpr int ErrCollateral = -9020;

// E is the base result-column name, and ex(k) builds its numbered siblings as base, underscore, k;
// for example ex(3) gives E followed by "_3".
const QString E = col::Expr;
QString ex(int k) { return col::Expr + QLatin1Char('_') + QString::number(k); }

// Refusals carry 0 as their second field, and kDatabaseError has an empty text; the commands
// return it whenever a query fails.
Answer refusal(int32_t code, const QString &text) { return Answer{code, 0, text}; }
const Answer kDatabaseError{ErrDatabase, 0, QString()};

// Parses through the string form after trimming, so " 42 " gives 42, while "4.2" or an empty value
// fails and leaves 0 in out.
bool argInt(const QVariant &v, qlonglong &out)
{
    bool ok = false;
    out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

// Text that parses to NaN or an infinity is refused as well, so later arithmetic and comparisons
// only ever see finite values.
bool argFloat(const QVariant &v, double &out)
{
    bool ok = false;
    out = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(out);
}

// The argument names the session's participant (or trader).
bool isPart(const SqlCall &c, int arg)
{
    qlonglong v = 0;
    return argInt(c.args.value(arg), v) && v == c.identity.partId;
}
// Works like isPart, but compares the argument with the session's trader id instead of its
// participant id.
bool isTrader(const SqlCall &c, int arg)
{
    qlonglong v = 0;
    return argInt(c.args.value(arg), v) && v == c.identity.traderId;
}

// Refusals about another participant's data go through notYours, while refused carries
// ErrCollateral with the given text.
platform::Error otherParticipant() { return notYours(QStringLiteral("Нет прав на данные другого участника.")); }
platform::Error refused(const QString &text) { return platform::Error{ErrCollateral, text}; }

// True only when the query succeeds and returns at least one row, so a database error counts as
// "absent" and the check that uses it refuses.
bool exists(SimDb &db, const QString &sql, const QVector<QVariant> &bind)
{
    auto rows = db.query(sql, bind);
    return rows && !rows.value().isEmpty();
}

bool hasRole(SimDb &db, int32_t trader, const QString &roles)
{
    // The role list is spliced into the SQL text inside IN (...), and only the trader id is bound;
    // every caller passes a fixed literal list of numbers.
    return exists(db, QStringLiteral("SELECT 1 FROM priv_user WHERE trader_id = ?1 AND role IN (%1)").arg(roles),
                  {trader});
}

bool ownTrader(SimDb &db, int32_t part, int32_t trader)
{
    return exists(db, QStringLiteral("SELECT 1 FROM traders WHERE trader_id = ?1 AND part_id = ?2"), {trader, part});
}

bool ownAccount(SimDb &db, int32_t part, int32_t account)
{
    return exists(db, QStringLiteral("SELECT 1 FROM accounts WHERE acc_id = ?1 AND part_id = ?2"), {account, part});
}

// A section entry: 8 (trading) or a sector of the securities market.
bool sectionEntry(SimDb &db, int32_t entry)
{
    // Entry 8 is accepted without a lookup; any other entry must be a sectors row of market 1.
    return entry == 8 || exists(db, QStringLiteral("SELECT 1 FROM sectors WHERE sector_id = ?1 AND market_id = 1"),
                                {entry});
}

// ---- statements -------------------------------------------------------------------

void addMoney(SqlRegistry &r)
{
    using namespace col;
    // Needs argument 0 to be the participant and argument 1 the trader. Account rows (kind 8, ord
    // -1) are unioned with section rows (kind 1, ord = entry), so sorting by acc_id and then ord
    // puts each account's row right before its sections. Section 8 is labelled as trading, and
    // other sections take their sector name or an empty string.
    r.addHandler(
        QStringLiteral("execute procedure v2_show_money(?, ?)"),
        {Integer(E), Float(ex(1)), Float(ex(2)), Float(ex(3)), Float(ex(4)), Char(ex(5), 5), Char(ex(6), 25),
         Integer(ex(7)), Integer(ex(8)), Char(ex(9), 3), Char(ex(10), 30)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!isPart(c, 0) || !isTrader(c, 1))
                return otherParticipant();
            // each account with its number, then its sections
            return dbRows(
                c,
                QStringLiteral(
                    "SELECT kind, beg, cur, plan, ovdr, kod, txt, 0, grp, currency, title FROM ("
                    "SELECT 8 AS kind, b.beg, b.cur, b.plan, b.ovdr, a.kod, a.account AS txt, a.market_id AS grp, "
                    "b.currency, g.title, a.acc_id, -1 AS ord FROM accounts a "
                    "JOIN money_balance b ON b.acc_id = a.acc_id JOIN money_groups g ON g.market_id = a.market_id "
                    "WHERE a.part_id = ?1 "
                    "UNION ALL "
                    "SELECT 1, s.beg, s.cur, s.plan, s.ovdr, a.kod, "
                    "CASE WHEN s.entry = 8 THEN 'Торги' ELSE coalesce(se.name, '') END, a.market_id, b.currency, "
                    "g.title, a.acc_id, s.entry FROM money_sections s JOIN accounts a ON a.acc_id = s.acc_id "
                    "JOIN money_balance b ON b.acc_id = a.acc_id JOIN money_groups g ON g.market_id = a.market_id "
                    "LEFT JOIN sectors se ON se.sector_id = s.entry WHERE a.part_id = ?1) "
                    "ORDER BY acc_id, ord"),
                {c.identity.partId});
        });

    // Lists the currency_money rows in row_id order; the sixth column is always an empty string
    // and the eighth always 0.
    r.addHandler(QStringLiteral("execute procedure v1_show_val(?)"),
                 {Char(E, 12), Float(ex(1)), Float(ex(2)), Float(ex(3)), Float(ex(4)), Char(ex(5), 4),
                  Char(ex(6), 25), Integer(ex(7)), Integer(ex(8)), Char(ex(9), 10), Char(ex(10), 5), Integer(ex(11))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("SELECT text, beg, cur, plan, ovdr, '', account, 0, group_id, "
                                                  "group_title, code, sector_id FROM currency_money "
                                                  "WHERE part_id = ?1 ORDER BY row_id"),
                                   {c.identity.partId});
                 });

    // Returns only the rows whose position is set, for the session's participant, in row_id order.
    r.addHandler(QStringLiteral("execute procedure v1_lura_positions()"), {Char(E, 12), Char(ex(1), 60)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     return dbRows(c,
                                   QStringLiteral("SELECT position, descr FROM currency_money WHERE part_id = ?1 "
                                                  "AND position IS NOT NULL ORDER BY row_id"),
                                   {c.identity.partId});
                 });

    // Lists the sections of the participant's market-1 accounts with the section key first. Rows
    // are sorted by account code and then entry, and entry 8 is labelled the same way as in
    // v2_show_money.
    r.addHandler(QStringLiteral("execute procedure v2_show_acc(?)"),
                 {Integer(E), Char(ex(1), 30), Float(ex(2)), Float(ex(3)), Float(ex(4)), Float(ex(5)), Float(ex(6)),
                  Char(ex(7), 5), Char(ex(8), 25), Integer(ex(9)), Char(ex(10), 60)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(
                         c,
                         QStringLiteral("SELECT s.sect_key, CASE WHEN s.entry = 8 THEN 'Торги' "
                                        "ELSE coalesce(se.name, '') END, s.beg, s.cur, s.plan, s.ovdr, s.blocked, "
                                        "a.kod, a.account, a.acc_id, a.nam FROM money_sections s "
                                        "JOIN accounts a ON a.acc_id = s.acc_id "
                                        "LEFT JOIN sectors se ON se.sector_id = s.entry "
                                        "WHERE a.part_id = ?1 AND a.market_id = 1 ORDER BY a.kod, s.entry"),
                         {c.identity.partId});
                 });
}

// The currency positions and their guarantee collateral.
void addGuarantee(SqlRegistry &r)
{
    using namespace col;
    // Joins instruments to give each guarantee position its issue code, and sorts the result by
    // that code.
    r.addHandler(QStringLiteral("execute procedure nod_show_pos_v1(?);"),
                 {Char(E, 12), Char(ex(1), 3), Float(ex(2)), Float(ex(3)), Float(ex(4)), Float(ex(5)), Float(ex(6)),
                  Char(ex(7), 10), Integer(ex(8))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("SELECT i.code, g.currency, g.beg, g.cur, g.beg_blocked, "
                                                  "g.cur_blocked, g.rate, g.norm, g.issue_id FROM go_positions g "
                                                  "JOIN instruments i ON i.issue_id = g.issue_id "
                                                  "WHERE g.part_id = ?1 ORDER BY i.code"),
                                   {c.identity.partId});
                 });

    // Returns the one go_positions row for the issue in argument 1, or no rows. Its first eight
    // columns are in the same order that nod_trad_go_set reads them as g[0] to g[7].
    r.addHandler(QStringLiteral("execute procedure nod_trad_go_get (?,?)"),
                 {Float(E), Float(ex(1)), Float(ex(2)), Float(ex(3)), Float(ex(4)), Float(ex(5)), Float(ex(6)),
                  Integer(ex(7))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("SELECT rub_blocked, cur_blocked, rub_required, cur_required, "
                                                  "rub_avail, cur_avail, unit_rate, state FROM go_positions "
                                                  "WHERE part_id = ?1 AND issue_id = ?2"),
                                   {c.identity.partId, c.args.value(1)});
                 });

    // The exchange checks what the dialog checked, on its own figures.
    r.addHandler(
        QStringLiteral("execute procedure nod_trad_go_set (?, ?, ?, ?);"), {},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Arguments are participant, issue, rouble change and currency change. Both changes
            // are deltas: they are added to the blocked amounts and taken from the available ones.
            if (!isPart(c, 0))
                return otherParticipant();
            qlonglong issue = 0;
            double rub = 0, cur = 0;
            if (!argInt(c.args.value(1), issue) || !argFloat(c.args.value(2), rub) || !argFloat(c.args.value(3), cur))
                return refused(QStringLiteral("Неверные значения корректировки."));
            auto rows = dbRows(c,
                               QStringLiteral("SELECT rub_blocked, cur_blocked, rub_required, cur_required, "
                                              "rub_avail, cur_avail, unit_rate, state, currency FROM go_positions "
                                              "WHERE part_id = ?1 AND issue_id = ?2"),
                               {c.identity.partId, issue});
            if (!rows)
                return rows.error();
            if (rows.value().isEmpty())
                return refused(QStringLiteral("Позиция не найдена."));
            // The g columns are 0 rub_blocked, 1 cur_blocked, 2 rub_required, 3 cur_required, 4
            // rub_avail, 5 cur_avail, 6 unit_rate, 7 state and 8 currency.
            const auto g = rows.value().first();
            // A state of -1 (trading closed) or 0 (active orders) is refused, and any other value
            // lets the change go on.
            const int state = g[7].toInt();
            if (state == -1)
                return refused(QStringLiteral("Невозможна корректировка гарантийного обеспечения, т.к. закрыты "
                                              "торги по бумаге"));
            if (state == 0)
                return refused(QStringLiteral("Невозможна корректировка гарантийного обеспечения, т.к. есть "
                                              "активные заявки"));
            const double amount = g[1].toDouble() + cur; // the new currency amount blocked
            // The new blocked currency amount must be non-negative and a whole multiple of 1000.
            // For example, cur_blocked 2000 with a change of -1000 gives 1000, which is accepted,
            // while a change of 500 gives 2500, which leaves a remainder of 500 and is refused.
            if (amount < 0 || std::fmod(amount, 1000.0) != 0)
                return refused(QStringLiteral("Необхидимо ввести значение кратное лоту"));
            // The new blocked currency amount may not exceed cur_required.
            if (amount > g[3].toDouble())
                return refused(QStringLiteral("Введенная сумма гарантийного обеспечения не может быть больше "
                                              "расчетной"));
            // The roubles that must be blocked after the change are rub_required minus unit_rate
            // times the new currency amount, never below zero, and the rouble delta must reach
            // that figure to within 0.005. For example, required 100000, rate 70 and amount 1000
            // give 30000; with 50000 already blocked, the delta must be -20000.
            const double need = std::max(0.0, g[2].toDouble() - g[6].toDouble() * amount);
            if (std::fabs(need - g[0].toDouble() - rub) > 0.005)
                return refused(QStringLiteral("Неверная сумма в рублях."));
            // Each delta must be covered by what is available. A negative delta returns collateral
            // and passes as long as the available amount is not negative.
            if (g[4].toDouble() - rub < 0 || g[5].toDouble() - cur < 0)
                return refused(QStringLiteral("Недостаточно обеспечения"));
            // First the position is updated. Then the participant's sector-27 rows in
            // currency_money are reduced: the RURGO row by the rouble delta, and the row coded as
            // the position's currency followed by GO by the currency delta.
            auto st = dbRows(c,
                             QStringLiteral("UPDATE go_positions SET rub_blocked = rub_blocked + ?3, cur_blocked = "
                                            "cur_blocked + ?4, rub_avail = rub_avail - ?3, cur_avail = cur_avail - ?4 "
                                            "WHERE part_id = ?1 AND issue_id = ?2"),
                             {c.identity.partId, issue, rub, cur});
            if (!st)
                return st.error();
            // the collateral rows of the money window follow
            st = dbRows(c,
                        QStringLiteral("UPDATE currency_money SET cur = cur - CASE WHEN code = 'RURGO' THEN ?2 "
                                       "ELSE ?3 END WHERE part_id = ?1 AND sector_id = 27 AND code IN ('RURGO', ?4)"),
                        {c.identity.partId, rub, cur, g[8].toString() + QStringLiteral("GO")});
            if (!st)
                return st.error();
            // Flags currency positions and currency for the participant's clients; success returns
            // an empty row set.
            noticeCollateral(c.db, c.identity.partId, tradeproto::sfCurrencyPositions | tradeproto::sfCurrency);
            return SqlRows{};
        },
        true, /*sideEffects=*/true);
}

// The traders' limits: the window's own SELECTs (their parameter a "?"),
// run as they come on tables of the same names.
void addTraderLimits(SqlRegistry &r)
{
    using namespace col;
    // The key text keeps the window's layout line for line, joined with newlines. The handler runs
    // an equivalent query with numbered parameters and a fixed ORDER BY.
    const QString limits = QStringList{
        QStringLiteral("select  proxy_account.sector_id, proxy_account.proxy_id,"),
        QStringLiteral("          proxy_account.beg_own, proxy_account.pl_own,"),
        QStringLiteral("          proxy_account.cur_own, proxy.l_name,"),
        QStringLiteral("          proxy_sys.proxy_sys_id, "),
        QStringLiteral("          proxy_account.acc_id, accounts.kod, accounts.account"),
        QStringLiteral(" from   proxy_account, proxy, proxy_sys, accounts"),
        QStringLiteral(" where proxy_account.proxy_id = proxy_sys.proxy_sys_id     and"),
        QStringLiteral("            proxy_sys.proxy_id = proxy.proxy_id     and"),
        QStringLiteral("            proxy.part_id = ?  and"),
        QStringLiteral("           (proxy_sys.pr_code = '+'  or  proxy_sys.pr_code = '*')   and"),
        QStringLiteral("            proxy_account.acc_id = accounts.acc_id")}
                               .join(QLatin1Char('\n'));
    // Argument 0 must be the participant, and the two pr_code values in the filter are taken from
    // arguments 1 and 2.
    r.addHandler(limits,
                 {Integer(QStringLiteral("sector_id")), Integer(QStringLiteral("proxy_id")),
                  Float(QStringLiteral("beg_own")), Float(QStringLiteral("pl_own")), Float(QStringLiteral("cur_own")),
                  Char(QStringLiteral("l_name"), 60), Integer(QStringLiteral("proxy_sys_id")),
                  Integer(QStringLiteral("acc_id")), Char(QStringLiteral("kod"), 5),
                  Char(QStringLiteral("account"), 25)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral(
                                       "select proxy_account.sector_id, proxy_account.proxy_id, proxy_account.beg_own, "
                                       "proxy_account.pl_own, proxy_account.cur_own, proxy.l_name, "
                                       "proxy_sys.proxy_sys_id, proxy_account.acc_id, accounts.kod, accounts.account "
                                       "from proxy_account, proxy, proxy_sys, accounts "
                                       "where proxy_account.proxy_id = proxy_sys.proxy_sys_id and "
                                       "proxy_sys.proxy_id = proxy.proxy_id and proxy.part_id = ?1 and "
                                       "(proxy_sys.pr_code = ?2 or proxy_sys.pr_code = ?3) and "
                                       "proxy_account.acc_id = accounts.acc_id "
                                       "order by accounts.kod, proxy_sys.proxy_sys_id"),
                                   {c.identity.partId, c.args.value(1), c.args.value(2)});
                 });

    // Lists the participant's proxies with sys_id 1, ordered by proxy_sys_id.
    const QString traders = QStringList{QStringLiteral("select    l_name, proxy_sys_id"),
                                        QStringLiteral("  from    proxy_sys,  proxy"),
                                        QStringLiteral("  where  proxy_sys.proxy_id = proxy.proxy_id  and "),
                                        QStringLiteral("             proxy.part_id =  ?   and   sys_id = 1")}
                                .join(QLatin1Char('\n'));
    r.addHandler(traders, {Char(QStringLiteral("l_name"), 60), Integer(QStringLiteral("proxy_sys_id"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("select l_name, proxy_sys_id from proxy_sys, proxy "
                                                  "where proxy_sys.proxy_id = proxy.proxy_id and "
                                                  "proxy.part_id = ?1 and sys_id = 1 order by proxy_sys_id"),
                                   {c.identity.partId});
                 });

    // Lists the participant's market-1 accounts by code; part_id is returned but is always the
    // session's own.
    const QString accounts = QStringList{QStringLiteral(" select  kod, account, acc_id, part_id"),
                                         QStringLiteral("    from  accounts"),
                                         QStringLiteral(" where  part_id = ?   and   market_id = 1"),
                                         QStringLiteral("order by  kod")}
                                 .join(QLatin1Char('\n'));
    r.addHandler(accounts,
                 {Char(QStringLiteral("kod"), 5), Char(QStringLiteral("account"), 25),
                  Integer(QStringLiteral("acc_id")), Integer(QStringLiteral("part_id"))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("select kod, account, acc_id, part_id from accounts "
                                                  "where part_id = ?1 and market_id = 1 order by kod"),
                                   {c.identity.partId});
                 });

    // The last three columns are what remains of each balance after the traders' own limits. With
    // the LEFT JOIN and coalesce, an account with no limits shows its full balance; for example,
    // beg 1000 with limits of 300 and 200 gives 500.
    r.addHandler(QStringLiteral("execute procedure v2_prox_lim_ost(?)"),
                 {Float(E), Float(ex(1)), Float(ex(2)), Char(ex(3), 5), Char(ex(4), 25), Float(ex(5)), Float(ex(6)),
                  Float(ex(7))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(
                         c,
                         QStringLiteral("SELECT b.beg, b.cur, b.plan, a.kod, a.account, "
                                        "b.beg - coalesce(sum(pa.beg_own), 0), b.cur - coalesce(sum(pa.cur_own), 0), "
                                        "b.plan - coalesce(sum(pa.pl_own), 0) FROM accounts a "
                                        "JOIN money_balance b ON b.acc_id = a.acc_id "
                                        "LEFT JOIN proxy_account pa ON pa.acc_id = a.acc_id "
                                        "WHERE a.part_id = ?1 AND a.market_id = 1 GROUP BY a.acc_id ORDER BY a.kod"),
                         {c.identity.partId});
                 });
}

// for_trader(depositor, mode, status, trader): 1 activates or deactivates, 2
// assigns to a trader, 3 releases to every trader of the participant.
platform::Result<SqlRows> forTrader(SqlCall &c, bool release)
{
    // Argument 0 is the depositor, 1 the mode, 2 the status and 3 the trader. The release
    // statement must carry mode 3 and the four-argument one mode 1 or 2, so mode 3 sent through
    // the four-argument statement is refused.
    qlonglong depo = 0, mode = 0, trader = 0;
    if (!argInt(c.args.value(0), depo) || !argInt(c.args.value(1), mode))
        return refused(QStringLiteral("Неверные значения."));
    // Only the statuses 'j' and 'n' are accepted; any other text, including an empty one, is
    // refused.
    const QString status = c.args.value(2).toString();
    if (status != QLatin1String("j") && status != QLatin1String("n"))
        return refused(QStringLiteral("Неверный статус депонента."));
    if (release != (mode == 3) || mode < 1 || mode > 3)
        return refused(QStringLiteral("Неверный режим."));
    // The depositor must belong to the session's participant, or the call is refused as another
    // participant's data.
    if (!exists(c.db, QStringLiteral("SELECT 1 FROM deponents WHERE id = ?1 AND part_id = ?2"),
                {depo, c.identity.partId}))
        return otherParticipant();
    // the depositors window is open to these roles; assignments to the firm's managers only
    const QString roles = mode == 1 ? QStringLiteral("3, 5, 6, 45, 46, 47") : QStringLiteral("5, 6, 45, 47");
    // Mode 1 accepts the wider role list and modes 2 and 3 the narrower one, always checked for
    // the session's trader.
    if (!hasRole(c.db, c.identity.traderId, roles))
        return refused(QStringLiteral("Недостаточно прав для операции."));
    // Starts as an empty success; each mode branch replaces it with the result of its update.
    platform::Result<SqlRows> st = SqlRows{};
    if (mode == 1) {
        st = dbRows(c, QStringLiteral("UPDATE deponents SET stat = ?2 WHERE id = ?1"), {depo, status});
    } else if (mode == 2) {
        // A trader argument that is missing or belongs to another participant is refused before
        // anything is written.
        if (!argInt(c.args.value(3), trader) || !ownTrader(c.db, c.identity.partId, int32_t(trader)))
            return otherParticipant();
        st = dbRows(c, QStringLiteral("UPDATE deponents SET stat = ?2, trader_id = ?3 WHERE id = ?1"),
                    {depo, status, trader});
    } else {
        // Releasing sets trader_id back to 0, which the depositor list then shows by its status
        // alone.
        st = dbRows(c, QStringLiteral("UPDATE deponents SET stat = ?2, trader_id = 0 WHERE id = ?1"), {depo, status});
    }
    if (!st)
        return st.error();
    // Flags the reference lists so the depositor list is read again.
    noticeCollateral(c.db, c.identity.partId, tradeproto::sfReferenceLists);
    return SqlRows{};
}

void addDepositors(SqlRegistry &r)
{
    using namespace col;
    // The status column shows 'c' for any depositor with a trader; otherwise 'A' or 'j' shows as
    // 'j', 'n' stays 'n', and everything else shows as 'd'. The third column is always empty.
    r.addHandler(QStringLiteral("execute procedure v1_depo_client(?)"),
                 {Integer(E), Char(ex(1), 12), Char(ex(2), 4), Char(ex(3), 60), Char(ex(4), 1), Integer(ex(5)),
                  Integer(ex(6))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (!isPart(c, 0))
                         return otherParticipant();
                     return dbRows(c,
                                   QStringLiteral("SELECT id, kod, '', nam, CASE WHEN trader_id > 0 THEN 'c' "
                                                  "WHEN stat IN ('A', 'j') THEN 'j' WHEN stat = 'n' THEN 'n' "
                                                  "ELSE 'd' END, sect_id, trader_id FROM deponents "
                                                  "WHERE part_id = ?1 ORDER BY id"),
                                   {c.identity.partId});
                 });
    // The same procedure is registered twice, told apart by a literal null as the fourth argument,
    // and each form fixes the release flag that forTrader checks.
    r.addHandler(
        QStringLiteral("execute procedure for_trader(?,?,?,?)"), {},
        [](SqlCall &c) { return forTrader(c, false); }, true, /*sideEffects=*/true);
    r.addHandler(
        QStringLiteral("execute procedure for_trader(?,?,?,null)"), {},
        [](SqlCall &c) { return forTrader(c, true); }, true, /*sideEffects=*/true);
}

// ---- commands ------------------------------------------------------------------------

Answer sectionTransfer(SimDb &db, const TradeUser &user, int32_t from, int32_t to, int32_t account, char kind,
                       double amount)
{
    // Only kind '+' is handled. The checks run in order: account ownership, then the sections,
    // then the amount, then the source balance, so the first failing check decides the refusal.
    if (kind != '+')
        return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));
    if (!ownAccount(db, user.partId, account))
        return refusal(RefNotOwnAccount, QStringLiteral("Счёт другого участника"));
    // Source and target must differ, and each must be entry 8 or a market-1 sector.
    if (from == to || !sectionEntry(db, from) || !sectionEntry(db, to))
        return refusal(RefBadSection, QStringLiteral("Неверный раздел счёта"));
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!(amount > 0))
        return refusal(ErrBadQuantity, QStringLiteral("Сумма перевода не определена"));
    auto src = db.query(QStringLiteral("SELECT cur FROM money_sections WHERE acc_id = ?1 AND entry = ?2"),
                        {account, from});
    if (!src)
        return kDatabaseError;
    // A source section with no row counts as having no money.
    if (src.value().isEmpty() || src.value().first()[0].toDouble() < amount)
        return refusal(RefNoMoney, QStringLiteral("Недостаточно средств на счёте"));
    // Debits the source, creates the target section row if it is missing, credits the target and
    // records the transfer, in that order. The chain stops at the first query that fails and
    // returns a database error.
    if (!db.query(QStringLiteral("UPDATE money_sections SET cur = cur - ?3, plan = plan - ?3 WHERE acc_id = ?1 AND "
                                 "entry = ?2"),
                  {account, from, amount}) ||
        !db.query(QStringLiteral("INSERT OR IGNORE INTO money_sections(acc_id, entry) VALUES (?1, ?2)"),
                  {account, to}) ||
        !db.query(QStringLiteral("UPDATE money_sections SET cur = cur + ?3, plan = plan + ?3 WHERE acc_id = ?1 AND "
                                 "entry = ?2"),
                  {account, to, amount}) ||
        !db.query(QStringLiteral("INSERT INTO section_transfers(part_id, trader_id, account_id, from_entry, "
                                 "to_entry, amount) VALUES (?, ?, ?, ?, ?, ?)"),
                  {user.partId, user.traderId, account, from, to, amount}))
        return kDatabaseError;
    // Flags money and currency for the participant, then answers 1 for success.
    noticeCollateral(db, user.partId, tradeproto::sfMoney | tradeproto::sfCurrency);
    return Answer{1, 0, QString()};
}

// '+' gives a trader a limit on an account, '-' takes it away, '*' takes every
// trader's away.
Answer accountTraders(SimDb &db, const TradeUser &user, char kind, int32_t account, int32_t trader)
{
    // Kind '*' skips the trader check, because it removes every trader from the account.
    if (!ownAccount(db, user.partId, account))
        return refusal(RefNotOwnAccount, QStringLiteral("Счёт другого участника"));
    if (kind != '*' && !ownTrader(db, user.partId, trader))
        return refusal(RefWrongTrader, QStringLiteral("Трейдер не найден"));
    // Starts as an error placeholder; every known kind replaces it, and an unknown kind returns
    // before it is read.
    platform::Result<QVector<SimDb::Row>> r = platform::Error{0, QString()};
    if (kind == '+')
        r = db.query(QStringLiteral("INSERT OR IGNORE INTO proxy_account(acc_id, proxy_id, sector_id) "
                                    "VALUES (?1, ?2, 8)"),
                     {account, trader});
    else if (kind == '-')
        r = db.query(QStringLiteral("DELETE FROM proxy_account WHERE acc_id = ?1 AND proxy_id = ?2"), {account, trader});
    else if (kind == '*')
        r = db.query(QStringLiteral("DELETE FROM proxy_account WHERE acc_id = ?1"), {account});
    else
        return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));
    return r ? Answer{1, 0, QString()} : kDatabaseError;
}

// Sets both cur_own and pl_own to value outright rather than adding to them, and only for a trader
// already assigned to the account; no notice is raised.
Answer traderLimit(SimDb &db, const TradeUser &user, int32_t trader, int32_t account, double value)
{
    if (!ownAccount(db, user.partId, account))
        return refusal(RefNotOwnAccount, QStringLiteral("Счёт другого участника"));
    if (!ownTrader(db, user.partId, trader))
        return refusal(RefWrongTrader, QStringLiteral("Трейдер не найден"));
    if (!exists(db, QStringLiteral("SELECT 1 FROM proxy_account WHERE acc_id = ?1 AND proxy_id = ?2"),
                {account, trader}))
        return refusal(RefNotOnAccount, QStringLiteral("Трейдер не назначен на счёт"));
    if (!db.query(QStringLiteral("UPDATE proxy_account SET cur_own = ?3, pl_own = ?3 WHERE acc_id = ?1 AND "
                                 "proxy_id = ?2"),
                  {account, trader, value}))
        return kDatabaseError;
    return Answer{1, 0, QString()};
}

} // namespace

// Registers the money, guarantee, trader-limit and depositor handlers, in that order.
void registerCollateralStatements(SqlRegistry &r)
{
    addMoney(r);
    addGuarantee(r);
    addTraderLimits(r);
    addDepositors(r);
}

// Only traders whose role is in the fixed list may send these commands. The fields mean different
// things for each code: for a money limit, argument is the trader and client the account; for
// account traders, client is the account and argument the trader; for a transfer, argument and
// account are the source and target sections and client is the account.
Answer collateralCommand(SimDb &db, const TradeUser &user, int32_t code, int32_t argument, int32_t client,
                         int32_t account, char kind, double value, double amount)
{
    // the participant's managers only
    if (!hasRole(db, user.traderId, QStringLiteral("5, 6, 47")))
        return refusal(RefNotAllowed, QStringLiteral("Недостаточно прав для операции"));
    switch (code) {
    case tradeproto::txMoneyLimit: return traderLimit(db, user, argument, client, value);
    case tradeproto::txAccountTraders: return accountTraders(db, user, kind, client, argument);
    case tradeproto::txAccountTransfer: return sectionTransfer(db, user, argument, account, client, kind, amount);
    default: return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));
    }
}

Answer transferOrder(SimDb &db, const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    // The instrument's first row must be in sector 26 on the TRAN board; an unknown issue index is
    // refused the same way.
    auto ins = db.query(QStringLiteral("SELECT i.sector_id, coalesce(b.board, '') FROM instruments i "
                                       "LEFT JOIN instrument_boards b ON b.issue_id = i.issue_id "
                                       "WHERE i.issue_index = ?1"),
                        {tx.IssueIndex});
    if (!ins)
        return kDatabaseError;
    if (ins.value().isEmpty() || ins.value().first()[0].toInt() != 26 ||
        ins.value().first()[1].toString() != QLatin1String("TRAN"))
        return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    // The trader needs a non-zero trading right in sector 26.
    if (!exists(db, QStringLiteral("SELECT 1 FROM trade_rights WHERE trader_id = ?1 AND sector_id = 26 AND "
                                   "can_trade <> 0"),
                {user.traderId}))
        return refusal(RefNoTradeRight, QStringLiteral("Нет права торговли в секторе"));
    // The trade account is decoded from CP1251 and compared, trimmed, with the first 12 characters
    // of the participant's accounts in either table; a blank field is refused.
    const QString account = platform::fromCp1251(tradeproto::fieldText(tx.TradeAccount, sizeof tx.TradeAccount));
    if (account.trimmed().isEmpty() ||
        !exists(db,
                QStringLiteral("SELECT 1 FROM accounts WHERE part_id = ?1 AND substr(account, 1, 12) = ?2 UNION ALL "
                               "SELECT 1 FROM val_account WHERE part_id = ?1 AND substr(account, 1, 12) = ?2"),
                {user.partId, account.trimmed()}))
        return refusal(RefNotOwnAccount, QStringLiteral("Счёт другого участника"));
    // The source position is read from the comment field and the target position from the
    // client-code field.
    const QString from = platform::fromCp1251(tradeproto::fieldText(tx.Comment, sizeof tx.Comment)).trimmed();
    const QString to = platform::fromCp1251(tradeproto::fieldText(tx.ClientCode, sizeof tx.ClientCode)).trimmed();
    auto position = [&](const QString &code) {
        return db.query(QStringLiteral("SELECT cur FROM currency_money WHERE part_id = ?1 AND position = ?2"),
                        {user.partId, code});
    };
    auto src = position(from);
    auto dst = position(to);
    if (!src || !dst)
        return kDatabaseError;
    // Both positions must exist for the participant and must differ.
    if (src.value().isEmpty() || dst.value().isEmpty() || from == to)
        return refusal(RefUnknownPosition, QStringLiteral("Позиция не найдена"));
    if (tx.Volume <= 0)
        return refusal(ErrBadQuantity, QStringLiteral("Сумма перевода не определена"));
    if (src.value().first()[0].toDouble() < tx.Volume)
        return refusal(RefNoMoney, QStringLiteral("Недостаточно средств на позиции"));
    const QString move = QStringLiteral("UPDATE currency_money SET cur = cur + ?3, plan = plan + ?3 "
                                        "WHERE part_id = ?1 AND position = ?2");
    // The same update runs twice, once with the negative volume on the source and once with the
    // positive volume on the target.
    if (!db.query(move, {user.partId, from, -double(tx.Volume)}) || !db.query(move, {user.partId, to, double(tx.Volume)}))
        return kDatabaseError;
    noticeCollateral(db, user.partId, tradeproto::sfMoney | tradeproto::sfCurrency);
    auto n = db.query(QStringLiteral("SELECT max(notice_id) FROM collateral_notices"));
    // The answer number is 900000 plus the highest notice id, which is normally the notice just
    // added. If that query fails the number is 900000, and an empty table gives a null that reads
    // as 0, so also 900000.
    const int32_t number = n && !n.value().isEmpty() ? 900000 + n.value().first()[0].toInt() : 900000;
    return Answer{number, tx.Volume, QString()};
}

void noticeCollateral(SimDb &db, std::int32_t partId, std::uint32_t flags)
{
    // A failed insert only logs a warning, and the caller's result does not change.
    if (!db.query(QStringLiteral("INSERT INTO collateral_notices(part_id, flags) VALUES (?1, ?2)"),
                  {partId, qint64(flags)}))
        qWarning("exchange_sim: collateral flags of participant %d not kept", partId);
}

std::uint32_t takeCollateralFlags(SimDb &db, std::int32_t partId, qint64 &lastNotice)
{
    // Rows come back with one leading column ahead of part_id and flags, so index 1 is part_id and
    // index 2 is flags. Rows of other participants contribute 0, and lastNotice is passed by
    // reference to takeNoticeFlags.
    return takeNoticeFlags(db, QStringLiteral("collateral_notices"), QStringLiteral("part_id, flags"), lastNotice,
                           [partId](const SimDb::Row &row) {
                               return row[1].toInt() == partId ? std::uint32_t(row[2].toLongLong()) : 0u;
                           });
}

} // namespace sim
