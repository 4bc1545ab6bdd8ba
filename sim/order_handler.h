#pragma once

#include "sim/TradeServer.h"
#include "link/trading/order_tx.h"
#include "sim/matching_engine.h"
#include "sim/negotiated/negotiated_orders.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sim {

class SimDb;

// Refusals of the trading server's own checks (the matching engine's codes
// -1..-8 and -99 pass through as they are).
enum OrderRefusal : int32_t {
    RefBadFormat = -20,    // the transaction is not of its size
    RefWrongTrader = -21,  // trader or participant is not the session's
    RefNoTradeRight = -22, // no trading right in the instrument's sector
    RefNotAllowed = -23,   // the user's role does not allow the command
    RefUnknownCommand = -24,
    RefNotOwnOrder = -25,   // another trader's order (not a chief trader)
    RefNotOwnAccount = -26, // a money account of another participant
    RefNotContract = -29,   // an order for a bunch whose instrument is no futures contract
};

// The trading server's handling of the order transactions: request 1 (order,
// change, withdrawal, command) and request 2 (off-system order or offer).
// The trader and participant are the session's; the transaction's own fields
// must match them. Orders go to the matching engine; offers, drafts and the
// commands' state live in the exchange's database. Runs on the simulator's
// thread.
class OrderHandler {
public:
    explicit OrderHandler(SimDb &db);

    // The answer to one transaction: a record 129 (request 1) or 130 (request 2).
    TradeRecord handle(const TradeUser &user, uint8_t request, const QByteArray &payload);

    MatchingEngine &engine() { return m_engine; }

    struct Answer {
        int32_t result = 0;
        int32_t quantity = 0;
        QString text;
    };

private:
    struct Issue;
    Answer order(const TradeUser &user, const QByteArray &payload);
    Answer offer(const TradeUser &user, const QByteArray &payload);
    Answer command(const TradeUser &user, int32_t code, int32_t argument, int32_t client, int32_t account,
                   char kind, double value, double amount);
    Answer withdraw(const TradeUser &user, int32_t number, int issueIndex, char kind, double price, bool toPackage);
    Answer withdrawOffers(const TradeUser &user, int32_t number, int issueIndex, double price, bool toPackage);
    Answer withdrawOne(const TradeUser &user, int32_t orderNo, bool toPackage);
    bool issueAt(int index, Issue &out);
    Answer changeOrder(const TradeUser &user, const tradeproto::TOrderTx &tx, const Issue &is);
    Answer refuseOffer(const TradeUser &user, int32_t offerNo);
    Answer acceptOffer(const TradeUser &user, const tradeproto::TOffertTx &tx, int32_t issueId);
    Answer insertOffer(const TradeUser &user, const tradeproto::TOffertTx &tx, int32_t issueId);
    Answer clientLimits(const TradeUser &user, int32_t issueId, int32_t client, int32_t firm, double value, char kind);
    // Narrows a withdrawal of several orders or offers to an instrument, and
    // to a price (txWithdrawAtPrice); false when the instrument is not known.
    bool narrowWithdrawal(int32_t number, int issueIndex, double price, QString &sql, QVector<QVariant> &params);
    bool mayTrade(const TradeUser &user, int32_t sector);
    bool ownAccount(const TradeUser &user, int32_t account);
    int32_t role(const TradeUser &user, int32_t sector);
    bool isChief(const TradeUser &user);
    qint64 nextSeq();

    SimDb &m_db;
    MatchingEngine m_engine;
    NegotiatedOrders m_negotiated;
};

} // namespace sim
