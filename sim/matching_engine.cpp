/*
 * Matching engine over the SQL tables reached through SimDb. It checks new, changed and withdrawn
 * orders, then in one transaction draws a market sequence number, writes the order and matches it
 * against the opposite side one counter order at a time. It records each deal with commissions and
 * positions, then recomputes the instrument's figures in tools. Every row written during one
 * change carries the same seq. Helpers running inside the transaction signal failure with
 * ErrDatabase, and the public entry points roll back and refuse. Orders of kMakerFirm never meet
 * orders of that same firm.
 */
#include "sim/matching_engine.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/positions/deal_positions.h"
#include "sim/sim_db.h"

namespace sim {

// The instrument columns that matching needs, as read by instrument().
struct MatchingEngine::Instrument {
    int id = 0;
    // 'z' is refused by addOrder; 'r' (REPO) changes the order amount and the deal kind.
    QChar mode;
    // Never below 1, because instrument() clamps it.
    int lot = 1;
    double nominal = 0;
    // True when prices are a percent of nominal; read from has_yield.
    bool percent = false;
    // A zero low or high means no bound on that side.
    double low = 0;
    double high = 0;
    QDate maturity; // bonds: the day they are redeemed
};

namespace {

// Returned as a string so it can be bound directly as a query parameter.
QString oppositeSide(char side)
{
    return side == 'B' ? QStringLiteral("S") : QStringLiteral("B");
}

// Gives a null QChar for an empty value, so a missing letter compares unequal to any letter.
QChar firstChar(const QVariant &v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QChar() : s.at(0);
}

OrderResult refuse(int code, const QString &text)
{
    OrderResult r;
    r.code = code;
    r.text = text;
    return r;
}

} // namespace

MatchingEngine::MatchingEngine(SimDb &db) : m_db(db) {}

// m_clock, when set, replaces wall time, so tests can fix deal and order times.
QString MatchingEngine::now() const
{
    return m_clock ? m_clock() : QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

// A percent price of 98.5 with nominal 1000, lot 1 and qty 3 gives 2955.00. A plain price of
// 12.345 with lot 10 and qty 7 gives 864.15. The result is rounded to hundredths.
double MatchingEngine::orderAmount(double price, int qty, int lot, double nominal, bool percentOfNominal)
{
    const double v = percentOfNominal ? price / 100.0 * nominal * lot * qty : price * lot * qty;
    return std::round(v * 100.0) / 100.0;
}

double MatchingEngine::bookAmount(const Instrument &ins, double price, int qty)
{
    // a REPO order's amount is the lots it asks for, as the order names it
    return ins.mode == 'r' ? double(qty) : orderAmount(price, qty, ins.lot, ins.nominal, ins.percent);
}

// 2955 at a rate of 0.01 gives 2955*0.01*1e4=295500, then /1e6 = 0.2955, then rounded to 0.30.
double MatchingEngine::commissionOf(double amount, double ratePercent)
{
    // to the kopeck, half a kopeck up: the rate in percent is no exact binary
    // fraction, so the product is first taken to a millionth
    const double v = std::round(amount * ratePercent * 1e4) / 1e6;
    return std::round(v * 100.0) / 100.0;
}

// Returns nothing on query failure and kStandardCommission when the participant has no row for the
// instrument. 'B' reads c_buy; any other side reads c_sell.
std::optional<double> MatchingEngine::commissionRate(int partId, int issueId, char side)
{
    auto rows = m_db.query(QStringLiteral("SELECT c_buy, c_sell FROM commission WHERE part_id = ? AND issue_id = ?"),
                           {partId, issueId});
    if (!rows)
        return std::nullopt;
    if (rows.value().isEmpty())
        return kStandardCommission;
    return rows.value().first()[side == 'B' ? 0 : 1].toDouble();
}

// Returns nothing when the row is missing or the query fails. A maturity that does not parse as
// dd.MM.yyyy leaves an invalid QDate, which turns off yield computing.
std::optional<MatchingEngine::Instrument> MatchingEngine::instrument(int issueId)
{
    auto rows = m_db.query(QStringLiteral("SELECT issue_id, mode, lot, nominal, has_yield, low_limit, high_limit, "
                                          "maturity FROM instruments WHERE issue_id = ?"),
                           {issueId});
    if (!rows || rows.value().isEmpty())
        return std::nullopt;
    const auto &r = rows.value().first();
    Instrument ins;
    ins.id = r[0].toInt();
    ins.mode = firstChar(r[1]);
    ins.lot = std::max(1, r[2].toInt());
    ins.nominal = r[3].toDouble();
    ins.percent = r[4].toInt() != 0;
    ins.low = r[5].toDouble();
    ins.high = r[6].toDouble();
    ins.maturity = QDate::fromString(r[7].toString(), QStringLiteral("dd.MM.yyyy"));
    return ins;
}

// Bumps and reads back the single row with id 1; returns -1 on failure. Called after begin, so a
// rollback undoes the increment together with the change.
qint64 MatchingEngine::nextSeq()
{
    if (!m_db.query(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1")))
        return -1;
    auto rows = m_db.query(QStringLiteral("SELECT seq FROM market_seq WHERE id = 1"));
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toLongLong() : -1;
}

bool MatchingEngine::begin()
{
    return m_db.exec(QStringLiteral("BEGIN")).ok();
}

// A failed COMMIT is rolled back so no transaction stays open for the next call.
bool MatchingEngine::commit()
{
    if (m_db.exec(QStringLiteral("COMMIT")).ok())
        return true;
    rollback();
    return false;
}

void MatchingEngine::rollback()
{
    m_db.execLogged(QStringLiteral("ROLLBACK"));
}

// Rolls back, so use it only after begin has succeeded.
OrderResult MatchingEngine::dbError()
{
    rollback();
    return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
}

// A non-finite or non-positive price is always outside the limits; zero limits skip their check.
bool MatchingEngine::outsideLimits(double price, const Instrument &ins)
{
    return !std::isfinite(price) || price <= 0 || (ins.low > 0 && price < ins.low) ||
           (ins.high > 0 && price > ins.high);
}

// qty*lot is formed in 64 bits so it cannot overflow: qty 3,000,000 with lot 1000 gives 3e9, which
// is above 2147483647 and is refused.
std::optional<OrderResult> MatchingEngine::sizeRefusal(double price, int qty, int lot, double nominal,
                                                       bool percentOfNominal)
{
    if (qint64(qty) * qint64(lot) > std::numeric_limits<int32_t>::max())
        return refuse(ErrBadQuantity, QStringLiteral("Количество ценных бумаг в заявке больше допустимого"));
    const double amount = orderAmount(price, qty, lot, nominal, percentOfNominal);
    if (!std::isfinite(amount) || std::fabs(amount) > kMaxAmount)
        return refuse(ErrAmountTooLarge, QStringLiteral("Объем заявки в деньгах больше допустимого"));
    return std::nullopt;
}

// Market orders skip the price limits and are sized at price 0, so only the quantity bound can
// refuse them.
std::optional<OrderResult> MatchingEngine::checkAgainst(const Instrument &ins, double price, int qty, bool market)
{
    if (!market && outsideLimits(price, ins))
        return refuse(ErrPriceLimits, QStringLiteral("Цена вне допустимых пределов"));
    return sizeRefusal(market ? 0.0 : price, qty, ins.lot, ins.nominal, ins.percent);
}

// Open rest on the side plus qty must fit in int32. exceptOrder leaves out an order that is being
// replaced.
std::optional<OrderResult> MatchingEngine::bookRoom(int issueId, char side, int qty, int exceptOrder)
{
    auto open = m_db.query(QStringLiteral("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND side = ? "
                                          "AND state IN ('N', 'O') AND order_no <> ?"),
                           {issueId, QString(QChar::fromLatin1(side)), exceptOrder});
    if (!open || open.value().isEmpty())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    if (open.value().first()[0].toLongLong() + qty > std::numeric_limits<int32_t>::max())
        return refuse(ErrBadQuantity, QStringLiteral("Количество заявок инструмента больше допустимого"));
    return std::nullopt;
}

// seq is valid only when nothing is returned. A failure after begin has already been rolled back.
std::optional<OrderResult> MatchingEngine::beginChange(qint64 &seq)
{
    if (!begin())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    seq = nextSeq();
    if (seq < 0)
        return dbError();
    return std::nullopt;
}

// All refusals up to beginChange happen before the transaction, so they need no rollback.
OrderResult MatchingEngine::addOrder(const NewOrder &o)
{
    if (o.side != 'B' && o.side != 'S')
        return refuse(ErrBadSide, QStringLiteral("Неверное направление заявки"));
    if (o.qty <= 0)
        return refuse(ErrBadQuantity, QStringLiteral("Неверное количество"));
    const auto ins = instrument(o.issueId);
    if (!ins)
        return refuse(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    if (ins->mode == 'z')
        return refuse(ErrNotMatchable, QStringLiteral("Инструмент торгуется внесистемно"));
    if (auto refused = checkAgainst(*ins, o.price, o.qty, o.limit == 'm'))
        return *refused;
    if (auto refused = bookRoom(ins->id, o.side, o.qty, 0))
        return *refused;
    // An all-or-nothing order is refused unless the opposite side already holds at least qty lots
    // at acceptable prices.
    if (o.type == AllOrNothingOrder) {
        const std::optional<qint64> within = lotsWithin(ins->id, o.partId, o.side, o.price, o.limit == 'm');
        if (!within)
            return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
        if (*within < o.qty)
            return refuse(ErrNotWhole, QStringLiteral("Заявка не может быть исполнена немедленно и полностью"));
    }
    qint64 seq = 0;
    if (auto refused = beginChange(seq))
        return *refused;
    // A database failure inside the transaction is rolled back. Any other result, including an
    // order left resting, is committed.
    OrderResult r = insertAndMatch(o, *ins, seq);
    if (r.code == ErrDatabase)
        return dbError();
    if (!commit())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    return r;
}

// Sums the rest of open opposite orders at or better than price: for a buy, sales priced at or
// below it; for a sale, purchases at or above it. A market order takes any price. The maker firm's
// own orders are left out, as in match.
std::optional<qint64> MatchingEngine::lotsWithin(int issueId, int partId, char side, double price, bool market)
{
    QString sql = QStringLiteral("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND side = ? AND "
                                 "state IN ('N', 'O') AND rest > 0");
    QVector<QVariant> params{issueId, oppositeSide(side)};
    if (!market) {
        sql += side == 'B' ? QStringLiteral(" AND price <= ?") : QStringLiteral(" AND price >= ?");
        params << price;
    }
    if (partId == kMakerFirm) {
        sql += QStringLiteral(" AND part_id <> ?");
        params << partId;
    }
    auto rows = m_db.query(sql, params);
    if (!rows || rows.value().isEmpty())
        return std::nullopt;
    return rows.value().first()[0].toLongLong();
}

// Enters the order into the book and matches it; in a transaction.
OrderResult MatchingEngine::insertAndMatch(const NewOrder &o, const Instrument &ins, qint64 seq)
{
    const bool market = o.limit == 'm';
    // Only limit orders that are neither withdraw-rest nor all-or-nothing keep an unmatched rest
    // in the book; market orders never rest.
    const bool keepRest = !market && o.type != WithdrawRestOrder && o.type != AllOrNothingOrder;
    const double price = market ? 0.0 : o.price;
    // The order starts as 'N' with rest equal to qty. A zero opLetter is stored as a null string.
    auto ins1 = m_db.query(
        QStringLiteral("INSERT INTO orders(issue_id, trader_id, part_id, side, price, qty, rest, amount, kind, "
                       "limit_letter, op_letter, state, time, comment, trd_acc, client_code, client_id, account_id, "
                       "linked_issue, extref, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {o.issueId, o.traderId, o.partId, QString(QChar(o.side)), price, o.qty, o.qty,
         bookAmount(ins, price, o.qty), QString(QChar(o.kind)),
         QString(QChar(o.limit)), o.opLetter ? QString(QChar(o.opLetter)) : QString(), now(), o.comment, o.trdAcc,
         o.clientCode, o.clientId, o.accountId, o.linkedIssue, o.extref, seq});
    if (!ins1)
        return refuse(ErrDatabase, QString());
    // The new row's id is used as the order number for matching.
    auto id = m_db.query(QStringLiteral("SELECT last_insert_rowid()"));
    if (!id || id.value().isEmpty())
        return refuse(ErrDatabase, QString());
    return match(id.value().first()[0].toInt(), ins, seq, keepRest);
}

// Matches the order against the book and settles its state; in a transaction.
OrderResult MatchingEngine::match(int orderNo, const Instrument &ins, qint64 seq, bool keepRest)
{
    // Each pass fetches one best counter order: the lowest sale for a buy or the highest purchase
    // for a sale, older order number first on equal prices. The deal takes the counter order's
    // price. The loop ends when rest is 0 or no counter order qualifies.
    OrderResult result;
    auto me = m_db.query(QStringLiteral("SELECT side, price, rest, limit_letter, trader_id, part_id, account_id, "
                                        "client_id, comment, trd_acc, client_code, qty FROM orders WHERE order_no = ?"),
                         {orderNo});
    if (!me || me.value().isEmpty())
        return refuse(ErrDatabase, QString());
    const auto m = me.value().first();
    const char side = firstChar(m[0]).toLatin1();
    const double price = m[1].toDouble();
    int rest = m[2].toInt();
    const bool market = m[3].toString() == QLatin1String("m");
    const bool buy = side == 'B';
    // the maker's firm meets only the other firms' orders
    const int partId = m[5].toInt();
    // Adds the part_id filter to the book query, so the maker firm cannot trade with itself.
    const bool otherFirms = partId == kMakerFirm;

    // %1 is the price filter (empty for market orders), %2 the sort direction and %3 the firm
    // filter. The parameters are appended in that same order at each pass.
    const QString book = QStringLiteral(
                             "SELECT order_no, price, rest, trader_id, part_id, account_id, client_id, comment, trd_acc, client_code "
                             "FROM orders WHERE issue_id = ? AND side = ? AND state IN ('N', 'O') AND rest > 0 AND order_no <> ? %1 %3"
                             "ORDER BY price %2, order_no LIMIT 1")
                             .arg(market ? QString() : buy ? QStringLiteral("AND price <= ?")
                                                           : QStringLiteral("AND price >= ?"),
                                  buy ? QStringLiteral("ASC") : QStringLiteral("DESC"),
                                  otherFirms ? QStringLiteral("AND part_id <> ? ") : QString());
    // All deals of one match share this time.
    const QString time = now();
    // A buy of 10 at 100 against sales of 4 at 99 and 8 at 100 gives a deal of 4 at 99, with that
    // sale moving to 'M'. It then gives a deal of 6 at 100, which leaves that sale with 2 as 'O'
    // and ends the buy with rest 0.
    while (rest > 0) {
        QVector<QVariant> params{ins.id, oppositeSide(side), orderNo};
        if (!market)
            params << price;
        if (otherFirms)
            params << partId;
        auto best = m_db.query(book, params);
        if (!best)
            return refuse(ErrDatabase, QString());
        if (best.value().isEmpty())
            break;
        const auto c = best.value().first();
        const int counterNo = c[0].toInt();
        const double dealPrice = c[1].toDouble();
        const int counterRest = c[2].toInt();
        const int q = std::min(rest, counterRest);
        rest -= q;
        const int left = counterRest - q;
        // The counter order gets its new rest and amount, 'M' when emptied and 'O' otherwise, and
        // the change's seq.
        if (!m_db.query(QStringLiteral("UPDATE orders SET rest = ?, amount = ?, state = ?, seq = ? WHERE order_no = ?"),
                        {left, bookAmount(ins, dealPrice, left),
                         left == 0 ? QStringLiteral("M") : QStringLiteral("O"), seq, counterNo}))
            return refuse(ErrDatabase, QString());

        // the buyer's and seller's sides of the deal
        const auto &b = buy ? m : c;
        const auto &s = buy ? c : m;
        // Trader is column 4 in the incoming row and column 3 in the counter row; the other fields
        // follow in the same order in both, so offset+k picks the same field on either side.
        const int bOff = buy ? 4 : 3; // trader, part, account, client, comment, trd_acc, client_code
        const int sOff = buy ? 3 : 4;
        DealInfo d;
        d.buyOrder = buy ? orderNo : counterNo;
        d.sellOrder = buy ? counterNo : orderNo;
        d.price = dealPrice;
        d.qty = q;
        d.buyTrader = b[bOff].toInt();
        d.buyPart = b[bOff + 1].toInt();
        d.sellTrader = s[sOff].toInt();
        d.sellPart = s[sOff + 1].toInt();
        // Uses orderAmount even for REPO, so the deal amount and commissions are money and not
        // lots.
        const double dealAmount = orderAmount(dealPrice, q, ins.lot, ins.nominal, ins.percent);
        // each side pays the exchange the rate it publishes for that side of
        // the instrument to the participant; a REPO deal is a preliminary
        // contract ('+') until it is settled
        const std::optional<double> buyRate = commissionRate(d.buyPart, ins.id, 'B');
        const std::optional<double> sellRate = commissionRate(d.sellPart, ins.id, 'S');
        // A failed rate lookup aborts the whole match, and the caller rolls back every deal made
        // so far.
        if (!buyRate || !sellRate)
            return refuse(ErrDatabase, QString());
        const double buyCommission = commissionOf(dealAmount, *buyRate);
        const double sellCommission = commissionOf(dealAmount, *sellRate);
        // Deal kind is 'R' for REPO and 't' otherwise; repo_state is set only for REPO.
        auto ins2 = m_db.query(
            QStringLiteral("INSERT INTO deals(issue_id, price, qty, amount, time, kind, buy_order, sell_order, "
                           "buy_trader, sell_trader, buy_part, sell_part, buy_account, sell_account, buy_client, "
                           "sell_client, buy_comment, sell_comment, buy_depo, sell_depo, buy_client_code, "
                           "sell_client_code, repo_state, buy_commission, sell_commission) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {ins.id, dealPrice, q, dealAmount, time,
             ins.mode == 'r' ? QStringLiteral("R") : QStringLiteral("t"), d.buyOrder, d.sellOrder, d.buyTrader,
             d.sellTrader, d.buyPart, d.sellPart, b[bOff + 2], s[sOff + 2], b[bOff + 3], s[sOff + 3], b[bOff + 4],
             s[sOff + 4], b[bOff + 5], s[sOff + 5], b[bOff + 6], s[sOff + 6],
             ins.mode == 'r' ? QStringLiteral("+") : QString(), buyCommission, sellCommission});
        if (!ins2)
            return refuse(ErrDatabase, QString());
        auto dn = m_db.query(QStringLiteral("SELECT last_insert_rowid()"));
        if (!dn || dn.value().isEmpty())
            return refuse(ErrDatabase, QString());
        d.dealNo = dn.value().first()[0].toInt();
        const DealSide buyer{d.buyPart, d.buyTrader, b[bOff + 2].toInt(), b[bOff + 3].toInt(), buyCommission};
        const DealSide seller{d.sellPart, d.sellTrader, s[sOff + 2].toInt(), s[sOff + 3].toInt(), sellCommission};
        // Both sides' participant, trader, account, client and commission go to the position
        // update; a failure aborts the match.
        if (!moveDealPositions(m_db, ins.id, q, dealAmount, buyer, seller))
            return refuse(ErrDatabase, QString());
        result.deals << d;
    }

    // the incoming order's own state: filled, resting, or its rest withdrawn
    QString state;
    // 'M' when filled, 'W' when the rest is not kept, otherwise 'N' if untouched or 'O' if partly
    // filled.
    if (rest == 0)
        state = QStringLiteral("M");
    else if (!keepRest)
        state = QStringLiteral("W");
    else
        state = result.deals.isEmpty() ? QStringLiteral("N") : QStringLiteral("O");
    // A withdrawn rest counts as 0 lots, so its amount is 0 too.
    const int open = state == QLatin1String("W") ? 0 : rest;
    if (!m_db.query(QStringLiteral("UPDATE orders SET rest = ?, amount = ?, state = ?, seq = ? WHERE order_no = ?"),
                    {open, bookAmount(ins, price, open), state, seq, orderNo}))
        return refuse(ErrDatabase, QString());
    // Runs even with no deals, because a newly resting order changes the book figures.
    if (!refreshTools(ins, result.deals, seq))
        return refuse(ErrDatabase, QString());
    // On success the code is the order number and rest is the lots left open.
    result.code = orderNo;
    result.rest = open;
    return result;
}

// Approximate yield: (coupon + (100 - price)/years) / ((100 + price)/2) * 100. Price 95 with
// coupon 8 and 730 days left gives (8+2.5)/97.5*100, which rounds to 10.77. It is 0 for invalid
// dates, a maturity today or earlier, or a non-positive price.
double MatchingEngine::yieldToMaturity(double pricePercent, double couponPercent, const QDate &today,
                                       const QDate &maturity)
{
    const double years = today.isValid() && maturity.isValid() ? today.daysTo(maturity) / 365.0 : 0.0;
    if (years <= 0 || pricePercent <= 0)
        return 0;
    const double y = (couponPercent + (100.0 - pricePercent) / years) / ((100.0 + pricePercent) / 2.0) * 100.0;
    return std::round(y * 100.0) / 100.0;
}

// Adds the deals to the trading data and recomputes the book figures.
bool MatchingEngine::refreshTools(const Instrument &ins, const QVector<DealInfo> &deals, qint64 seq)
{
    // With several deals, the last deal's yield is the one left in tools.
    for (const DealInfo &d : deals) {
        // a bond's yield to maturity at the deal's price, on the deal and the trading data
        if (ins.percent && ins.maturity.isValid()) {
            auto coupon = m_db.query(QStringLiteral("SELECT coupon_rate FROM tools WHERE issue_id = ?"), {ins.id});
            if (!coupon)
                return false;
            // A missing tools row counts as a zero coupon.
            const double rate = coupon.value().isEmpty() ? 0.0 : coupon.value().first()[0].toDouble();
            // Uses the current date, not m_clock.
            const double y = yieldToMaturity(d.price, rate, QDate::currentDate(), ins.maturity);
            if (!m_db.query(QStringLiteral("UPDATE tools SET yield = ? WHERE issue_id = ?"), {y, ins.id}) ||
                !m_db.query(QStringLiteral("UPDATE deals SET yield = ? WHERE deal_no = ?"), {y, d.dealNo}))
                return false;
        }
        const double value = orderAmount(d.price, d.qty, ins.lot, ins.nominal, ins.percent);
        // The first deal sets open and low, and avg_price is weighted by quantity. avg 100 over 10
        // lots plus a deal of 4 at 107 gives (1000+428)/14 = 102. change_prev stays 0 without a
        // previous close.
        if (!m_db.query(QStringLiteral(
                            "UPDATE tools SET "
                            "open_price = CASE WHEN deal_count = 0 THEN ?1 ELSE open_price END, "
                            "low_price = CASE WHEN deal_count = 0 OR ?1 < low_price THEN ?1 ELSE low_price END, "
                            "high_price = CASE WHEN ?1 > high_price THEN ?1 ELSE high_price END, "
                            "avg_price = (avg_price * quantity + ?1 * ?2) / (quantity + ?2), "
                            "last_price = ?1, change_prev = CASE WHEN prev_close > 0 THEN ?1 - prev_close ELSE 0 END, "
                            "value = value + ?3, quantity = quantity + ?2, last_value = ?3, last_qty = ?2, "
                            "deal_count = deal_count + 1, last_time = ?4 WHERE issue_id = ?5"),
                        {d.price, d.qty, value, now(), ins.id}))
            return false;
    }
    // Best prices count only orders with rest; totals sum open rest; counts take orders with rest.
    auto figures = m_db.query(
        QStringLiteral("SELECT "
                       "(SELECT MAX(price) FROM orders WHERE issue_id = ?1 AND side = 'B' AND state IN ('N','O') AND rest > 0), "
                       "(SELECT MIN(price) FROM orders WHERE issue_id = ?1 AND side = 'S' AND state IN ('N','O') AND rest > 0), "
                       "(SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ?1 AND side = 'B' AND state IN ('N','O')), "
                       "(SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ?1 AND side = 'S' AND state IN ('N','O')), "
                       "(SELECT COUNT(*) FROM orders WHERE issue_id = ?1 AND side = 'B' AND state IN ('N','O') AND rest > 0), "
                       "(SELECT COUNT(*) FROM orders WHERE issue_id = ?1 AND side = 'S' AND state IN ('N','O') AND rest > 0)"),
        {ins.id});
    if (!figures || figures.value().isEmpty())
        return false;
    const auto f = figures.value().first();
    // NULL means the side has no order and is stored as 0.
    const double bid = f[0].isNull() ? 0.0 : f[0].toDouble();
    const double offer = f[1].isNull() ? 0.0 : f[1].toDouble();
    // Lots resting exactly at price p; a query failure yields 0 and does not fail the refresh.
    auto qtyAt = [&](const char *side, double p) -> int {
        auto r = m_db.query(QStringLiteral("SELECT COALESCE(SUM(rest), 0) FROM orders WHERE issue_id = ? AND side = ? "
                                           "AND state IN ('N','O') AND price = ?"),
                            {ins.id, QString::fromLatin1(side), p});
        return r && !r.value().isEmpty() ? r.value().first()[0].toInt() : 0;
    };
    // seq and book_seq both take this change's seq.
    return m_db
        .query(QStringLiteral("UPDATE tools SET best_bid = ?, best_bid_qty = ?, best_offer = ?, best_offer_qty = ?, "
                              "total_demand = ?, total_offer = ?, buy_orders = ?, sell_orders = ?, seq = ?, "
                              "book_seq = ? WHERE issue_id = ?"),
               {bid, bid > 0 ? qtyAt("B", bid) : 0, offer, offer > 0 ? qtyAt("S", offer) : 0, f[2], f[3], f[4], f[5],
                seq, seq, ins.id})
        .ok();
}

// Fills row with issue_id, part_id, state, rest and side. It refuses, in this order, on a query
// failure, an unknown order, another participant's order, or a state other than 'N' or 'O'.
std::optional<OrderResult> MatchingEngine::openOwnOrder(int orderNo, int partId, QVector<QVariant> &row)
{
    auto rows = m_db.query(QStringLiteral("SELECT issue_id, part_id, state, rest, side FROM orders WHERE order_no = ?"),
                           {orderNo});
    if (!rows)
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    if (rows.value().isEmpty())
        return refuse(ErrUnknownOrder, QStringLiteral("Заявка не найдена"));
    row = rows.value().first();
    if (row[1].toInt() != partId)
        return refuse(ErrNotOwner, QStringLiteral("Заявка другого участника"));
    const QString state = row[2].toString();
    if (state != QLatin1String("N") && state != QLatin1String("O"))
        return refuse(ErrOrderClosed, QStringLiteral("Заявка уже исполнена или снята"));
    return std::nullopt;
}

// A change replaces the order: the old one is withdrawn and a new limit order with the same
// attributes is inserted and matched. The new order gets a new number and the last place in the
// queue, and may trade at once.
OrderResult MatchingEngine::changeOrder(int orderNo, int partId, double price, int qty)
{
    QVector<QVariant> o;
    if (auto refused = openOwnOrder(orderNo, partId, o))
        return *refused;
    if (qty <= 0)
        return refuse(ErrBadQuantity, QStringLiteral("Неверное количество"));
    const auto ins = instrument(o[0].toInt());
    if (!ins)
        return refuse(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    if (auto refused = checkAgainst(*ins, price, qty, false))
        return *refused;
    // The old order's rest is left out because it is leaving the book.
    if (auto refused = bookRoom(ins->id, firstChar(o[4]).toLatin1(), qty, orderNo))
        return *refused;
    qint64 seq = 0;
    if (auto refused = beginChange(seq))
        return *refused;
    // the old order leaves the book; a new one with the new price and rest
    // takes its place at the end of the queue
    auto old = m_db.query(QStringLiteral("SELECT issue_id, trader_id, part_id, side, kind, limit_letter, op_letter, "
                                         "comment, trd_acc, client_code, extref, client_id, account_id, linked_issue "
                                         "FROM orders WHERE order_no = ?"),
                          {orderNo});
    // The old row is read and withdrawn under the same seq as the new order.
    if (!old || old.value().isEmpty() || !m_db.query(QStringLiteral("UPDATE orders SET state = 'W', seq = ? WHERE order_no = ?"), {seq, orderNo}))
        return dbError();
    const auto f = old.value().first();
    NewOrder n;
    n.issueId = f[0].toInt();
    n.traderId = f[1].toInt();
    n.partId = f[2].toInt();
    n.side = firstChar(f[3]).toLatin1();
    n.price = price;
    n.qty = qty;
    n.kind = firstChar(f[4]).toLatin1();
    // Always a limit order, whatever the old limit letter was.
    n.limit = 'l';
    n.opLetter = firstChar(f[6]).toLatin1();
    n.comment = f[7].toString();
    n.trdAcc = f[8].toString();
    n.clientCode = f[9].toString();
    n.extref = f[10].toString();
    n.clientId = f[11].toInt();
    n.accountId = f[12].toInt();
    n.linkedIssue = f[13].toInt();
    OrderResult r = insertAndMatch(n, *ins, seq);
    if (r.code == ErrDatabase)
        return dbError();
    if (!commit())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    return r;
}

// Recomputes the figures with no deals, so the book totals drop the withdrawn order.
OrderResult MatchingEngine::withdrawOrder(int orderNo, int partId)
{
    QVector<QVariant> o;
    if (auto refused = openOwnOrder(orderNo, partId, o))
        return *refused;
    const auto ins = instrument(o[0].toInt());
    if (!ins || !begin())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    const qint64 seq = nextSeq();
    if (seq < 0 || !m_db.query(QStringLiteral("UPDATE orders SET state = 'W', seq = ? WHERE order_no = ?"), {seq, orderNo}) || !refreshTools(*ins, {}, seq))
        return dbError();
    if (!commit())
        return refuse(ErrDatabase, QStringLiteral("Внутренняя ошибка торговой системы"));
    OrderResult r;
    r.code = orderNo;
    // Read before the transaction, while the order was still open.
    r.rest = o[3].toInt(); // the lots taken out of the book
    return r;
}

// Each order is withdrawn in its own transaction, so one failure skips only that order. Returns
// how many were withdrawn, and 0 when the listing query fails. A given price must match exactly.
int MatchingEngine::withdrawOrders(int issueId, int partId, int traderId, std::optional<double> price)
{
    QString sql = QStringLiteral("SELECT order_no FROM orders WHERE issue_id = ? AND part_id = ? AND trader_id = ? "
                                 "AND state IN ('N', 'O')");
    QVector<QVariant> params{issueId, partId, traderId};
    if (price) {
        sql += QStringLiteral(" AND price = ?");
        params << *price;
    }
    auto rows = m_db.query(sql + QStringLiteral(" ORDER BY order_no"), params);
    if (!rows)
        return 0;
    int n = 0;
    for (const auto &r : rows.value())
        if (withdrawOrder(r[0].toInt(), partId).ok())
            ++n;
    return n;
}

} // namespace sim
