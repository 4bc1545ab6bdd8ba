/*
 * Serves the off-book orders of the trading server (swap orders, bunches of futures contracts
 * addressed to one counterparty, and the contracts inside them) and builds the feed rows that tell
 * each connection about them. NegotiatedOrders::handles picks the transactions that belong here,
 * and handle routes them by side, operation letter, kind and order type to one method per
 * operation. Each operation checks the rows it needs, takes a fresh market sequence number with
 * nextSeq, writes the change stamped with it, and answers with a number and a quantity or with a
 * refusal. NegotiatedFeed reads back the rows whose sequence is past the connection's last one and
 * keeps, per connection, the numbers it has shown as open, so that it sends a removal only for
 * rows in that set. Swap rows go N (open), M (filled) or W (withdrawn); bunch rows go X (draft), Y
 * (posted), A or R (answered), and D (withdrawn).
 */
#include "sim/negotiated/negotiated_orders.h"

#include "platform/codepage.h"
#include "sim/matching_engine.h"
#include "sim/order_handler.h"
#include "sim/sim_db.h"
#include "link/trading/trade_records.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace sim {

using Answer = NegotiatedOrders::Answer;

namespace {

// The first character of a one-letter column as Latin-1, or '\0' when the value is empty or null,
// so state and kind comparisons simply fail instead of reading out of range.
char letter(const QVariant &v)
{
    const QString s = v.toString();
    return s.isEmpty() ? '\0' : s.at(0).toLatin1();
}

// A fixed-size text field of a transaction record, cut with tradeproto::fieldText and converted
// from the Windows-1251 code page into a QString.
QString text(const char *field, std::size_t size) { return platform::fromCp1251(tradeproto::fieldText(field, size)); }

// A refusal answer carries the negative code, quantity 0 and the message; the messages are UTF-8
// literals that go to the workstation.
Answer refusal(int32_t code, const char *message) { return Answer{code, 0, QString::fromUtf8(message)}; }

// The answer to any failed query; it carries no text.
const Answer kDatabaseError{ErrDatabase, 0, QString()};

QString str(char c) { return QString(QChar::fromLatin1(c)); }

// Rejects zero, negative, NaN and infinite values alike: NaN fails both tests and infinity fails
// isfinite.
bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

struct IssueRow {
    // lot defaults to 1, and issueOf clamps a stored zero or negative lot to 1, so lotValue never
    // multiplies by zero.
    int32_t id = 0, sector = 0, lot = 1;
    char mode = 0;
    double accrued = 0, nominal = 0;
    // For example, with percent set, price 98.5, nominal 1000, accrued 12.3 and lot 1, lotValue is
    // (985 + 12.3) × 1 = 997.3.
    bool percent = false; // priced in percent of the nominal
    // The money of one lot at a price, accrued interest included.
    double lotValue(double price) const { return ((percent ? price * nominal / 100 : price) + accrued) * lot; }
};

// Fills out with the instrument that the where clause (a condition on one column with one
// placeholder) finds for key. A failing query and an empty result both give false, so callers
// report a database error as an unknown instrument or a missing right.
bool issueOf(SimDb &db, const QString &where, const QVariant &key, IssueRow &out)
{
    auto r = db.query(
        QStringLiteral("SELECT issue_id, sector_id, lot, mode, accrued, nominal, has_yield FROM instruments WHERE ") +
            where,
        {key});
    if (!r || r.value().isEmpty())
        return false;
    const auto &row = r.value().first();
    // Columns are read in the SELECT's order; lot is clamped to at least 1, and a nonzero
    // has_yield means pricing in percent of the nominal.
    out = {row[0].toInt(), row[1].toInt(), std::max(1, row[2].toInt()), letter(row[3]),
           row[4].toDouble(), row[5].toDouble(), row[6].toInt() != 0};
    return true;
}

} // namespace

NegotiatedOrders::NegotiatedOrders(SimDb &db) : m_db(db) {}

// The time stamp written into new rows, from the host's clock to the second.
QString NegotiatedOrders::now() const { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); }

// Bumps the single market_seq row (id = 1) and reads it back. Gives -1 when either query fails or
// the row is missing, and every caller turns that into a database error before it writes anything.
qint64 NegotiatedOrders::nextSeq()
{
    if (!m_db.query(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1")))
        return -1;
    auto rows = m_db.query(QStringLiteral("SELECT seq FROM market_seq WHERE id = 1"));
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toLongLong() : -1;
}

// True only when trade_rights has a row for the trader in the sector with a nonzero can_trade; a
// missing row or a failed query denies.
bool NegotiatedOrders::mayTrade(const TradeUser &user, int32_t sector)
{
    auto rows = m_db.query(QStringLiteral("SELECT can_trade FROM trade_rights WHERE trader_id = ? AND sector_id = ?"),
                           {user.traderId, sector});
    return rows && !rows.value().isEmpty() && rows.value().first()[0].toInt() != 0;
}

// The trader's role number in the sector, 0 when there is no row or the query fails; withdrawSwap
// lets role 5 withdraw another trader's swap of the same participant.
int32_t NegotiatedOrders::role(const TradeUser &user, int32_t sector)
{
    auto rows = m_db.query(QStringLiteral("SELECT role FROM trade_rights WHERE trader_id = ? AND sector_id = ?"),
                           {user.traderId, sector});
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toInt() : 0;
}

// A money account or a client of another participant named by a transaction.
std::optional<Answer> NegotiatedOrders::foreignAccountOrClient(const TradeUser &user, int32_t account, int32_t client,
                                                               ClientList clients)
{
    // The account and the client are checked only when positive; 0 means none is named.
    if (account > 0) {
        auto own = m_db.query(QStringLiteral("SELECT 1 FROM accounts WHERE acc_id = ? AND part_id = ?"),
                              {account, user.partId});
        if (!own)
            return kDatabaseError;
        if (own.value().isEmpty())
            return refusal(RefNotOwnAccount, "Счёт другого участника");
    }
    if (client > 0) {
        // Futures clients are matched on fot_client.dil and other clients on deponents.part_id,
        // both against the user's participant.
        auto own = m_db.query(clients == ClientList::FuturesClients
                                  ? QStringLiteral("SELECT 1 FROM fot_client WHERE id = ? AND dil = ?")
                                  : QStringLiteral("SELECT 1 FROM deponents WHERE id = ? AND part_id = ?"),
                              {client, user.partId});
        if (!own)
            return kDatabaseError;
        if (own.value().isEmpty())
            return refusal(RefNotOwnAccount, "Клиент другого участника");
    }
    return std::nullopt;
}

// The row `sql` finds for `number` into `row`; the answer to give instead when
// the query fails or finds nothing (refused with `missing`).
std::optional<Answer> NegotiatedOrders::orderRow(const QString &sql, const QVariant &number, const char *missing,
                                                 QVector<QVariant> &row)
{
    // Only the first row counts; sql must take the number as its single placeholder.
    auto rows = m_db.query(sql, {number});
    if (!rows)
        return kDatabaseError;
    if (rows.value().isEmpty())
        return refusal(ErrUnknownOrder, missing);
    row = rows.value().first();
    return std::nullopt;
}

// Enters a new order with `insert` and answers with its number, the highest in
// `table`, and `quantity`.
Answer NegotiatedOrders::inserted(const QString &table, const QString &insert, const QVector<QVariant> &params,
                                  int32_t quantity)
{
    // The number is read back as the table's highest order_no. That is the row just inserted,
    // because every insert here numbers its row MAX(order_no) + 1.
    if (!m_db.query(insert, params))
        return kDatabaseError;
    auto id = m_db.query(QStringLiteral("SELECT MAX(order_no) FROM %1").arg(table));
    if (!id || id.value().isEmpty())
        return kDatabaseError;
    // The answer's code is the new number; its quantity is whatever the caller passed.
    return Answer{id.value().first()[0].toInt(), quantity, QString()};
}

// A bunch takes `state`; it and its contracts take the next market sequence.
bool NegotiatedOrders::setBunchState(int32_t bunch, const QString &state)
{
    const qint64 seq = nextSeq();
    // Contracts get the new sequence but no state of their own: the feed reads a contract's state
    // from its bunch, so restamping them is what makes it resend them under the bunch's new state.
    return seq >= 0 &&
           m_db.query(QStringLiteral("UPDATE bunch_orders SET state = ?, seq = ? WHERE order_no = ?"),
                      {state, seq, bunch}) &&
           m_db.query(QStringLiteral("UPDATE bunch_orders SET seq = ? WHERE bunch_no = ?"), {seq, bunch});
}

// A participant takes part in bunches only when it has a part_bunch row; a failed query reads as
// not.
bool NegotiatedOrders::bunchParty(int32_t part)
{
    auto rows = m_db.query(QStringLiteral("SELECT 1 FROM part_bunch WHERE part_id = ?"), {part});
    return rows && !rows.value().isEmpty();
}

// True when the number is any bunch_orders row, bunch or contract; handles uses it to claim
// withdrawals of contracts.
bool NegotiatedOrders::bunchRow(int32_t number)
{
    auto rows = m_db.query(QStringLiteral("SELECT 1 FROM bunch_orders WHERE order_no = ?"), {number});
    return rows && !rows.value().isEmpty();
}

// Claims every swap (side 'W') and every bunch-kind transaction. It claims a withdrawal (operation
// 'D' or 'U') only for kind 'g' with a number found in bunch_orders, and otherwise any order of
// type 'X'; every other transaction gets false.
bool NegotiatedOrders::handles(const tradeproto::TOrderTx &tx)
{
    if (tx.Side == 'W')
        return true;
    if (tx.Kind == 'b')
        return true;
    if (tx.OpLetter == 'D' || tx.OpLetter == 'U')
        return tx.Kind == 'g' && tx.OrderNo > 0 && bunchRow(tx.OrderNo);
    // an order for a bunch, whatever market its kind names: it goes into the
    // bunch or nowhere, never into a book
    return tx.OrderType == 'X';
}

// The order of the tests matters. Swaps go first by side, then withdrawals, then anything not of
// bunch kind is a contract entry. Bunch-kind transactions go by order type: X new bunch, Y post, A
// or R answer. The bunch number travels in LinkedIssue.
Answer NegotiatedOrders::handle(const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    const bool withdrawal = tx.OpLetter == 'D' || tx.OpLetter == 'U';
    if (tx.Side == 'W') {
        if (withdrawal)
            return withdrawSwap(user, tx.OrderNo);
        return tx.OrderType == 'A' ? acceptSwap(user, tx) : newSwap(user, tx);
    }
    if (withdrawal)
        return withdrawBunch(user, tx.OrderNo);
    if (tx.Kind != 'b')
        return newContract(user, tx);
    switch (tx.OrderType) {
    case 'X': return newBunch(user, tx);
    case 'Y': return postBunch(user, tx.LinkedIssue);
    case 'A':
    case 'R': return answerBunch(user, tx.LinkedIssue, tx.OrderType);
    default: return refusal(RefUnknownCommand, "Неизвестная операция");
    }
}

// ---- swaps ----------------------------------------------------------------------------

Answer NegotiatedOrders::newSwap(const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    // The order sells the instrument named by IssueIndex and buys the one whose issue id is in
    // LinkedIssue.
    IssueRow sale, buy;
    if (!issueOf(m_db, QStringLiteral("issue_index = ?"), tx.IssueIndex, sale) ||
        !issueOf(m_db, QStringLiteral("issue_id = ?"), tx.LinkedIssue, buy))
        return refusal(ErrUnknownIssue, "Инструмент не найден");
    // The two legs must be different instruments of one sector.
    if (sale.id == buy.id)
        return refusal(ErrNotMatchable, "Инструменты своп-заявки совпадают");
    if (sale.sector != buy.sector)
        return refusal(ErrNotMatchable, "Инструменты своп-заявки из разных секторов");
    if (!mayTrade(user, sale.sector) || !mayTrade(user, buy.sector))
        return refusal(RefNoTradeRight, "Нет права торговли в секторе");
    if (tx.Volume <= 0)
        return refusal(ErrBadQuantity, "Неверное количество");
    if (!finitePositive(tx.Price) || !finitePositive(tx.Price2))
        return refusal(ErrPriceLimits, "Цена вне допустимых пределов");
    // The money account and the client, when named, must belong to the user's participant, with
    // clients looked up among deponents.
    if (const auto refused = foreignAccountOrClient(user, tx.MoneyAccount, tx.ClientId, ClientList::Deponents))
        return *refused;
    const double saleSum = tx.Volume * sale.lotValue(tx.Price);
    const double unit = buy.lotValue(tx.Price2);
    // !(unit > 0) also catches NaN; a ratio that is not finite is refused like a bad price.
    if (!(unit > 0) || !std::isfinite(saleSum / unit))
        return refusal(ErrPriceLimits, "Цена вне допустимых пределов");
    // The bought leg in lots is the money of the sold lots over the money of one bought lot,
    // truncated and at least 1. For example, 10 lots of a bond at 100 % of nominal 1000 with no
    // accrued give 10000; a share at 50 with lot 10 gives a unit of 500, so restSwap is 20 and
    // sum_swap 10000.
    const int32_t restSwap = std::max<int32_t>(1, int32_t(saleSum / unit));
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    // Swaps are numbered from 700001 on. The row opens in state 'N' with rest in sold lots and
    // rest_swap in bought lots, and the answer carries the number and the volume.
    return inserted(
        QStringLiteral("swap_orders"),
        QStringLiteral("INSERT INTO swap_orders(order_no, trader_id, part_id, sale_issue, buy_issue, price, "
                       "price_swap, rest, rest_swap, amount, sum_swap, account_id, client_id, trd_acc, client_code, "
                       "comment, time, state, seq) VALUES ((SELECT COALESCE(MAX(order_no), 700000) + 1 FROM "
                       "swap_orders), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?)"),
        {user.traderId, user.partId, sale.id, buy.id, tx.Price, tx.Price2, tx.Volume, restSwap, saleSum,
         restSwap * unit, tx.MoneyAccount, tx.ClientId, text(tx.TradeAccount, sizeof tx.TradeAccount),
         text(tx.ClientCode, sizeof tx.ClientCode), text(tx.Comment, sizeof tx.Comment), now(), seq},
        tx.Volume);
}

// The acceptor sells what the order buys and buys what it sells.
Answer NegotiatedOrders::acceptSwap(const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    // The swap to accept is named by the transaction's Amount field, not by OrderNo.
    const int32_t number = int32_t(tx.Amount);
    QVector<QVariant> o;
    if (const auto refused = orderRow(QStringLiteral("SELECT part_id, sale_issue, buy_issue, rest, rest_swap, state "
                                                     "FROM swap_orders WHERE order_no = ?"),
                                      number, "Заявка не найдена", o))
        return *refused;
    // Only an open ('N') swap can be accepted, and never by the participant that entered it.
    if (letter(o[5]) != 'N')
        return refusal(ErrOrderClosed, "Заявка уже исполнена или снята");
    if (o[0].toInt() == user.partId)
        return refusal(ErrNotMatchable, "Своя заявка не может быть принята");
    IssueRow sale;
    // The legs are mirrored: the acceptor's IssueIndex must be the swap's buy_issue and its
    // LinkedIssue the swap's sale_issue. Only the sector of the instrument the acceptor sells is
    // checked for the right to trade.
    if (!issueOf(m_db, QStringLiteral("issue_index = ?"), tx.IssueIndex, sale) || sale.id != o[2].toInt() ||
        tx.LinkedIssue != o[1].toInt())
        return refusal(ErrNotMatchable, "Инструменты не соответствуют заявке");
    if (!mayTrade(user, sale.sector))
        return refusal(RefNoTradeRight, "Нет права торговли в секторе");
    if (const auto refused = foreignAccountOrClient(user, tx.MoneyAccount, tx.ClientId, ClientList::Deponents))
        return *refused;
    // The volume counts in the swap's rest_swap units and is capped at what remains.
    if (tx.Volume <= 0)
        return refusal(ErrBadQuantity, "Неверное количество");
    const int32_t restSwap = o[4].toInt();
    const int32_t taken = std::min(int32_t(tx.Volume), restSwap); // a copy: the record is packed
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    const bool whole = taken >= restSwap;
    // The sold-leg rest shrinks in proportion and is rounded to the nearest lot. Rest 10,
    // rest_swap 20 and 5 taken give llround(10 × 15 / 20) = llround(7.5) = 8; a whole take sets
    // rest 0 and state 'M'.
    const int32_t rest = whole ? 0 : int32_t(std::llround(double(o[3].toInt()) * (restSwap - taken) / restSwap));
    if (!m_db.query(QStringLiteral("UPDATE swap_orders SET rest = ?, rest_swap = ?, state = ?, seq = ? "
                                   "WHERE order_no = ?"),
                    {rest, restSwap - taken, whole ? QStringLiteral("M") : QStringLiteral("N"), seq, number}))
        return kDatabaseError;
    // The answer carries the swap's number and the lots taken; only the swap row is updated here.
    return Answer{number, taken, QString()};
}

Answer NegotiatedOrders::withdrawSwap(const TradeUser &user, int32_t number)
{
    QVector<QVariant> o;
    // The join gives the sector of the sold instrument, for the role check.
    if (const auto refused = orderRow(QStringLiteral("SELECT s.part_id, s.trader_id, s.state, s.rest, i.sector_id "
                                                     "FROM swap_orders s JOIN instruments i ON i.issue_id = "
                                                     "s.sale_issue WHERE s.order_no = ?"),
                                      number, "Заявка не найдена", o))
        return *refused;
    if (o[0].toInt() != user.partId)
        return refusal(ErrNotOwner, "Заявка другого участника");
    // Another trader of the same participant may withdraw the swap only with role 5 in that
    // sector.
    if (o[1].toInt() != user.traderId && role(user, o[4].toInt()) != 5)
        return refusal(RefNotOwnOrder, "Заявка другого трейдера");
    if (letter(o[2]) != 'N')
        return refusal(ErrOrderClosed, "Заявка уже исполнена или снята");
    const qint64 seq = nextSeq();
    // A failed sequence stops before the update, so no row is stamped with -1.
    if (seq < 0 || !m_db.query(QStringLiteral("UPDATE swap_orders SET state = 'W', seq = ? WHERE order_no = ?"),
                               {seq, number}))
        return kDatabaseError;
    // its rest; an open order whose rest rounded to 0 still withdrew something
    return Answer{number, std::max(1, o[3].toInt()), QString()};
}

// ---- bunches ---------------------------------------------------------------------------

Answer NegotiatedOrders::newBunch(const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    IssueRow is;
    // Only an instrument of mode 'b' can head a bunch.
    if (!issueOf(m_db, QStringLiteral("issue_index = ?"), tx.IssueIndex, is) || is.mode != 'b')
        return refusal(ErrUnknownIssue, "Инструмент не найден");
    if (!mayTrade(user, is.sector))
        return refusal(RefNoTradeRight, "Нет права торговли в секторе");
    // The transaction's money account field carries the counterparty participant. Both parties
    // must be registered for bunches, and they must differ.
    const int32_t counter = tx.MoneyAccount;
    if (!bunchParty(user.partId) || !bunchParty(counter) || counter == user.partId)
        return refusal(RefNotAllowed, "Контрагент не участвует в связках");
    // the bunch's money account field names the counterparty: only the client is checked
    if (const auto refused = foreignAccountOrClient(user, 0, tx.ClientId, ClientList::FuturesClients))
        return *refused;
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    // Any operation letter other than 'h' files the bunch as 's', and only a hedge bunch keeps the
    // client code field as its hedge date.
    const char hedge = tx.OpLetter == 'h' ? 'h' : 's';
    // Bunch rows and contract rows share one numbering, from 800001. A bunch row has bunch_no 0,
    // starts as a draft 'X' and answers with quantity 0.
    return inserted(
        QStringLiteral("bunch_orders"),
        QStringLiteral("INSERT INTO bunch_orders(order_no, bunch_no, kind, trader_id, owner_part, counter_part, "
                       "issue_id, client_id, hedge, hedge_date, comment, time, state, seq) VALUES ((SELECT "
                       "COALESCE(MAX(order_no), 800000) + 1 FROM bunch_orders), 0, 'b', ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "'X', ?)"),
        {user.traderId, user.partId, counter, is.id, tx.ClientId, str(hedge),
         hedge == 'h' ? text(tx.ClientCode, sizeof tx.ClientCode) : QString(), text(tx.Comment, sizeof tx.Comment),
         now(), seq},
        0);
}

Answer NegotiatedOrders::newContract(const TradeUser &user, const tradeproto::TOrderTx &tx)
{
    QVector<QVariant> bunch;
    // Here LinkedIssue carries the number of the bunch the contract joins.
    if (const auto refused = orderRow(QStringLiteral("SELECT owner_part, counter_part, state, client_id, hedge, "
                                                     "hedge_date FROM bunch_orders WHERE order_no = ? AND kind = 'b'"),
                                      tx.LinkedIssue, "Связка не найдена", bunch))
        return *refused;
    if (bunch[0].toInt() != user.partId)
        return refusal(ErrNotOwner, "Связка другого участника");
    // Contracts are added only while the bunch is a draft.
    if (letter(bunch[2]) != 'X')
        return refusal(ErrOrderClosed, "Связка уже выставлена");
    IssueRow is;
    if (!issueOf(m_db, QStringLiteral("issue_index = ?"), tx.IssueIndex, is))
        return refusal(ErrUnknownIssue, "Инструмент не найден");
    if (is.mode != 'g')
        return refusal(RefNotContract, "В связку добавляется только фьючерсный контракт");
    if (!mayTrade(user, is.sector))
        return refusal(RefNoTradeRight, "Нет права торговли в секторе");
    if (tx.Side != 'B' && tx.Side != 'S')
        return refusal(ErrBadSide, "Неверное направление заявки");
    if (tx.Volume <= 0)
        return refusal(ErrBadQuantity, "Неверное количество");
    if (!finitePositive(tx.Price))
        return refusal(ErrPriceLimits, "Цена вне допустимых пределов");
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    // The contract takes the bunch's number as bunch_no and copies the bunch's counterparty,
    // client, hedge letter and hedge date, so these are the same across the bunch; it answers with
    // its number and volume.
    return inserted(
        QStringLiteral("bunch_orders"),
        QStringLiteral("INSERT INTO bunch_orders(order_no, bunch_no, kind, trader_id, owner_part, counter_part, "
                       "issue_id, side, price, qty, client_id, hedge, hedge_date, comment, time, state, seq) VALUES "
                       "((SELECT COALESCE(MAX(order_no), 800000) + 1 FROM bunch_orders), ?, 'g', ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, 'X', ?)"),
        {tx.LinkedIssue, user.traderId, user.partId, bunch[1], is.id, str(tx.Side), tx.Price, tx.Volume, bunch[3],
         bunch[4], bunch[5], text(tx.Comment, sizeof tx.Comment), now(), seq},
        tx.Volume);
}

Answer NegotiatedOrders::postBunch(const TradeUser &user, int32_t bunch)
{
    QVector<QVariant> b;
    if (const auto refused = orderRow(QStringLiteral("SELECT owner_part, state FROM bunch_orders WHERE order_no = ? "
                                                     "AND kind = 'b'"),
                                      bunch, "Связка не найдена", b))
        return *refused;
    if (b[0].toInt() != user.partId)
        return refusal(ErrNotOwner, "Связка другого участника");
    if (letter(b[1]) != 'X')
        return refusal(ErrOrderClosed, "Связка уже выставлена");
    // Counts the bunch's contracts that are not withdrawn; the bunch row itself has bunch_no 0 and
    // is not among them. A failing count is refused like a short bunch.
    auto n = m_db.query(QStringLiteral("SELECT COUNT(*) FROM bunch_orders WHERE bunch_no = ? AND state <> 'D'"),
                        {bunch});
    if (!n || n.value().isEmpty() || n.value().first()[0].toInt() < 2)
        return refusal(ErrBadQuantity, "В связке меньше двух заявок");
    // Posting moves the draft to 'Y', which the counterparty then sees.
    if (!setBunchState(bunch, QStringLiteral("Y")))
        return kDatabaseError;
    return Answer{bunch, 0, QString()};
}

// Only the participant the bunch is addressed to answers it.
Answer NegotiatedOrders::answerBunch(const TradeUser &user, int32_t bunch, char answer)
{
    QVector<QVariant> row;
    if (const auto refused = orderRow(QStringLiteral("SELECT counter_part, state, issue_id FROM bunch_orders WHERE "
                                                     "order_no = ? AND kind = 'b'"),
                                      bunch, "Связка не найдена", row))
        return *refused;
    // Only the counterparty participant may answer.
    if (row[0].toInt() != user.partId)
        return refusal(ErrNotOwner, "Связка адресована другому участнику");
    if (letter(row[1]) != 'Y')
        return refusal(ErrOrderClosed, "Связка не выставлена");
    IssueRow is;
    // The counterparty's right is checked in the sector of the bunch's instrument; an instrument
    // that cannot be read is refused as no right.
    if (!issueOf(m_db, QStringLiteral("issue_id = ?"), row[2], is) || !mayTrade(user, is.sector))
        return refusal(RefNoTradeRight, "Нет права торговли в секторе");
    // The answer letter becomes the bunch's state as it is: 'A' for accepted, 'R' for refused.
    if (!setBunchState(bunch, str(answer)))
        return kDatabaseError;
    return Answer{bunch, 0, QString()};
}

// Only the proposer's participant withdraws a bunch or one of its contracts.
Answer NegotiatedOrders::withdrawBunch(const TradeUser &user, int32_t number)
{
    QVector<QVariant> row;
    if (const auto refused = orderRow(QStringLiteral("SELECT kind, owner_part, state, bunch_no FROM bunch_orders "
                                                     "WHERE order_no = ?"),
                                      number, "Заявка не найдена", row))
        return *refused;
    if (row[1].toInt() != user.partId)
        return refusal(ErrNotOwner, "Заявка другого участника");
    // A bunch can be withdrawn while drafted, posted or refused. A contract can be withdrawn only
    // while it is a draft, and only while its own bunch is still a draft.
    const char state = letter(row[2]);
    const bool bunch = letter(row[0]) == 'b';
    if (bunch ? !(state == 'X' || state == 'Y' || state == 'R') : state != 'X')
        return refusal(ErrOrderClosed, "Заявка уже исполнена или снята");
    if (!bunch) {
        auto b = m_db.query(QStringLiteral("SELECT state FROM bunch_orders WHERE order_no = ?"), {row[3]});
        if (!b || b.value().isEmpty() || letter(b.value().first()[0]) != 'X')
            return refusal(ErrOrderClosed, "Связка уже выставлена");
    }
    // What the withdrawal takes away, for its answer: a contract's lots; for
    // a bunch the bunch itself and each contract still standing in it. Never
    // 0, which would tell the workstation there was nothing to withdraw.
    int32_t withdrawn = 0;
    if (bunch) {
        auto n = m_db.query(QStringLiteral("SELECT COUNT(*) FROM bunch_orders WHERE bunch_no = ? AND state <> 'D'"),
                            {number});
        if (!n || n.value().isEmpty())
            return kDatabaseError;
        // A bunch with 3 contracts still standing answers 4.
        withdrawn = 1 + n.value().first()[0].toInt();
    } else {
        auto q = m_db.query(QStringLiteral("SELECT qty FROM bunch_orders WHERE order_no = ?"), {number});
        if (!q || q.value().isEmpty())
            return kDatabaseError;
        withdrawn = std::max(1, q.value().first()[0].toInt());
    }
    const qint64 seq = nextSeq();
    // One update withdraws the row. When the row is a bunch (the bound kind letter equals 'b'), it
    // also withdraws every row whose bunch_no is its number, including contracts withdrawn
    // earlier, so all of them take the new sequence.
    if (seq < 0 || !m_db.query(QStringLiteral("UPDATE bunch_orders SET state = 'D', seq = ? WHERE order_no = ? OR "
                                              "(bunch_no = ? AND ? = 'b')"),
                               {seq, number, number, str(letter(row[0]))}))
        return kDatabaseError;
    return Answer{number, withdrawn, QString()};
}

// ---- the feed -------------------------------------------------------------------------------

char NegotiatedFeed::viewerState(char bunchState, char rowState, bool contract, bool owner)
{
    // The state a viewer sees. A withdrawn contract is shown only to the owner, and a draft
    // likewise only to the owner. A posted bunch shows as 'Y' to the owner and 'I' to the
    // counterparty. A refused one shows as 'R' to the owner and withdrawn to the other, and an
    // accepted one as 'E' to both. 0 means the viewer is not shown the row.
    if (contract && rowState == 'D')
        return owner ? 'D' : 0;
    switch (bunchState) {
    case 'X': return owner ? 'X' : 0;
    case 'Y': return owner ? 'Y' : 'I';
    case 'R': return owner ? 'R' : 'D';
    case 'A': return 'E';
    case 'D': return 'D';
    default: return 0;
    }
}

bool NegotiatedFeed::offerExpired(const QString &acceptTime, const QTime &now)
{
    // The accept time reads as "hh:mm", and the offer expires once the current minute reaches it:
    // "14:30" expires from 14:30:00 on. An empty or unreadable time never expires.
    const QTime until = QTime::fromString(acceptTime.trimmed(), QStringLiteral("hh:mm"));
    return until.isValid() && until <= QTime(now.hour(), now.minute());
}

void NegotiatedFeed::expireOffers(const QTime &now)
{
    // Each expired offer takes its own sequence number and state 'R'; a failure is only logged,
    // and the remaining offers are still tried.
    auto rows = m_db.query(QStringLiteral("SELECT offer_no, accept_time FROM offers WHERE state = 'N' AND "
                                          "accept_time <> ''"));
    if (!rows)
        return;
    for (const auto &r : rows.value()) {
        if (!offerExpired(r[1].toString(), now))
            continue;
        if (!m_db.query(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1")) ||
            !m_db.query(QStringLiteral("UPDATE offers SET state = 'R', seq = (SELECT seq FROM market_seq WHERE id = 1) "
                                       "WHERE offer_no = ?"),
                        {r[0]}))
            qWarning("trading server: offer %d not expired", r[0].toInt());
    }
}

QVector<QByteArray> NegotiatedFeed::items(quintptr connection, int32_t partId, qint64 since)
{
    // The numbers this connection has been sent as open, created empty on first use. A request
    // from sequence 0 or below is a full refresh, so it starts the set over.
    QSet<int> &held = m_held[connection];
    if (since <= 0)
        held.clear();
    QVector<QByteArray> out;
    // Swap rows go out first, then bunch rows.
    swapItems(held, partId, since, out);
    bunchItems(held, partId, since, out);
    return out;
}

namespace {

// Sends a row that the client shows, or the removal of one it holds.
bool goesOut(QSet<int> &held, int number, bool open)
{
    // An open row is always sent and remembered. A closed one is sent only as the removal of a row
    // the connection holds, which is then forgotten; remove returns false when the row was not
    // held.
    if (open) {
        held.insert(number);
        return true;
    }
    return held.remove(number);
}

// Each feed item is the letter 'L' followed by the encoded order record.
QByteArray item(const tradeproto::TOrderRec &o) { return QByteArray(1, 'L') + tradeproto::encodeOrder(o); }

} // namespace

void NegotiatedFeed::swapItems(QSet<int> &held, int32_t partId, qint64 since, QVector<QByteArray> &out)
{
    // Swaps of every participant are listed. A full refresh (since ≤ 0) asks for open ones only,
    // and the bound -1 takes every sequence.
    auto rows = m_db.query(
        QStringLiteral("SELECT s.order_no, s.trader_id, s.part_id, i.issue_index, s.buy_issue, s.price, "
                       "s.price_swap, s.rest, s.rest_swap, s.amount, s.sum_swap, s.account_id, s.client_id, s.trd_acc, "
                       "s.client_code, s.comment, s.time, s.md, s.state, i.lot FROM swap_orders s JOIN instruments i "
                       "ON i.issue_id = s.sale_issue WHERE s.seq > ? %1 ORDER BY s.seq, s.order_no")
            .arg(since <= 0 ? QStringLiteral("AND s.state = 'N'") : QString()),
        {since > 0 ? since : -1});
    if (!rows)
        return;
    for (const auto &r : rows.value()) {
        const char state = letter(r[18]);
        if (!goesOut(held, r[0].toInt(), state == 'N'))
            continue;
        // own decides how much of the row the viewer sees: account, client, trading account and
        // client code are blanked for other participants.
        const bool own = r[2].toInt() == partId;
        tradeproto::TOrderRec o = tradeproto::zeroRow<tradeproto::TOrderRec>();
        o._id = r[0].toInt();
        o._tr = own ? r[1].toInt() : 0; // other firms' traders stay hidden
        o._dl = r[2].toInt();
        o.idx = r[3].toInt();
        o._isid_repo = r[4].toInt();
        o._pr = r[5].toDouble();
        o.price_swap = r[6].toDouble();
        o._rs = r[7].toInt();
        o.rest_swap = r[8].toInt();
        o._sm = r[9].toDouble();
        o.sum_swap = r[10].toDouble();
        o._acc_id = own ? r[11].toInt() : 0;
        o._cl_id = own ? r[12].toInt() : 0;
        o.trd_acc.set(own ? r[13].toString() : QString());
        o._subkod.set(own ? r[14].toString() : QString());
        o._com.set(r[15].toString());
        o._tim.set(r[16].toString());
        o.md = letter(r[17]);
        o.lot = r[19].toInt();
        // Every swap record carries type 'W', kind 'p' and 'l' in mrkt; its state is the row's
        // own.
        o._tp = 'W';
        o._ob = 'p';
        o.mrkt = 'l';
        o.stat = state;
        out << item(o);
    }
}

void NegotiatedFeed::bunchItems(QSet<int> &held, int32_t partId, qint64 since, QVector<QByteArray> &out)
{
    // Only rows where the participant is the owner or the counterparty are read. Each row carries
    // its own state and its bunch's, falling back to its own when bunch_no matches no row (as for
    // a bunch row), plus the futures client's code. Ordering by kind sends bunch rows ('b') before
    // contract rows ('g').
    auto rows = m_db.query(
        QStringLiteral("SELECT o.order_no, o.bunch_no, o.kind, o.trader_id, o.owner_part, o.counter_part, "
                       "i.issue_index, o.side, o.price, o.qty, o.client_id, o.hedge, o.hedge_date, o.comment, o.time, "
                       "o.state, COALESCE(b.state, o.state), f.kod FROM bunch_orders o JOIN instruments i ON "
                       "i.issue_id = o.issue_id LEFT JOIN bunch_orders b ON b.order_no = o.bunch_no LEFT JOIN "
                       "fot_client f ON f.id = o.client_id WHERE (o.owner_part = ?1 OR o.counter_part = ?1) AND "
                       "o.seq > ?2 ORDER BY o.kind, o.seq, o.order_no"),
        {partId, since > 0 ? since : -1});
    if (!rows)
        return;
    for (const auto &r : rows.value()) {
        const bool owner = r[4].toInt() == partId;
        const bool contract = letter(r[2]) == 'g';
        const char state = viewerState(letter(r[16]), letter(r[15]), contract, owner);
        // Drafts, posted, counterparty-view and refused states count as open; 'E', 'D' and hidden
        // rows count as closed.
        const bool open = state == 'X' || state == 'Y' || state == 'I' || state == 'R';
        if (!goesOut(held, r[0].toInt(), open))
            continue;
        tradeproto::TOrderRec o = tradeproto::zeroRow<tradeproto::TOrderRec>();
        o._id = r[0].toInt();
        // A contract's bunch number travels in _isid_repo.
        o._isid_repo = r[1].toInt();
        o._ob = letter(r[2]);
        o._tr = owner ? r[3].toInt() : 0;
        o._dl = r[4].toInt();
        o._acc_id = owner ? r[5].toInt() : r[4].toInt(); // the other party
        o.idx = r[6].toInt();
        o._tp = letter(r[7]);
        o._pr = r[8].toDouble();
        o._rs = r[9].toInt();
        o._cl_id = owner ? r[10].toInt() : 0;
        // Only the owner sees the futures client code, in the trading account field; the hedge
        // date goes into _subkod for both sides.
        o.trd_acc.set(owner ? r[17].toString() : QString());
        o.hdg = letter(r[11]);
        o._subkod.set(r[12].toString());
        o._com.set(r[13].toString());
        o._tim.set(r[14].toString());
        o.md = 't';
        // A row the viewer is no longer shown (state 0) gets here only as a removal, and is marked
        // withdrawn.
        o.stat = state ? state : 'D';
        out << item(o);
    }
}

} // namespace sim
