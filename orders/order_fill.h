#pragma once

// The order dialog's fill rules: what a tab offers and sets for the chosen
// instrument and the order it starts from. Each rule takes plain values and
// says what to show; the dialog puts it into its fields, so every rule is
// tested from tables.

#include "workstation/GlobalData.h"

#include <QString>

#include <functional>
#include <vector>

namespace orders {

// How an auction or dealer instrument's order starts: by price or by amount
// (the order kind's choice), and which of the typed fields stay.
struct AuctionEntry {
    int KindIndex = -1;      // 0 by price, 1 by amount (-1: left as it is)
    bool ShowAmount = false; // the order's amount goes into the sum
    bool ClearPrice = false;
    bool ClearSum = false;
    bool RecalcSum = false; // the sum is worked out from price and volume
    bool SideEnabled = false;
};
// regime: the instrument's first regime letter ('a' auction, 'o' by offer,
// 'b'/'c' the price auctions, 'd' dealer); price and amount: the order's.
AuctionEntry AuctionEntryFor(char regime, double price, double amount);

// The rows a list offers (indexes into the source list, in its order) and the
// one chosen at first: the last that matches the default, else the first.
struct Offered {
    std::vector<int> Rows;
    int Current = -1; // position in Rows; -1 when nothing is offered
};
// The trade accounts of a market ("J" type) that admit lets through, with the
// sector's default trade account chosen.
Offered OfferedAccounts(const std::vector<workstation::TMoneyAccountRec> &accounts,
                        const std::function<bool(const QString &number)> &admit, const QString &defaultTrade);
// The deponents of a sector, only those of type "j" when ownOnly, with the
// sector's default depository account chosen.
Offered OfferedDeponents(const std::vector<workstation::TDeponentRec> &deponents, bool ownOnly,
                         const QString &defaultDepo);

} // namespace orders
