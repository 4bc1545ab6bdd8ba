/*
 * Settles a deal into the positions tables. moveDealPositions reads the instrument with its
 * sector's market, then passes the buyer (sign +1) and the seller (sign -1) to one mover chosen by
 * market and instrument mode. Securities move pieces in sec_positions and, for a deponent client,
 * in sec_depo_positions, plus the money of the trading account. Currency moves currency_money rows
 * and go_positions, and futures move fut_positions and the client's fut_client_positions. Each
 * mover makes sure its row exists before an additive UPDATE, records a position change for the
 * instrument, and turns any failing query into false.
 */
#include "sim/positions/deal_positions.h"

#include "link/trading/trade_codes.h"
#include "sim/collateral/collateral_statements.h"
#include "sim/positions/position_statements.h"
#include "sim/sim_db.h"

namespace sim {

namespace {

// Market ids as stored in sectors.market_id; moveDealPositions compares against them to pick the
// mover, and kCurrencyMarket is also written as the group of a new currency money row.
constexpr int kSecuritiesMarket = 1;
constexpr int kCurrencyMarket = 2;
constexpr int kFuturesMarket = 3;
// The money_sections entry that the securities mover adjusts alongside the account balance; no
// entry row is inserted, so only an existing one changes.
constexpr int kTradingSection = 8;

// The instrument fields the movers need, read once per deal; lot is at least 1, and mode holds the
// first letter of the instrument's mode or a null QChar.
struct Issue {
    int id = 0;
    int sector = 0;
    int market = 0;
    int lot = 1;
    QChar mode;
    QString code;
};

// True when the statement ran without a database error, whatever number of rows it touched.
bool run(SimDb &db, const QString &sql, const QVector<QVariant> &bind) { return bool(db.query(sql, bind)); }

// The first column of the first row, or an invalid value when there is none
// (or on an error, which ok reports).
QVariant first(SimDb &db, const QString &sql, const QVector<QVariant> &bind, bool &ok)
{
    auto rows = db.query(sql, bind);
    if (!rows) {
        ok = false;
        return {};
    }
    // ok is only ever cleared here, so callers start it at true and can chain several lookups
    // before one check.
    return rows.value().isEmpty() ? QVariant() : rows.value().first()[0];
}

// The money account a securities deal settles on: the order's own account of
// the participant in the market, else the participant's first one there.
bool tradingAccount(SimDb &db, const DealSide &side, int market, int &account)
{
    bool ok = true;
    const QVariant named =
        first(db, QStringLiteral("SELECT acc_id FROM accounts WHERE acc_id = ?1 AND part_id = ?2 AND market_id = ?3"),
              {side.accountId, side.partId, market}, ok);
    // The fallback runs only when the named account is absent; min() over no rows still yields one
    // NULL row, which becomes account 0. ok keeps a failure of the first lookup even when the
    // second succeeds.
    const QVariant any = named.isValid() ? named
                                         : first(db,
                                                 QStringLiteral("SELECT min(acc_id) FROM accounts WHERE part_id = ?1 "
                                                                "AND market_id = ?2"),
                                                 {side.partId, market}, ok);
    account = any.isNull() ? 0 : any.toInt();
    return ok;
}

// Securities: the pieces go to the deponent's holding and the clients'
// columns when the order names a deponent of the participant, else to the
// participant's own columns; the money of the trading account moves the
// other way.
bool moveSecurities(SimDb &db, const Issue &is, const DealSide &side, int sign, int qty, double amount,
                    double commission)
{
    // Signed count of pieces: 3 lots of an issue with lot 10 give +30 for the buyer and -30 for
    // the seller.
    const double pieces = double(qty) * is.lot * sign;
    bool ok = true;
    auto depo = db.query(QStringLiteral("SELECT kod, trader_id FROM deponents WHERE id = ?1 AND part_id = ?2 AND "
                                        "sect_id = ?3"),
                         {side.clientId, side.partId, is.sector});
    if (!depo)
        return false;
    // A client deal needs a nonzero client id and a deponent of this participant in the issue's
    // sector; otherwise the pieces go to the own columns.
    const bool client = side.clientId > 0 && !depo.value().isEmpty();
    // the participant's rows, and those of the trader whose deponent it is
    QVector<int> holders{0};
    // Trader id 0 marks the participant's rows; the trader's rows move as well only when the
    // deponent belongs to this side's own trader, so a deponent of another trader touches only the
    // participant's rows.
    if (client && depo.value().first()[1].toInt() != 0 && depo.value().first()[1].toInt() == side.traderId)
        holders << side.traderId;
    for (int holder : holders) {
        // The row is created with INSERT OR IGNORE first so the additive UPDATE has a row to
        // change; current and planned columns take the same delta.
        if (!run(db,
                 QStringLiteral("INSERT OR IGNORE INTO sec_positions(part_id, trader_id, issue_id) VALUES (?1, ?2, ?3)"),
                 {side.partId, holder, is.id}) ||
            !run(db,
                 client ? QStringLiteral("UPDATE sec_positions SET cur_cl = cur_cl + ?4, pl_cl = pl_cl + ?4 "
                                         "WHERE part_id = ?1 AND trader_id = ?2 AND issue_id = ?3")
                        : QStringLiteral("UPDATE sec_positions SET cur_own = cur_own + ?4, pl_own = pl_own + ?4 "
                                         "WHERE part_id = ?1 AND trader_id = ?2 AND issue_id = ?3"),
                 {side.partId, holder, is.id, pieces}))
            return false;
        if (!client)
            continue;
        const QString code = depo.value().first()[0].toString();
        // Depositor rows are created after a count check, so the first deal for this deponent code
        // starts its row before the UPDATE.
        const QVariant held = first(db,
                                    QStringLiteral("SELECT count(*) FROM sec_depo_positions WHERE part_id = ?1 AND "
                                                   "trader_id = ?2 AND issue_id = ?3 AND depo_code = ?4"),
                                    {side.partId, holder, is.id, code}, ok);
        if (!ok)
            return false;
        if (held.toInt() == 0 && !run(db,
                                      QStringLiteral("INSERT INTO sec_depo_positions(part_id, trader_id, issue_id, "
                                                     "depo_code) VALUES (?1, ?2, ?3, ?4)"),
                                      {side.partId, holder, is.id, code}))
            return false;
        if (!run(db,
                 QStringLiteral("UPDATE sec_depo_positions SET current = current + ?5, planned = planned + ?5 "
                                "WHERE part_id = ?1 AND trader_id = ?2 AND issue_id = ?3 AND depo_code = ?4"),
                 {side.partId, holder, is.id, code, pieces}))
            return false;
    }
    int account = 0;
    if (!tradingAccount(db, side, kSecuritiesMarket, account))
        return false;
    // Account 0 means the participant has no account in the securities market; then no money
    // moves, but the collateral notice and the position change are still recorded.
    if (account > 0) {
        // the buyer pays the amount, the seller receives it; each pays its commission
        const double money = -sign * amount - commission;
        if (!run(db, QStringLiteral("INSERT OR IGNORE INTO money_balance(acc_id) VALUES (?1)"), {account}) ||
            !run(db, QStringLiteral("UPDATE money_balance SET cur = cur + ?2, plan = plan + ?2 WHERE acc_id = ?1"),
                 {account, money}) ||
            !run(db,
                 QStringLiteral("UPDATE money_sections SET cur = cur + ?3, plan = plan + ?3 WHERE acc_id = ?1 AND "
                                "entry = ?2"),
                 {account, kTradingSection, money}))
            return false;
    }
    // Every securities move passes sfMoney to noticeCollateral for the participant, then logs the
    // position change of the instrument.
    noticeCollateral(db, side.partId, tradeproto::sfMoney);
    return markPositionChanged(db, side.partId, is.id);
}

// Currency: the currency money of the sector in the instrument's currency
// (the first three letters of its code) and its rouble money, and the
// currency position of the instrument.
bool moveCurrency(SimDb &db, const Issue &is, const DealSide &side, int sign, int qty, double amount,
                  double commission)
{
    // Currency units follow the same rule as securities pieces: lots times lot size, signed by
    // side.
    const double units = double(qty) * is.lot * sign;
    // The first three letters of the instrument code select the money row, e.g. a code beginning
    // with USD moves the USD row.
    const QString currency = is.code.left(3);
    bool ok = true;
    const QVariant rows = first(db,
                                QStringLiteral("SELECT count(*) FROM currency_money WHERE part_id = ?1 AND "
                                               "sector_id = ?2 AND substr(code, 1, 3) = ?3 AND position IS NULL"),
                                {side.partId, is.sector, currency}, ok);
    if (!ok)
        return false;
    // Only the instrument's currency row is created when missing; the lookup and both updates
    // consider only rows whose position is NULL.
    if (rows.toInt() == 0 &&
        !run(db,
             QStringLiteral("INSERT INTO currency_money(part_id, sector_id, text, code, group_id, group_title) "
                            "VALUES (?1, ?2, ?3, ?3, ?4, 'Валюта')"),
             {side.partId, is.sector, currency, kCurrencyMarket}))
        return false;
    const QString move = QStringLiteral("UPDATE currency_money SET cur = cur + ?4, plan = plan + ?4 WHERE "
                                        "part_id = ?1 AND sector_id = ?2 AND substr(code, 1, 3) = ?3 AND "
                                        "position IS NULL");
    // The same UPDATE moves the currency units, then the RUR row by the signed amount less
    // commission; the RUR row and the go_positions row are not created here, so they change only
    // when they already exist.
    if (!run(db, move, {side.partId, is.sector, currency, units}) ||
        !run(db, move, {side.partId, is.sector, QStringLiteral("RUR"), -sign * amount - commission}) ||
        !run(db, QStringLiteral("UPDATE go_positions SET cur = cur + ?3 WHERE part_id = ?1 AND issue_id = ?2"),
             {side.partId, is.id, units}))
        return false;
    noticeCollateral(db, side.partId, tradeproto::sfCurrency | tradeproto::sfCurrencyPositions);
    return markPositionChanged(db, side.partId, is.id);
}

// Futures: the clearing member's net and gross positions in the contract, and
// the client's position when the order names a client of the participant.
bool moveFutures(SimDb &db, const Issue &is, const DealSide &side, int sign, int qty)
{
    // Futures count contracts, not lot-sized units: net is qty signed by side, while the gross buy
    // or sell column takes the unsigned qty.
    const double net = double(qty) * sign;
    if (!run(db, QStringLiteral("INSERT OR IGNORE INTO fut_positions(part_id, issue_id) VALUES (?1, ?2)"),
             {side.partId, is.id}) ||
        !run(db,
             sign > 0 ? QStringLiteral("UPDATE fut_positions SET cur_net = cur_net + ?3, cur_buy = cur_buy + ?4 "
                                       "WHERE part_id = ?1 AND issue_id = ?2")
                      : QStringLiteral("UPDATE fut_positions SET cur_net = cur_net + ?3, cur_sell = cur_sell + ?4 "
                                       "WHERE part_id = ?1 AND issue_id = ?2"),
             {side.partId, is.id, net, qty}))
        return false;
    bool ok = true;
    const QVariant client = first(db,
                                  QStringLiteral("SELECT id FROM fot_client WHERE id = ?1 AND dil = ?2 AND "
                                                 "sect_id = ?3"),
                                  {side.clientId, side.partId, is.sector}, ok);
    if (!ok)
        return false;
    // A client position moves only when the order names a client registered to this participant in
    // the contract's sector; otherwise only the clearing member's totals change.
    if (side.clientId > 0 && client.isValid() &&
        (!run(db,
              QStringLiteral("INSERT OR IGNORE INTO fut_client_positions(part_id, issue_id, client_id) VALUES "
                             "(?1, ?2, ?3)"),
              {side.partId, is.id, side.clientId}) ||
         !run(db,
              QStringLiteral("UPDATE fut_client_positions SET current = current + ?4, planned = planned + ?4 "
                             "WHERE part_id = ?1 AND issue_id = ?2 AND client_id = ?3"),
              {side.partId, is.id, side.clientId, net})))
        return false;
    return markPositionChanged(db, side.partId, is.id);
}

} // namespace

bool moveDealPositions(SimDb &db, std::int32_t issueId, int qty, double amount, const DealSide &buyer,
                       const DealSide &seller)
{
    auto rows = db.query(QStringLiteral("SELECT i.issue_id, i.sector_id, s.market_id, i.lot, i.mode, i.code "
                                        "FROM instruments i JOIN sectors s ON s.sector_id = i.sector_id "
                                        "WHERE i.issue_id = ?1"),
                         {issueId});
    if (!rows)
        return false;
    // An unknown instrument moves nothing and counts as success.
    if (rows.value().isEmpty())
        return true;
    const auto &r = rows.value().first();
    Issue is;
    is.id = r[0].toInt();
    is.sector = r[1].toInt();
    is.market = r[2].toInt();
    // A lot of 0 or NULL is taken as 1, so a deal never moves zero units for that reason.
    is.lot = std::max(1, r[3].toInt());
    const QString mode = r[4].toString();
    is.mode = mode.isEmpty() ? QChar() : mode.at(0);
    is.code = r[5].toString();
    // The buyer is settled first with sign +1, then the seller with -1; a failure on the buyer's
    // side returns before the seller is touched.
    for (const auto &[side, sign] : {std::pair{&buyer, 1}, std::pair{&seller, -1}}) {
        bool ok = true;
        // Only these three market and mode pairs move positions; any other pair leaves ok true and
        // the side passes unchanged. Commission enters only securities and currency moves.
        if (is.market == kSecuritiesMarket && is.mode == QLatin1Char('p'))
            ok = moveSecurities(db, is, *side, sign, qty, amount, side->commission);
        else if (is.market == kCurrencyMarket && is.mode == QLatin1Char('s'))
            ok = moveCurrency(db, is, *side, sign, qty, amount, side->commission);
        else if (is.market == kFuturesMarket && is.mode == QLatin1Char('g'))
            ok = moveFutures(db, is, *side, sign, qty);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace sim
