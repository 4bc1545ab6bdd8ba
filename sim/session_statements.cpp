// Statements of the workstation's log-on and session loading: the user's
// identification (ConnectUser_v1), the trading day, the rights, the reference
// lists, the error catalogue and the password change.
//
// Trader and participant always come from the connection's identity, set by
// ConnectUser_v1. Where a statement names them as arguments, an argument that
// differs from the session is refused; nothing is ever read for another
// trader or participant.
#include "sim/market/market_statements.h"
#include "sim/sim_core.h"
#include "sim/sql_registry.h"

#include <QRegularExpression>

#include <algorithm>

namespace sim {

namespace {

// Error code for an unknown insert_for_trader mode and for a password code that is not 12 hex
// digits.
constexpr int ErrBadValue = -9011;

// Which of the session's two ids a checked argument must equal.
enum class Who { Part,
                 Trader };

// One argument to verify: its index in c.args and the session id it must match.
struct Check {
    int arg; // index of the statement argument
    Who who;
};

// Trims the argument's text and parses it as a 64-bit integer, so " 42 " matches 42, while "42a",
// an empty string or a null value never match any id.
bool sameId(const QVariant &arg, int id)
{
    bool ok = false;
    const qlonglong v = arg.toString().trimmed().toLongLong(&ok);
    return ok && v == id;
}

// Checks run in list order and the first mismatch returns the notYours() refusal; an empty list
// always passes. An index past the end of the arguments yields an invalid QVariant, which never
// matches.
platform::Status checkSelf(const SqlCall &c, const QVector<Check> &checks)
{
    for (const Check &k : checks) {
        const int want = k.who == Who::Part ? c.identity.partId : c.identity.traderId;
        if (!sameId(c.args.value(k.arg), want))
            return notYours();
    }
    return {};
}

// A statement read for the session: the SQLite text binds ?1 = participant,
// ?2 = trader, then ?3, ... = the statement's arguments; the checked
// arguments must name the session's own trader or participant.
void addSession(SqlRegistry &r, const QString &pattern, QVector<SqlColumn> columns, const QString &sqlite,
                QVector<Check> checks = {})
{
    // SQLite refuses more values than the text numbers
    int used = 0;
    // Finds the highest ?N in the SQLite text, so "... ?1 ... ?3 ... ?5" gives used = 5 and text
    // with no ?N gives 0; the expression is static and compiled once.
    static const QRegularExpression num(QStringLiteral("\\?(\\d+)"));
    for (auto it = num.globalMatch(sqlite); it.hasNext();)
        used = std::max(used, it.next().captured(1).toInt());
    // The lambda captures its own copies of the text, checks and count, so it keeps working after
    // addSession returns.
    r.addHandler(pattern, std::move(columns), [sqlite, checks, used](SqlCall &c) -> platform::Result<SqlRows> {
        if (auto st = checkSelf(c, checks); !st)
            return st.error();
        // Positions 1 and 2 always carry the session's participant and trader, never values the
        // client sent; the client's arguments follow from ?3 on.
        QVector<QVariant> bind{c.identity.partId, c.identity.traderId};
        for (const QVariant &a : c.args)
            bind << sqliteBindValue(a);
        // Cuts the list to what the text numbers, or pads it with invalid QVariants: the message
        // count keeps only ?1, the error catalogue binds nothing, and the fot_client list keeps
        // all five values (participant, trader, "_", participant, "A").
        bind.resize(used);
        return dbRows(c, sqlite, bind);
    });
}

// Second column of the success answer of ConnectUser_v1.
const QString kIdentified = QStringLiteral("Пользователь идентифицирован.");

} // namespace

// Each pattern is the client's exact statement text; handlers answer from the SQLite database,
// with ids taken from the connection's identity.
void registerSessionStatements(SqlRegistry &r)
{
    using namespace col;
    // Column name shared by every unnamed result column below.
    const QString E = Expr;

    // ---- log-on ------------------------------------------------------------------

    // (address, user, password code) -> (1, text) and the connection speaks
    // for that trader from now on; (0, text) leaves it unidentified. The
    // address is recorded only: the server keeps the one of the connection.
    r.addHandler(
        QStringLiteral("execute procedure ConnectUser_v1(?, ?, ?)"), {Integer(E), Char(E, 80)},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Argument 0, the address, is never read; the login is matched case-insensitively and
            // the password code is compared without regard to case.
            const QString user = c.args.value(1).toString().trimmed();
            const QString digest = c.args.value(2).toString().trimmed();
            auto rows = dbRows(c,
                               QStringLiteral("SELECT t.trader_id, t.part_id, t.digest, t.blocked, p.blocked, t.login "
                                              "FROM traders t JOIN participants p ON p.part_id = t.part_id "
                                              "WHERE lower(t.login) = lower(?1)"),
                               {user});
            if (!rows)
                return rows.error();
            const auto &found = rows.value();
            // An unknown login and a wrong code get the same answer, and the connection gets a
            // fresh identity that carries over only claimedUser, dataBase and clientAddress.
            if (found.isEmpty() || found[0][2].toString().compare(digest, Qt::CaseInsensitive) != 0) {
                c.identity = SqlIdentity{false, 0, 0, {}, c.identity.claimedUser, c.identity.dataBase, c.identity.clientAddress};
                return SqlRows{{0, QStringLiteral("Пользователь не идентифицирован.")}};
            }
            // A nonzero blocked flag on either the trader or the participant refuses the log-on
            // with answer 0.
            if (found[0][3].toInt() != 0 || found[0][4].toInt() != 0)
                return SqlRows{{0, QStringLiteral("Доступ пользователя к торговой системе заблокирован.")}};
            // The login kept is the one stored in traders, not the spelling the client typed.
            c.identity.authenticated = true;
            c.identity.traderId = found[0][0].toInt();
            c.identity.partId = found[0][1].toInt();
            c.identity.login = found[0][5].toString();
            return SqlRows{{1, kIdentified}};
        },
        /*needsIdentity=*/false, /*sideEffects=*/true);

    // Password change: mode 2 replaces the password code of the session's own
    // trader; another trader id or a malformed code is refused.
    r.addHandler(
        QStringLiteral("execute procedure insert_for_trader(?, ?, ?, ?)"), {},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Mode 1 goes straight to insertTraderMessage, so none of the checks below apply to
            // it; only mode 2 continues, and any other mode is refused.
            if (sameId(c.args.value(0), 1)) // mode 1: a trader's message
                return insertTraderMessage(c);
            if (!sameId(c.args.value(0), 2))
                return platform::Error{ErrBadValue, QStringLiteral("Неверный режим процедуры.")};
            // Argument 1 must be the session's trader; the UPDATE below uses the session's id, not
            // the argument.
            if (auto st = checkSelf(c, {{1, Who::Trader}}); !st)
                return st.error();
            // Exactly 12 hex digits after trimming; the code is stored upper-cased, so
            // "0a1b2c3d4e5f" becomes "0A1B2C3D4E5F".
            static const QRegularExpression code(QStringLiteral("^[0-9A-Fa-f]{12}$"));
            const QString digest = c.args.value(3).toString().trimmed();
            if (!code.match(digest).hasMatch())
                return platform::Error{ErrBadValue, QStringLiteral("Неверный код пароля.")};
            auto st = dbRows(c, QStringLiteral("UPDATE traders SET digest = ?1 WHERE trader_id = ?2"),
                             {digest.toUpper(), c.identity.traderId});
            if (!st)
                return st.error();
            // Success is answered with an empty result set.
            return SqlRows{};
        },
        true, /*sideEffects=*/true);

    // ---- session loading ---------------------------------------------------------

    r.add(QStringLiteral("select dat,mode,cc,today,time_beg from sys_state where  mode = \"t\" and "
                         "id=(select max(id) from sys_state)"),
          {Date("dat"), Char("mode", 1), Integer("cc"), DateTime("today", ifx::YearToSecond),
           DateTime("time_beg", ifx::HourToSecond)},
          QStringLiteral("SELECT dat, mode, cc, today, time_beg FROM sys_state WHERE mode = ?1 AND "
                         "id = (SELECT max(id) FROM sys_state)"));

    // The certificate check: the session's trader id when the serial is the
    // one on file for the trader (or none is on file), else 0.
    r.addHandler(QStringLiteral("execute procedure uchks(?, ?)"), {Integer(E)},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     // Another trader's id gets the answer 0 rather than an error.
                     if (!sameId(c.args.value(0), c.identity.traderId))
                         return SqlRows{{0}};
                     auto rows = dbRows(c, QStringLiteral("SELECT cert_serial FROM traders WHERE trader_id = ?1"),
                                        {c.identity.traderId});
                     if (!rows)
                         return rows.error();
                     // A missing row or an empty serial reads as empty text and accepts any
                     // serial; "AB12" on file accepts "ab12", because the comparison ignores case.
                     const QString onFile = rows.value().value(0).value(0).toString().trimmed();
                     const QString given = c.args.value(1).toString().trimmed();
                     const bool ok = onFile.isEmpty() || onFile.compare(given, Qt::CaseInsensitive) == 0;
                     return SqlRows{{ok ? c.identity.traderId : 0}};
                 });

    // The SQLite text adds an ORDER BY, so the rows come back in sector order.
    r.add(QStringLiteral("select market_id, sector_id  from sectors where market_id > 0"),
          {Integer("market_id"), Integer("sector_id")},
          QStringLiteral("SELECT market_id, sector_id FROM sectors WHERE market_id > 0 ORDER BY sector_id"));

    r.add(QStringLiteral("execute procedure v1_get_mode_names()"), {Char(E, 2), Char(E, 4)},
          QStringLiteral("SELECT code, name FROM mode_names ORDER BY code"));

    // Rights: 24 unnamed columns, one row per sector; column 23 is the
    // sector's market. No rows: one row with sector 0.
    {
        // Types of the 24 result columns by position, all with the unnamed-expression name.
        QVector<SqlColumn> cols = {Integer(E), Char(E, 1), Char(E, 1), Char(E, 1), Char(E, 30),
                                   Char(E, 30), Char(E, 30), Char(E, 60), Integer(E), Char(E, 20),
                                   Date(E), Char(E, 40), Integer(E), Char(E, 10), Char(E, 1),
                                   Char(E, 1), Char(E, 1), Char(E, 1), Char(E, 1), Integer(E),
                                   Char(E, 20), Integer(E), Char(E, 1), Integer(E)};
        // Bound directly rather than through addSession: ?1 is the session's participant and ?2
        // its trader.
        const QString sql = QStringLiteral(
            "SELECT pu.sector_id, 'A', 'N', tn.pack_log, tn.l_name, tn.f_name, tn.m_name, p.name, pu.role, "
            "pu.note, pu.since, s.name, pu.category, s.short_name, pu.trade, pu.flag15, pu.flag16, pu.money, "
            "pu.secur, t.part_id, p.code, t.trader_id, 'N', s.market_id "
            "FROM priv_user pu JOIN traders t ON t.trader_id = pu.trader_id "
            "JOIN participants p ON p.part_id = t.part_id JOIN sectors s ON s.sector_id = pu.sector_id "
            "LEFT JOIN trader_names tn ON tn.trader_id = t.trader_id "
            "WHERE pu.trader_id = ?2 AND t.part_id = ?1 ORDER BY pu.sector_id");
        // Argument 0 must be the session's trader and argument 1 its participant.
        r.addHandler(QStringLiteral("execute procedure v1_priv_user(?, ?)"), cols,
                     [sql](SqlCall &c) -> platform::Result<SqlRows> {
                         if (auto st = checkSelf(c, {{0, Who::Trader}, {1, Who::Part}}); !st)
                             return st.error();
                         auto rows = dbRows(c, sql, {c.identity.partId, c.identity.traderId});
                         if (!rows)
                             return rows.error();
                         // With no rights rows the answer is one row of 24 values in which only
                         // the first, the sector, is set to 0.
                         if (rows.value().isEmpty()) {
                             SimDb::Row none(24);
                             none[0] = 0;
                             return SqlRows{none};
                         }
                         return rows;
                     });
    }

    // Argument 0 is bound as ?3 to stat_code, and argument 1 must be the session's participant;
    // the rows are the participant's traders, with trader_id answered as proxy_sys_id.
    addSession(r,
               QStringLiteral("select distinct proxy_sys_id,legend,l_name from proxy_sys,proxy where "
                              "proxy_sys.proxy_id=proxy.proxy_id and sys_id=1 and stat_code=\"PW\" and part_id=?"),
               {Integer("proxy_sys_id"), Char("legend", 12), Char("l_name", 30)},
               QStringLiteral("SELECT t.trader_id, tn.legend, tn.l_name FROM traders t "
                              "JOIN trader_names tn ON tn.trader_id = t.trader_id "
                              "WHERE tn.stat_code = ?3 AND t.part_id = ?1 ORDER BY t.trader_id"),
               {{1, Who::Part}});

    r.add(QStringLiteral("select id,sector_id,calk_cond,full_name,sgn,obes  from calk_condition  where status = "
                         "\"IA\"  order by sector_id,calk_cond"),
          {Integer("id"), Integer("sector_id"), Char("calk_cond", 30), Char("full_name", 60), Char("sgn", 2),
           Char("obes", 10)},
          QStringLiteral("SELECT id, sector_id, calk_cond, full_name, sgn, obes FROM calk_condition "
                         "WHERE status = ?1 ORDER BY sector_id, calk_cond"));

    r.add(QStringLiteral("select id,sector_id,sp_cond,full_name, calk_id  from special_condition   where status = "
                         "\"IA\"  order by sector_id,sp_cond"),
          {Integer("id"), Integer("sector_id"), Char("sp_cond", 30), Char("full_name", 60), Integer("calk_id")},
          QStringLiteral("SELECT id, sector_id, sp_cond, full_name, calk_id FROM special_condition "
                         "WHERE status = ?1 ORDER BY sector_id, sp_cond"));

    // Sector 19 is fixed in both texts; no argument is bound.
    r.add(QStringLiteral("select participants.part_id,partsect.sector_id,participants.part_name  from partsect, "
                         "participants  where participants.part_id=partsect.part_id and partsect.sector_id=19"),
          {Integer("part_id"), Integer("sector_id"), Char("part_name", 60)},
          QStringLiteral("SELECT p.part_id, ps.sector_id, p.name FROM partsect ps "
                         "JOIN participants p ON p.part_id = ps.part_id WHERE ps.sector_id = 19 ORDER BY p.part_id"));

    r.add(QStringLiteral("execute procedure v6_get_part_bunch()"), {Integer(E), Integer(E), Char(E, 60)},
          QStringLiteral("SELECT part_id, num, name FROM part_bunch ORDER BY part_id"));

    // Argument 0 must be the session's participant; the count covers messages addressed to it and
    // those with gter 0.
    addSession(r, QStringLiteral("select count(*) from mess_usr where gter=? or gter=0"), {Integer(E)},
               QStringLiteral("SELECT count(*) FROM mess_usr WHERE gter = ?1 OR gter = 0"), {{0, Who::Part}});

    // ---- reference data ----------------------------------------------------------

    addSession(r, QStringLiteral("execute procedure v9_get_commission (?, ?)"),
               {Integer(E), Float(E), Float(E), Float(E), Float(E)},
               QStringLiteral("SELECT i.issue_index, c.c_buy, c.c_sell, c.c_auct, c.c_other FROM commission c "
                              "JOIN instruments i ON i.issue_id = c.issue_id WHERE c.part_id = ?1 "
                              "ORDER BY i.issue_index"),
               {{0, Who::Part}, {1, Who::Trader}});

    // The two arguments are only checked against the session; the text numbers no ?N, so nothing
    // is bound.
    addSession(r, QStringLiteral("execute procedure kw_get_tserrors (?, ?)"),
               {Integer(E), Char(E, 10), Char(E, 120)},
               QStringLiteral("SELECT code, module, text FROM ts_errors ORDER BY module, code DESC"),
               {{0, Who::Part}, {1, Who::Trader}});

    // ?1 takes the statement's one argument, the issue whose entries are listed.
    r.add(QStringLiteral("execute procedure nod_go_list_v1(?)"), {Integer(E), Char(E, 12)},
          QStringLiteral("SELECT entry_id, text FROM go_list WHERE issue_id = ?1 ORDER BY entry_id"));

    {
        // Each of the 44 indexes gets exactly one type from the lists below: 15 integer, 13 float,
        // 7 date-time and 9 text.
        QVector<SqlColumn> c(44);
        // Date and time to the second, for the seven date-time columns.
        const auto dt = [&](int i) { c[i] = DateTime(E, ifx::YearToSecond); };
        for (int i : {0, 1, 2, 4, 7, 13, 20, 21, 30, 35, 36, 39, 41, 42, 43})
            c[i] = Integer(E);
        for (int i : {22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 37, 38})
            c[i] = Float(E);
        for (int i : {8, 9, 10, 11, 12, 15, 16})
            dt(i);
        c[3] = Char(E, 1);
        c[5] = Char(E, 12);
        c[6] = Char(E, 150);
        c[14] = Char(E, 12);
        c[17] = Char(E, 12);
        c[18] = Char(E, 30);
        c[19] = Char(E, 1);
        c[29] = Char(E, 2);
        c[40] = Char(E, 2);
        // The SELECT reads table columns c0 to c43 in order, so the SQLite text becomes "SELECT
        // c0, c1, ..., c43 FROM repo_iss ...".
        QStringList names;
        for (int i = 0; i < 44; ++i)
            names << QStringLiteral("c%1").arg(i);
        addSession(r, QStringLiteral("execute procedure get_repo_iss(?)"), c,
                   QStringLiteral("SELECT %1 FROM repo_iss WHERE part_id = ?1 ORDER BY c0, c1").arg(names.join(", ")),
                   {{0, Who::Part}});
    }

    // Columns 0 and 1: the pair's deponent and money account.
    addSession(r, QStringLiteral("execute procedure get_repo_acc(?)"),
               {Integer(E), Integer(E), Char(E, 20), Char(E, 150), DateTime(E, ifx::YearToSecond), Char(E, 20),
                Char(E, 50), Char(E, 20), Char(E, 50), DateTime(E, ifx::YearToSecond), Integer(E), Integer(E)},
               QStringLiteral("SELECT depo_id, acc_id, code, name, opened, depo_code, depo_name, ts_code, ts_name, "
                              "changed, state, sector_id FROM repo_acc WHERE part_id = ?1 ORDER BY pair_id"),
               {{0, Who::Part}});

    // The old-style outer join: the conditions on pa belong to the join.
    addSession(r,
               QStringLiteral("select a.acc_id, a.market_id, a.instr_id, a.kod, a.nam, a.typ, a.stat, pa.proxy_id trad, "
                              "a.account  from accounts a, outer proxy_account pa  where a.acc_id = pa.acc_id  and  "
                              "a.part_id = ? and  pa.proxy_id = ? and  pa.sector_id = 8  order by a.market_id "),
               {Integer("acc_id"), Integer("market_id"), Integer("instr_id"), Char("kod", 5), Char("nam", 60),
                Char("typ", 1), Char("stat", 2), Integer("trad"), Char("account", 25)},
               QStringLiteral("SELECT a.acc_id, a.market_id, a.instr_id, a.kod, a.nam, a.typ, a.stat, "
                              "pa.proxy_id AS trad, a.account FROM accounts a LEFT JOIN proxy_account pa "
                              "ON a.acc_id = pa.acc_id AND pa.proxy_id = ?2 AND pa.sector_id = 8 "
                              "WHERE a.part_id = ?1 ORDER BY a.market_id, a.acc_id"),
               {{0, Who::Part}, {1, Who::Trader}});

    // Rows come in the table's insertion order.
    addSession(r, QStringLiteral("select distinct account, market_id  from val_account  where part_id = ?"),
               {Char("account", 25), Integer("market_id")},
               QStringLiteral("SELECT DISTINCT account, market_id FROM val_account WHERE part_id = ?1 "
                              "ORDER BY rowid"),
               {{0, Who::Part}});

    // One row per sector with the number of the participant's deponents in it; a sector with none
    // gives no row.
    addSession(r, QStringLiteral("execute procedure v9_client_cnt(?)"), {Integer(E), Integer(E)},
               QStringLiteral("SELECT sect_id, count(*) FROM deponents WHERE part_id = ?1 GROUP BY sect_id "
                              "ORDER BY sect_id"),
               {{0, Who::Part}});

    // Argument 0 must be the session's participant; the rows are its deponents, ordered by sector
    // and then by id.
    addSession(r, QStringLiteral("execute procedure v8_get_deponents(?)"),
               {Integer(E), Char(E, 12), Char(E, 1), Char(E, 60), Char(E, 1), Integer(E), Integer(E)},
               QStringLiteral("SELECT id, kod, typ, nam, stat, sect_id, trader_id FROM deponents "
                              "WHERE part_id = ?1 ORDER BY sect_id, id"),
               {{0, Who::Part}});

    // Arguments in text order: "_", the participant, "A".
    addSession(r,
               QStringLiteral("select distinct id, kod, nam, stat, sect_id, typ, kod || typ || \"_\" || sectors.s_name  "
                              "from fot_client, sectors  where fot_client.dil = ? and fot_client.sect_id = "
                              "sectors.sector_id  and  fot_client.stat = \"A\" order by 2"),
               {Integer("id"), Char("kod", 12), Char("nam", 60), Char("stat", 1), Integer("sect_id"),
                Char("typ", 1), Char(E, 16)},
               QStringLiteral("SELECT DISTINCT f.id, f.kod, f.nam, f.stat, f.sect_id, f.typ, "
                              "f.kod || f.typ || ?3 || s.short_name FROM fot_client f "
                              "JOIN sectors s ON s.sector_id = f.sect_id WHERE f.dil = ?1 AND f.stat = ?5 "
                              "ORDER BY 2"),
               {{1, Who::Part}});

    // Takes no arguments; the firms come back ordered by code.
    r.add(QStringLiteral("execute procedure v1_get_lura_firms()"), {Char(E, 12), Char(E, 30)},
          QStringLiteral("SELECT code, name FROM lura_firms ORDER BY code"));

    // ?1 takes the issue argument; an issue with no recorded time gives no row.
    r.add(QStringLiteral("execute procedure GetLastAukOrdTime (?)"), {Char(E, 8)},
          QStringLiteral("SELECT last_time FROM auction_last_order WHERE issue_id = ?1"));

    // The log-on and the password change carry password codes: they come signed
    // and encrypted or not at all.
    r.requireProtection(QStringLiteral("execute procedure ConnectUser_v1(?, ?, ?)"));
    // insert_for_trader stores a message in mode 1 and a password code in mode 2
    r.requireProtection(QStringLiteral("execute procedure insert_for_trader(?, ?, ?, ?)"),
                        [](const QVector<QVariant> &args) { return args.value(0).toInt() != 1; });
}

} // namespace sim
