#pragma once

#include <QDate>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace sim {

class SimDb;

// The order type that a regular order carries: what becomes of the part of
// it that finds no counter-order at once.
enum OrderType : char {
    OrdinaryOrder = 'S',     // the rest stays in the book (also ' ' and 0)
    WithdrawRestOrder = 'W', // "Снять остаток": the rest is withdrawn at once
    AllOrNothingOrder = 'N', // "Все и немедленно": traded whole at once or refused
};

// A new order for the regular market (not off-system offers).
struct NewOrder {
    int issueId = 0;
    int traderId = 0;
    int partId = 0;
    char side = 'B';   // 'B' buy, 'S' sell
    double price = 0;  // ignored for market orders
    int qty = 0;       // lots
    char limit = 'l';  // 'l' limit, 'm' market
    char kind = 'T';   // kind letter of the order
    char opLetter = 0; // hedge / operation letter
    char type = OrdinaryOrder;
    QString comment;
    QString trdAcc;
    QString clientCode;
    QString extref;
    int clientId = 0;
    int accountId = 0;
    int linkedIssue = 0;
};

struct DealInfo {
    int dealNo = 0;
    int buyOrder = 0;
    int sellOrder = 0;
    double price = 0;
    int qty = 0;
    int buyTrader = 0;
    int sellTrader = 0;
    int buyPart = 0;
    int sellPart = 0;
};

// The outcome of an order operation: the order number (> 0) or a refusal
// (< 0, with its text), the lots still open, and the deals it made.
struct OrderResult {
    int code = 0;
    int rest = 0;
    QString text;
    QVector<DealInfo> deals;
    bool ok() const { return code > 0; }
};

// The firm the market maker quotes as (MC0002). Its orders never meet each
// other: an order of the maker and one that a trader of the firm enters pass
// over each other in the book, and each meets the other firms' orders only.
constexpr int kMakerFirm = 2;

// Refusals of the matching engine.
enum EngineError {
    ErrUnknownIssue = -1,
    ErrBadQuantity = -2,
    ErrPriceLimits = -3,
    ErrUnknownOrder = -4,
    ErrNotOwner = -5,
    ErrOrderClosed = -6,
    ErrBadSide = -7,
    ErrNotMatchable = -8,
    ErrAmountTooLarge = -9,
    ErrNotWhole = -19, // an all-or-nothing order that the book cannot fill whole
    ErrDatabase = -99,
};

// Price-time matching over the orders of the exchange's database: an incoming
// order trades against the best opposite prices first, and at one price
// against the oldest order first, always at the resting order's price. What
// is left of an ordinary limit order rests in the book; what is left of a
// market order or of a "withdraw the rest" order is withdrawn at once; an
// all-or-nothing order that the book cannot fill whole is refused and leaves
// no trace. Every change bumps the market sequence and stamps the rows it
// touched (orders, deals, trading data, book), so the trading server can send
// what changed. Runs on the simulator's thread.
class MatchingEngine {
public:
    explicit MatchingEngine(SimDb &db);

    OrderResult addOrder(const NewOrder &order);
    // A new price and open quantity for an open order of the participant: the
    // order is withdrawn (state 'W') and a new order with a new number, the
    // same attributes and the new price and quantity is entered and matched.
    OrderResult changeOrder(int orderNo, int partId, double price, int qty);
    OrderResult withdrawOrder(int orderNo, int partId);
    // Withdraws the open orders of a trader in one instrument (only those at
    // price when given); returns how many.
    int withdrawOrders(int issueId, int partId, int traderId, std::optional<double> price = {});

    // "hh:nn:ss" of the simulated exchange's clock (tests set a fixed one).
    void setClock(std::function<QString()> clock) { m_clock = std::move(clock); }
    QString now() const;

    // Money of qty lots at price: bonds (instruments with yields) are priced
    // in percent of the nominal.
    static double orderAmount(double price, int qty, int lot, double nominal, bool percentOfNominal);
    // The largest money amount of an order: the records carry amounts as
    // doubles, exact to the kopeck up to 2^53 kopecks.
    static constexpr double kMaxAmount = 9007199254740992.0 / 100.0;
    // The refusal of qty lots at price when the quantity in securities (qty
    // times lot) does not fit the records' 32-bit fields or the money amount
    // exceeds kMaxAmount; nothing when both fit.
    // The yield to maturity (percent a year, to the hundredth) of a bond
    // bought at the price in percent of its nominal with that yearly coupon,
    // the usual approximation: the coupon and the gain to the nominal spread
    // over the years left, over the mean of price and nominal. 0 when the
    // bond is due or the price is none.
    static double yieldToMaturity(double pricePercent, double couponPercent, const QDate &today,
                                  const QDate &maturity);
    static std::optional<OrderResult> sizeRefusal(double price, int qty, int lot, double nominal,
                                                  bool percentOfNominal);
    // The commission of a deal's side at the rate in percent of the amount,
    // to the kopeck.
    static double commissionOf(double amount, double ratePercent);
    // The rate, in percent, that a side pays where the exchange publishes
    // none for the participant and the instrument.
    static constexpr double kStandardCommission = 0.01;

private:
    struct Instrument;
    std::optional<Instrument> instrument(int issueId);
    // The money amount an order row carries for qty lots at price.
    static double bookAmount(const Instrument &ins, double price, int qty);
    // The commission rate (percent) the exchange publishes to the participant
    // for the instrument's buy ('B') or sell side; the standard rate where it
    // publishes none; nothing on a database error.
    std::optional<double> commissionRate(int partId, int issueId, char side);
    // The participant's open order (issue_id, part_id, state, rest, side) into row,
    // or the refusal when it is unknown, another's or no longer open.
    std::optional<OrderResult> openOwnOrder(int orderNo, int partId, QVector<QVariant> &row);
    OrderResult insertAndMatch(const NewOrder &order, const Instrument &ins, qint64 seq);
    // keepRest: what the book cannot fill rests (a limit order of the ordinary type)
    OrderResult match(int orderNo, const Instrument &ins, qint64 seq, bool keepRest);
    // The open lots of the other side that an order of the participant of
    // side at price (any price for a market order) would meet; nothing on a
    // database error.
    std::optional<qint64> lotsWithin(int issueId, int partId, char side, double price, bool market);
    bool refreshTools(const Instrument &ins, const QVector<DealInfo> &deals, qint64 seq);
    qint64 nextSeq();
    bool begin();
    // A price of a limit order outside the instrument's limits (or not above 0,
    // or not a finite number).
    static bool outsideLimits(double price, const Instrument &ins);
    // The refusals that need the instrument: a price outside its limits (not
    // for a market order), a quantity or amount that does not fit.
    static std::optional<OrderResult> checkAgainst(const Instrument &ins, double price, int qty, bool market);
    // The refusal when qty more lots on the side would take the instrument's
    // open lots of that side (the trading data's 32-bit demand or offer) out of
    // range; the open lots of order exceptOrder (one being changed) not counted.
    std::optional<OrderResult> bookRoom(int issueId, char side, int qty, int exceptOrder);
    // Starts the transaction of a change and takes its market sequence
    // number; the refusal when either fails.
    std::optional<OrderResult> beginChange(qint64 &seq);
    bool commit();
    void rollback();
    OrderResult dbError();

    SimDb &m_db;
    std::function<QString()> m_clock;
};

} // namespace sim
