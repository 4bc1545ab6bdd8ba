/*
 * Reads the exchange's tables through SimDb and packs the rows into tradeproto records for the
 * trading server's replies. Each public method runs one or a few queries, copies the columns by
 * position into a zero-initialised record, and encodes it. A failed query gives an empty or
 * partial result, not an error. Tools, books, orders and offers are selected by market sequence
 * number, and deals by deal number. The order and offer readers share goesOutWhole and a
 * caller-owned held set; these choose between a whole 'L' item and a short 'S' item and keep the
 * set in step with what the client holds.
 */
#include "sim/market_data.h"

#include <QString>
#include <QVariant>

#include <cstring>

#include "link/trading/trade_codes.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "sim/sim_db.h"
#include "link/trading/trade_records.h"

namespace sim {

using namespace tradeproto;

namespace {

// Returns the first character as Latin-1, or '\0' for an empty or null value. QChar::toLatin1 also
// turns a character outside Latin-1 into 0.
char letter(const QVariant &v)
{
    const QString s = v.toString();
    return s.isEmpty() ? '\0' : s.at(0).toLatin1();
}

// Prefixes the kind byte: 'L' goes before a whole record, 'S' before a short state record.
QByteArray item(char kind, const QByteArray &data)
{
    return QByteArray(1, kind) + data;
}

QByteArray indexPrefix(int index)
{
    // Makes kBookIndexSize zero bytes and writes the index big-endian into the first four, so
    // index 5 starts 00 00 00 05.
    QByteArray b(tradeproto::kBookIndexSize, '\0');
    platform::putBE32(reinterpret_cast<uint8_t *>(b.data()), uint32_t(index));
    return b;
}

// A side's REPO collateral: string[13] in the OEM code page, the buyer's at
// +214 and the seller's right after it; the wire carries the bytes as they are.
void setCollateral(TOwnTransRec &d, int side, const QString &text)
{
    // Each side has a 14-byte slot: a length byte, then up to 13 bytes of text. Side 0 starts at
    // Fields214 and side 1 fourteen bytes later. The slot is zeroed first, so a 3-byte text sets
    // f[0] = 3, fills bytes 1–3 and leaves bytes 4–13 at 0.
    uint8_t *f = d.Fields214 + side * 14;
    const QByteArray oem = platform::toCp866(text).left(13);
    std::memset(f, 0, 14);
    f[0] = uint8_t(oem.size());
    std::memcpy(f + 1, oem.constData(), size_t(oem.size()));
}

bool bitSet(const QByteArray &bitmap, int index)
{
    // An empty bitmap selects every instrument; otherwise testIssueBit decides for each index.
    return bitmap.isEmpty() || testIssueBit(bitmap, index);
}

// The change filter of an items query (rows "o"): the rows changed after the
// sequence number since, or for a whole table (since <= 0) the rows whose
// state is one of liveStates. %1 of the query takes the text, the sequence
// parameter takes seqAfter.
QString wholeTableFilter(qint64 since, const QString &liveStates)
{
    // Since 0 with the orders' states gives "AND o.state IN ('N', 'O')". Since 42 gives an empty
    // filter, so closed rows changed after 42 are included too.
    return since <= 0 ? QStringLiteral("AND o.state IN (%1)").arg(liveStates) : QString();
}

// A since of 0 or less becomes -1, so "seq > ?" accepts every row whose sequence is 0 or more.
qint64 seqAfter(qint64 since) { return since > 0 ? since : -1; }

// Whether a row goes out whole: an open one its client does not hold yet
// (always, when the caller keeps no record of what its client holds). Keeps
// held up to date.
bool goesOutWhole(QSet<int> *held, int number, bool open)
{
    // With no held set every row goes out whole and nothing is tracked.
    if (!held)
        return true;
    // Example: with held empty, open order 12 goes out whole and held becomes {12}. A later change
    // while it is still open goes out short. Once it closes it goes out short and leaves held. A
    // closed order that was never held also goes out short.
    const bool whole = open && !held->contains(number);
    if (!open)
        held->remove(number);
    else if (whole)
        held->insert(number);
    return whole;
}

} // namespace

MarketData::MarketData(SimDb &db) : m_db(db) {}

qint64 MarketData::sequence()
{
    auto r = m_db.query(QStringLiteral("SELECT seq FROM market_seq WHERE id = 1"));
    // Returns 0 when the row is missing or the query fails. Passed as since, that value asks for
    // the full picture.
    return r && !r.value().isEmpty() ? r.value().first()[0].toLongLong() : 0;
}

int MarketData::instrumentCount()
{
    auto r = m_db.query(QStringLiteral("SELECT COUNT(*) FROM instruments"));
    return r && !r.value().isEmpty() ? r.value().first()[0].toInt() : 0;
}

char MarketData::modeOf(int index)
{
    auto r = m_db.query(QStringLiteral("SELECT mode FROM instruments WHERE issue_index = ?"), {index});
    // Returns '\0' for an index with no instrument, so isOffSystem is then false.
    return r && !r.value().isEmpty() ? letter(r.value().first()[0]) : '\0';
}

QVector<QByteArray> MarketData::instrumentRecords()
{
    QVector<QByteArray> out;
    // The last column is the board from instrument_boards; it is NULL, and so empty text, when the
    // instrument has none.
    auto rows = m_db.query(QStringLiteral(
        "SELECT issue_index, issue_type, issue_id, sector_id, issue_class, precision, decimals, has_yield, "
        "coupon_days, option_key, lot, code, isin, mode, regime, mode_text, market_text, name, type_text, "
        "credit_type, maturity, coupon_date, last_trade_date, nominal, low_limit, high_limit, accrued, multiplier, "
        "dollar_rate, (SELECT board FROM instrument_boards b WHERE b.issue_id = instruments.issue_id) "
        "FROM instruments ORDER BY issue_index"));
    // A failed query returns no records at all, not a partial list.
    if (!rows)
        return out;
    for (const auto &r : rows.value()) {
        TIssueRec i = zeroRow<TIssueRec>();
        i.IssueIndex = r[0].toInt();
        i.IssueType = r[1].toInt();
        i.IssueId = r[2].toInt();
        i.SectorId = r[3].toInt();
        i.IssueClass = r[4].toInt();
        i.Precision = r[5].toInt();
        i.Decimals = r[6].toInt();
        // The has_yield column is copied into YieldDays as it is.
        i.YieldDays = r[7].toInt();
        i.CouponDays = r[8].toInt();
        i.OptionKey = r[9].toInt();
        i.LotSize = r[10].toInt();
        i.Code.set(r[11].toString());
        i.Isin.set(r[12].toString());
        i.Mode = letter(r[13]);
        i.Regime.set(r[14].toString());
        i.ModeText.set(r[15].toString());
        i.MarketText.set(r[16].toString());
        i.Name.set(r[17].toString());
        i.TypeText.set(r[18].toString());
        i.CreditType = letter(r[19]);
        i.MaturityText.set(r[20].toString());
        i.CouponDate.set(r[21].toString());
        i.LastTradeDate.set(r[22].toString());
        i.Nominal = r[23].toDouble();
        i.LowLimit = r[24].toDouble();
        i.HighLimit = r[25].toDouble();
        i.Accrued = r[26].toDouble();
        i.Multiplier = r[27].toDouble();
        i.DollarRate = r[28].toDouble();
        i.Text307.set(r[29].toString()); // the board ("TRAN": transfers)
        out << encodeIssue(i);
    }
    return out;
}

QVector<QByteArray> MarketData::toolsRecords(const QByteArray &bitmap, qint64 since)
{
    QVector<QByteArray> out;
    // A since of 0 or less binds -1, the same rule as seqAfter, so every tools row is read.
    auto rows = m_db.query(
        QStringLiteral("SELECT i.issue_index, i.regime, t.open_price, t.prev_close, t.low_price, t.high_price, "
                       "t.avg_price, t.last_price, t.change_prev, t.market_price, t.yield, t.coupon_rate, t.value, "
                       "t.quantity, t.last_value, t.last_qty, t.deal_count, t.last_time, t.best_bid, t.best_bid_qty, "
                       "t.best_offer, t.best_offer_qty, t.total_demand, t.total_offer, t.buy_orders, t.sell_orders, "
                       "t.settle_code, t.close_period_price, t.close_period_yield FROM tools t JOIN instruments i ON "
                       "i.issue_id = t.issue_id WHERE t.seq > ? ORDER BY i.issue_index"),
        {since > 0 ? since : -1});
    if (!rows)
        return out;
    for (const auto &r : rows.value()) {
        const int index = r[0].toInt();
        // The bitmap is applied after the query, so the SQL reads every changed row and the
        // unselected ones are dropped here.
        if (!bitSet(bitmap, index))
            continue;
        TToolsRec t = zeroRow<TToolsRec>();
        t.IssueIndex = index;
        t.Regime.set(r[1].toString());
        t.Open = r[2].toDouble();
        t.Close = r[3].toDouble();
        t.Low = r[4].toDouble();
        t.High = r[5].toDouble();
        t.Average = r[6].toDouble();
        t.Last = r[7].toDouble();
        t.ChangePrev = r[8].toDouble();
        t.MarketPrice = r[9].toDouble();
        // CurrentPrice falls back to the previous close while there is no last price (Last 0).
        t.CurrentPrice = t.Last != 0 ? t.Last : t.Close;
        t.Yield = r[10].toDouble();
        t.CouponRate = r[11].toDouble();
        t.Value = r[12].toDouble();
        t.Quantity = r[13].toDouble();
        t.LastValue = r[14].toDouble();
        t.LastQuantity = r[15].toInt();
        t.DealCount = r[16].toInt();
        t.LastTime.set(r[17].toString());
        // Bid and BestBid both carry best_bid, and Offer and BestOffer both carry best_offer.
        t.Bid = t.BestBid = r[18].toDouble();
        t.BestBidQty = r[19].toInt();
        t.Offer = t.BestOffer = r[20].toDouble();
        t.BestOfferQty = r[21].toInt();
        t.TotalDemand = r[22].toInt();
        t.TotalOffer = r[23].toInt();
        t.BuyOrderCount = r[24].toInt();
        t.SellOrderCount = r[25].toInt();
        t.SettleCode.set(r[26].toString());
        t.ClosePeriodPrice = r[27].toDouble();
        t.ClosePeriodYield = r[28].toDouble();
        out << encodeTools(t);
    }
    return out;
}

QVector<int> MarketData::booksChangedSince(const QByteArray &bitmap, qint64 since)
{
    QVector<int> out;
    // Selects by book_seq, not by the tools row's seq, so a book change is found separately from a
    // change of the tools figures.
    auto rows = m_db.query(QStringLiteral("SELECT i.issue_index FROM tools t JOIN instruments i ON i.issue_id = t.issue_id "
                                          "WHERE t.book_seq > ? ORDER BY i.issue_index"),
                           {since > 0 ? since : -1});
    if (rows)
        for (const auto &r : rows.value())
            if (bitSet(bitmap, r[0].toInt()))
                out << r[0].toInt();
    return out;
}

QByteArray MarketData::bookData(int index, int partId)
{
    auto ins = m_db.query(QStringLiteral("SELECT issue_id, mode FROM instruments WHERE issue_index = ?"), {index});
    // An unknown index gives an empty array, without even the index prefix.
    if (!ins || ins.value().isEmpty())
        return {};
    const int id = ins.value().first()[0].toInt();
    QByteArray out = indexPrefix(index);
    // Mode 'z' instruments have no order book; their quotes come from offers instead.
    if (letter(ins.value().first()[1]) == 'z') {
        // Takes live offers (states J, N, R) that are public (addressee 0) or addressed to partId,
        // in offer-number order, at most MaxBookLevels of them. With the default partId 0 only
        // public offers qualify.
        auto rows = m_db.query(QStringLiteral("SELECT price, volume, condition_id, owner_part, side, settle_date FROM offers "
                                              "WHERE issue_id = ? AND state IN ('J', 'N', 'R') AND addressee_part IN (0, ?) "
                                              "ORDER BY offer_no LIMIT ?"),
                               {id, partId, MaxBookLevels});
        if (rows)
            for (const auto &r : rows.value()) {
                TOffQuote q = zeroRow<TOffQuote>();
                q.Price = r[0].toDouble();
                q.Volume = r[1].toInt();
                q.ConditionId = r[2].toInt();
                q.DealerId = r[3].toInt();
                q.Side = letter(r[4]);
                q.SettleDate.set(r[5].toString());
                out += encodeOffQuote(q);
            }
        return out;
    }
    // the best levels of each side, sells above buys, both from the highest price
    const QString sql = QStringLiteral("SELECT price, SUM(rest), COUNT(*) FROM orders WHERE issue_id = ? AND side = ? "
                                       "AND state IN ('N', 'O') AND rest > 0 GROUP BY price ORDER BY price %1 LIMIT ?");
    auto sells = m_db.query(sql.arg(QStringLiteral("ASC")), {id, QStringLiteral("S"), MaxBookLevels / 2});
    auto buys = m_db.query(sql.arg(QStringLiteral("DESC")), {id, QStringLiteral("B"), MaxBookLevels / 2});
    // If either query fails, only the index prefix goes out.
    if (!sells || !buys)
        return out;
    // Walks the sells backwards so the higher price goes first. Sells at 100.5 (rest 30, 2 orders)
    // and 101 (rest 10, 1 order) go out as 101 with −10, then 100.5 with −30. Sell volumes are
    // negated and the second value is always 0.0.
    for (int i = int(sells.value().size()) - 1; i >= 0; --i) {
        const auto &r = sells.value()[i];
        out += encodeQuoteEntry({r[0].toDouble(), 0.0, -r[1].toDouble(), int32_t(r[2].toInt())});
    }
    // Buys are already in descending order and carry positive volumes.
    for (const auto &r : buys.value())
        out += encodeQuoteEntry({r[0].toDouble(), 0.0, r[1].toDouble(), int32_t(r[2].toInt())});
    return out;
}

QVector<QByteArray> MarketData::orderItems(int partId, qint64 since, QSet<int> *held)
{
    QVector<QByteArray> out;
    // Ordering by seq, then order number, sends changes in the order they happened. The %1 filter
    // limits a full picture to open orders.
    auto rows = m_db.query(
        QStringLiteral("SELECT o.order_no, o.trader_id, i.issue_index, o.price, o.amount, o.rest, o.linked_issue, "
                       "o.part_id, o.account_id, o.client_id, i.lot, o.side, o.comment, o.trd_acc, o.time, o.kind, "
                       "o.client_code, o.limit_letter, o.op_letter, o.extref, i.regime, o.state FROM orders o "
                       "JOIN instruments i ON i.issue_id = o.issue_id WHERE o.part_id = ? AND o.seq > ? %1 "
                       "ORDER BY o.seq, o.order_no")
            .arg(wholeTableFilter(since, QStringLiteral("'N', 'O'"))),
        {partId, seqAfter(since)});
    if (!rows)
        return out;
    for (const auto &r : rows.value()) {
        const char state = letter(r[21]);
        // States N and O count as open.
        if (!goesOutWhole(held, r[0].toInt(), state == 'N' || state == 'O')) {
            // The short item carries only number, index, amount, rest and state.
            TOrderRestRec rest = zeroRow<TOrderRestRec>();
            rest.OrderNo = r[0].toInt();
            rest.IssueIndex = r[2].toInt();
            rest.Amount = r[4].toDouble();
            rest.Rest = r[5].toInt();
            rest.State = state;
            out << item('S', encodeOrderRest(rest));
            continue;
        }
        // The whole record copies every selected column by position, including the instrument's
        // lot and regime.
        TOrderRec o = zeroRow<TOrderRec>();
        o._id = r[0].toInt();
        o._tr = r[1].toInt();
        o.idx = r[2].toInt();
        o._pr = r[3].toDouble();
        o._sm = r[4].toDouble();
        o._rs = r[5].toInt();
        o._isid_repo = r[6].toInt();
        o._dl = r[7].toInt();
        o._acc_id = r[8].toInt();
        o._cl_id = r[9].toInt();
        o.lot = r[10].toInt();
        o._tp = letter(r[11]);
        o._com.set(r[12].toString());
        o.trd_acc.set(r[13].toString());
        o._tim.set(r[14].toString());
        o._ob = letter(r[15]);
        o._subkod.set(r[16].toString());
        o.mrkt = letter(r[17]);
        o.hdg = letter(r[18]);
        o.extref.set(r[19].toString());
        o.md = letter(r[20]);
        o.stat = state;
        out << item('L', encodeOrder(o));
    }
    return out;
}

QVector<QByteArray> MarketData::offerItems(int partId, qint64 since, QSet<int> *held)
{
    QVector<QByteArray> out;
    // ?1 (partId) is used twice and ?2 is the sequence. The %1 filter limits a full picture to
    // open offers, in states J, N or R.
    auto rows = m_db.query(
        QStringLiteral("SELECT o.offer_no, i.issue_index, o.trader_id, o.volume, o.addressee_part, o.condition_id, "
                       "o.owner_part, o.condition2_id, o.client_id, o.account_id, o.side, o.kind, o.comment, "
                       "o.client_code, o.settle_date, o.accept_time, o.time, o.state, o.text, o.price FROM offers o "
                       "JOIN instruments i ON i.issue_id = o.issue_id "
                       "WHERE (o.owner_part = ?1 OR o.addressee_part IN (0, ?1)) AND o.seq > ?2 %1 "
                       "ORDER BY o.seq, o.offer_no")
            .arg(wholeTableFilter(since, QStringLiteral("'J', 'N', 'R'"))),
        {partId, seqAfter(since)});
    if (!rows)
        return out;
    for (const auto &r : rows.value()) {
        const char state = letter(r[17]);
        // States J, N and R count as open here.
        if (!goesOutWhole(held, r[0].toInt(), state == 'J' || state == 'N' || state == 'R')) {
            TOffertStateRec st = zeroRow<TOffertStateRec>();
            st.OrderNo = r[0].toInt();
            st.IssueIndex = r[1].toInt();
            st.State = state;
            out << item('S', encodeOffertState(st));
            continue;
        }
        TOffertRec o = zeroRow<TOffertRec>();
        o.OrderNo = r[0].toInt();
        o.IssueIndex = r[1].toInt();
        // Another firm's offer leaves trader, client, account and client code at zero or empty;
        // only the owner sees them.
        o.TraderId = r[6].toInt() == partId ? r[2].toInt() : 0; // other firms' traders stay hidden
        o.Volume = r[3].toInt();
        o.AddresseeId = r[4].toInt();
        o.ConditionId = r[5].toInt();
        o.OwnerId = r[6].toInt();
        o.ConditionId2 = r[7].toInt();
        const bool own = r[6].toInt() == partId;
        o.ClientId = own ? r[8].toInt() : 0;
        o.AccountId = own ? r[9].toInt() : 0;
        o.Side = letter(r[10]);
        o.Kind = letter(r[11]);
        o.Comment.set(r[12].toString());
        o.ClientCode.set(own ? r[13].toString() : QString());
        o.SettleDate.set(r[14].toString());
        o.AcceptTime.set(r[15].toString());
        o.Time.set(r[16].toString());
        o.State = state;
        o.Text.set(r[18].toString());
        o.Price = r[19].toDouble();
        out << item('L', encodeOffert(o));
    }
    return out;
}

QVector<QByteArray> MarketData::ownDeals(int partId, int afterDeal, bool all)
{
    QVector<QByteArray> out;
    // With all set the party condition is left out and only afterDeal is bound. Otherwise ?2
    // restricts the rows to deals with partId on either side.
    auto rows = m_db.query(
        QStringLiteral("SELECT d.deal_no, i.issue_index, d.price, d.qty, d.amount, d.yield, d.time, d.kind, "
                       "d.repo_state, d.buy_trader, d.sell_trader, d.buy_part, d.sell_part, d.buy_account, "
                       "d.sell_account, d.buy_client, d.sell_client, d.buy_comment, d.sell_comment, d.buy_depo, "
                       "d.sell_depo, d.buy_client_code, d.sell_client_code, d.buy_commission, d.sell_commission, "
                       "d.buy_depo_text, d.sell_depo_text, d.buy_collateral, d.sell_collateral "
                       "FROM deals d JOIN instruments i ON i.issue_id = d.issue_id WHERE d.deal_no > ? %1 "
                       "ORDER BY d.deal_no")
            .arg(all ? QString() : QStringLiteral("AND (d.buy_part = ?2 OR d.sell_part = ?2)")),
        all ? QVector<QVariant>{afterDeal} : QVector<QVariant>{afterDeal, partId});
    if (!rows)
        return out;
    for (const auto &r : rows.value()) {
        const bool buyOwn = r[11].toInt() == partId;
        const bool sellOwn = r[12].toInt() == partId;
        // A deal with neither side belonging to partId goes out short, with no party fields. This
        // can only happen when all is set, because the other query already filters by party.
        if (!buyOwn && !sellOwn) {
            TAllTransRec d = zeroRow<TAllTransRec>();
            d.DealNo = r[0].toInt();
            d.IssueIndex = r[1].toInt();
            d.Price = r[2].toDouble();
            d.Quantity = r[3].toInt();
            d.Amount = r[4].toDouble();
            // The short record carries the deal's amount in both Amount and DealValue.
            d.DealValue = d.Amount;
            d.Yield = r[5].toDouble();
            d.Time.set(r[6].toString());
            d.Kind = letter(r[7]);
            d.RepoState = letter(r[8]);
            out << item('S', encodeAllTrans(d));
            continue;
        }
        // Only the fields of the sides partId holds are filled; the other side's trader, firm,
        // accounts, clients, texts and collateral stay zero.
        TOwnTransRec d = zeroRow<TOwnTransRec>();
        d.DealNo = r[0].toInt();
        d.IssueIndex = r[1].toInt();
        d.Price = r[2].toDouble();
        d.Quantity = r[3].toInt();
        d.Value = r[4].toDouble();
        d.DealValue = d.Value;
        d.Yield = r[5].toDouble();
        d.Time.set(r[6].toString());
        d.Kind = letter(r[7]);
        d.RepoState = letter(r[8]);
        if (buyOwn) {
            d.BuyTrader = r[9].toInt();
            d.BuyPart = r[11].toInt();
            d.BuyAccount = r[13].toInt();
            d.BuyClient = r[15].toInt();
            d.BuyComment.set(r[17].toString());
            d.BuyDepo.set(r[19].toString());
            d.BuyClientCode.set(r[21].toString());
            d.BuyCommission = r[23].toDouble();
            d.BuyDepoText.set(r[25].toString());
            // Side 0 writes the buyer's collateral and side 1, below, the seller's.
            setCollateral(d, 0, r[27].toString());
        }
        if (sellOwn) {
            d.SellTrader = r[10].toInt();
            d.SellPart = r[12].toInt();
            d.SellAccount = r[14].toInt();
            d.SellClient = r[16].toInt();
            d.SellComment.set(r[18].toString());
            d.SellDepo.set(r[20].toString());
            d.SellClientCode.set(r[22].toString());
            d.SellCommission = r[24].toDouble();
            d.SellDepoText.set(r[26].toString());
            setCollateral(d, 1, r[28].toString());
        }
        out << item('L', encodeOwnTrans(d));
    }
    return out;
}

QVector<QByteArray> MarketData::dealItems(int partId, int afterDeal)
{
    // Sends every deal after afterDeal: whole for partId's own deals, short for the rest.
    return ownDeals(partId, afterDeal, true);
}

QVector<QByteArray> MarketData::ownDealItems(int partId, int afterDeal)
{
    // Sends only partId's deals after afterDeal, each one whole.
    return ownDeals(partId, afterDeal, false);
}

int MarketData::lastDealNo()
{
    // COALESCE gives 0 when there are no deals, the same value a failed query returns.
    auto r = m_db.query(QStringLiteral("SELECT COALESCE(MAX(deal_no), 0) FROM deals"));
    return r && !r.value().isEmpty() ? r.value().first()[0].toInt() : 0;
}

} // namespace sim
