#pragma once

// The exchange's side of the negotiated markets: swap orders, which every
// participant sees and any other participant may accept, and bunches of
// futures instruments, which one participant proposes to another. Every check
// is against the session's trader and participant.

#include "link/trading/order_tx.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <optional>

namespace sim {

class SimDb;
struct TradeUser;

class NegotiatedOrders {
public:
    explicit NegotiatedOrders(SimDb &db);

    struct Answer {
        int32_t result = 0;
        int32_t quantity = 0;
        QString text;
    };

    // Whether a request-1 transaction is a swap or bunch transaction.
    bool handles(const tradeproto::TOrderTx &tx);
    Answer handle(const TradeUser &user, const tradeproto::TOrderTx &tx);

private:
    Answer newSwap(const TradeUser &user, const tradeproto::TOrderTx &tx);
    Answer acceptSwap(const TradeUser &user, const tradeproto::TOrderTx &tx);
    Answer withdrawSwap(const TradeUser &user, int32_t number);
    Answer newBunch(const TradeUser &user, const tradeproto::TOrderTx &tx);
    Answer newContract(const TradeUser &user, const tradeproto::TOrderTx &tx);
    Answer postBunch(const TradeUser &user, int32_t bunch);
    Answer answerBunch(const TradeUser &user, int32_t bunch, char answer);
    Answer withdrawBunch(const TradeUser &user, int32_t number);
    enum class ClientList { Deponents,
                            FuturesClients };
    std::optional<Answer> foreignAccountOrClient(const TradeUser &user, int32_t account, int32_t client,
                                                 ClientList clients);
    bool mayTrade(const TradeUser &user, int32_t sector);
    int32_t role(const TradeUser &user, int32_t sector);
    std::optional<Answer> orderRow(const QString &sql, const QVariant &number, const char *missing,
                                   QVector<QVariant> &row);
    Answer inserted(const QString &table, const QString &insert, const QVector<QVariant> &params, int32_t quantity);
    bool setBunchState(int32_t bunch, const QString &state);
    bool bunchParty(int32_t part);
    bool bunchRow(int32_t number);
    qint64 nextSeq();
    QString now() const;

    SimDb &m_db;
};

// What the sessions of the negotiated markets are sent in the orders reply:
// whole rows of the swap orders and of the bunches a participant takes part
// in, with the state letter as that participant sees it. Per connection it
// remembers which rows the client holds, so a removal goes only to a client
// that holds the row.
class NegotiatedFeed {
public:
    explicit NegotiatedFeed(SimDb &db) : m_db(db) {}

    // The 'L' items changed since the market sequence since (every open row
    // when since is 0 or less: the client's tables start empty).
    QVector<QByteArray> items(quintptr connection, int32_t partId, qint64 since);
    void forget(quintptr connection) { m_held.remove(connection); }
    // Irrevocable offers whose time ("hh:nn") is not later than now expire:
    // state 'R', which both firms are sent.
    void expireOffers(const QTime &now);
    static bool offerExpired(const QString &acceptTime, const QTime &now);

    // The state letter of a bunch row as the participant sees it; 0 when the
    // participant does not see it.
    static char viewerState(char bunchState, char rowState, bool contract, bool owner);

private:
    void swapItems(QSet<int> &held, int32_t partId, qint64 since, QVector<QByteArray> &out);
    void bunchItems(QSet<int> &held, int32_t partId, qint64 since, QVector<QByteArray> &out);

    SimDb &m_db;
    QHash<quintptr, QSet<int>> m_held;
};

} // namespace sim
