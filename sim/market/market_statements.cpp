/*
 * Registers in an SqlRegistry the handlers for the market windows' statements: issue volumes,
 * index values, messages and deposit limits. It also provides the message insert, notice-flag and
 * operator-post functions called from elsewhere. Handlers that take a participant argument check
 * it against the session identity through ownPart, refuse with otherParticipant, and then query
 * with the session's own partId. The index and limit handlers update their table before reading
 * it, so every call shows changed values. postOperatorMessage writes rows to market_messages and
 * message_notices, and takeMessageFlags turns new notices into status flags.
 */
#include "sim/market/market_statements.h"

#include "link/trading/trade_codes.h"
#include "sim/notices.h"
#include "sim/sim_db.h"

namespace sim {

namespace {

// The one refusal that every handler here returns when the asked-for participant, or a message's
// owner, is not the session's.
platform::Error otherParticipant()
{
    return notYours(QStringLiteral("Нет прав на данные другого участника."));
}

constexpr int ErrBadValue = -9011;

// E names the first result column and ex(k) names the later ones: ex(3), for example, is col::Expr
// followed by "_3".
const QString E = col::Expr;
QString ex(int k) { return col::Expr + QLatin1Char('_') + QString::number(k); }

// Parses the argument through its text, so " 7 " gives 7. Text that is not a whole number returns
// false, and Qt's toLongLong then leaves out at 0.
bool argInt(const QVariant &v, qlonglong &out)
{
    bool ok = false;
    out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

// The session's participant must be the one asked for.
bool ownPart(const SqlCall &c, int arg)
{
    qlonglong v = 0;
    // An argument that does not parse counts as another participant's, so it is refused as well.
    return argInt(c.args.value(arg), v) && v == c.identity.partId;
}

void addIssueList(SqlRegistry &r)
{
    using namespace col;
    // the list itself (v8_IssueList) is the relay's own statement
    r.add(QStringLiteral("select *   from vol_issues where isin_id = ?"),
          {Integer(QStringLiteral("isin_id")), Float(QStringLiteral("vol")), Date(QStringLiteral("dat"))},
          QStringLiteral("SELECT isin_id, vol, dat FROM vol_issues WHERE isin_id = ?1 ORDER BY dat"));
}

void addIndices(SqlRegistry &r)
{
    using namespace col;
    // The current values move a little at every read, as a live index does.
    r.addHandler(
        QStringLiteral("execute procedure fi_get_values(?)"),
        {Integer(E), Char(ex(1), 40), Char(ex(2), 8), Float(ex(3)), Float(ex(4)), Float(ex(5)), Float(ex(6)),
         Float(ex(7))},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Each live value is multiplied by 1 + (n − 5)/10000, with n from 0 to 10, and rounded
            // to four places. For cur 100 and n 8 that gives 100 × 1.0003 = 100.03. Rows whose cur
            // is NULL keep it.
            auto moved = dbRows(c, QStringLiteral("UPDATE fi_values SET cur = round(cur * (1 + ((abs(random()) % 11) "
                                                  "- 5) / 10000.0), 4), calc_time = time('now', 'localtime') "
                                                  "WHERE cur IS NOT NULL"));
            if (!moved)
                return moved.error();
            // Read only after the update succeeds, so the reply carries the values just moved.
            return dbRows(c, QStringLiteral("SELECT fi_id, name, calc_time, close_v, open_v, to_close, to_open, cur "
                                            "FROM fi_values ORDER BY fi_id"));
        },
        true, /*sideEffects=*/true);
}

void addMessages(SqlRegistry &r)
{
    using namespace col;
    // The day's messages of the session's participant: those to it, and those
    // its traders wrote (to the operator or to their own group).
    r.addHandler(
        QStringLiteral("execute procedure sel_mess2(?)"),
        {Char(E, 40), Char(ex(1), 40), Char(ex(2), 255), DateTime(ex(3), ifx::HourToSecond), Integer(ex(4)),
         Integer(ex(5))},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            // Argument 0 is only checked; the query below binds the session's partId, not the
            // argument.
            if (!ownPart(c, 0))
                return otherParticipant();
            // substr(sent, 12, 8) takes the time out of a 'YYYY-MM-DD HH:MM:SS' stamp, e.g.
            // '14:05:09'. A recipient of -1 or a sender part of 0 shows the operator's label, and
            // a trader's name is preferred to its firm's.
            return dbRows(
                c,
                QStringLiteral(
                    "SELECT CASE WHEN m.recipient = -1 THEN 'Маклер' ELSE coalesce(rp.name, '') END, "
                    "CASE WHEN m.from_part = 0 THEN 'Маклер' ELSE coalesce(t.name, p.name, '') END, "
                    "m.text, substr(m.sent, 12, 8), m.mess_id, m.from_part "
                    "FROM market_messages m LEFT JOIN participants rp ON rp.part_id = m.recipient "
                    "LEFT JOIN participants p ON p.part_id = m.from_part "
                    "LEFT JOIN traders t ON t.trader_id = m.from_trader "
                    "WHERE (m.recipient = ?1 OR m.from_part = ?1) AND date(m.sent) = date('now', 'localtime') "
                    "ORDER BY m.mess_id"),
                {c.identity.partId});
        });
    // Deletes one of the session participant's messages; another's is refused.
    r.addHandler(
        QStringLiteral("execute procedure delete_for_makler(?, 3)"), {},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            qlonglong id = 0;
            if (!argInt(c.args.value(0), id))
                return platform::Error{ErrBadValue, QStringLiteral("Неверный номер сообщения.")};
            // A message number with no row ends up refused in the same way as another firm's
            // message, so the caller cannot tell the two apart.
            auto owner = dbRows(c, QStringLiteral("SELECT from_part FROM market_messages WHERE mess_id = ?1"), {id});
            if (!owner)
                return owner.error();
            if (owner.value().isEmpty() || owner.value()[0][0].toInt() != c.identity.partId)
                return otherParticipant();
            // Deletes only after the owner check above has passed. The reply is an empty row set.
            auto del = dbRows(c, QStringLiteral("DELETE FROM market_messages WHERE mess_id = ?1"), {id});
            if (!del)
                return del.error();
            return SqlRows{};
        },
        true, /*sideEffects=*/true);
}

void addDepositLimits(SqlRegistry &r)
{
    using namespace col;
    // The blocked amounts change with every read.
    r.addHandler(
        QStringLiteral("execute procedure get_depos_part_limits(?)"),
        {Char(E, 3), Char(ex(1), 100), Integer(ex(2)), Integer(ex(3)), Integer(ex(4))},
        [](SqlCall &c) -> platform::Result<SqlRows> {
            if (!ownPart(c, 0))
                return otherParticipant();
            // Adds 10000 to blocked and wraps it modulo in_limit + 1, which keeps it within
            // 0..in_limit. With in_limit 25000 and blocked 20000 it becomes 30000 % 25001 = 4999.
            // Rows without a positive limit are left alone.
            auto moved = dbRows(c,
                                QStringLiteral("UPDATE depos_part_limits SET blocked = (blocked + 10000) % "
                                               "(in_limit + 1) WHERE viewer_part = ?1 AND in_limit > 0"),
                                {c.identity.partId});
            if (!moved)
                return moved.error();
            // The last column is the free amount, in_limit − blocked, which cannot be negative for
            // the rows the update above touched.
            return dbRows(c,
                          QStringLiteral("SELECT code, name, in_limit, blocked, in_limit - blocked FROM "
                                         "depos_part_limits WHERE viewer_part = ?1 ORDER BY code"),
                          {c.identity.partId});
        },
        true, /*sideEffects=*/true);
}

} // namespace

platform::Result<SqlRows> insertTraderMessage(SqlCall &c)
{
    qlonglong recipient = 0;
    // Argument 1 is the recipient. Only -1 (the operator) or the session's own participant passes
    // the check below.
    if (!argInt(c.args.value(1), recipient))
        return platform::Error{ErrBadValue, QStringLiteral("Неверный получатель.")};
    // to the operator or to the own group only
    if (recipient != -1 && recipient != c.identity.partId)
        return otherParticipant();
    // Argument 3 is the text, cut to its first 255 characters. The sender part and trader are
    // taken from the session identity, not from the arguments.
    const QString text = c.args.value(3).toString().left(255);
    auto st = dbRows(c,
                     QStringLiteral("INSERT INTO market_messages(sent, from_part, from_trader, recipient, text) "
                                    "VALUES (datetime('now', 'localtime'), ?1, ?2, ?3, ?4)"),
                     {c.identity.partId, c.identity.traderId, recipient, text});
    if (!st)
        return st.error();
    return SqlRows{};
}

std::uint32_t takeMessageFlags(SimDb &db, std::int32_t partId, qint64 &lastNotice)
{
    return takeNoticeFlags(db, QStringLiteral("message_notices"), QStringLiteral("from_part, recipient"), lastNotice,
                           [partId](const SimDb::Row &row) -> std::uint32_t {
                               // row[2] must equal partId or the notice adds nothing. A row[1] of
                               // 0 marks the operator as sender and adds sfShowMessages to
                               // sfMessage.
                               if (row[2].toInt() != partId)
                                   return 0; // notices to the operator (-1) reach no trader's connection
                               std::uint32_t flags = tradeproto::sfMessage;
                               if (row[1].toInt() == 0)
                                   flags |= tradeproto::sfShowMessages;
                               return flags;
                           });
}

platform::Status postOperatorMessage(SimDb &db, std::int32_t partId, const QString &text)
{
    // Sender part and trader 0 are the values the message readers show as the operator. The notice
    // is inserted only after the message insert succeeds, so a failed message leaves no notice
    // behind.
    if (auto st = db.query(QStringLiteral("INSERT INTO market_messages(sent, from_part, from_trader, recipient, text) "
                                          "VALUES (datetime('now', 'localtime'), 0, 0, ?1, ?2)"),
                           {partId, text.left(255)});
        !st)
        return st.error();
    if (auto st = db.query(QStringLiteral("INSERT INTO message_notices(from_part, recipient) VALUES (0, ?1)"), {partId});
        !st)
        return st.error();
    return {};
}

void registerMarketStatements(SqlRegistry &r)
{
    // Each call adds its statements to the same registry r, one group after another.
    addIssueList(r);
    addIndices(r);
    addMessages(r);
    addDepositLimits(r);
}

} // namespace sim
