// The report server's statements. The user and participant of every statement
// come from the session that v1_user_on opened on the connection; an argument
// that names another user or participant is refused.
#include "sim/reports/report_statements.h"

#include "sim/clients/client_statements.h"
#include "sim/documents/document_statements.h"
#include "sim/reports/common_reports.h"
#include "sim/reports/ets_reports.h"
#include "sim/sim_core.h"

#include <QMutex>

#include <map>
#include <memory>

namespace sim {

namespace {

constexpr int kParticipantIds = 99; // the participant selects the server knows

// Users holding a report session: the marker lives as long as the connection
// that opened it.
QMutex g_sessionsLock;
std::map<std::pair<const SimCore *, QString>, std::weak_ptr<void>> g_sessions;

bool sameId(const QVariant &arg, int id)
{
    bool ok = false;
    const qlonglong v = arg.toString().trimmed().toLongLong(&ok);
    return ok && v == id;
}

// (login, password code, address, version) -> (user, participant), or a
// refusal code and 0. The code is compared, never logged.
platform::Result<SqlRows> userOn(SqlCall &c)
{
    const QString login = c.args.value(0).toString().trimmed();
    const QString digest = c.args.value(1).toString().trimmed();
    bool versionOk = false;
    const int version = c.args.value(3).toString().trimmed().toInt(&versionOk);
    const auto refuse = [&](int code) {
        c.identity.reportSession.reset();
        c.identity.authenticated = false;
        c.identity.traderId = c.identity.partId = 0;
        return SqlRows{{code, 0}};
    };
    auto minVersion = dbRows(c, QStringLiteral("SELECT min_version FROM rpt_settings WHERE id = 1"), {});
    if (!minVersion)
        return minVersion.error();
    if (!versionOk || version < minVersion.value().value(0).value(0).toInt())
        return refuse(user_on::OldVersion);
    auto rows = dbRows(c,
                       QStringLiteral("SELECT t.trader_id, t.part_id, t.digest, t.blocked, p.blocked, t.login, "
                                      "coalesce(a.blocked, 0), coalesce(a.valid_till < date('now', 'localtime'), 0) "
                                      "FROM traders t JOIN participants p ON p.part_id = t.part_id "
                                      "LEFT JOIN rpt_proxies a ON a.trader_id = t.trader_id "
                                      "WHERE lower(t.login) = lower(?1)"),
                       {login});
    if (!rows)
        return rows.error();
    if (rows.value().isEmpty())
        return refuse(user_on::Unknown);
    const SimDb::Row &u = rows.value()[0];
    if (u[2].toString().compare(digest, Qt::CaseInsensitive) != 0)
        return refuse(user_on::WrongPassword);
    if (u[3].toInt() != 0)
        return refuse(user_on::Suspended);
    if (u[6].toInt() != 0)
        return refuse(user_on::ProxyBlocked);
    if (u[7].toInt() != 0)
        return refuse(user_on::ProxyExpired);
    // as on the trading server: a participant blocked by the administrator (2)
    // has its own code
    if (u[4].toInt() != 0)
        return refuse(u[4].toInt() == 2 ? user_on::PartBlockedAdmin : user_on::PartBlocked);
    const QString key = u[5].toString().toLower();
    QMutexLocker lock(&g_sessionsLock);
    auto &held = g_sessions[{&c.core, key}];
    if (auto other = held.lock(); other && other != c.identity.reportSession)
        return refuse(user_on::AlreadyWorking);
    c.identity.authenticated = true;
    c.identity.traderId = u[0].toInt();
    c.identity.partId = u[1].toInt();
    c.identity.login = u[5].toString();
    if (!c.identity.reportSession)
        c.identity.reportSession = std::make_shared<int>(0);
    held = c.identity.reportSession;
    return SqlRows{{c.identity.traderId, c.identity.partId}};
}

} // namespace

void registerReportStatements(SqlRegistry &r)
{
    using namespace col;
    const QString E = Expr;

    r.addHandler(QStringLiteral("execute procedure v1_user_on(?, ?, ?, ?)"), {Integer(E), Integer(E + QStringLiteral("_1"))}, userOn,
                 /*needsIdentity=*/false, /*sideEffects=*/true);
    // it carries the password code: signed and encrypted or not at all
    r.requireProtection(QStringLiteral("execute procedure v1_user_on(?, ?, ?, ?)"));

    // Report rights: 24 unnamed columns, one row per sector; column 14 the
    // right, column 23 the sector's market. No rows: one row with sector 0.
    {
        QVector<SqlColumn> cols = {Integer(E), Char(E, 1), Char(E, 1), Char(E, 1), Char(E, 30),
                                   Char(E, 30), Char(E, 30), Char(E, 60), Integer(E), Char(E, 20),
                                   Date(E), Char(E, 40), Integer(E), Char(E, 10), Char(E, 1),
                                   Char(E, 1), Char(E, 1), Char(E, 1), Char(E, 1), Integer(E),
                                   Char(E, 20), Integer(E), Char(E, 1), Integer(E)};
        for (int i = 1; i < cols.size(); ++i)
            cols[i].name = E + QStringLiteral("_%1").arg(i);
        const QString sql = QStringLiteral(
            "SELECT r.sector_id, 'A', 'N', '0', tn.l_name, tn.f_name, tn.m_name, p.name, 0, '', NULL, s.name, 0, "
            "s.short_name, r.granted, 'N', 'N', 'N', 'N', t.part_id, p.code, t.trader_id, 'N', s.market_id "
            "FROM rpt_priv_user r JOIN traders t ON t.trader_id = r.trader_id "
            "JOIN participants p ON p.part_id = t.part_id JOIN sectors s ON s.sector_id = r.sector_id "
            "LEFT JOIN trader_names tn ON tn.trader_id = t.trader_id "
            "WHERE r.trader_id = ?2 AND t.part_id = ?1 ORDER BY r.sector_id");
        r.addHandler(QStringLiteral("execute procedure v1_priv_user(?, ?)"), cols,
                     [sql](SqlCall &c) -> platform::Result<SqlRows> {
                         if (!sameId(c.args.value(0), c.identity.traderId) ||
                             !sameId(c.args.value(1), c.identity.partId))
                             return notYours();
                         auto rows = dbRows(c, sql, {c.identity.partId, c.identity.traderId});
                         if (!rows)
                             return rows.error();
                         if (rows.value().isEmpty()) {
                             SimDb::Row none(24);
                             none[0] = 0;
                             return SqlRows{none};
                         }
                         return rows;
                     });
    }

    // The participant's type and dealer code. The client writes the id into
    // the text, so each id has its statement; only the session's own answers.
    for (int id = 1; id <= kParticipantIds; ++id) {
        r.addHandler(QStringLiteral("select partyp_id, ral_deal from participants where part_id=\n%1").arg(id),
                     {Integer(QStringLiteral("partyp_id")), Char(QStringLiteral("ral_deal"), 10)},
                     [id](SqlCall &c) -> platform::Result<SqlRows> {
                         if (id != c.identity.partId)
                             return notYours();
                         return dbRows(c,
                                       QStringLiteral("SELECT partyp_id, ral_deal FROM participants WHERE part_id = ?1"),
                                       {id});
                     });
    }

    r.add(QStringLiteral("select dat,mode,cc,today,time_beg from sys_state where  mode = \"t\"  and  "
                         "id=(select max(id) from sys_state)"),
          {Date("dat"), Char("mode", 1), Integer("cc"), DateTime("today", ifx::YearToSecond),
           DateTime("time_beg", ifx::HourToSecond)},
          QStringLiteral("SELECT dat, mode, cc, today, time_beg FROM sys_state WHERE mode = ?1 AND "
                         "id = (SELECT max(id) FROM sys_state)"));

    r.add(QStringLiteral("select country_name, i3 \nfrom country_codes\norder by country_name"),
          {Char(QStringLiteral("country_name"), 50), Char(QStringLiteral("i3"), 3)},
          QStringLiteral("SELECT country_name, i3 FROM country_codes ORDER BY country_name"));
}

void registerReportCatalog(SqlRegistry &r)
{
    registerSqlRelayStatements(r);
    registerReportStatements(r);
    registerCommonReportStatements(r);
    registerClientStatements(r);
    registerEtsReportStatements(r);
    registerDocumentStatements(r);
}

} // namespace sim
