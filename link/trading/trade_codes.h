#pragma once

// The numbers of the binary trading protocol, named once for the workstation's
// stream and dispatcher and for the simulated exchange's trading server.
// Included by trade_frames.h.

#include <cstdint>

namespace tradeproto {

// Request codes: the code byte of a request frame.
enum RequestCode : uint8_t {
    cg_Login = 0,
    cg_SetOrder = 1,  // a regular transaction; its result comes back as rcOrderResult
    cg_SetOffert = 2, // an off-system transaction; its result comes back as rcOffertResult
    cg_Refresh = 3,
    cg_NewWin = 4, // the data request: want bits, then what they ask for
};

// Reply codes: the code byte of a sub-record inside a reply frame, and the
// type the stream raises its OnData event with.
enum ReplyCode : uint8_t {
    rcLogin = 128,        // trader, participant, session, instrument count
    rcOrderResult = 129,  // result of a regular transaction
    rcOffertResult = 130, // result of an off-system transaction
    rcOrders = 136,       // own orders, bunches and swaps, item by item
    rcOffers = 137,       // off-system orders and offers, item by item
    rcOrderBook = 138,    // the order book of one instrument
    rcOffBook = 139,      // the off-system book of one instrument
    rcTools = 140,        // trading data of the instruments
    rcAllDeals = 141,     // all deals (own deals among them)
    rcOwnDeals = 142,     // own deals only
    rcTime = 143,         // the server's time
    rcPositions = 144,    // the bitmap of changed positions
    rcStatus = 145,       // the status word (the frame header's fields)
    rcIssues = 149,       // instruments; also the end of the initial load
};

// Session-state bits: the state field of a reply frame's header.
enum StateBits : uint16_t {
    ssOrdersForbidden = 0x0001, // no order may be entered
    ssSessionEnding = 0x0004,   // the server ends the session
    ssOrdersReset = 0x0008,     // the next orders reply is the whole table
    ssOffersReset = 0x0010,     // the next offers reply is the whole table
    ssQueueFull = 0x0040,       // too many orders wait in the queue
    ssOtcQueueFull = 0x0080,    // too many off-system orders wait in the queue
};

// Change flags: the change field of a reply frame's header.
enum ChangeFlags : uint32_t {
    sfReferenceLists = 0x4000,    // outside firms and deponents changed
    sfCurrencyPositions = 0x8000, // currency positions changed
    sfMoney = 0x10000,            // money positions changed
    sfMessage = 0x20000,          // a message arrived
    sfPackage = 0x40000,          // the trading package changed
    sfCurrency = 0x80000,         // currency money changed
    sfNothingMore = 0x200000,     // the server has nothing more to send
    sfShowMessages = 0x400000,    // the message window opens by itself
};

// Want bits of the data request.
enum WantBits : uint32_t {
    wtOrders = 0x0001,
    wtOfferts = 0x0002,
    wtBooks = 0x0004,
    wtOwnDeals = 0x0008,
    wtAllDeals = 0x0010,
    wtTools = 0x0020,
    wtTime = 0x0040,
    wtPositions = 0x0080,
    wtBunches = 0x0100,
    wtIssueBitmap = 0x0200,
    wtBookBitmap = 0x0400,
    wtDealsSince = 0x0800,
    wtSwaps = 0x1000,
    wtInitialLoad = 0x2000,
};
// The bits a data request clears once it has asked for them.
inline constexpr uint32_t wtOneShot = wtTime | wtIssueBitmap | wtBookBitmap | wtDealsSince;
// Every table a window can show.
inline constexpr uint32_t wtAllWindows = wtOrders | wtOfferts | wtBooks | wtOwnDeals | wtAllDeals | wtTools | wtTime |
                                         wtPositions | wtBunches | wtIssueBitmap | wtBookBitmap | wtDealsSince |
                                         wtSwaps;
static_assert(wtOneShot == 0x0E40);
static_assert(wtAllWindows == 8191);

// Log-in refusals: the trader field of a log-in reply when it is not above 0.
enum LoginRefusal : int32_t {
    lrUnknownUser = 0,       // no such user: an unauthorised attempt
    lrSuspended = -1,        // the trader is suspended from trading
    lrPowerBlocked = -2,     // the trader's power of attorney is blocked
    lrPowerExpired = -3,     // the power of attorney has expired
    lrAlreadyWorking = -4,   // a user of that name is already working
    lrOldVersion = -5,       // the program's protocol is out of date
    lrPartBlocked = -7,      // the participant is blocked
    lrPartBlockedAdmin = -8, // the participant is blocked by the administrator
    lrBadPassword = -10,     // wrong password
};

// Command codes: the order-number field of a transaction when it is not an
// order's number (0 is a new order or offer).
enum TxCommand : int32_t {
    txNew = 0,
    txWithdrawKind = -1,        // withdraw all orders of a kind
    txWithdrawIssue = -2,       // withdraw all orders of an instrument
    txWithdrawAtPrice = -3,     // withdraw all orders of an instrument at a price
    txCommand4 = -4,            // a command whose result only shows its error text
    txWithdrawPackage = -12,    // withdraw the auction package's orders of an instrument
    txCommand14 = -14,          // as above
    txMoneyLimit = -100,        // a trader's money limit on an account
    txRefuseOffer = -100,       // (off-system) refuse an offer addressed to the participant
    txAccountTraders = -200,    // the traders of an account
    txAccountTransfer = -300,   // a transfer between sections of an account
    txCommand400 = -400,        // a command whose result only shows its error text
    txDisconnectTrader = -1000, // a chief trader disconnects a trader
    txClientLimits = -1010,     // client position limits in a futures contract
    txAddCommand2000 = -2000,   // a command whose texts live under module "add"
    txAddCommand2001 = -2001,   // as above
    txAddCommand3000 = -3000,   // as above
    txMessage = -4000,          // a message was stored or deleted
};

// The log-in request: the user name and the password code, each a scrambled
// field of 14 bytes (up to 13 text bytes, then the key byte), then the
// protocol number (BE32).
inline constexpr int kLoginFieldSize = 14;
inline constexpr int kLoginTextMax = kLoginFieldSize - 1;
inline constexpr int kLoginProtocolOffset = 2 * kLoginFieldSize;
inline constexpr int kLoginRequestSize = kLoginProtocolOffset + 4;

// The data request: the want bits (BE32), then what they ask for in this
// order: the last own deal's and the last deal's numbers (BE32 each) with
// wtDealsSince, the instruments' bitmap with wtIssueBitmap, the books' bitmap
// with wtBookBitmap.
inline constexpr int kWantMaskSize = 4;
inline constexpr int kDealsSinceSize = 8;

// A transaction result (rcOrderResult, rcOffertResult): result and quantity
// (BE32 each), a length byte, then at most 199 bytes of CP866 text.
inline constexpr int kTxResultHeaderSize = 9;
inline constexpr int kTxResultTextMax = 199;

// A book reply (rcOrderBook, rcOffBook) starts with the instrument's index (BE32).
inline constexpr int kBookIndexSize = 4;

// Fixed lengths of replies.
inline constexpr int kLoginReplySize = 16; // trader, participant, session, instrument count (BE32 each)
inline constexpr int kStatusSize = 8;      // state, payload length, change flags
inline constexpr int kTimeSize = 20;       // a length byte, then "dd.mm.yyyy hh:nn:ss"

} // namespace tradeproto
