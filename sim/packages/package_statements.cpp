/*
 * Serves the package (draft) statements of the trading client and enters auction orders. Drafts
 * live in trade_book, split by md into the trading package ('t') and the auction package ('a');
 * the listing, ins_del_trade_book and the file import read or write only the session's trader and
 * participant, taken from c.identity whatever the arguments name. Mode numbers and the
 * instrument's regime must agree, checked through isSecuritiesAuction, before a draft is written.
 * enterAuctionOrder numbers an auction order from market_seq, inserts it into orders and mirrors
 * it into auk_book, which the quota check and the auction book statement read. takePackageFlags
 * turns package_notices rows into the trader's package flag.
 */
#include "sim/packages/package_statements.h"

#include "link/trading/trade_codes.h"

#include "sim/matching_engine.h"
#include "sim/notices.h"
#include "sim/sim_db.h"
#include "sim/sql_registry.h"

#include <QTime>

#include <cmath>

namespace sim {

namespace {

using namespace col;
const QString &E = Expr;

// Refusals of bad input carry BadRequest, distinct from database errors and from notYours.
platform::Error refused(const QString &text) { return platform::Error{sql_errors::BadRequest, text}; }

// A blank or whitespace-only argument counts as null, the same as a real null.
bool isNull(const QVariant &v) { return v.isNull() || v.toString().trimmed().isEmpty(); }
// Null stays null; other text is trimmed and parsed, and text that is no number parses to 0, which
// then fails every "greater than zero" check below.
QVariant number(const QVariant &v) { return isNull(v) ? QVariant() : QVariant(v.toString().trimmed().toDouble()); }
// Parsed through double and truncated toward zero: "12.7" gives 12; a null argument gives 0.
int integer(const QVariant &v) { return isNull(v) ? 0 : int(v.toString().trimmed().toDouble()); }
// Unlike the helpers above this does not trim; callers trim where they need to.
QString text(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

// The columns of a draft as the package queries give them.
QString draftSelect(bool trading)
{
    // The column order here must match draftColumns: the trading package adds i.code before depo
    // and b.linked before the stamp.
    const QString common = QStringLiteral(
        "SELECT b.draft_id, b.issue_id, b.trader_id, b.side, b.price, b.vol, b.sm, b.vid, b.cl_id, b.stat, b.comm, "
        "b.ob, ");
    // The account join requires the account's participant to equal the draft's, so kod and account
    // come back as empty strings when that does not hold.
    const QString account = QStringLiteral("COALESCE(a.kod, ''), COALESCE(a.account, ''), ");
    const QString from = QStringLiteral(" FROM trade_book b JOIN instruments i ON i.issue_id = b.issue_id "
                                        "LEFT JOIN accounts a ON a.acc_id = b.ac_id AND a.part_id = b.part_id "
                                        "WHERE b.trader_id = ?1 AND b.part_id = ?2 AND b.md = ?3 ORDER BY b.draft_id");
    if (trading)
        return common + QStringLiteral("i.code, b.depo, i.sector_id, b.cl_kod, b.ac_id, ") + account +
               QStringLiteral("b.linked, b.stamp") + from;
    return common + QStringLiteral("b.depo, i.sector_id, b.cl_kod, b.ac_id, ") + account + QStringLiteral("b.stamp") +
           from;
}

// Trading drafts are md 't', auction drafts md 'a'.
platform::Result<SqlRows> drafts(SqlCall &c, bool trading)
{
    // Whatever trader and participant the call names, the session's package is read.
    return dbRows(c, draftSelect(trading),
                  {c.identity.traderId, c.identity.partId, trading ? QStringLiteral("t") : QStringLiteral("a")});
}

// The draft of the session's trader with that id (md 't' or 'a'), or an error.
platform::Status ownDraft(SqlCall &c, int draftId, const QString &md)
{
    // The lookup includes md, so a draft id from the other package is reported as not found rather
    // than as another trader's.
    auto rows = dbRows(c, QStringLiteral("SELECT trader_id, part_id FROM trade_book WHERE draft_id = ?1 AND md = ?2"),
                       {draftId, md});
    if (!rows)
        return rows.error();
    if (rows.value().isEmpty())
        return refused(QStringLiteral("Черновик %1 не найден.").arg(draftId));
    const auto &r = rows.value().first();
    // Both trader and participant must match the session; either one differing gives notYours.
    if (r[0].toInt() != c.identity.traderId || r[1].toInt() != c.identity.partId)
        return notYours(QStringLiteral("Черновик другого трейдера."));
    return {};
}

// The regime is trimmed so that its first character decides the package kind.
platform::Result<QString> regimeOf(SqlCall &c, int issueId)
{
    auto rows = dbRows(c, QStringLiteral("SELECT regime FROM instruments WHERE issue_id = ?1"), {issueId});
    if (!rows)
        return rows.error();
    if (rows.value().isEmpty())
        return refused(QStringLiteral("Инструмент %1 не найден.").arg(issueId));
    return rows.value().first()[0].toString().trimmed();
}

// True when any of the trader's rows in trade_rights holds any listed role; a failed query counts
// as no right.
bool hasRole(SqlCall &c, std::initializer_list<int> roles)
{
    auto rows = c.db.query(QStringLiteral("SELECT role FROM trade_rights WHERE trader_id = ?1"), {c.identity.traderId});
    if (!rows)
        return false;
    for (const auto &r : rows.value())
        for (int role : roles)
            if (r[0].toInt() == role)
                return true;
    return false;
}

// mode 1/9 new, 7/6 change (third argument the draft id), 2/4 delete one
// (second argument the draft id), 3/5 delete all, 8 collect.
platform::Result<SqlRows> tradeBook(SqlCall &c)
{
    // Argument layout: 0 mode, 1 instrument (or the draft id in modes 2/4), 2 draft id in modes
    // 7/6, 3 side, 4 price, 5 volume, 6 amount, then the draft's remaining fields up to 14, the
    // account id.
    const auto &a = c.args;
    if (a.size() != 15)
        return refused(QStringLiteral("Неверное число параметров."));
    const int mode = integer(a[0]);
    // Modes 9, 6, 4, 5 and 8 act on the auction package; 1, 7, 2 and 3 on the trading package.
    const bool auction = mode == 9 || mode == 6 || mode == 4 || mode == 5 || mode == 8;
    const QString md = auction ? QStringLiteral("a") : QStringLiteral("t");
    const int trader = c.identity.traderId, part = c.identity.partId;
    switch (mode) {
    case 1:
    case 9:
    case 7:
    case 6: {
        const bool change = mode == 7 || mode == 6;
        const int issueId = integer(a[1]);
        auto regime = regimeOf(c, issueId);
        if (!regime)
            return regime.error();
        // A mode's package kind must agree with the instrument's regime: mode 9 on a regime
        // starting with 'a', 'd', 'i' or 'o' passes, mode 1 on it is refused.
        if (auction != isSecuritiesAuction(regime.value()))
            return refused(auction ? QStringLiteral("Инструмент не в режиме аукциона.")
                                   : QStringLiteral("Инструмент в режиме аукциона."));
        const QString side = text(a[3]).trimmed();
        if (side != QLatin1String("B") && side != QLatin1String("S"))
            return refused(QStringLiteral("Неверное направление заявки."));
        // Each value is either null or a parsed double; null and non-positive both count as "not
        // named" in the checks below.
        const QVariant price = number(a[4]), vol = number(a[5]), sm = number(a[6]);
        const bool hasPrice = !price.isNull() && price.toDouble() > 0 && std::isfinite(price.toDouble());
        const bool hasVol = !vol.isNull() && vol.toDouble() > 0;
        const bool hasSum = !sm.isNull() && sm.toDouble() > 0 && std::isfinite(sm.toDouble());
        // A competitive draft names a price and a volume; a non-competitive
        // auction draft names no price, and either an amount (a purchase) or
        // a volume (a sale in regime 'd', any order in regime 'o').
        if (!(hasPrice && hasVol) && !(auction && !hasPrice && (hasSum || hasVol)))
            return refused(QStringLiteral("Неверная цена или количество."));
        // Only a positive account id is checked against the session's participant; any other
        // non-null value skips the check and is stored as the integer it parses to.
        if (!isNull(a[14]) && integer(a[14]) > 0) {
            auto own = dbRows(c, QStringLiteral("SELECT 1 FROM accounts WHERE acc_id = ?1 AND part_id = ?2"),
                              {integer(a[14]), part});
            if (!own)
                return own.error();
            if (own.value().isEmpty())
                return notYours(QStringLiteral("Счёт другого участника."));
        }
        // The order here is bound as ?1 to ?13 by both the UPDATE and the INSERT; vid and ob are
        // cut to one character, comm to 20 and cl_kod to 12.
        const QVector<QVariant> values{issueId, side, price, vol, sm, text(a[7]).left(1), integer(a[8]),
                                       text(a[9]), text(a[10]).left(20), text(a[11]).left(1),
                                       integer(a[12]), text(a[13]).left(12), isNull(a[14]) ? QVariant() : QVariant(integer(a[14]))};
        // A change keeps the draft's id and refreshes its stamp; ownDraft runs first, so only the
        // session's own draft in the same package is updated.
        if (change) {
            const int draftId = integer(a[2]);
            if (auto st = ownDraft(c, draftId, md); !st)
                return st.error();
            QVector<QVariant> bind = values;
            bind << draftId;
            auto r = dbRows(c, QStringLiteral("UPDATE trade_book SET issue_id = ?1, side = ?2, price = ?3, vol = ?4, "
                                              "sm = ?5, vid = ?6, cl_id = ?7, stat = ?8, comm = ?9, ob = ?10, "
                                              "linked = ?11, cl_kod = ?12, ac_id = ?13, "
                                              "stamp = datetime('now', 'localtime') WHERE draft_id = ?14"),
                            bind);
            if (!r)
                return r.error();
            return SqlRows{{draftId}};
        }
        // For a new draft, ?14 to ?16 are the session's participant, trader and md; depo is looked
        // up from deponents by the client id (?7) within that participant, '' when absent.
        QVector<QVariant> bind = values;
        bind << part << trader << md;
        auto r = dbRows(c, QStringLiteral("INSERT INTO trade_book(issue_id, side, price, vol, sm, vid, cl_id, stat, "
                                          "comm, ob, linked, cl_kod, ac_id, part_id, trader_id, md, depo) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                                          "?16, COALESCE((SELECT kod FROM deponents WHERE id = ?7 AND part_id = ?14), ''))"),
                        bind);
        if (!r)
            return r.error();
        // Returns the new draft's id; this must run straight after the insert.
        return dbRows(c, QStringLiteral("SELECT last_insert_rowid()"));
    }
    // Deletion answers the deleted draft's id, taken from argument 1.
    case 2:
    case 4: {
        const int draftId = integer(a[1]);
        if (auto st = ownDraft(c, draftId, md); !st)
            return st.error();
        auto r = dbRows(c, QStringLiteral("DELETE FROM trade_book WHERE draft_id = ?1"), {draftId});
        if (!r)
            return r.error();
        return SqlRows{{draftId}};
    }
    // Deletes the whole package of the given kind for the session's trader and participant; the
    // answer is 0.
    case 3:
    case 5: {
        // Only the session's own package, whatever trader is named.
        auto r = dbRows(c, QStringLiteral("DELETE FROM trade_book WHERE trader_id = ?1 AND part_id = ?2 AND md = ?3"),
                        {trader, part, md});
        if (!r)
            return r.error();
        return SqlRows{{0}};
    }
    // Reassigns every auction draft of the participant, whoever entered it, to the session's
    // trader.
    case 8: {
        // Collecting the participant's auction drafts is a right of roles 5 and 47.
        if (!hasRole(c, {5, 47}))
            return platform::Error{sql_errors::NotEntitled, QStringLiteral("Недостаточно прав для операции.")};
        auto r = dbRows(c, QStringLiteral("UPDATE trade_book SET trader_id = ?1 WHERE part_id = ?2 AND md = 'a'"),
                        {trader, part});
        if (!r)
            return r.error();
        return SqlRows{{0}};
    }
    // Any other mode, including 0 from a blank argument, is refused.
    default: return refused(QStringLiteral("Неизвестный режим %1.").arg(mode));
    }
}

// One record of a package file: '+' or the number of the check it failed.
platform::Result<SqlRows> importOrder(SqlCall &c)
{
    // Argument layout: 0 instrument code, 1 side, 2 vid, 3 price, 4 volume, 5 amount, 6 depo, 7
    // client, 8 comment, 10 md, 12 account text.
    const auto &a = c.args;
    if (a.size() != 13)
        return refused(QStringLiteral("Неверное число параметров."));
    // A failed check is not an error: the record gets the check's number as its one-character
    // answer, and only database failures become errors.
    const auto answer = [](const char *s) { return SqlRows{{QString::fromLatin1(s)}}; };
    const QString md = text(a[10]).trimmed();
    auto ins = dbRows(c, QStringLiteral("SELECT issue_id, regime FROM instruments WHERE code = ?1"),
                      {text(a[0]).trimmed()});
    if (!ins)
        return ins.error();
    // The checks run in order and the first that fails answers; an unknown instrument code is
    // check 1.
    if (ins.value().isEmpty())
        return answer("1");
    const int issueId = ins.value().first()[0].toInt();
    const QString regime = ins.value().first()[1].toString().trimmed();
    const QString client = text(a[7]).trimmed();
    // Check 2: a client code longer than 12 characters.
    if (client.size() > 12)
        return answer("2");
    const QString side = text(a[1]).trimmed();
    if (side != QLatin1String("B") && side != QLatin1String("S"))
        return answer("3");
    // Non-numeric text parses to 0. An auction record with price 0, volume 0 and amount 5000
    // passes check 4; a trading record needs both price and volume above zero.
    const double price = text(a[3]).toDouble(), vol = text(a[4]).toDouble(), sum = text(a[5]).toDouble();
    const bool auction = md == QLatin1String("a");
    if (!std::isfinite(price) || !std::isfinite(vol) || !std::isfinite(sum) || price < 0 || vol < 0 || sum < 0 ||
        (!(price > 0 && vol > 0) && !(auction && sum > 0)))
        return answer("4");
    // md is checked after the quantities, so a record with an unknown md was judged by the trading
    // rule in check 4 before reaching check 5.
    if (md != QLatin1String("t") && md != QLatin1String("a"))
        return answer("5");
    // Check 6: an auction record needs an auction regime; a trading record needs a regime starting
    // with 't'.
    if (auction != isSecuritiesAuction(regime) || (!auction && !regime.startsWith(QLatin1Char('t'))))
        return answer("6");
    // The account is found by its account text among the session participant's accounts; none
    // found is check 7, an empty text stores null.
    QVariant account;
    const QString acc = text(a[12]).trimmed();
    if (!acc.isEmpty()) {
        auto rows = dbRows(c, QStringLiteral("SELECT acc_id FROM accounts WHERE part_id = ?1 AND account = ?2"),
                           {c.identity.partId, acc});
        if (!rows)
            return rows.error();
        if (rows.value().isEmpty())
            return answer("7");
        account = rows.value().first()[0];
    }
    // Imported drafts always get ob 'p', and a zero price, volume or amount is stored as null.
    auto r = dbRows(c, QStringLiteral("INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, sm, "
                                      "vid, comm, ob, depo, cl_kod, ac_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                      "?9, ?10, 'p', ?11, ?12, ?13)"),
                    {c.identity.partId, c.identity.traderId, md, issueId, side, price > 0 ? QVariant(price) : QVariant(),
                     vol > 0 ? QVariant(vol) : QVariant(), sum > 0 ? QVariant(sum) : QVariant(),
                     text(a[2]).trimmed().left(1), text(a[8]).trimmed().left(20), text(a[6]).trimmed().left(12),
                     client, account});
    if (!r)
        return r.error();
    return answer("+");
}

// The quota check of an instrument for the session's trader: the demo's
// fixed verdict, else -1 for another participant's account, -4 while the
// trader's orders wait in the queue, 0 without drafts, 1 otherwise.
platform::Result<SqlRows> quotaCheck(SqlCall &c)
{
    // Argument layout: 1 instrument, 3 account id, 4 the kind of check (1 for the auction
    // package); the others are not read.
    const auto &a = c.args;
    if (a.size() != 5)
        return refused(QStringLiteral("Неверное число параметров."));
    const int issueId = integer(a[1]);
    const int account = integer(a[3]);
    // A fixed answer stored for the instrument overrides every other check below, the account
    // check included.
    auto fixed = dbRows(c, QStringLiteral("SELECT answer FROM auk_quota_answer WHERE isin_id = ?1"), {issueId});
    if (!fixed)
        return fixed.error();
    if (!fixed.value().isEmpty())
        return SqlRows{{fixed.value().first()[0].toInt()}};
    // Only a positive account id is checked; one not of the session's participant answers -1.
    if (account > 0) {
        auto own = dbRows(c, QStringLiteral("SELECT 1 FROM accounts WHERE acc_id = ?1 AND part_id = ?2"),
                          {account, c.identity.partId});
        if (!own)
            return own.error();
        if (own.value().isEmpty())
            return SqlRows{{-1}};
    }
    // With kind 1, the trader's orders in state 'N' or 'O' for the instrument answer -4 before the
    // auction drafts are counted.
    if (integer(a[4]) == 1) {
        auto queued = dbRows(c, QStringLiteral("SELECT COUNT(*) FROM orders WHERE issue_id = ?1 AND trader_id = ?2 "
                                               "AND state IN ('N', 'O')"),
                             {issueId, c.identity.traderId});
        if (!queued)
            return queued.error();
        if (queued.value().first()[0].toInt() > 0)
            return SqlRows{{-4}};
        auto n = dbRows(c, QStringLiteral("SELECT COUNT(*) FROM trade_book WHERE issue_id = ?1 AND trader_id = ?2 AND "
                                          "part_id = ?3 AND md = 'a'"),
                        {issueId, c.identity.traderId, c.identity.partId});
        if (!n)
            return n.error();
        return SqlRows{{n.value().first()[0].toInt() > 0 ? 1 : 0}};
    }
    // Any other kind counts the trader's entries in auk_book for the instrument instead of drafts.
    auto n = dbRows(c, QStringLiteral("SELECT COUNT(*) FROM auk_book WHERE isin_id = ?1 AND trad = ?2"),
                    {issueId, c.identity.traderId});
    if (!n)
        return n.error();
    return SqlRows{{n.value().first()[0].toInt() > 0 ? 1 : 0}};
}

// Must stay in step with draftSelect column by column; kod is 5 characters wide in the trading
// listing and 12 in the auction one.
QVector<SqlColumn> draftColumns(bool trading)
{
    QVector<SqlColumn> cols{Integer(QStringLiteral("draft_id")), Integer(QStringLiteral("issue_id")),
                            Integer(QStringLiteral("trader_id")), Char(QStringLiteral("side"), 1),
                            Float(QStringLiteral("price")), Float(QStringLiteral("vol")), Float(QStringLiteral("sm")),
                            Char(QStringLiteral("vid"), 1), Integer(QStringLiteral("cl_id")),
                            Char(QStringLiteral("stat"), 10), Char(QStringLiteral("comm"), 20),
                            Char(QStringLiteral("ob"), 1)};
    if (trading)
        cols << Char(QStringLiteral("code"), 12);
    cols << Char(QStringLiteral("depo"), 12) << Integer(QStringLiteral("sector_id"))
         << Char(QStringLiteral("cl_kod"), 12) << Integer(QStringLiteral("ac_id"))
         << Char(QStringLiteral("kod"), trading ? 5 : 12) << Char(QStringLiteral("account"), 25);
    if (trading)
        cols << Integer(QStringLiteral("linked"));
    cols << DateTime(QStringLiteral("stamp"), ifx::YearToSecond);
    return cols;
}

} // namespace

// True for a regime whose first character is 'a', 'd', 'i' or 'o': "d" is an auction regime, "t"
// is not; an empty regime is not.
bool isSecuritiesAuction(const QString &regime)
{
    return !regime.isEmpty() && QStringLiteral("adio").contains(regime.at(0));
}

// Three shapes of order are accepted: competitive (volume and a finite price above zero), a
// purchase by a finite positive amount with no volume, or a volume alone with price and amount
// both zero; the regime is not read here.
AuctionAnswer enterAuctionOrder(SimDb &db, const AuctionOrder &o)
{
    if (o.side != 'B' && o.side != 'S')
        return {ErrBadSide, 0, QStringLiteral("Неверное направление заявки")};
    const bool competitive = o.volume > 0 && o.price > 0 && std::isfinite(o.price);
    // Non-competitive: a purchase by its amount, or an order by its volume
    // (a sale in regime 'd', any order in regime 'o'); neither names a price.
    const bool nonCompetitive = o.volume == 0 && o.side == 'B' && o.amount > 0 && std::isfinite(o.amount);
    const bool byVolume = o.volume > 0 && o.price == 0 && o.amount == 0;
    if (!competitive && !nonCompetitive && !byVolume)
        return {ErrBadQuantity, 0, QStringLiteral("Неверное количество")};
    // A failed query and an unknown instrument both answer ErrUnknownIssue.
    auto ins = db.query(QStringLiteral("SELECT nominal FROM instruments WHERE issue_id = ?"), {o.issueId});
    if (!ins || ins.value().isEmpty())
        return {ErrUnknownIssue, 0, QStringLiteral("Инструмент не найден")};
    const double nominal = ins.value().first()[0].toDouble();
    // A competitive order's amount is price percent of nominal times volume: 99.5 × 10 × 1000 /
    // 100 = 9950. Other orders keep their own amount, 0 for an order by volume.
    const double amount = competitive ? o.price * o.volume * nominal / 100 : o.amount;
    // The sequence is advanced before it is read, so each order takes the next number; a failure
    // after this point leaves the number used.
    if (!db.query(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1")))
        return {ErrDatabase, 0, QString()};
    auto seq = db.query(QStringLiteral("SELECT seq FROM market_seq WHERE id = 1"));
    if (!seq || seq.value().isEmpty())
        return {ErrDatabase, 0, QString()};
    // The stored price is 0 unless competitive, qty and rest both start at the volume, a zero kind
    // becomes 'p', and the time is local hh:mm:ss.
    auto put = db.query(
        QStringLiteral("INSERT INTO orders(issue_id, trader_id, part_id, side, price, qty, rest, amount, kind, "
                       "limit_letter, state, time, comment, trd_acc, client_code, client_id, account_id, seq) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, 'l', 'N', ?, ?, ?, ?, ?, ?, ?)"),
        {o.issueId, o.traderId, o.partId, QString(QChar::fromLatin1(o.side)), competitive ? o.price : 0.0, o.volume,
         o.volume, amount, QString(QChar::fromLatin1(o.kind ? o.kind : 'p')),
         QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), o.comment, o.tradeAccount, o.clientCode,
         o.clientId, o.accountId, seq.value().first()[0]});
    if (!put)
        return {ErrDatabase, 0, QString()};
    // The order number is the row id of the insert just made.
    auto id = db.query(QStringLiteral("SELECT last_insert_rowid()"));
    if (!id || id.value().isEmpty())
        return {ErrDatabase, 0, QString()};
    const int32_t number = id.value().first()[0].toInt();
    // The auction book keeps the amount only for a purchase by amount and the price only for a
    // competitive order; otherwise each is 0.
    if (!db.query(QStringLiteral("INSERT INTO auk_book(order_no, isin_id, trad, part_id, sm, pr, vol, typ) VALUES "
                                 "(?, ?, ?, ?, ?, ?, ?, ?)"),
                  {number, o.issueId, o.traderId, o.partId, nonCompetitive ? o.amount : 0.0,
                   competitive ? o.price : 0.0, o.volume, QString(QChar::fromLatin1(o.side))}))
        return {ErrDatabase, 0, QString()};
    // A successful answer carries the order number as its result and the volume as its quantity.
    return {number, o.volume, QString()};
}

// The two procedures that write trade_book are registered with sideEffects set; the listings, the
// quota check and the reads below are not.
void registerPackageStatements(SqlRegistry &r)
{
    r.addHandler(QStringLiteral("execute procedure v2_show_paket(?, ?)"), draftColumns(true),
                 [](SqlCall &c) { return drafts(c, true); });
    r.addHandler(QStringLiteral("execute procedure v2_show_mpaket(?, ?)"), draftColumns(false),
                 [](SqlCall &c) { return drafts(c, false); });
    r.addHandler(QStringLiteral("execute procedure ins_del_trade_book(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {Integer(E)}, tradeBook, true, /*sideEffects=*/true);
    r.addHandler(QStringLiteral("execute procedure v2_imp_ord(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), {Char(E, 1)},
                 importOrder, true, /*sideEffects=*/true);
    r.addHandler(QStringLiteral("execute procedure v2_ral_testau(?, ?, ?, ?, ?)"), {Integer(E)}, quotaCheck);
    // The share of the session's participant, whatever participant is named.
    r.addHandler(QStringLiteral("select com_ab from com_part_iss where isin_id = ? and part_id = ?"),
                 {Float(QStringLiteral("com_ab"))}, [](SqlCall &c) {
                     // Only the instrument (argument 0) is taken from the call; the participant is
                     // the session's.
                     return dbRows(c, QStringLiteral("SELECT com_ab FROM com_part_iss WHERE isin_id = ?1 AND part_id = ?2"),
                                   {integer(c.args.value(0)), c.identity.partId});
                 });
    // The auction book of the session's trader only.
    r.addHandler(QStringLiteral("select a.sm, a.pr, a.vol, a.typ from auk_book a where a.isin_id = ? and a.trad = ?"),
                 {Float(QStringLiteral("sm")), Float(QStringLiteral("pr")), Float(QStringLiteral("vol")),
                  Char(QStringLiteral("typ"), 1)},
                 [](SqlCall &c) {
                     // Only the instrument is taken from the call; the trader is the session's,
                     // and rows come in order number order.
                     return dbRows(c, QStringLiteral("SELECT sm, pr, vol, typ FROM auk_book WHERE isin_id = ?1 AND "
                                                     "trad = ?2 ORDER BY order_no"),
                                   {integer(c.args.value(0)), c.identity.traderId});
                 });
}

// Reads package_notices through takeNoticeFlags with lastNotice passed on by reference; a row
// whose column 1 is this trader gives the package flag, any other row gives 0.
std::uint32_t takePackageFlags(SimDb &db, std::int32_t traderId, qint64 &lastNotice)
{
    return takeNoticeFlags(db, QStringLiteral("package_notices"), QStringLiteral("trader_id"), lastNotice,
                           [traderId](const SimDb::Row &row) {
                               return row[1].toInt() == traderId ? std::uint32_t(tradeproto::sfPackage) : 0u;
                           });
}

} // namespace sim
