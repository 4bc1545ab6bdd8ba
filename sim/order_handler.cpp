/*
 * Turns a session's request-1 (order) and request-2 (offer) transactions into answers, and encodes
 * each answer as the matching result record. An order transaction is decoded and checked against
 * the session user, then goes to one of these: the negotiated markets, a withdrawal, a command, a
 * transfer, the auction queue, a change, or the matching engine's addOrder. An offer transaction
 * withdraws, refuses, accepts or inserts rows of the offers table directly. Each offer change is
 * stamped with a fresh market sequence number from nextSeq. Every query runs on the one SimDb
 * shared with the engine and the negotiated orders.
 */
#include "sim/order_handler.h"

#include "link/trading/order_tx.h"
#include "link/trading/trade_codes.h"
#include "platform/codepage.h"
#include "sim/packages/package_statements.h"
#include "sim/positions/position_statements.h"
#include "sim/collateral/collateral_statements.h"
#include "sim/sim_db.h"

#include <QDebug>
#include <QTime>

#include <cmath>
#include <optional>

namespace sim {

using Answer = OrderHandler::Answer;

// An instrument's row as issueAt reads it, found by the index the transaction names.
struct OrderHandler::Issue {
    int32_t id = 0;
    int32_t sector = 0;
    QString mode;
    QString regime;
    // issueAt clamps it to at least 1, whatever the column holds.
    int32_t lot = 1;
    double nominal = 0;
    bool percent = false; // priced in percent of the nominal
    // Mode "r" marks REPO, whose transactions give the quantity in the amount field rather than
    // the volume.
    bool repo() const { return mode == QLatin1String("r"); }
};

namespace {

// A refusal always reports quantity 0; callers that must echo the asked quantity build the Answer
// themselves.
Answer refusal(int32_t code, const QString &text) { return Answer{code, 0, text}; }

// On success the quantity is the engine's rest and the text is empty; on refusal the quantity is 0
// and the engine's text is kept.
Answer fromEngine(const OrderResult &r) { return Answer{r.code, r.ok() ? r.rest : 0, r.ok() ? QString() : r.text}; }

// Turns a fixed-size cp1251 field of the transaction into a QString.
QString ansiField(const char *field, std::size_t size)
{
    return platform::fromCp1251(tradeproto::fieldText(field, size));
}

// Returned wherever a query fails; it carries no text.
const Answer kDatabaseError{ErrDatabase, 0, QString()};

// Whether the trader may trade in the instrument's sector (withdrawals too).
bool mayTradeIssue(SimDb &db, int32_t traderId, int32_t issueId)
{
    // The join reaches the right through the instrument's sector, for callers that know only a
    // stored issue id, such as withdrawals of existing orders and offers.
    auto rows = db.query(QStringLiteral("SELECT r.can_trade FROM trade_rights r JOIN instruments i ON "
                                        "i.sector_id = r.sector_id WHERE r.trader_id = ? AND i.issue_id = ?"),
                         {traderId, issueId});
    // A failed query, a missing rights row and can_trade 0 all count as no right.
    return rows && !rows.value().isEmpty() && rows.value().first()[0].toInt() != 0;
}

Answer noSectorRight() { return refusal(RefNotAllowed, QStringLiteral("Нет права торговли в секторе")); }

// The interbank credit sector, whose orders name an amount, not a volume.
constexpr int32_t kCreditSector = 11;

// The REPO amount of an order ("Сумма РЕПО", in lots) when it is a whole
// number of lots above 0 that fits the book's quantity.
std::optional<int> repoLots(double amount)
{
    // Example: 12.0 gives 12 lots; 12.5, 0, NaN and 3e9 give nothing. The upper bound keeps the
    // int conversion in range.
    if (!std::isfinite(amount) || amount < 1 || amount > 2147483647.0 || amount != std::floor(amount))
        return std::nullopt;
    return int(amount);
}

// A credit is ordered, and changed, by its amount with no volume: the book
// holds it as that many lots. Nothing when the transaction names a volume
// or the amount is no whole lot that fits the book's quantity.
std::optional<int> creditLots(const tradeproto::TOrderTx &tx, int32_t lot)
{
    // Example: lot 10 and amount 250 give 25 lots, while amount 5 gives nothing because it is
    // below one lot. When nothing is returned, callers keep the transaction's volume unchanged.
    if (tx.Volume != 0 || lot <= 0 || !std::isfinite(tx.Amount) || tx.Amount < lot ||
        tx.Amount / lot > 2147483647.0)
        return std::nullopt;
    return int(tx.Amount / lot);
}

// What becomes of an order's rest, as its type letter asks; any letter but
// these two keeps the rest in the book.
OrderType orderType(char letter)
{
    // Maps the transaction's type letter to the engine's order type.
    switch (letter) {
    case WithdrawRestOrder: return WithdrawRestOrder;
    case AllOrNothingOrder: return AllOrNothingOrder;
    default: return OrdinaryOrder;
    }
}

// With an empty operation letter, these codes make OrderNo a command code rather than an order
// number; order() tests this before a transfer or a new order.
bool isCommandCode(int32_t code)
{
    using namespace tradeproto;
    switch (code) {
    case txWithdrawPackage:
    case txMoneyLimit:
    case txAccountTraders:
    case txAccountTransfer:
    case txDisconnectTrader:
    case txClientLimits:
    case txMessage: return true;
    default: return false;
    }
}

} // namespace

// The engine and the negotiated orders work on the same database as the handler.
OrderHandler::OrderHandler(SimDb &db) : m_db(db), m_engine(db), m_negotiated(db) {}

TradeRecord OrderHandler::handle(const TradeUser &user, uint8_t request, const QByteArray &payload)
{
    // Only cg_SetOrder is decoded as an order; any other request that reaches here is decoded as
    // an offer, and the reply type follows the same choice.
    const bool regular = request == tradeproto::cg_SetOrder;
    const Answer a = regular ? order(user, payload) : offer(user, payload);
    // The answer text goes out in cp866; the record's second field is always 0.
    return TradeRecord{uint8_t(regular ? tradeproto::rcOrderResult : tradeproto::rcOffertResult), 0,
                       tradeproto::encodeTxResult(a.result, a.quantity, platform::toCp866(a.text))};
}

// Returns false both for an unknown index and for a failed query; callers report either as an
// unknown instrument.
bool OrderHandler::issueAt(int index, Issue &out)
{
    auto rows = m_db.query(
        QStringLiteral("SELECT issue_id, sector_id, mode, regime, lot, nominal, has_yield FROM instruments "
                       "WHERE issue_index = ?"),
        {index});
    if (!rows || rows.value().isEmpty())
        return false;
    const auto &r = rows.value().first();
    out.id = r[0].toInt();
    out.sector = r[1].toInt();
    out.mode = r[2].toString();
    out.regime = r[3].toString().trimmed();
    // A lot of 0 or NULL in the table becomes 1, so lot arithmetic never divides by zero.
    out.lot = std::max(1, r[4].toInt());
    out.nominal = r[5].toDouble();
    out.percent = r[6].toInt() != 0;
    return true;
}

// The right is per trader and sector; a missing row or a failed query means no right.
bool OrderHandler::mayTrade(const TradeUser &user, int32_t sector)
{
    auto rows = m_db.query(QStringLiteral("SELECT can_trade FROM trade_rights WHERE trader_id = ? AND sector_id = ?"),
                           {user.traderId, sector});
    return rows && !rows.value().isEmpty() && rows.value().first()[0].toInt() != 0;
}

// True only when the account belongs to the session's participant.
bool OrderHandler::ownAccount(const TradeUser &user, int32_t account)
{
    auto rows = m_db.query(QStringLiteral("SELECT 1 FROM accounts WHERE acc_id = ? AND part_id = ?"),
                           {account, user.partId});
    return rows && !rows.value().isEmpty();
}

// Gives 0 when no rights row exists or the query fails.
int32_t OrderHandler::role(const TradeUser &user, int32_t sector)
{
    auto rows = m_db.query(QStringLiteral("SELECT role FROM trade_rights WHERE trader_id = ? AND sector_id = ?"),
                           {user.traderId, sector});
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toInt() : 0;
}

// A chief of the session's own firm may change or withdraw other traders' orders and offers of
// that firm.
bool OrderHandler::isChief(const TradeUser &user)
{
    auto rows = m_db.query(QStringLiteral("SELECT is_chief FROM traders WHERE trader_id = ? AND part_id = ?"),
                           {user.traderId, user.partId});
    return rows && !rows.value().isEmpty() && rows.value().first()[0].toInt() != 0;
}

// Increments the single counter row and then reads it. Callers treat -1, from either a failed
// update or a failed read, as a database error.
qint64 OrderHandler::nextSeq()
{
    if (!m_db.query(QStringLiteral("UPDATE market_seq SET seq = seq + 1 WHERE id = 1")))
        return -1;
    auto rows = m_db.query(QStringLiteral("SELECT seq FROM market_seq WHERE id = 1"));
    return rows && !rows.value().isEmpty() ? rows.value().first()[0].toLongLong() : -1;
}

// ---- request 1 ---------------------------------------------------------------

Answer OrderHandler::order(const TradeUser &user, const QByteArray &payload)
{
    auto decoded = tradeproto::orderTxFromWire(payload);
    if (!decoded)
        return refusal(RefBadFormat, QStringLiteral("Неверный формат транзакции"));
    const tradeproto::TOrderTx &tx = decoded.value();
    // The exchange acts for the logged-in trader only, whatever the client sent.
    if (tx.Trader != user.traderId || tx.Participant != user.partId)
        return refusal(RefWrongTrader, QStringLiteral("Трейдер не соответствует пользователю сеанса"));
    // The operation letter chooses the path below; 0 means no letter was sent.
    const char op = tx.OpLetter;
    // swaps and bunches: the negotiated markets
    if (m_negotiated.handles(tx)) {
        const NegotiatedOrders::Answer a = m_negotiated.handle(user, tx);
        // a refused entry comes back with the quantity it asked for, as a
        // book's order does: the trader corrects it in the dialog shown again
        const bool entry = op != 'D' && op != 'U';
        // Example: a refused new swap asking 5 answers with quantity 5, but a refused 'D' or 'U'
        // answers with the quantity NegotiatedOrders gave.
        return Answer{a.result, a.result < 0 && entry ? int32_t(tx.Volume) : a.quantity, a.text};
    }
    // A nonzero volume asks that the withdrawn orders be kept in the draft package.
    if (op == 'D' || op == 'U')
        return withdraw(user, tx.OrderNo, tx.IssueIndex, tx.Kind, tx.Price, tx.Volume != 0);
    // Command and transfer transactions skip the instrument, right and account checks below; their
    // own handlers check what they need.
    if (op == 0 && isCommandCode(tx.OrderNo))
        return command(user, tx.OrderNo, tx.IssueIndex, tx.ClientId, tx.MoneyAccount, tx.Kind, tx.Price, tx.Amount);
    if (op == 0 && tx.Kind == 'f') // a transfer between positions
        return transferOrder(m_db, user, tx);

    Issue is;
    if (!issueAt(tx.IssueIndex, is))
        return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    if (!mayTrade(user, is.sector))
        return refusal(RefNoTradeRight, QStringLiteral("Нет права торговли в секторе"));
    // An account of 0 or less names none and is not checked.
    if (tx.MoneyAccount > 0 && !ownAccount(user, tx.MoneyAccount))
        return refusal(RefNotOwnAccount, QStringLiteral("Счёт другого участника"));

    // A change is tried before the auction queue, so it is never queued.
    if (op == 'M')
        return changeOrder(user, tx, is);
    // Securities auctions queue their orders (amount-only purchases too).
    if (isSecuritiesAuction(is.regime) && tx.OrderNo == 0) {
        // Only new orders (OrderNo 0) are queued, and the queue's answer is passed on unchanged.
        AuctionOrder a;
        a.traderId = user.traderId;
        a.partId = user.partId;
        a.issueId = is.id;
        a.side = tx.Side;
        a.price = tx.Price;
        a.volume = tx.Volume;
        a.amount = tx.Amount;
        a.kind = tx.Kind;
        a.comment = ansiField(tx.Comment, sizeof tx.Comment);
        a.tradeAccount = ansiField(tx.TradeAccount, sizeof tx.TradeAccount);
        a.clientCode = ansiField(tx.ClientCode, sizeof tx.ClientCode);
        a.clientId = tx.ClientId;
        a.accountId = tx.MoneyAccount;
        const AuctionAnswer r = enterAuctionOrder(m_db, a);
        return Answer{r.result, r.quantity, r.text};
    }
    // Negative order numbers that are not command codes go on to the engine only in sector 3.
    if (tx.OrderNo < 0 && is.sector != 3)
        return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));

    NewOrder o;
    o.issueId = is.id;
    o.traderId = user.traderId;
    o.partId = user.partId;
    o.side = tx.Side;
    o.price = tx.Price;
    o.qty = tx.Volume;
    // In the credit sector a usable amount replaces the volume; otherwise the volume is sent as it
    // came.
    if (is.sector == kCreditSector)
        if (const std::optional<int> lots = creditLots(tx, is.lot))
            o.qty = *lots;
    // A REPO order names its amount in lots and its term in the volume field:
    // the book holds the amount.
    if (is.repo()) {
        const std::optional<int> lots = repoLots(tx.Amount);
        // Unlike credit, a REPO order with no usable amount is refused rather than falling back to
        // the volume.
        if (!lots)
            return refusal(ErrBadQuantity, QStringLiteral("Неверное количество"));
        o.qty = *lots;
    }
    // Any limit letter but 'm' makes a limit order.
    o.limit = tx.LimitLetter == 'm' ? 'm' : 'l';
    // An empty kind becomes 'p', the same default the package withdrawal uses.
    o.kind = tx.Kind ? tx.Kind : 'p';
    o.opLetter = tx.OpLetter;
    o.type = orderType(tx.OrderType);
    o.comment = ansiField(tx.Comment, sizeof tx.Comment);
    o.trdAcc = ansiField(tx.TradeAccount, sizeof tx.TradeAccount);
    o.clientCode = ansiField(tx.ClientCode, sizeof tx.ClientCode);
    o.extref = ansiField(tx.ExtRef, sizeof tx.ExtRef);
    o.clientId = tx.ClientId;
    o.accountId = tx.MoneyAccount;
    o.linkedIssue = tx.LinkedIssue;
    const OrderResult r = m_engine.addOrder(o);
    // A refused order comes back with the quantity it asked for.
    return r.ok() ? fromEngine(r) : Answer{r.code, tx.Volume, r.text};
}

// A change of price or volume: of the order named, or in a regime whose
// transaction names none, of the trader's latest open order of the
// instrument on that side.
Answer OrderHandler::changeOrder(const TradeUser &user, const tradeproto::TOrderTx &tx, const Issue &is)
{
    int32_t number = tx.OrderNo;
    // A number of 0 or less means "the latest open order of this trader, instrument and side".
    if (number <= 0) {
        auto rows = m_db.query(QStringLiteral("SELECT MAX(order_no) FROM orders WHERE issue_id = ? AND "
                                              "trader_id = ? AND side = ? AND state IN ('N', 'O')"),
                               {is.id, user.traderId, QString(QChar::fromLatin1(tx.Side))});
        if (!rows)
            return kDatabaseError;
        number = rows.value().isEmpty() ? 0 : rows.value().first()[0].toInt();
        if (number <= 0)
            return refusal(ErrUnknownOrder, QStringLiteral("Заявка не найдена"));
    }
    // The query is limited to the session's participant, so for another firm's order it finds
    // nothing and no trader check is made here; the engine is given user.partId.
    auto owner = m_db.query(QStringLiteral("SELECT trader_id FROM orders WHERE order_no = ? AND part_id = ?"),
                            {number, user.partId});
    if (owner && !owner.value().isEmpty() && owner.value().first()[0].toInt() != user.traderId &&
        !isChief(user))
        return refusal(RefNotOwnOrder, QStringLiteral("Заявка другого трейдера"));
    // The quantity follows the same credit and REPO rules as a new order.
    int32_t qty = tx.Volume;
    if (is.sector == kCreditSector)
        if (const std::optional<int> lots = creditLots(tx, is.lot))
            qty = *lots;
    if (is.repo()) {
        const std::optional<int> lots = repoLots(tx.Amount);
        if (!lots)
            return refusal(ErrBadQuantity, QStringLiteral("Неверное количество"));
        qty = *lots;
    }
    const OrderResult r = m_engine.changeOrder(number, user.partId, tx.Price, qty);
    // A refused change comes back with the quantity it asked for, as a
    // refused order does.
    return r.ok() ? fromEngine(r) : Answer{r.code, tx.Volume, r.text};
}

// Checks run in this order: the order exists, belongs to the same participant, belongs to the same
// trader or the trader is a chief, and the trader has the sector right. Only then does the engine
// withdraw it. The row is read first, so the draft package gets the order as it stood, rest
// included.
Answer OrderHandler::withdrawOne(const TradeUser &user, int32_t orderNo, bool toPackage)
{
    auto rows = m_db.query(QStringLiteral("SELECT trader_id, part_id, issue_id, side, price, rest, kind FROM orders "
                                          "WHERE order_no = ?"),
                           {orderNo});
    if (!rows)
        return kDatabaseError;
    if (rows.value().isEmpty())
        return refusal(ErrUnknownOrder, QStringLiteral("Заявка не найдена"));
    const auto o = rows.value().first();
    if (o[1].toInt() != user.partId)
        return refusal(ErrNotOwner, QStringLiteral("Заявка другого участника"));
    if (o[0].toInt() != user.traderId && !isChief(user))
        return refusal(RefNotOwnOrder, QStringLiteral("Заявка другого трейдера"));
    if (!mayTradeIssue(m_db, user.traderId, o[2].toInt()))
        return noSectorRight();
    const OrderResult r = m_engine.withdrawOrder(orderNo, user.partId);
    // A failure to record the draft is only logged; the answer still reports the withdrawal.
    if (r.ok() && toPackage &&
        !m_db.query(QStringLiteral("INSERT INTO draft_package(trader_id, part_id, issue_id, side, price, qty, kind, "
                                   "order_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {o[0], o[1], o[2], o[3], o[4], o[5], o[6], orderNo}))
        qWarning("trading server: order %d withdrawn but not kept in the draft package", orderNo);
    return fromEngine(r);
}

// txWithdrawKind adds no filter; txWithdrawAtPrice adds the issue and the price; any other code
// adds the issue. Returns false only when the issue index is unknown.
bool OrderHandler::narrowWithdrawal(int32_t number, int issueIndex, double price, QString &sql,
                                    QVector<QVariant> &params)
{
    if (number == tradeproto::txWithdrawKind)
        return true;
    Issue is;
    if (!issueAt(issueIndex, is))
        return false;
    sql += QStringLiteral(" AND issue_id = ?");
    params << is.id;
    if (number == tradeproto::txWithdrawAtPrice) {
        sql += QStringLiteral(" AND price = ?");
        params << price;
    }
    return true;
}

Answer OrderHandler::withdraw(const TradeUser &user, int32_t number, int issueIndex, char kind, double price,
                              bool toPackage)
{
    if (number > 0)
        return withdrawOne(user, number, toPackage);
    // Codes below txWithdrawAtPrice, and txNew, are refused; other non-positive codes withdraw a
    // group of orders.
    if (number < tradeproto::txWithdrawAtPrice || number == tradeproto::txNew)
        return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));
    // A group withdrawal takes only the session trader's own open orders of the kind, even for a
    // chief.
    QString sql = QStringLiteral("SELECT order_no FROM orders WHERE part_id = ? AND trader_id = ? AND "
                                 "state IN ('N', 'O') AND kind = ?");
    QVector<QVariant> params{user.partId, user.traderId, QString(QChar::fromLatin1(kind))};
    if (!narrowWithdrawal(number, issueIndex, price, sql, params))
        return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    auto rows = m_db.query(sql + QStringLiteral(" ORDER BY order_no"), params);
    if (!rows)
        return kDatabaseError;
    // Refused orders are skipped silently. Example: three orders where the second lacks the sector
    // right and the others report 5 and 7 give Answer{2, 12}.
    int32_t count = 0, lots = 0;
    for (const auto &r : rows.value()) {
        const Answer a = withdrawOne(user, r[0].toInt(), toPackage);
        if (a.result > 0) {
            ++count;
            lots += a.quantity;
        }
    }
    // The result is the count of withdrawn orders, so a group that matches nothing answers {0, 0}.
    return Answer{count, lots, QString()};
}

Answer OrderHandler::command(const TradeUser &user, int32_t code, int32_t argument, int32_t client, int32_t account,
                             char kind, double value, double amount)
{
    const Answer notAllowed = refusal(RefNotAllowed, QStringLiteral("Недостаточно прав для операции"));
    // a limit or a transfer of no finite amount never reaches the records
    const bool valueUsed = code == tradeproto::txMoneyLimit || code == tradeproto::txClientLimits;
    if ((valueUsed && !std::isfinite(value)) || (code == tradeproto::txAccountTransfer && !std::isfinite(amount)))
        return refusal(ErrPriceLimits, QStringLiteral("Сумма вне допустимых пределов"));
    switch (code) {
    case tradeproto::txWithdrawPackage: {
        Issue is;
        if (!issueAt(argument, is))
            return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
        if (!mayTrade(user, is.sector))
            return refusal(RefNoTradeRight, QStringLiteral("Нет права торговли в секторе"));
        // Withdraws every open order of the trader on that issue and kind (default 'p'), never
        // keeping them in a draft package.
        return withdraw(user, tradeproto::txWithdrawIssue, argument, kind ? kind : 'p', 0, false);
    }
    case tradeproto::txMoneyLimit:
    case tradeproto::txAccountTraders:
    case tradeproto::txAccountTransfer:
        return collateralCommand(m_db, user, code, argument, client, account, kind, value, amount);
    case tradeproto::txClientLimits:
        return clientLimits(user, argument, client, account, value, kind);
    case tradeproto::txMessage: // tell the recipients
        // a notice goes out in the sender's own firm only
        if (account != user.partId)
            return refusal(RefWrongTrader, QStringLiteral("Участник не соответствует пользователю сеанса"));
        // Only the sender's firm and the recipient are stored; no message text is written here.
        if (!m_db.query(QStringLiteral("INSERT INTO message_notices(from_part, recipient) VALUES (?, ?)"),
                        {user.partId, argument}))
            return kDatabaseError;
        return Answer{1, 0, QString()};
    case tradeproto::txDisconnectTrader: {
        // Only a chief may ask, and only for a trader of the chief's own firm.
        if (!isChief(user))
            return notAllowed;
        auto t = m_db.query(QStringLiteral("SELECT 1 FROM traders WHERE trader_id = ? AND part_id = ?"),
                            {argument, user.partId});
        if (!t || t.value().isEmpty())
            return Answer{-1, 0, QString()}; // the client's own text explains it
        return Answer{1, 0, QString()};
    }
    default: return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));
    }
}

// The limit of a client's position in a futures contract: the exchange's
// position keeping checks and stores it.
Answer OrderHandler::clientLimits(const TradeUser &user, int32_t issueId, int32_t client, int32_t firm, double value,
                                  char kind)
{
    // The position answer's second value is passed on as the quantity.
    const PositionAnswer a = setClientPositionLimit(m_db, user.traderId, user.partId, issueId, client, firm, kind, value);
    return Answer{a.result, a.second, a.text};
}

// ---- request 2 ---------------------------------------------------------------

Answer OrderHandler::withdrawOffers(const TradeUser &user, int32_t number, int issueIndex, double price,
                                    bool toPackage)
{
    // States J, N and R are the ones still open to withdrawal. By number, any offer of the firm is
    // found and the owner check follows; otherwise only the trader's own offers are taken,
    // narrowed as for orders.
    QString sql = QStringLiteral("SELECT offer_no, trader_id, issue_id, side, price, volume, kind FROM offers "
                                 "WHERE owner_part = ? AND state IN ('J', 'N', 'R')");
    QVector<QVariant> params{user.partId};
    if (number > 0) {
        sql += QStringLiteral(" AND offer_no = ?");
        params << number;
    } else {
        sql += QStringLiteral(" AND trader_id = ?");
        params << user.traderId;
        if (!narrowWithdrawal(number, issueIndex, price, sql, params))
            return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    }
    auto rows = m_db.query(sql, params);
    if (!rows)
        return kDatabaseError;
    if (number > 0 && rows.value().isEmpty())
        return refusal(ErrUnknownOrder, QStringLiteral("Предложение не найдено"));
    // A number selects at most one offer, so only the first row needs the trader check.
    if (number > 0 && rows.value().first()[1].toInt() != user.traderId && !isChief(user))
        return refusal(RefNotOwnOrder, QStringLiteral("Предложение другого трейдера"));
    // Sector rights are checked on every row before any change, so a missing right withdraws
    // nothing.
    for (const auto &r : rows.value())
        if (!mayTradeIssue(m_db, user.traderId, r[2].toInt()))
            return noSectorRight();
    // One sequence number marks the whole group, so every withdrawn offer shows as changed
    // together.
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    int32_t count = 0, volume = 0;
    for (const auto &r : rows.value()) {
        // State 'W' marks the offer withdrawn.
        if (!m_db.query(QStringLiteral("UPDATE offers SET state = 'W', seq = ? WHERE offer_no = ?"), {seq, r[0]}))
            return kDatabaseError;
        if (toPackage &&
            !m_db.query(QStringLiteral("INSERT INTO draft_package(trader_id, part_id, issue_id, side, price, qty, "
                                       "kind, order_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {r[1], user.partId, r[2], r[3], r[4], r[5], r[6], r[0]}))
            qWarning("trading server: offer %d withdrawn but not kept in the draft package", r[0].toInt());
        ++count;
        volume += r[5].toInt();
    }
    // Example: withdrawing offer 40 of volume 3 gives {40, 3}; a group of two offers of volumes 3
    // and 4 gives {2, 7}.
    if (number > 0)
        return Answer{number, volume, QString()};
    return Answer{count, volume, QString()};
}

Answer OrderHandler::offer(const TradeUser &user, const QByteArray &payload)
{
    auto decoded = tradeproto::offertTxFromWire(payload);
    if (!decoded)
        return refusal(RefBadFormat, QStringLiteral("Неверный формат транзакции"));
    const tradeproto::TOffertTx &tx = decoded.value();
    // Only the trader is compared here; the participant is taken from the session in what follows.
    if (tx.Trader != user.traderId)
        return refusal(RefWrongTrader, QStringLiteral("Трейдер не соответствует пользователю сеанса"));
    // Positive numbers and the range of withdrawal codes withdraw offers; a nonzero volume keeps
    // them in the draft package.
    if (tx.OrderNo > 0 || (tx.OrderNo >= tradeproto::txWithdrawAtPrice && tx.OrderNo <= tradeproto::txWithdrawKind))
        return withdrawOffers(user, tx.OrderNo, tx.IssueIndex, tx.Price, tx.Volume != 0);

    if (tx.OrderNo == tradeproto::txRefuseOffer)
        return refuseOffer(user, tx.RefOfferNo);
    if (tx.OrderNo != 0)
        return refusal(RefUnknownCommand, QStringLiteral("Неизвестная операция"));

    Issue is;
    if (!issueAt(tx.IssueIndex, is))
        return refusal(ErrUnknownIssue, QStringLiteral("Инструмент не найден"));
    // Offers are accepted only on instruments of mode "z".
    if (is.mode != QLatin1String("z"))
        return refusal(ErrNotMatchable, QStringLiteral("Инструмент торгуется не внесистемно"));
    if (!mayTrade(user, is.sector))
        return refusal(RefNoTradeRight, QStringLiteral("Нет права торговли в секторе"));
    if (tx.Side != 'B' && tx.Side != 'S')
        return refusal(ErrBadSide, QStringLiteral("Неверное направление заявки"));
    if (tx.Volume <= 0)
        return refusal(ErrBadQuantity, QStringLiteral("Неверное количество"));
    // The negated comparison also refuses NaN.
    if (!(tx.Price > 0) || !std::isfinite(tx.Price))
        return refusal(ErrPriceLimits, QStringLiteral("Цена вне допустимых пределов"));
    // The engine's size check is applied, so an offer and an order face the same size limits.
    if (const auto refused = MatchingEngine::sizeRefusal(tx.Price, tx.Volume, is.lot, is.nominal, is.percent))
        return fromEngine(*refused);
    // A named offer makes this transaction an acceptance rather than a new offer.
    if (tx.RefOfferNo > 0)
        return acceptOffer(user, tx, is.id);
    return insertOffer(user, tx, is.id);
}

// The refusal of an offer addressed to the participant.
Answer OrderHandler::refuseOffer(const TradeUser &user, int32_t offerNo)
{
    // Only the addressee may refuse; the offer is set to 'J' with a new sequence number.
    auto rows = m_db.query(QStringLiteral("SELECT addressee_part, state, volume FROM offers WHERE offer_no = ?"),
                           {offerNo});
    if (!rows)
        return kDatabaseError;
    if (rows.value().isEmpty())
        return refusal(ErrUnknownOrder, QStringLiteral("Предложение не найдено"));
    const auto o = rows.value().first();
    if (o[0].toInt() != user.partId)
        return refusal(ErrNotOwner, QStringLiteral("Предложение адресовано другому участнику"));
    // QString::contains finds the empty string in any string, so an empty state is excluded
    // separately; an already refused ('J') offer may be refused again.
    if (!QStringLiteral("JNR").contains(o[1].toString()) || o[1].toString().isEmpty())
        return refusal(ErrOrderClosed, QStringLiteral("Предложение уже исполнено или снято"));
    const qint64 seq = nextSeq();
    if (seq < 0 ||
        !m_db.query(QStringLiteral("UPDATE offers SET state = 'J', seq = ? WHERE offer_no = ?"), {seq, offerNo}))
        return kDatabaseError;
    return Answer{offerNo, o[2].toInt(), QString()};
}

// The acceptance of an offer: only the participant it is addressed to takes
// the other side of it, on its instrument; the offer is then matched.
Answer OrderHandler::acceptOffer(const TradeUser &user, const tradeproto::TOffertTx &tx, int32_t issueId)
{
    // Acceptance needs five things: the addressee is the session's firm, it is not the owner, the
    // state is 'N', the offer has not expired, and the instrument matches with the opposite side.
    auto rows = m_db.query(QStringLiteral("SELECT addressee_part, owner_part, state, issue_id, side, volume, "
                                          "accept_time FROM offers WHERE offer_no = ?"),
                           {tx.RefOfferNo});
    if (!rows)
        return kDatabaseError;
    if (rows.value().isEmpty())
        return refusal(ErrUnknownOrder, QStringLiteral("Предложение не найдено"));
    const auto o = rows.value().first();
    if (o[0].toInt() != user.partId || o[1].toInt() == user.partId)
        return refusal(ErrNotOwner, QStringLiteral("Предложение адресовано другому участнику"));
    // An offer whose time has passed but which expireOffers has not yet marked 'R' is refused here
    // all the same.
    if (o[2].toString() != QLatin1String("N") || NegotiatedFeed::offerExpired(o[6].toString(), QTime::currentTime()))
        return refusal(ErrOrderClosed, QStringLiteral("Предложение уже исполнено или снято"));
    if (o[3].toInt() != issueId || o[4].toString() == QString(QChar::fromLatin1(tx.Side)))
        return refusal(ErrNotMatchable, QStringLiteral("Акцепт не соответствует предложению"));
    // Accepting only sets the offer to 'M' with a new sequence number. The answer gives the
    // offer's own number and volume, not the volume sent.
    const qint64 seq = nextSeq();
    if (seq < 0 ||
        !m_db.query(QStringLiteral("UPDATE offers SET state = 'M', seq = ? WHERE offer_no = ?"), {seq, tx.RefOfferNo}))
        return kDatabaseError;
    return Answer{tx.RefOfferNo, o[5].toInt(), QString()};
}

// A new offer that passed the checks: its number and volume.
Answer OrderHandler::insertOffer(const TradeUser &user, const tradeproto::TOffertTx &tx, int32_t issueId)
{
    // The sequence number is taken before the insert so the new row carries it. ValidDate is
    // stored as settle_date, and ValidTime as the accept_time that offerExpired reads.
    const qint64 seq = nextSeq();
    if (seq < 0)
        return kDatabaseError;
    auto ins = m_db.query(
        QStringLiteral("INSERT INTO offers(issue_id, trader_id, owner_part, addressee_part, side, kind, price, volume, "
                       "condition_id, condition2_id, client_id, account_id, comment, client_code, settle_date, "
                       "accept_time, time, state, text, seq) VALUES (?, ?, ?, ?, ?, 'z', ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, 'N', ?, ?)"),
        {issueId, user.traderId, user.partId, tx.PartnerId, QString(QChar::fromLatin1(tx.Side)), tx.Price, tx.Volume,
         tx.ConditionId, tx.Condition2Id, tx.ClientId, tx.MoneyAccount, ansiField(tx.Comment, sizeof tx.Comment),
         ansiField(tx.ClientCode, sizeof tx.ClientCode), ansiField(tx.ValidDate, sizeof tx.ValidDate),
         ansiField(tx.ValidTime, sizeof tx.ValidTime), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
         ansiField(tx.OfferText, sizeof tx.OfferText), seq});
    if (!ins)
        return kDatabaseError;
    // The rowid of the row just inserted is returned as the offer's number.
    auto id = m_db.query(QStringLiteral("SELECT last_insert_rowid()"));
    if (!id || id.value().isEmpty())
        return kDatabaseError;
    return Answer{id.value().first()[0].toInt(), tx.Volume, QString()};
}

} // namespace sim
