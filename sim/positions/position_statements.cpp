/*
 * Serves the workstations' position queries as SQL statement handlers and keeps the change log
 * that tells them which positions moved. Each handler first checks its arguments against the
 * session identity, then reads futures, client futures, securities or depositor rows of the
 * session's participant ordered by instrument index. markPositionChanged and
 * markSectorPositionsChanged append rows to position_changes, and takePositionBitmap later folds
 * the entries of one participant into a bitmap indexed by instrument index. setClientPositionLimit
 * writes futures client limits after a chain of rights and ownership checks and then logs a
 * position change itself.
 */
#include "sim/positions/position_statements.h"

#include "sim/matching_engine.h"
#include "sim/notices.h"
#include "sim/order_handler.h"
#include "sim/sim_db.h"

namespace sim {

namespace {

using namespace col;

// Result column names: ex(0) is Expr and ex(3) is Expr followed by _3.
QString ex(int k) { return k == 0 ? Expr : Expr + QLatin1Char('_') + QString::number(k); }

// Futures sector id and the role a trader needs there to set client limits; ErrBadArgument is the
// code of every malformed argument.
constexpr int kFuturesSector = 3;
constexpr int kClearingRole = 5;
constexpr int ErrBadArgument = -9011;

// Reads an argument through its text, so numbers and numeric strings both pass and surrounding
// spaces are dropped, e.g. " 42 " gives 42; empty or non-numeric text fails.
bool argInt(const QVariant &v, qlonglong &out)
{
    bool ok = false;
    out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

platform::Error badArgument() { return platform::Error{ErrBadArgument, QStringLiteral("Неверный параметр процедуры.")}; }

// Argument i must be the session's participant (or trader).
std::optional<platform::Error> sessionArg(const SqlCall &c, int i, int expected)
{
    // A malformed argument is refused before ownership is compared, so the caller sees the
    // bad-argument code first.
    qlonglong v = 0;
    if (!argInt(c.args.value(i), v))
        return badArgument();
    if (v != expected)
        return notYours(QStringLiteral("Нет прав на данные другого участника."));
    return std::nullopt;
}

void addFutures(SqlRegistry &r)
{
    // Own positions: 17 columns; i_id 0 reads every contract.
    QVector<SqlColumn> own;
    // Column k follows the SELECT below: 12 is the 12-character instrument code, 16 the
    // 3-character currency, 13 and 15 the issue id and group as integers, all others amounts.
    for (int k = 0; k <= 16; ++k)
        own << (k == 12 ? Char(ex(k), 12) : k == 16          ? Char(ex(k), 3)
                                        : k == 13 || k == 15 ? Integer(ex(k))
                                                             : Float(ex(k)));
    r.addHandler(QStringLiteral("execute procedure v3_shft_acc(?, ?)"), own, [](SqlCall &c) -> platform::Result<SqlRows> {
        if (auto e = sessionArg(c, 0, c.identity.partId))
            return *e;
        qlonglong issue = 0;
        if (!argInt(c.args.value(1), issue))
            return badArgument();
        // The group value comes through a LEFT JOIN on fut_groups, so a position without a group
        // row reads 0 there.
        return dbRows(c,
                      QStringLiteral("SELECT p.in_net, p.in_buy, p.in_sell, p.nm, p.in_ss, p.cur_net, p.cur_buy, "
                                     "p.cur_sell, coalesce(g.cur_ss, 0), p.nnm, p.money_lim, p.blocked, i.code, "
                                     "p.issue_id, p.lop, p.grp, p.currency FROM fut_positions p "
                                     "JOIN instruments i ON i.issue_id = p.issue_id "
                                     "LEFT JOIN fut_groups g ON g.part_id = p.part_id AND g.grp = p.grp "
                                     "WHERE p.part_id = ?1 AND (?2 = 0 OR p.issue_id = ?2) ORDER BY i.issue_index"),
                      {c.identity.partId, issue});
    });
    // Client positions: 12 columns; cl_id 0 reads every client.
    r.addHandler(QStringLiteral("execute procedure v3_shft_acl(?, ?, ?)"),
                 {Float(ex(0)), Float(ex(1)), Float(ex(2)), Float(ex(3)), Float(ex(4)), Float(ex(5)), Char(ex(6), 12),
                  Integer(ex(7)), Integer(ex(8)), Char(ex(9), 9), Char(ex(10), 30), Integer(ex(11))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     if (auto e = sessionArg(c, 0, c.identity.partId))
                         return *e;
                     qlonglong issue = 0, client = 0;
                     if (!argInt(c.args.value(1), issue) || !argInt(c.args.value(2), client))
                         return badArgument();
                     // Positions of clients missing from fot_client are dropped by the inner join;
                     // a missing limit reads 0, and the last column is always 0.
                     return dbRows(
                         c,
                         QStringLiteral(
                             "SELECT p.incoming, p.planned, p.current, coalesce(l.limit_value, 0), p.blocked_buy, "
                             "p.blocked_sell, i.code, p.issue_id, p.client_id, f.kod, f.nam, 0 "
                             "FROM fut_client_positions p JOIN instruments i ON i.issue_id = p.issue_id "
                             "JOIN fot_client f ON f.id = p.client_id "
                             "LEFT JOIN client_position_limits l ON l.part_id = p.part_id AND "
                             "l.issue_id = p.issue_id AND l.client_id = p.client_id "
                             "WHERE p.part_id = ?1 AND (?2 = 0 OR p.issue_id = ?2) AND (?3 = 0 OR p.client_id = ?3) "
                             "ORDER BY i.issue_index, f.kod"),
                         {c.identity.partId, issue, client});
                 });
}

const QString kSecAmounts = QStringLiteral("s.in_own, s.in_cl, s.cur_own, s.cur_cl, s.pl_own, s.pl_cl, s.own_buy, "
                                           "s.own_sell, s.cl_buy, s.cl_sell");

void addSecurities(SqlRegistry &r)
{
    // all carries issue id and code before the ten amounts (12 columns); one carries the ten
    // amounts first and the issue id last (11 columns), matching the two SELECTs below.
    QVector<SqlColumn> all{Integer(ex(0)), Char(ex(1), 12)};
    QVector<SqlColumn> one;
    for (int k = 0; k < 10; ++k) {
        all << Float(ex(k + 2));
        one << Float(ex(k));
    }
    one << Integer(ex(10));
    // all securities: (participant, trader); the clients' variant reads the trader's rows
    for (const bool clients : {false, true}) {
        const QString name = clients ? QStringLiteral("v1_shcl_iss") : QStringLiteral("v1show_iss");
        r.addHandler(QStringLiteral("execute procedure %1(?, ?)").arg(name), all,
                     [clients](SqlCall &c) -> platform::Result<SqlRows> {
                         if (auto e = sessionArg(c, 0, c.identity.partId))
                             return *e;
                         // Both variants require the session trader here, but only the clients'
                         // variant reads that trader's rows; the plain one reads trader_id 0, the
                         // participant's own rows.
                         if (auto e = sessionArg(c, 1, c.identity.traderId))
                             return *e;
                         return dbRows(c,
                                       QStringLiteral("SELECT s.issue_id, i.code, %1 FROM sec_positions s "
                                                      "JOIN instruments i ON i.issue_id = s.issue_id "
                                                      "WHERE s.part_id = ?1 AND s.trader_id = ?2 ORDER BY i.issue_index")
                                           .arg(kSecAmounts),
                                       {c.identity.partId, clients ? c.identity.traderId : 0});
                     });
    }
    // one security: (instrument, participant) or, for the clients' variant, (instrument, trader)
    for (const bool clients : {false, true}) {
        const QString name = clients ? QStringLiteral("v1_cl_one_iss") : QStringLiteral("v1_sh_one_iss");
        r.addHandler(QStringLiteral("execute procedure %1(?, ?)").arg(name), one,
                     [clients](SqlCall &c) -> platform::Result<SqlRows> {
                         // Here argument 1 holds the owner and argument 0 the instrument;
                         // ownership is checked before the instrument is parsed.
                         if (auto e = sessionArg(c, 1, clients ? c.identity.traderId : c.identity.partId))
                             return *e;
                         qlonglong issue = 0;
                         if (!argInt(c.args.value(0), issue))
                             return badArgument();
                         return dbRows(c,
                                       QStringLiteral("SELECT %1, s.issue_id FROM sec_positions s WHERE s.part_id = ?1 "
                                                      "AND s.trader_id = ?2 AND s.issue_id = ?3")
                                           .arg(kSecAmounts),
                                       {c.identity.partId, clients ? c.identity.traderId : 0, issue});
                     });
    }
    // depositors' holdings: (participant, instrument, 0) or (trader, instrument, 1)
    r.addHandler(QStringLiteral("execute procedure v7_get_depo_acc(?, ?, ?)"),
                 {Char(ex(0), 12), Float(ex(1)), Float(ex(2)), Float(ex(3))},
                 [](SqlCall &c) -> platform::Result<SqlRows> {
                     qlonglong kind = 0, issue = 0;
                     // kind must be 0 or 1 and is checked first, because it decides whether
                     // argument 0 is compared with the trader or the participant.
                     if (!argInt(c.args.value(2), kind) || (kind != 0 && kind != 1) || !argInt(c.args.value(1), issue))
                         return badArgument();
                     if (auto e = sessionArg(c, 0, kind == 1 ? c.identity.traderId : c.identity.partId))
                         return *e;
                     return dbRows(c,
                                   QStringLiteral("SELECT depo_code, incoming, current, planned FROM sec_depo_positions "
                                                  "WHERE part_id = ?1 AND trader_id = ?2 AND issue_id = ?3 "
                                                  "ORDER BY depo_code"),
                                   {c.identity.partId, kind == 1 ? c.identity.traderId : 0, issue});
                 });
}

// A query error and an empty result both give fallback, so the callers below cannot tell them
// apart.
int scalarInt(SimDb &db, const QString &sql, const QVector<QVariant> &bind, int fallback)
{
    auto rows = db.query(sql, bind);
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toInt() : fallback;
}

} // namespace

void registerPositionStatements(SqlRegistry &r)
{
    addFutures(r);
    addSecurities(r);
}

bool markPositionChanged(SimDb &db, std::int32_t partId, std::int32_t issueId)
{
    // Each call appends one entry, even for an instrument already marked; takePositionBitmap
    // selects entries by change_id.
    return bool(db.query(QStringLiteral("INSERT INTO position_changes(part_id, issue_id) VALUES (?, ?)"),
                         {partId, issueId}));
}

bool markSectorPositionsChanged(SimDb &db, std::int32_t partId, std::int32_t sectorId)
{
    // Marks every instrument of the sector for the participant in one statement, one entry per
    // instrument in issue_index order.
    return bool(db.query(QStringLiteral("INSERT INTO position_changes(part_id, issue_id) SELECT ?, issue_id FROM "
                                        "instruments WHERE sector_id = ? ORDER BY issue_index"),
                         {partId, sectorId}));
}

PositionAnswer setClientPositionLimit(SimDb &db, std::int32_t traderId, std::int32_t partId, std::int32_t issueId,
                                      std::int32_t clientId, std::int32_t firm, char kind, double value)
{
    const PositionAnswer dbError{ErrDatabase, 0, QString()};
    // With fallback 0, a trader without a futures rights row, or a failed query, is refused as not
    // allowed.
    if (scalarInt(db, QStringLiteral("SELECT role FROM trade_rights WHERE trader_id = ? AND sector_id = ?"),
                  {traderId, kFuturesSector}, 0) != kClearingRole)
        return {RefNotAllowed, 0, QStringLiteral("Недостаточно прав для операции")};
    if (scalarInt(db, QStringLiteral("SELECT count(*) FROM instruments WHERE issue_id = ? AND sector_id = ? AND mode = 'g'"),
                  {issueId, kFuturesSector}, 0) == 0)
        return {ErrUnknownIssue, 0, QStringLiteral("Фьючерсный контракт не найден")};
    // Only kind 'g' is accepted, and it is checked after rights and contract, so those refusals
    // take precedence.
    if (kind != 'g')
        return {RefUnknownCommand, 0, QStringLiteral("Неизвестная операция")};
    if (firm != partId)
        return {RefWrongTrader, 0, QStringLiteral("Участник не соответствует пользователю сеанса")};
    // clientId -1 stands for every client holding a position in the contract; any other id must be
    // a futures client of this participant.
    if (clientId != -1 &&
        scalarInt(db, QStringLiteral("SELECT count(*) FROM fot_client WHERE id = ? AND dil = ? AND sect_id = ?"),
                  {clientId, partId, kFuturesSector}, 0) == 0)
        return {RefNotOwnClient, 0, QStringLiteral("Клиент не принадлежит участнику")};
    QVector<int> clients;
    // For -1 the list comes from existing client positions, so a client with no position gets no
    // limit.
    if (clientId == -1) {
        auto rows = db.query(QStringLiteral("SELECT client_id FROM fut_client_positions WHERE part_id = ? AND "
                                            "issue_id = ? ORDER BY client_id"),
                             {partId, issueId});
        if (!rows)
            return dbError;
        for (const auto &r : rows.value())
            clients << r[0].toInt();
    } else {
        clients << clientId;
    }
    // INSERT OR REPLACE keeps one limit per participant, contract and client, overwriting an
    // earlier value.
    for (int c : clients)
        if (!db.query(QStringLiteral("INSERT OR REPLACE INTO client_position_limits(part_id, issue_id, client_id, "
                                     "limit_value) VALUES (?, ?, ?, ?)"),
                      {partId, issueId, c, value}))
            return dbError;
    // One change entry covers all the written limits of the contract.
    if (!markPositionChanged(db, partId, issueId))
        return dbError;
    // Quantity is the number of clients written but never below 1: 3 clients give 3, and -1 with
    // no client positions gives 1.
    return {1, std::max<std::int32_t>(1, std::int32_t(clients.size())), QString()};
}

QByteArray takePositionBitmap(SimDb &db, std::int32_t partId, int issueCount, qint64 &lastChange)
{
    // One bit per instrument index, rounded up to whole bytes: 10 instruments give 2 bytes; a
    // negative count gives an empty bitmap.
    QByteArray bitmap((std::max(0, issueCount) + 7) / 8, '\0');
    readNotices(db, QStringLiteral("position_changes"), QStringLiteral("change_id"),
                QStringLiteral("SELECT c.change_id, c.part_id, i.issue_index FROM position_changes c "
                               "LEFT JOIN instruments i ON i.issue_id = c.issue_id "
                               "WHERE c.change_id > ? ORDER BY c.change_id"),
                lastChange, [&](const SimDb::Row &r) {
                    // The query reads changes of every participant; entries of others, instruments
                    // not found (NULL index) and indexes past the bitmap are skipped here.
                    const int index = r[2].isNull() ? -1 : r[2].toInt();
                    if (r[1].toInt() != partId || index < 0 || index / 8 >= bitmap.size())
                        return;
                    // Bits fill from the low end of each byte: index 10 sets bit 2 of byte 1,
                    // value 4; repeated changes of one instrument set the same bit.
                    bitmap[index / 8] = char(uint8_t(bitmap[index / 8]) | uint8_t(1u << (index % 8)));
                });
    return bitmap;
}

} // namespace sim
