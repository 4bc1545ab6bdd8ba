#pragma once

// Rows of the trading stream's market tables and the reply sub-records they are
// made from. A row keeps the wire record's offsets and appends fields of its own;
// numbers are in host order and texts in Windows-1251 once a record is decoded.
// On the wire: integers are big-endian i32, reals are big-endian IEEE doubles,
// string[n] is one length byte and room for n characters, texts of the fields
// marked OEM are in code page 866.
//
// Decoders check the record size, copy the bytes, swap the numbers, clamp every
// length byte to its field and convert the OEM texts. Encoders (used by the
// simulated exchange) do the reverse and produce the exact wire bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <QByteArray>
#include <QString>

#include "platform/codepage.h"

namespace tradeproto {

static_assert(std::endian::native == std::endian::little, "rows are stored little-endian");

#pragma pack(push, 1)

// string[N]: a length byte and room for N characters. A length byte above N
// (only possible before a row was clamped) is read as N.
template <int N>
struct ShortStr {
    uint8_t len;
    char text[N];

    static constexpr int Capacity = N;
    int length() const { return len > N ? N : len; }
    bool empty() const { return len == 0; }
    void clamp()
    {
        if (len > N)
            len = N;
    }
    // The raw bytes (Windows-1251 in a decoded row).
    QByteArray bytes() const { return QByteArray(text, length()); }
    // The text for display (from Windows-1251).
    QString str() const { return platform::fromCp1251(bytes()); }
    // Sets the raw bytes, cut to N; the rest of the field is zeroed.
    void setBytes(const QByteArray &b)
    {
        const int n = b.size() < N ? int(b.size()) : N;
        std::memset(text, 0, N);
        std::memcpy(text, b.constData(), size_t(n));
        len = uint8_t(n);
    }
    // Sets the text (stored as Windows-1251), cut to N characters.
    void set(const QString &s) { setBytes(platform::toCp1251(s)); }
    bool operator==(const char *s) const { return bytes() == QByteArray(s); }
};

// Instrument row (557 bytes); bytes 0 to 421 are the reply-149 record.
struct TIssueRec {
    double Nominal;             // 0 face value
    double IssueVolume;         // 8 volume in circulation
    double LowLimit;            // 16 lower price limit
    double HighLimit;           // 24 upper price limit
    double Accrued;             // 32 accrued interest per piece
    double Multiplier;          // 40 price multiplier for the amounts of sector 5
    double DollarRate;          // 48
    double Server56;            // 56
    double Server64;            // 64
    int32_t IssueIndex;         // 72 position in the instrument table
    int32_t IssueType;          // 76 0, 2 ordinary; 3, 5 futures-like; 4
    int32_t IssueId;            // 80 stable instrument id
    int32_t SectorId;           // 84 0 to 40
    int32_t IssueClass;         // 88 classes 4, 5, 8, 9 carry a coupon rate
    int32_t Precision;          // 92 significant digits of formatted prices
    int32_t Decimals;           // 96 price decimals
    int32_t YieldDays;          // 100 nonzero when the instrument carries yields
    int32_t CouponDays;         // 104 coupon period, 0 or less when none
    int32_t OptionKey;          // 108 mode 'g': 2 option; off-system: settlement key
    int32_t Server112;          // 112
    int32_t Server116;          // 116
    int32_t LotSize;            // 120 pieces per lot
    uint8_t Server124;          // 124
    ShortStr<13> Code;          // 125 OEM
    ShortStr<13> Isin;          // 139 OEM, second code
    ShortStr<61> Text153;       // 153 OEM
    char Mode;                  // 215 b c f g l m n o p r s t v w x z
    char Server216;             // 216
    ShortStr<2> Regime;         // 217 e.g. "t4"
    uint8_t Server220;          // 220
    ShortStr<5> ModeText;       // 221 shown for types 3 and higher (not 4)
    ShortStr<5> MarketText;     // 227 OEM
    ShortStr<21> Text233;       // 233 OEM
    ShortStr<51> Name;          // 255 OEM
    ShortStr<21> Text307;       // 307 OEM
    ShortStr<31> TypeText;      // 329 OEM
    char CreditType;            // 361 'C', 'K', 'V'
    ShortStr<11> MaturityText;  // 362 local short date
    ShortStr<11> CouponDate;    // 374
    uint8_t Server386[12];      // 386
    ShortStr<23> LastTradeDate; // 398
    // in memory only
    int32_t OwnMaxVolume;    // 422 -1 none
    double OwnMinPrice;      // 426 -1.0 none
    double OwnMaxPrice;      // 434 -1.0 none
    double Commission1;      // 442 percent, buy side
    double Commission2;      // 450 percent, sell side
    double Commission3;      // 458 percent, regime 'a' and mode 'n'
    double Commission4;      // 466 percent
    uint8_t Client474[24];   // 474 session loading
    double Maturity;         // 498 date from +362, 0 when none
    double CouponDateValue;  // 506 date from +374, 0 when none
    ShortStr<40> Caption;    // 514
    uint8_t QuoteWindowOpen; // 555 book wanted by a quote window
    uint8_t Active;          // 556 the user has a role in the sector
};

// Trading data of an instrument (288 bytes; the reply-140 record is 283).
struct TToolsRec {
    double Open;                // 0
    double Close;               // 8 closing price of the previous day
    double Offer;               // 16 ask
    double Bid;                 // 24
    double Low;                 // 32
    double High;                // 40
    double Average;             // 48
    double Last;                // 56
    double ChangePrev;          // 64
    double CurrentPrice;        // 72 current price or index value
    double Yield;               // 80 to maturity
    double Value;               // 88 volume in money
    double BestBid;             // 96
    double BestOffer;           // 104
    double ClosePeriodPrice;    // 112
    double ClosePeriodYield;    // 120
    double MarketPrice;         // 128
    double CouponRate;          // 136 instrument classes 4, 5, 8, 9
    double LastValue;           // 144 volume of the last deal
    double AverageYield;        // 152
    double PrevValuation;       // 160
    double PrevValuationYield;  // 168
    double ChangePrevValuation; // 176
    double OfferPrice;          // 184 offer (put) price
    double RepoSecondPrice;     // 192
    double AccruedInterest;     // 200 types 3 and 5
    double Quantity;            // 208 quantity traded
    int32_t LastQuantity;       // 216
    int32_t DealCount;          // 220
    int32_t IssueIndex;         // 224
    int32_t BestBidQty;         // 228
    int32_t TotalDemand;        // 232
    int32_t BuyOrderCount;      // 236
    int32_t BestOfferQty;       // 240
    int32_t TotalOffer;         // 244
    int32_t SellOrderCount;     // 248
    ShortStr<2> Regime;         // 252
    uint8_t Server255;          // 255
    ShortStr<8> LastTime;       // 256
    uint8_t Server265;          // 265
    ShortStr<4> SettleCode;     // 266
    ShortStr<11> OfferDate;     // 271
    // in memory only
    char Mode;       // 283 the instrument's mode letter
    int32_t IssueId; // 284
};

// Order row (188 bytes) and the reply-136 'L' record (184 bytes).
struct TOrderRec {
    double _pr;           // 0 price
    double price_swap;    // 8
    double _sm;           // 16 money amount
    double sum_swap;      // 24
    double yield;         // 32
    double yield_swap;    // 40
    double sum_cm;        // 48 commission amount
    double sum_cm_swap;   // 56
    int32_t _id;          // 64 order number
    int32_t _tr;          // 68 trader id
    int32_t _is_id;       // 72 instrument id (wire: instrument index)
    int32_t _rs;          // 76 rest in lots
    int32_t rest_swap;    // 80
    int32_t _isid_repo;   // 84 linked instrument
    int32_t _dl;          // 88 participant id
    int32_t _acc_id;      // 92 money account id
    int32_t _cl_id;       // 96 client id
    int32_t lot;          // 100
    char _tp;             // 104 'B', 'S', 'I', 'W'
    ShortStr<21> _com;    // 105 OEM comment
    ShortStr<13> trd_acc; // 127 trade (depo) account
    ShortStr<9> _tim;     // 141 time
    char _ob;             // 151 kind letter
    ShortStr<13> _subkod; // 152 OEM client sub-code
    char mrkt;            // 166 'l' limit, 'm' market
    char hdg;             // 167 hedge letter; operation of a local echo
    ShortStr<13> extref;  // 168 external reference
    char md;              // 182 trading mode letter
    char stat;            // 183 state letter
    // in memory only
    int32_t idx; // 184 instrument index
};

// Reply-136 'S' record (49 bytes): rest and amounts of a known order.
struct TOrderRestRec {
    double Amount;         // 0
    double AmountSwap;     // 8
    double Commission;     // 16
    double CommissionSwap; // 24
    int32_t OrderNo;       // 32
    int32_t IssueIndex;    // 36
    int32_t Rest;          // 40
    int32_t RestSwap;      // 44
    char State;            // 48
};

// Reply-136 'A' record (17 bytes): the amount of a known order.
struct TOrderAmountRec {
    double Amount;      // 0
    int32_t OrderNo;    // 8
    int32_t IssueIndex; // 12
    char State;         // 16
};

// Off-system order or offer row (312 bytes); the reply-137 'L' record is the
// first 108 bytes followed on the wire by an optional text.
struct TOffertRec {
    double Price;            // 0
    int32_t OrderNo;         // 8 order or offer number
    int32_t IssueId;         // 12 instrument id (wire: instrument index)
    int32_t TraderId;        // 16
    int32_t Volume;          // 20 lots
    int32_t AddresseeId;     // 24 addressee participant
    int32_t ConditionId;     // 28 settlement condition
    int32_t OwnerId;         // 32 owner participant
    int32_t ConditionId2;    // 36
    int32_t ClientId;        // 40
    int32_t AccountId;       // 44 money account
    char Side;               // 48
    char Kind;               // 49
    ShortStr<21> Comment;    // 50 OEM
    ShortStr<5> ClientCode;  // 72 OEM
    ShortStr<11> SettleDate; // 78 dd.mm.yyyy
    ShortStr<6> AcceptTime;  // 90 hh:nn
    ShortStr<9> Time;        // 97
    char State;              // 107 'J', 'N', 'R' live
    // in memory only
    int32_t IssueIndex; // 108
    ShortStr<199> Text; // 112 OEM on the wire
};

// Reply-137 'S' record (9 bytes): the state of a known offer.
struct TOffertStateRec {
    int32_t OrderNo;    // 0
    int32_t IssueIndex; // 4
    char State;         // 8
};

// Reply-138 entry (28 bytes).
struct TQuoteEntry {
    double Price;       // 0
    double Yield;       // 8
    double Quantity;    // 16 above 0 buy, 0 or below sell
    int32_t OrderCount; // 24
};

// One price level of an order book (36 bytes).
struct TQuoteLevel {
    double Price;       // 0
    double Yield;       // 8
    double BuyVolume;   // 16
    double SellVolume;  // 24 positive
    int32_t OrderCount; // 32
};

constexpr int MaxBookLevels = 200;

struct TQuoteBook {
    TQuoteLevel Levels[MaxBookLevels]; // 0
    int32_t Count;                     // 7200
};

// Off-system quote: reply-139 entry and book entry (32 bytes).
struct TOffQuote {
    double Price;            // 0
    int32_t Volume;          // 8 lots
    int32_t ConditionId;     // 12
    int32_t DealerId;        // 16
    char Side;               // 20
    ShortStr<10> SettleDate; // 21
};

struct TOffQuoteBook {
    TOffQuote Entries[MaxBookLevels]; // 0
    int32_t Count;                    // 6400
};

// All-deals row (73 bytes); the reply-141 'S' record is the first 60.
struct TAllTransRec {
    double Price;       // 0
    double Amount;      // 8
    double Yield;       // 16
    double DealValue;   // 24 ('L' +40)
    int32_t IssueIndex; // 32
    int32_t Quantity;   // 36 lots
    int32_t DealNo;     // 40
    int32_t Field44;    // 44 ('L' +100)
    ShortStr<9> Time;   // 48
    char Kind;          // 58 mode letter of the deal
    char RepoState;     // 59 second mode letter
    // in memory only
    int32_t IssueId;      // 60
    int32_t FirstTrader;  // 64 own buying trader, 0 when another participant
    int32_t SecondTrader; // 68 own selling trader, 0 likewise
    char OwnSide;         // 72 'B', 'S', 'I', 0
};

// Own-deal row (330 bytes); the reply-141/142 'L' record is the first 326.
struct TOwnTransRec {
    double Price;                // 0
    double BuyCommission;        // 8
    double SellCommission;       // 16
    double Value;                // 24 money amount
    double Yield;                // 32
    double DealValue;            // 40
    int32_t IssueIndex;          // 48
    int32_t Quantity;            // 52
    int32_t BuyTrader;           // 56
    int32_t SellTrader;          // 60
    int32_t DealNo;              // 64
    int32_t BuyPart;             // 68 buying participant
    int32_t SellPart;            // 72 selling participant
    int32_t BuyAccount;          // 76 money account (sector 27: guarantee-list entry)
    int32_t SellAccount;         // 80
    int32_t BuyClient;           // 84
    int32_t SellClient;          // 88
    int32_t Field92;             // 92
    int32_t Field96;             // 96
    int32_t Field100;            // 100
    ShortStr<9> Time;            // 104
    ShortStr<21> BuyComment;     // 114 OEM
    ShortStr<21> SellComment;    // 136 OEM
    ShortStr<13> BuyDepo;        // 158 deponent (sub-account) code
    ShortStr<13> SellDepo;       // 172
    ShortStr<13> BuyClientCode;  // 186 OEM
    ShortStr<13> SellClientCode; // 200 OEM
    uint8_t Fields214[28];       // 214
    ShortStr<26> BuyDepoText;    // 242 markets 4 and 5
    ShortStr<26> SellDepoText;   // 269
    uint8_t Fields296[28];       // 296
    char Kind;                   // 324 mode letter ('R' REPO)
    char RepoState;              // 325 '+' or '-'
    // in memory only
    int32_t IssueId; // 326
};

#pragma pack(pop)

// ---- sizes and documented offsets --------------------------------------------

constexpr int IssueWireSize = 422;
constexpr int ToolsWireSize = 283;
constexpr int OrderWireSize = 184;
constexpr int OrderRestWireSize = 49;
constexpr int OrderAmountWireSize = 17;
constexpr int OffertWireSize = 108; // fixed part of an 'L' item
constexpr int OffertStateWireSize = 9;
constexpr int QuoteEntryWireSize = 28;
constexpr int OffQuoteWireSize = 32;
constexpr int AllTransWireSize = 60;
constexpr int OwnTransWireSize = 326;
constexpr int MaxOffertText = 199;

static_assert(sizeof(TIssueRec) == 557);
static_assert(sizeof(TToolsRec) == 288);
static_assert(sizeof(TOrderRec) == 188);
static_assert(sizeof(TOrderRestRec) == 49);
static_assert(sizeof(TOrderAmountRec) == 17);
static_assert(sizeof(TOffertRec) == 312);
static_assert(sizeof(TOffertStateRec) == 9);
static_assert(sizeof(TQuoteEntry) == 28);
static_assert(sizeof(TQuoteLevel) == 36);
static_assert(sizeof(TQuoteBook) == 7204);
static_assert(sizeof(TOffQuote) == 32);
static_assert(sizeof(TOffQuoteBook) == 6404);
static_assert(sizeof(TAllTransRec) == 73);
static_assert(sizeof(TOwnTransRec) == 330);

#define TARVO_AT(T, f, o) static_assert(offsetof(T, f) == o, #T "." #f)
TARVO_AT(TIssueRec, Accrued, 32);
TARVO_AT(TIssueRec, DollarRate, 48);
TARVO_AT(TIssueRec, IssueIndex, 72);
TARVO_AT(TIssueRec, IssueType, 76);
TARVO_AT(TIssueRec, IssueId, 80);
TARVO_AT(TIssueRec, SectorId, 84);
TARVO_AT(TIssueRec, IssueClass, 88);
TARVO_AT(TIssueRec, Precision, 92);
TARVO_AT(TIssueRec, Decimals, 96);
TARVO_AT(TIssueRec, YieldDays, 100);
TARVO_AT(TIssueRec, CouponDays, 104);
TARVO_AT(TIssueRec, OptionKey, 108);
TARVO_AT(TIssueRec, LotSize, 120);
TARVO_AT(TIssueRec, Code, 125);
TARVO_AT(TIssueRec, Isin, 139);
TARVO_AT(TIssueRec, Text153, 153);
TARVO_AT(TIssueRec, Mode, 215);
TARVO_AT(TIssueRec, Regime, 217);
TARVO_AT(TIssueRec, ModeText, 221);
TARVO_AT(TIssueRec, MarketText, 227);
TARVO_AT(TIssueRec, Text233, 233);
TARVO_AT(TIssueRec, Name, 255);
TARVO_AT(TIssueRec, Text307, 307);
TARVO_AT(TIssueRec, TypeText, 329);
TARVO_AT(TIssueRec, CreditType, 361);
TARVO_AT(TIssueRec, MaturityText, 362);
TARVO_AT(TIssueRec, CouponDate, 374);
TARVO_AT(TIssueRec, Server386, 386);
TARVO_AT(TIssueRec, LastTradeDate, 398);
TARVO_AT(TIssueRec, OwnMaxVolume, 422);
TARVO_AT(TIssueRec, OwnMinPrice, 426);
TARVO_AT(TIssueRec, OwnMaxPrice, 434);
TARVO_AT(TIssueRec, Commission1, 442);
TARVO_AT(TIssueRec, Commission2, 450);
TARVO_AT(TIssueRec, Commission3, 458);
TARVO_AT(TIssueRec, Commission4, 466);
TARVO_AT(TIssueRec, Client474, 474);
TARVO_AT(TIssueRec, Maturity, 498);
TARVO_AT(TIssueRec, CouponDateValue, 506);
TARVO_AT(TIssueRec, Caption, 514);
TARVO_AT(TIssueRec, QuoteWindowOpen, 555);
TARVO_AT(TIssueRec, Active, 556);

TARVO_AT(TToolsRec, CurrentPrice, 72);
TARVO_AT(TToolsRec, MarketPrice, 128);
TARVO_AT(TToolsRec, CouponRate, 136);
TARVO_AT(TToolsRec, OfferPrice, 184);
TARVO_AT(TToolsRec, Quantity, 208);
TARVO_AT(TToolsRec, LastQuantity, 216);
TARVO_AT(TToolsRec, IssueIndex, 224);
TARVO_AT(TToolsRec, SellOrderCount, 248);
TARVO_AT(TToolsRec, Regime, 252);
TARVO_AT(TToolsRec, LastTime, 256);
TARVO_AT(TToolsRec, SettleCode, 266);
TARVO_AT(TToolsRec, OfferDate, 271);
TARVO_AT(TToolsRec, Mode, 283);
TARVO_AT(TToolsRec, IssueId, 284);

TARVO_AT(TOrderRec, _id, 64);
TARVO_AT(TOrderRec, _is_id, 72);
TARVO_AT(TOrderRec, _isid_repo, 84);
TARVO_AT(TOrderRec, lot, 100);
TARVO_AT(TOrderRec, _tp, 104);
TARVO_AT(TOrderRec, _com, 105);
TARVO_AT(TOrderRec, trd_acc, 127);
TARVO_AT(TOrderRec, _tim, 141);
TARVO_AT(TOrderRec, _ob, 151);
TARVO_AT(TOrderRec, _subkod, 152);
TARVO_AT(TOrderRec, mrkt, 166);
TARVO_AT(TOrderRec, hdg, 167);
TARVO_AT(TOrderRec, extref, 168);
TARVO_AT(TOrderRec, md, 182);
TARVO_AT(TOrderRec, stat, 183);
TARVO_AT(TOrderRec, idx, 184);

TARVO_AT(TOrderRestRec, OrderNo, 32);
TARVO_AT(TOrderRestRec, State, 48);
TARVO_AT(TOrderAmountRec, OrderNo, 8);
TARVO_AT(TOrderAmountRec, State, 16);

TARVO_AT(TOffertRec, OrderNo, 8);
TARVO_AT(TOffertRec, IssueId, 12);
TARVO_AT(TOffertRec, AccountId, 44);
TARVO_AT(TOffertRec, Side, 48);
TARVO_AT(TOffertRec, Kind, 49);
TARVO_AT(TOffertRec, Comment, 50);
TARVO_AT(TOffertRec, ClientCode, 72);
TARVO_AT(TOffertRec, SettleDate, 78);
TARVO_AT(TOffertRec, AcceptTime, 90);
TARVO_AT(TOffertRec, Time, 97);
TARVO_AT(TOffertRec, State, 107);
TARVO_AT(TOffertRec, IssueIndex, 108);
TARVO_AT(TOffertRec, Text, 112);
TARVO_AT(TOffertStateRec, State, 8);

TARVO_AT(TQuoteEntry, OrderCount, 24);
TARVO_AT(TQuoteLevel, OrderCount, 32);
TARVO_AT(TQuoteBook, Count, 7200);
TARVO_AT(TOffQuote, Side, 20);
TARVO_AT(TOffQuote, SettleDate, 21);
TARVO_AT(TOffQuoteBook, Count, 6400);

TARVO_AT(TAllTransRec, IssueIndex, 32);
TARVO_AT(TAllTransRec, DealNo, 40);
TARVO_AT(TAllTransRec, Time, 48);
TARVO_AT(TAllTransRec, Kind, 58);
TARVO_AT(TAllTransRec, IssueId, 60);
TARVO_AT(TAllTransRec, FirstTrader, 64);
TARVO_AT(TAllTransRec, SecondTrader, 68);
TARVO_AT(TAllTransRec, OwnSide, 72);

TARVO_AT(TOwnTransRec, DealValue, 40);
TARVO_AT(TOwnTransRec, IssueIndex, 48);
TARVO_AT(TOwnTransRec, BuyTrader, 56);
TARVO_AT(TOwnTransRec, DealNo, 64);
TARVO_AT(TOwnTransRec, BuyPart, 68);
TARVO_AT(TOwnTransRec, BuyClient, 84);
TARVO_AT(TOwnTransRec, SellClient, 88);
TARVO_AT(TOwnTransRec, Field100, 100);
TARVO_AT(TOwnTransRec, Time, 104);
TARVO_AT(TOwnTransRec, BuyComment, 114);
TARVO_AT(TOwnTransRec, SellComment, 136);
TARVO_AT(TOwnTransRec, BuyDepo, 158);
TARVO_AT(TOwnTransRec, SellDepo, 172);
TARVO_AT(TOwnTransRec, BuyClientCode, 186);
TARVO_AT(TOwnTransRec, SellClientCode, 200);
TARVO_AT(TOwnTransRec, Fields214, 214);
TARVO_AT(TOwnTransRec, BuyDepoText, 242);
TARVO_AT(TOwnTransRec, SellDepoText, 269);
TARVO_AT(TOwnTransRec, Fields296, 296);
TARVO_AT(TOwnTransRec, Kind, 324);
TARVO_AT(TOwnTransRec, RepoState, 325);
TARVO_AT(TOwnTransRec, IssueId, 326);
#undef TARVO_AT

template <class T>
constexpr bool IsRow = std::is_trivially_copyable_v<T> &&std::is_standard_layout_v<T>;
static_assert(IsRow<TIssueRec> && IsRow<TToolsRec> && IsRow<TOrderRec> && IsRow<TOffertRec> && IsRow<TQuoteBook> && IsRow<TOffQuoteBook> && IsRow<TAllTransRec> && IsRow<TOwnTransRec>);

// A zero-filled row.
template <class T>
T zeroRow()
{
    T r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    return r;
}

// ---- decoders: wire bytes -> row ---------------------------------------------
// Each returns false (and leaves the row as it was) when size is not the
// record's size. Bytes of a row beyond the wire record are left as they were,
// so a reply-149 record keeps the client fields of its instrument row.

// Reply 149: bytes 0 to 421 of the instrument row.
bool decodeIssue(const uint8_t *p, size_t size, TIssueRec &row);
// Reply 140: bytes 0 to 282 of the trading-data row.
bool decodeTools(const uint8_t *p, size_t size, TToolsRec &row);
// Reply 136 'L': bytes 0 to 183; `idx` is set to the wire's instrument index
// (+72), which `_is_id` also holds until the caller puts the id there.
bool decodeOrder(const uint8_t *p, size_t size, TOrderRec &row);
bool decodeOrderRest(const uint8_t *p, size_t size, TOrderRestRec &rec);
bool decodeOrderAmount(const uint8_t *p, size_t size, TOrderAmountRec &rec);
// Reply 137 'L' item after its letter: p points at the byte n, size counts n
// and what follows; the item must hold 1 + 108 + n bytes exactly. `IssueIndex`
// (+108) is set to the wire's index (+12), which `IssueId` also holds until the
// caller puts the id there. The text is cut to 199 characters and to n - 1.
bool decodeOffert(const uint8_t *p, size_t size, TOffertRec &row);
// Size of a 137 'L' item after its letter, from its n byte (0 when p is empty).
inline size_t offertItemSize(const uint8_t *p, size_t size)
{
    return size == 0 ? 0 : 1 + size_t(OffertWireSize) + p[0];
}
bool decodeOffertState(const uint8_t *p, size_t size, TOffertStateRec &rec);
bool decodeQuoteEntry(const uint8_t *p, size_t size, TQuoteEntry &e);
bool decodeOffQuote(const uint8_t *p, size_t size, TOffQuote &e);
// Reply 141 'S': bytes 0 to 59 of the deal row.
bool decodeAllTrans(const uint8_t *p, size_t size, TAllTransRec &row);
// Reply 141/142 'L': bytes 0 to 325 of the own-deal row.
bool decodeOwnTrans(const uint8_t *p, size_t size, TOwnTransRec &row);

// ---- encoders: row -> wire bytes (simulated exchange, tests) -----------------
// Texts of the row are Windows-1251 and go out as CP866 in the OEM fields.

QByteArray encodeIssue(const TIssueRec &row);
QByteArray encodeTools(const TToolsRec &row);
// Wire +72 carries row.idx (the instrument index).
QByteArray encodeOrder(const TOrderRec &row);
QByteArray encodeOrderRest(const TOrderRestRec &rec);
QByteArray encodeOrderAmount(const TOrderAmountRec &rec);
// The 137 'L' item after its letter: n, the 108 bytes (wire +12 = row.IssueIndex)
// and, for a non-empty text, the text as string[n - 1] (at most 199 characters).
QByteArray encodeOffert(const TOffertRec &row);
QByteArray encodeOffertState(const TOffertStateRec &rec);
QByteArray encodeQuoteEntry(const TQuoteEntry &e);
QByteArray encodeOffQuote(const TOffQuote &e);
QByteArray encodeAllTrans(const TAllTransRec &row);
QByteArray encodeOwnTrans(const TOwnTransRec &row);

// ---- derived client fields of an instrument row -----------------------------

// "dd.mm.yyyy" as days since 30.12.1899; 0 when the text is empty or not a date.
double parseShortDate(const QByteArray &text);
// The caption: trimmed code as "%-12.12s", " (", the trimmed name (types 3 and 5:
// the instrument type text), ")", cut to 40 characters.
QByteArray issueCaption(const TIssueRec &row);
// Fills the dates (+498, +506) and the caption (+514) from the wire fields.
void fillIssueDerived(TIssueRec &row);

// ---- instrument bitmaps --------------------------------------------------------
// Bit i is bit (i mod 8) of byte (i div 8), least significant first.
inline bool testIssueBit(const QByteArray &map, int i)
{
    return i >= 0 && i / 8 < map.size() && (uint8_t(map[i / 8]) >> (i % 8)) & 1;
}
inline void setIssueBit(QByteArray &map, int i, bool on)
{
    if (i < 0 || i / 8 >= map.size())
        return;
    const uint8_t bit = uint8_t(1u << (i % 8));
    map[i / 8] = char(on ? (uint8_t(map[i / 8]) | bit) : (uint8_t(map[i / 8]) & ~bit));
}

} // namespace tradeproto
