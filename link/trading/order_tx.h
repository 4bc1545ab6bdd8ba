#pragma once

#include "platform/result.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The order transactions of the trading protocol: request 1 carries a TOrderTx
// (orders, changes, withdrawals and the negative commands), request 2 a
// TOffertTx (off-system orders and offers). Both sides keep them in host order
// with the texts in Windows-1251; toWire makes the wire form on a copy (reals
// as 8 reversed bytes, i32 big-endian, the OEM texts in CP866 up to their NUL)
// and fromWire undoes it.
namespace tradeproto {

#pragma pack(push, 1)
struct TOrderTx {
    double Price;          // 0   price; the 64-bit value of an amount command
    double Amount;         // 8   money amount
    double Price2;         // 16  second price (swap leg, REPO second leg)
    int32_t OrderNo;       // 24  order number or group / command code
    int32_t IssueIndex;    // 28  instrument index (argument of a command)
    int32_t Trader;        // 32
    int32_t Volume;        // 36  lots; delete-into-package flag of a withdrawal
    int32_t ClientId;      // 40
    int32_t LinkedIssue;   // 44
    int32_t MoneyAccount;  // 48
    int32_t Participant;   // 52
    char Side;             // 56  'B', 'S', 'W'
    char OrderType;        // 57
    char Zero;             // 58
    char Kind;             // 59  kind letter
    char Comment[21];      // 60  OEM
    char TradeAccount[13]; // 81
    char ClientCode[13];   // 94  OEM
    char LimitLetter;      // 107 'l', 'm'; 0 for kind 'b'
    char OpLetter;         // 108 'M' change, 'D' delete, 'U' silent delete
    char ExtRef[13];       // 109
};

struct TOffertTx {
    double Price;         // 0
    int32_t OrderNo;      // 8   number or code (-100 refusal)
    int32_t IssueIndex;   // 12
    int32_t Trader;       // 16
    int32_t Volume;       // 20  delete-into-package flag of a withdrawal
    int32_t PartnerId;    // 24
    int32_t ConditionId;  // 28
    int32_t RefOfferNo;   // 32  the offer answered
    int32_t Condition2Id; // 36
    int32_t ClientId;     // 40
    int32_t MoneyAccount; // 44
    char Side;            // 48
    char Kind;            // 49
    char Comment[21];     // 50  OEM
    char ClientCode[6];   // 71  OEM, NUL-terminated only when shorter
    char ValidDate[11];   // 77  dd.mm.yyyy
    char ValidTime[6];    // 88  hh:nn
    char OfferText[200];  // 94  OEM, at most 199 characters
};
#pragma pack(pop)

static_assert(sizeof(TOrderTx) == 122);
static_assert(offsetof(TOrderTx, Amount) == 8);
static_assert(offsetof(TOrderTx, Price2) == 16);
static_assert(offsetof(TOrderTx, OrderNo) == 24);
static_assert(offsetof(TOrderTx, IssueIndex) == 28);
static_assert(offsetof(TOrderTx, Trader) == 32);
static_assert(offsetof(TOrderTx, Volume) == 36);
static_assert(offsetof(TOrderTx, ClientId) == 40);
static_assert(offsetof(TOrderTx, LinkedIssue) == 44);
static_assert(offsetof(TOrderTx, MoneyAccount) == 48);
static_assert(offsetof(TOrderTx, Participant) == 52);
static_assert(offsetof(TOrderTx, Side) == 56);
static_assert(offsetof(TOrderTx, OrderType) == 57);
static_assert(offsetof(TOrderTx, Zero) == 58);
static_assert(offsetof(TOrderTx, Kind) == 59);
static_assert(offsetof(TOrderTx, Comment) == 60);
static_assert(offsetof(TOrderTx, TradeAccount) == 81);
static_assert(offsetof(TOrderTx, ClientCode) == 94);
static_assert(offsetof(TOrderTx, LimitLetter) == 107);
static_assert(offsetof(TOrderTx, OpLetter) == 108);
static_assert(offsetof(TOrderTx, ExtRef) == 109);

static_assert(sizeof(TOffertTx) == 294);
static_assert(offsetof(TOffertTx, OrderNo) == 8);
static_assert(offsetof(TOffertTx, IssueIndex) == 12);
static_assert(offsetof(TOffertTx, Trader) == 16);
static_assert(offsetof(TOffertTx, Volume) == 20);
static_assert(offsetof(TOffertTx, PartnerId) == 24);
static_assert(offsetof(TOffertTx, ConditionId) == 28);
static_assert(offsetof(TOffertTx, RefOfferNo) == 32);
static_assert(offsetof(TOffertTx, Condition2Id) == 36);
static_assert(offsetof(TOffertTx, ClientId) == 40);
static_assert(offsetof(TOffertTx, MoneyAccount) == 44);
static_assert(offsetof(TOffertTx, Side) == 48);
static_assert(offsetof(TOffertTx, Kind) == 49);
static_assert(offsetof(TOffertTx, Comment) == 50);
static_assert(offsetof(TOffertTx, ClientCode) == 71);
static_assert(offsetof(TOffertTx, ValidDate) == 77);
static_assert(offsetof(TOffertTx, ValidTime) == 88);
static_assert(offsetof(TOffertTx, OfferText) == 94);

// A zeroed record.
TOrderTx zeroOrderTx();
TOffertTx zeroOffertTx();

// Copies text (Windows-1251 bytes) into a field of size bytes: at most size - 1
// bytes and a NUL, or, with fill, up to size bytes with a NUL only when shorter.
void setField(char *field, std::size_t size, const QByteArray &text, bool fill = false);
// The bytes of a field up to its NUL (or the whole field).
QByteArray fieldText(const char *field, std::size_t size);

QByteArray toWire(const TOrderTx &tx);
QByteArray toWire(const TOffertTx &tx);
// A payload of the wrong size is refused.
platform::Result<TOrderTx> orderTxFromWire(const QByteArray &payload);
platform::Result<TOffertTx> offertTxFromWire(const QByteArray &payload);

// Request 1/2 answers (rcOrderResult / rcOffertResult data): result, quantity,
// text (at most kTxResultTextMax characters, CP866 on the wire).
QByteArray encodeTxResult(int32_t result, int32_t quantity, const QByteArray &oemText);

} // namespace tradeproto
