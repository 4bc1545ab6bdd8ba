#pragma once

#include <QString>

#include <cstdint>

namespace sim {

class SqlRegistry;
class SimDb;

// The draft packages of the traders, the auction quota check and the auction
// book (v2_show_paket, v2_show_mpaket, ins_del_trade_book, v2_imp_ord,
// v2_ral_testau, com_part_iss, auk_book).
void registerPackageStatements(SqlRegistry &r);

// A securities auction: the regime starts with 'a', 'd', 'i' or 'o'.
bool isSecuritiesAuction(const QString &regime);

// An order into the queue of a securities auction. A competitive order names
// price and volume; a non-competitive purchase names an amount only. The
// order is queued (it shows among the participant's orders) and kept in the
// auction book. Result: the order number, or a refusal code with its text.
struct AuctionOrder {
    int32_t traderId = 0, partId = 0, issueId = 0;
    char side = 'B';
    double price = 0;
    int32_t volume = 0;
    double amount = 0;
    char kind = 'p';
    QString comment, tradeAccount, clientCode;
    int32_t clientId = 0, accountId = 0;
};
struct AuctionAnswer {
    int32_t result = 0;
    int32_t quantity = 0;
    QString text;
};
AuctionAnswer enterAuctionOrder(SimDb &db, const AuctionOrder &o);

// The "package changed" flag for a connection of the trader when the exchange
// has put an order back into that trader's package since lastNotice; the
// first call only takes the current position.
std::uint32_t takePackageFlags(SimDb &db, std::int32_t traderId, qint64 &lastNotice);

} // namespace sim
