// The trading stream's market replies and tables: orders, offers, books,
// trading data, deals, positions and instruments, the local echo of the
// trader's own orders, and the instrument subscriptions.
#include "workstation/TradeStream.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "workstation/GlobalData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace workstation {

using platform::getBE32;
using tradeproto::ErrLength;
using tradeproto::ErrUnknownPacket;

namespace {

// The capacities AllocateTables gives the all-deals, own-deals, order and offer tables before any
// reply has arrived.
constexpr int kFirstDeals = 10000, kFirstOwnDeals = 2000, kFirstOrders = 1000, kFirstOffers = 500;
// The step each table grows by when a reply's length, divided by the size of one full item,
// reaches the table's free rows.
constexpr int kGrowDeals = 5000, kGrowOwnDeals = 5000, kGrowOrders = 1000, kGrowOffers = 500;

// An order row is a bunch when its _ob is 'b', or 'g' with a positive _isid_repo. replyOrderResult
// applies the same test to the sent order's Kind and LinkedIssue.
bool isBunch(const TOrderRec &r) { return r._ob == 'b' || (r._ob == 'g' && r._isid_repo > 0); }
// orderItem asks this only of rows that are not bunches, so a bunch whose _tp is 'W' still goes to
// the bunch table.
bool isSwap(const TOrderRec &r) { return r._tp == 'W'; }
// Offer states that keep an offer in the working table. offerItem and offerStateItem remove the
// offer on any other state.
bool liveOfferState(char s) { return s == 'J' || s == 'N' || s == 'R'; }
// States that send 'S' and 'A' items to the plain orders and then the swaps. Any other state sends
// the item to the bunch table only.
bool regularState(char s) { return s == 'M' || s == 'N' || s == 'O' || s == 'W'; }
// The side the participant took in a deal: 'I' both, 'B' buyer, 'S' seller.
char ownSide(bool buy, bool sell)
{
    // Example: a deal whose buyer and seller are both this participant gives 'I'; a deal with
    // neither side ours gives 0.
    if (buy && sell)
        return 'I';
    if (buy)
        return 'B';
    return sell ? 'S' : 0;
}

// States that end an order (matched or withdrawn), and those that end a bunch.
bool orderEnded(char s) { return s == 'M' || s == 'W'; }
// itemRow uses this test only when the table is m_bunch. Orders and swaps end on orderEnded
// instead.
bool bunchEnded(char s) { return s == 'D' || s == 'E'; }

// What an item function gives back when its item is short, bad or of an
// unknown letter; otherwise it gives the number of bytes it used.
constexpr int kBadItem = -1;
// The row an item names was removed because the item ended its order.
constexpr int kRemoved = -2;

// The item-letter loop of the orders, offers and deals replies: every item is
// a letter followed by the bytes of its kind. item(letter, bytes, left)
// returns the bytes it used, or kBadItem.
template <class Item>
int forEachItem(const uint8_t *data, int len, Item item)
{
    // off always points at the next item's letter. Each item function is handed the bytes after
    // that letter and the count that is left.
    int off = 0;
    while (off < len) {
        const char letter = char(data[off++]);
        // Example: with len 10 and an item that uses 9 bytes after its letter, off goes 0 → 1 → 10
        // and the loop ends exactly at len.
        const int used = item(letter, data + off, len - off);
        // One bad item ends the whole reply with ErrLength. Items before it have already changed
        // the working tables, but the reply functions return before publishing or raising.
        if (used < 0)
            return ErrLength;
        // A used count of 0 is allowed; the loop still moves on because the letter itself was
        // consumed.
        off += used;
    }
    return 0;
}

// A full order item on a row the table already has: the fields each kind of
// order takes from it.
void updateBunchRow(TOrderRec &row, const TOrderRec &rec)
{
    // A bunch takes only its rest, state, time and regime from a repeated 'L' item; its price and
    // other fields stay as first added.
    row._rs = rec._rs;
    row.stat = rec.stat;
    row._tim = rec._tim;
    row.md = rec.md;
}

void updateSwapRow(TOrderRec &row, const TOrderRec &rec)
{
    // A swap takes both legs' rests, amounts, commissions and yields. Unlike a plain order, the
    // rest is overwritten even when it rises.
    row._rs = rec._rs;
    row.rest_swap = rec.rest_swap;
    row._sm = rec._sm;
    row.sum_swap = rec.sum_swap;
    row.sum_cm = rec.sum_cm;
    row.sum_cm_swap = rec.sum_cm_swap;
    row.yield = rec.yield;
    row.yield_swap = rec.yield_swap;
    row.stat = rec.stat;
    row._tim = rec._tim;
    row.md = rec.md;
}

void updateOrderRow(TOrderRec &row, const TOrderRec &rec)
{
    // The rest only goes down: a late item does not undo a fill.
    if (rec._rs < row._rs) {
        // The state moves only with the rest. Example: row _rs 100; an item with rest 60 sets 60
        // and its state, while a later item with rest 100 keeps 60 and the old state.
        row._rs = rec._rs;
        row.stat = rec.stat;
    }
    // These fields are copied whatever the rest did, so a late item can still change the time and
    // amount.
    row._tim = rec._tim;
    row.md = rec.md;
    row.yield = rec.yield;
    row._sm = rec._sm;
    row.sum_cm = rec.sum_cm;
    row._subkod = rec._subkod;
    row.trd_acc = rec.trd_acc;
}

void updateSwapRest(TOrderRec &row, const TOrderRestRec &rec)
{
    // The 'S' item of a swap overwrites every counter and the state outright, with no going-down
    // check.
    row._rs = rec.Rest;
    row.rest_swap = rec.RestSwap;
    row._sm = rec.Amount;
    row.sum_swap = rec.AmountSwap;
    row.sum_cm = rec.Commission;
    row.sum_cm_swap = rec.CommissionSwap;
    row.stat = rec.State;
}

// The levels of an order book from its entries: entries of one price add up
// their order counts; a book holds MaxBookLevels levels and deeper ones are cut.
// The levels are written in place; levels past the new count that the last
// reply filled are zeroed, so a book past its count stays zero.
int fillOrderBook(TQuoteBook &book, const uint8_t *entries, int n)
{
    // Count is clamped so the zeroing below stays within Levels, whatever a previous fill left in
    // it.
    const int old = std::clamp(int(book.Count), 0, MaxBookLevels);
    // k is the index of the level being filled; it is -1 before the first entry.
    int k = -1;
    // The first entry opens a level as long as its price differs from this start value.
    double last = -2147483648.0;
    for (int e = 0; e < n; ++e) {
        TQuoteEntry q;
        decodeQuoteEntry(entries + e * QuoteEntryWireSize, QuoteEntryWireSize, q);
        // Only consecutive entries of one price merge. The same price coming back after another
        // price opens a new level.
        if (q.Price != last) {
            // Once MaxBookLevels levels are filled, the next new price ends the loop and the
            // remaining entries are dropped.
            if (k + 1 >= MaxBookLevels)
                break;
            TQuoteLevel &level = book.Levels[++k];
            level.Price = q.Price;
            level.Yield = q.Yield;
            level.BuyVolume = 0;
            level.SellVolume = 0;
            level.OrderCount = q.OrderCount;
            last = q.Price;
        } else {
            // counts from the wire: a sum past the field's range stays at its bound
            const int64_t sum = int64_t(book.Levels[k].OrderCount) + int64_t(q.OrderCount);
            // Example: counts INT32_MAX and 5 sum to more than INT32_MAX in 64 bits, and the level
            // keeps INT32_MAX instead of wrapping negative.
            book.Levels[k].OrderCount = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        }
        // A positive quantity is buy volume and a negative one is sell volume, stored as positive.
        // Example: (price 100, qty 5) then (100, −3) give one level with buy 5 and sell 3. A
        // second entry of the same price and side overwrites rather than adds.
        if (q.Quantity > 0)
            book.Levels[k].BuyVolume = q.Quantity;
        else
            book.Levels[k].SellVolume = -q.Quantity;
    }
    // count is 0 when n is 0, which empties the book.
    const int count = k + 1;
    // Example: the last reply filled 7 levels and this one fills 4, so levels 4 to 6 are zeroed.
    if (count < old)
        std::memset(static_cast<void *>(&book.Levels[count]), 0, sizeof(TQuoteLevel) * size_t(old - count));
    book.Count = count;
    return count;
}

// The entries of an off-system book, as they came (at most MaxBookLevels),
// written in place as the order book's levels are.
int fillOffBook(TOffQuoteBook &book, const uint8_t *entries, int n)
{
    // The decode writes a whole TOffQuote from each wire slot, so the two sizes must match.
    static_assert(OffQuoteWireSize == sizeof(TOffQuote), "an entry is decoded over the whole of its slot");
    const int old = std::clamp(int(book.Count), 0, MaxBookLevels);
    // Entries past MaxBookLevels are ignored, not an error.
    n = std::min(n, MaxBookLevels);
    for (int e = 0; e < n; ++e)
        decodeOffQuote(entries + e * OffQuoteWireSize, OffQuoteWireSize, book.Entries[e]);
    // Stale entries past the new count are zeroed, as fillOrderBook does for its levels.
    if (n < old)
        std::memset(static_cast<void *>(&book.Entries[n]), 0, sizeof(TOffQuote) * size_t(old - n));
    book.Count = n;
    return n;
}

// An instrument whose trading data the instruments window or the totals
// export shows, or a chart draws (the chart's own choice of instruments).
bool totalsWanted(const TIssueRec &is, const std::function<bool(const TIssueRec &)> &chart)
{
    // The chart callback may be empty; then only the instrument-table bit or, with totals export
    // on, the totals-export bit decides.
    return WsSession.IssFilter.GetBit(is.IssueId, fbInstrumentTable) ||
           (WsSession.ExportSettings.Totals && WsSession.IssFilter.GetBit(is.IssueId, fbTotalsExport)) || (chart && chart(is));
}

// The money amount of an order at a price that names no amount of its own,
// until the exchange's orders reply brings the amount it counted: price times
// pieces for shares, percent of the face value for bonds.
double echoedAmount(const TIssueRec &is, double price, int32_t quantity)
{
    // Example: price 101.5, quantity 2, LotSize 10 gives 2030 pieces' worth.
    const double pieces = price * double(quantity) * double(is.LotSize);
    // Sectors 5 and 22, or a non-positive Nominal, take the pieces value as it is; all others take
    // it as a percent of Nominal.
    const bool shares = is.SectorId == 5 || is.SectorId == 22 || is.Nominal <= 0;
    // The result is rounded to two decimals. Example: 2030 with Nominal 1000 gives 2030 × 1000 /
    // 100 = 20300.00.
    return std::round((shares ? pieces : pieces * is.Nominal / 100.0) * 100.0) / 100.0;
}

// An instrument whose book a quote window or a price file shows.
bool bookWanted(const TIssueRec &is)
{
    // A book is wanted for an open quote window, or for the price-files bit while price-file
    // export is on.
    return is.QuoteWindowOpen || (WsSession.ExportSettings.PriceFiles && WsSession.IssFilter.GetBit(is.IssueId, fbPriceFiles));
}

} // namespace

bool TTradeStream::filterBit(int32_t issueId, int bit) const
{
    // filterBit reads the same per-instrument filter bits that totalsWanted and bookWanted read
    // directly.
    return WsSession.IssFilter.GetBit(issueId, bit);
}

// AllocateTables sizes the per-instrument tables to issueCount and gives the row tables their
// first capacities. It must run before replies index m_issues, m_tools or m_books.
void TTradeStream::AllocateTables(int issueCount)
{
    SetIssueCount(issueCount);
    m_issues.SetCount(issueCount);
    m_tools.SetCount(issueCount);
    m_changedTools.SetCapacity(issueCount);
    m_books.Resize(issueCount);
    m_deals.SetCapacity(kFirstDeals);
    m_ownDeals.SetCapacity(kFirstOwnDeals);
    // All ten order tables, working, published, changed and scratch of each kind, start at one
    // capacity.
    for (TOrderBuf *t : {&m_orders, &m_pubOrders, &m_chgOrders, &m_scratchOrders, &m_bunch, &m_pubBunch,
                         &m_chgBunch, &m_swap, &m_pubSwap, &m_chgSwap})
        t->SetCapacity(kFirstOrders);
    // The four offer tables start at one capacity.
    for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers, &m_scratchOffers})
        t->SetCapacity(kFirstOffers);
    SizeInstrumentTables(issueCount);
}

void TTradeStream::ResetWorkingCounts()
{
    // Only the plain orders and offers are cleared here. Bunches, swaps and the deal tables keep
    // their rows.
    m_orders.Clear();
    m_offers.Clear();
    // −1 lets the next replyDeals set each mark from the table's count at that moment.
    m_dealsMark = m_ownDealsMark = -1;
}

void TTradeStream::DropUnwantedTables()
{
    // With no orders, bunches or swaps wanted, every order table except the scratch one is
    // emptied.
    if (!Wants(wtOrders | wtBunches | wtSwaps))
        for (TOrderBuf *t : {&m_orders, &m_pubOrders, &m_chgOrders, &m_bunch, &m_pubBunch, &m_chgBunch, &m_swap,
                             &m_pubSwap, &m_chgSwap})
            t->Clear();
    // The offer tables are cleared only when the working table still holds rows.
    if (!Wants(wtOfferts) && m_offers.Count() > 0)
        for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers})
            t->Clear();
}

int32_t TTradeStream::LastOwnDealNo() const
{
    // Returns −1 for an empty table; otherwise the number of the last row, which is the last
    // appended.
    return m_ownDeals.Count() ? m_ownDeals[m_ownDeals.Count() - 1].DealNo : -1;
}

int32_t TTradeStream::LastDealNo() const
{
    return m_deals.Count() ? m_deals[m_deals.Count() - 1].DealNo : -1;
}

int TTradeStream::ProcessMarketReply(uint8_t type, uint8_t, uint8_t *data, int len, bool &raised)
{
    // The reply code picks the handler. Both book codes share replyBook, which tells them apart by
    // type.
    switch (type) {
    case rcOrderResult: return replyOrderResult(data, len, raised);
    case rcOffertResult: return replyOffertResult(data, len, raised);
    case rcOrders: return replyOrders(data, len);
    case rcOffers: return replyOffers(data, len);
    case rcOrderBook:
    case rcOffBook: return replyBook(type, data, len);
    case rcTools: return replyTools(data, len);
    case rcAllDeals: return replyDeals(data, len, false);
    case rcOwnDeals: return replyDeals(data, len, true);
    case rcPositions: return replyPositions(data, len);
    case rcIssues: return replyIssues(data, len);
    default: return ErrUnknownPacket;
    }
}

// ---- transaction results --------------------------------------------------

namespace {
// i32 result, i32 quantity, string[199] OEM text.
bool readResult(const uint8_t *data, int len, int32_t &result, int32_t &quantity, QString &text)
{
    using tradeproto::kTxResultHeaderSize;
    // The text length is the last header byte. A reply shorter than the header gives −1, which the
    // next check rejects.
    const int textLen = len < kTxResultHeaderSize ? -1 : data[kTxResultHeaderSize - 1];
    // The reply must be exactly the header plus that many text bytes, and the length must not
    // exceed kTxResultTextMax.
    if (textLen < 0 || textLen > tradeproto::kTxResultTextMax || len != kTxResultHeaderSize + textLen)
        return false;
    result = int32_t(getBE32(data));
    quantity = int32_t(getBE32(data + 4));
    // The text arrives in code page 866 and is converted to QString.
    text = platform::fromCp866(QByteArray(reinterpret_cast<const char *>(data + kTxResultHeaderSize), textLen));
    return true;
}
} // namespace

int TTradeStream::replyOrderResult(const uint8_t *data, int len, bool &raised)
{
    int32_t result, quantity;
    // Nothing is stored when the length check fails, so the previous result stays in place.
    if (!readResult(data, len, result, quantity, m_lastResultText))
        return ErrLength;
    m_lastResult = result;
    m_lastQuantity = quantity;
    // The changed tables are cleared first, so the check at the end sees only rows that this
    // result echoed or withdrew.
    m_chgOrders.Clear();
    m_chgBunch.Clear();
    m_chgSwap.Clear();
    const TSentOrder &tx = m_sentOrder;
    // raise reports the result; raised tells the caller the event already went out.
    auto event = [&] {
        raise(rcOrderResult, result, quantity);
        raised = true;
    };
    // This is isBunch applied to the sent order rather than to a row.
    const bool bunch = tx.Kind == 'b' || (tx.Kind == 'g' && tx.LinkedIssue > 0);
    // Bunches, swap sides ('W') and failed transactions (negative result) only report; the order
    // tables are not touched.
    if (bunch || tx.Side == 'W' || result < 0) {
        event();
    } else if (tx.OrderNo == tradeproto::txNew || (tx.OrderNo > 0 && tx.Operation == 'M')) {
        if (result > 0 && Wants(wtOrders) && echoesOrder(tx))
            echoOrder(result, quantity);
    } else if (tx.OrderNo == tradeproto::txWithdrawIssue || tx.OrderNo == tradeproto::txWithdrawAtPrice) {
        if (Wants(wtOrders))
            withdrawOrders(tx.OrderNo);
    } else if (tx.OrderNo > 0) {
        if (Wants(wtOrders))
            withdrawOrders(tx.OrderNo);
        if (quantity == 0 || m_silentTx)
            event();
    } else {
        event();
    }
    // The orders event goes out only when an echo or withdrawal changed a row.
    if (m_chgOrders.Count() > 0)
        raise(rcOrders, m_pubOrders.Count(), 0);
    return 0;
}

// A plain limit order of a regular instrument in a 't' regime: the stream
// shows it at once, before the orders reply brings it.
bool TTradeStream::echoesOrder(const TSentOrder &tx) const
{
    // The sent instrument index must be valid, the order type 'S', and the limit letter not 'm'.
    if (!validIndex(tx.IssueIndex) || tx.OrderType != 'S' || tx.LimitLetter == 'm')
        return false;
    const TIssueRec &is = m_issues[tx.IssueIndex];
    // The instrument must be of type 0 or 2 and its regime text must start with 't'.
    return (is.IssueType == 0 || is.IssueType == 2) && is.Regime.length() > 0 && is.Regime.text[0] == 't';
}

void TTradeStream::echoOrder(int32_t result, int32_t quantity)
{
    const TSentOrder &tx = m_sentOrder;
    // If the orders reply already brought this number, no second row is added.
    if (m_orders.IndexOf(result, tx.IssueIndex) >= 0)
        return;
    const TIssueRec &is = m_issues[tx.IssueIndex];
    TOrderRec r = zeroRow<TOrderRec>();
    r._pr = tx.Price;
    // The amount the order was sent with is kept; only a zero amount is computed by echoedAmount.
    r._sm = tx.Amount != 0 ? tx.Amount : echoedAmount(is, tx.Price, quantity);
    r._id = result;
    r._tr = tx.Trader;
    r._is_id = is.IssueId;
    r._rs = quantity;
    r._isid_repo = tx.LinkedIssue;
    r._dl = tx.Participant;
    r._acc_id = tx.Account;
    r._cl_id = tx.Client;
    r._tp = tx.Side;
    // The echoed row carries the current server time, as the exchange's time is not known yet.
    r._tim.setBytes(ServerTimeText().toLatin1());
    r._ob = tx.Kind;
    r.mrkt = tx.LimitLetter;
    r.hdg = tx.Operation;
    r.lot = is.LotSize;
    // The first letter of the instrument's regime, or 0 when the regime is empty.
    r.md = is.Regime.length() > 0 ? is.Regime.text[0] : 0;
    // An echoed order starts in state 'N'.
    r.stat = 'N';
    r.idx = tx.IssueIndex;
    r._com.setBytes(tx.Comment);
    r.extref.setBytes(tx.ExtRef);
    m_orders.Append(r);
    m_chgOrders.Append(r);
    // Publishing lets the Find functions see the echoed order at once.
    publishOrders();
}

void TTradeStream::withdrawOrders(int32_t number)
{
    const TSentOrder &tx = m_sentOrder;
    // Numbers from 1 up name one order; the withdraw codes sweep instead.
    if (number >= 1) {
        const int i = m_orders.IndexOf(number, tx.IssueIndex);
        if (i >= 0)
            removeOrder(m_orders, m_chgOrders, i, 'W');
    } else {
        m_scratchOrders.Clear();
        for (int i = 0; i < m_orders.Count(); ++i) {
            TOrderRec r = m_orders[i];
            // Matches the sent instrument, kind and trader; at-price withdrawals must also match
            // the price exactly.
            const bool hit = r.idx == tx.IssueIndex && r._ob == tx.Kind && r._tr == tx.Trader &&
                             (number != tradeproto::txWithdrawAtPrice || r._pr == tx.Price);
            if (hit) {
                r.stat = 'W';
                // Hit rows go to the changed table as 'W'; the others are kept in the scratch
                // table, which replaces the working table below.
                m_chgOrders.Append(r);
            } else {
                m_scratchOrders.Append(r);
            }
        }
        // m_orders is rebuilt from the kept rows in their old order.
        m_orders.CopyFrom(m_scratchOrders);
    }
    publishOrders();
}

int TTradeStream::replyOffertResult(const uint8_t *data, int len, bool &raised)
{
    int32_t result, quantity;
    if (!readResult(data, len, result, quantity, m_lastResultText))
        return ErrLength;
    m_lastResult = result;
    m_lastQuantity = quantity;
    m_chgOffers.Clear();
    const TSentOffer &tx = m_sentOffer;
    auto event = [&] {
        raise(rcOffertResult, result, quantity);
        raised = true;
    };
    // A failed offer transaction raises the result and leaves the offer tables as they were.
    if (result < 0) {
        event();
        return 0;
    }
    if (tx.OrderNo == tradeproto::txNew) {
        // A new offer is echoed only for a positive result, a valid sent index and a wanted offer
        // table; the offers event follows it.
        if (result > 0 && Wants(wtOfferts) && validIndex(tx.IssueIndex)) {
            echoOffer(result);
            raise(rcOffers, m_pubOffers.Count(), 0);
        }
    } else if (tx.OrderNo == tradeproto::txWithdrawIssue || tx.OrderNo == tradeproto::txWithdrawAtPrice ||
               tx.OrderNo > 0) {
        if (Wants(wtOfferts)) {
            withdrawOffers(tx.OrderNo);
            raise(rcOffers, m_pubOffers.Count(), 0);
        }
        // As with orders, only a numbered withdrawal with quantity 0, or a silent one, raises the
        // result.
        if (tx.OrderNo > 0 && (quantity == 0 || m_silentTx))
            event();
    } else {
        event();
    }
    return 0;
}

void TTradeStream::withdrawOffers(int32_t number)
{
    const TSentOffer &tx = m_sentOffer;
    // As withdrawOrders does, but the sweep does not compare the kind.
    if (number >= 1) {
        const int i = m_offers.IndexOf(number, tx.IssueIndex);
        if (i >= 0)
            removeOffer(i, 'W');
    } else {
        m_scratchOffers.Clear();
        for (int i = 0; i < m_offers.Count(); ++i) {
            TOffertRec r = m_offers[i];
            // Matches instrument and trader, and the exact price for at-price withdrawals.
            if (r.IssueIndex == tx.IssueIndex && r.TraderId == tx.Trader &&
                (number != tradeproto::txWithdrawAtPrice || r.Price == tx.Price)) {
                r.State = 'W';
                m_chgOffers.Append(r);
            } else {
                m_scratchOffers.Append(r);
            }
        }
        // Offers that stay are copied back in their old order.
        m_offers.CopyFrom(m_scratchOffers);
    }
    PublishOffers();
}

void TTradeStream::echoOffer(int32_t result)
{
    const TSentOffer &tx = m_sentOffer;
    // An offer the offers reply already brought is not added again.
    if (m_offers.IndexOf(result, tx.IssueIndex) >= 0)
        return;
    TOffertRec r = zeroRow<TOffertRec>();
    r.Price = tx.Price;
    r.TraderId = tx.Trader;
    r.Volume = tx.Volume;
    r.AddresseeId = tx.Addressee;
    r.ConditionId = tx.Condition;
    r.ConditionId2 = tx.Condition2;
    r.ClientId = tx.Client;
    r.AccountId = tx.Account;
    r.Side = tx.Side;
    r.Kind = tx.Kind;
    r.OrderNo = result;
    r.IssueId = m_issues[tx.IssueIndex].IssueId;
    r.IssueIndex = tx.IssueIndex;
    // The owner is this participant.
    r.OwnerId = PartId();
    r.Comment.setBytes(tx.Comment);
    r.ClientCode.setBytes(tx.ClientCode);
    r.SettleDate.setBytes(tx.SettleDate);
    r.AcceptTime.setBytes(tx.AcceptTime);
    r.Text.setBytes(tx.Text);
    r.Time.setBytes(ServerTimeText().toLatin1());
    // An echoed offer starts in state 'N'.
    r.State = 'N';
    m_offers.Append(r);
    m_chgOffers.Append(r);
    PublishOffers();
}

// ---- orders ----------------------------------------------------------------

void TTradeStream::publishOrders()
{
    // The published tables are full copies of the working ones, and the Find functions read only
    // these. Between publishes they keep the last published state.
    m_pubOrders.CopyFrom(m_orders);
    m_pubBunch.CopyFrom(m_bunch);
    m_pubSwap.CopyFrom(m_swap);
}

void TTradeStream::removeOrder(TOrderBuf &working, TOrderBuf &changed, int row, char state)
{
    // The row is copied before Delete, so the changed table keeps it with its final state.
    TOrderRec r = working[row];
    r.stat = state;
    changed.Append(r);
    working.Delete(row);
}

void TTradeStream::removeOffer(int row, char state)
{
    TOffertRec r = m_offers[row];
    r.State = state;
    m_chgOffers.Append(r);
    m_offers.Delete(row);
}

int TTradeStream::replyOrders(const uint8_t *data, int len)
{
    m_chgOrders.Clear();
    m_chgBunch.Clear();
    m_chgSwap.Clear();
    // A pending reset empties the three working tables before this reply's items are applied, so
    // the reply rebuilds them.
    if (m_resetOrdersPending) {
        m_orders.Clear();
        m_bunch.Clear();
        m_swap.Clear();
        m_resetOrdersPending = false;
    }
    // Growth comes before the items so appends have room.
    growOrderTables(len);
    const int err = forEachItem(data, len, [this](char letter, const uint8_t *p, int left) {
        switch (letter) {
        case 'L': return orderItem(p, left);
        case 'S': return orderRestItem(p, left);
        case 'A': return orderAmountItem(p, left);
        default: return kBadItem;
        }
    });
    // On a bad item the reply is neither published nor raised.
    if (err)
        return err;
    publishOrders();
    raise(rcOrders, m_pubOrders.Count(), 0);
    return 0;
}

void TTradeStream::growOrderTables(int len)
{
    // Growth as the tables have always grown; the changed tables take any
    // number of rows, so many short items cannot overflow them.
    const int estimate = len / OrderWireSize;
    struct Group {
        TOrderBuf *working, *published, *changed, *scratch;
    };
    const Group groups[] = {{&m_orders, &m_pubOrders, &m_chgOrders, &m_scratchOrders},
                            {&m_bunch, &m_pubBunch, &m_chgBunch, nullptr},
                            {&m_swap, &m_pubSwap, &m_chgSwap, nullptr}};
    for (const Group &g : groups) {
        // Example: a reply of five full items with five free rows grows the working, published,
        // changed and scratch tables of that group by kGrowOrders.
        if (estimate >= g.working->FreeRows())
            for (TOrderBuf *t : {g.working, g.published, g.changed, g.scratch})
                if (t)
                    t->Grow(kGrowOrders);
        // The changed table gets at least one row for every item of OrderAmountWireSize plus its
        // letter that the reply could hold.
        g.changed->SetCapacity(std::max(g.changed->Capacity(), len / (OrderAmountWireSize + 1)));
    }
}

int TTradeStream::itemRow(TOrderBuf &working, TOrderBuf &changed, int32_t orderNo, int32_t issueIndex, char state)
{
    // itemRow returns the row index, −1 when the order is not in the table, or kRemoved when the
    // state ended it.
    const int i = working.IndexOf(orderNo, issueIndex);
    if (i < 0)
        return -1;
    // The bunch table ends on 'D' or 'E'; the order and swap tables end on 'M' or 'W'.
    const bool ended = &working == &m_bunch ? bunchEnded(state) : orderEnded(state);
    if (!ended)
        return i;
    // An ended order goes to the changed table with the item's state and leaves the working table.
    removeOrder(working, changed, i, state);
    return kRemoved;
}

// 'L': a whole order, bunch or swap; a new one is added.
int TTradeStream::orderItem(const uint8_t *p, int left)
{
    // A short item fails the whole reply.
    if (left < OrderWireSize)
        return kBadItem;
    TOrderRec rec = zeroRow<TOrderRec>();
    decodeOrder(p, OrderWireSize, rec);
    if (!validIndex(rec.idx))
        return kBadItem;
    // The bunch test comes first; the swap test applies only to the rest.
    const bool bunch = isBunch(rec), swap = !bunch && isSwap(rec);
    TOrderBuf &working = bunch ? m_bunch : (swap ? m_swap : m_orders);
    TOrderBuf &changed = bunch ? m_chgBunch : (swap ? m_chgSwap : m_chgOrders);
    const int i = itemRow(working, changed, rec._id, rec.idx, rec.stat);
    // The item is consumed even though no row stays.
    if (i == kRemoved)
        return OrderWireSize;
    if (i < 0) {
        const TIssueRec &is = m_issues[rec.idx];
        rec._is_id = is.IssueId;
        // For instruments of type 3 or 5, the client id is found from the trading account code.
        if (is.IssueType == 3 || is.IssueType == 5)
            rec._cl_id = FindDeponentIdByCode(rec.trd_acc.str(), is.IssueId);
        // A new row goes into both the working and the changed tables.
        working.Append(rec);
        changed.Append(rec);
        return OrderWireSize;
    }
    TOrderRec &row = working[i];
    if (bunch)
        updateBunchRow(row, rec);
    else if (swap)
        updateSwapRow(row, rec);
    else
        updateOrderRow(row, rec);
    // The changed table gets the row as it stands after the update.
    changed.Append(row);
    return OrderWireSize;
}

// 'S': the rest of an order, swap or bunch; unknown ones are skipped.
int TTradeStream::orderRestItem(const uint8_t *p, int left)
{
    if (left < OrderRestWireSize)
        return kBadItem;
    TOrderRestRec rec;
    decodeOrderRest(p, OrderRestWireSize, rec);
    if (!validIndex(rec.IssueIndex))
        return kBadItem;
    // An 'S' item in a non-regular state can only update a bunch; when no bunch has that number it
    // is skipped.
    if (!regularState(rec.State)) {
        if (const int i = itemRow(m_bunch, m_chgBunch, rec.OrderNo, rec.IssueIndex, rec.State); i >= 0) {
            m_bunch[i]._rs = rec.Rest;
            m_bunch[i].stat = rec.State;
            m_chgBunch.Append(m_bunch[i]);
        }
        return OrderRestWireSize;
    }
    // The plain orders come first; swaps are tried only when the order was not found there at all.
    int i = itemRow(m_orders, m_chgOrders, rec.OrderNo, rec.IssueIndex, rec.State);
    if (i >= 0) {
        TOrderRec &row = m_orders[i];
        // As in updateOrderRow, the rest only goes down, and the amount, commission and state move
        // with it.
        if (rec.Rest < row._rs) {
            row._rs = rec.Rest;
            row.stat = rec.State;
            row._sm = rec.Amount;
            row.sum_cm = rec.Commission;
        }
        m_chgOrders.Append(row);
    } else if (i == -1 && (i = itemRow(m_swap, m_chgSwap, rec.OrderNo, rec.IssueIndex, rec.State)) >= 0) {
        updateSwapRest(m_swap[i], rec);
        m_chgSwap.Append(m_swap[i]);
    }
    return OrderRestWireSize;
}

// 'A': the amount of an order or bunch; unknown ones are skipped.
int TTradeStream::orderAmountItem(const uint8_t *p, int left)
{
    if (left < OrderAmountWireSize)
        return kBadItem;
    TOrderAmountRec rec;
    decodeOrderAmount(p, OrderAmountWireSize, rec);
    if (!validIndex(rec.IssueIndex))
        return kBadItem;
    // As in orderRestItem, a non-regular state updates only a bunch.
    if (!regularState(rec.State)) {
        if (const int i = itemRow(m_bunch, m_chgBunch, rec.OrderNo, rec.IssueIndex, rec.State); i >= 0) {
            m_bunch[i]._sm = rec.Amount;
            m_bunch[i].stat = rec.State;
            m_chgBunch.Append(m_bunch[i]);
        }
        return OrderAmountWireSize;
    }
    // 'A' items never look in the swap table.
    if (const int i = itemRow(m_orders, m_chgOrders, rec.OrderNo, rec.IssueIndex, rec.State); i >= 0) {
        TOrderRec &row = m_orders[i];
        // The amount only goes down.
        if (row._sm > rec.Amount) {
            row._sm = rec.Amount;
            row.stat = rec.State;
        }
        m_chgOrders.Append(row);
    }
    return OrderAmountWireSize;
}

// ---- offers -----------------------------------------------------------------

int TTradeStream::replyOffers(const uint8_t *data, int len)
{
    m_chgOffers.Clear();
    if (m_resetOffersPending) {
        m_offers.Clear();
        m_resetOffersPending = false;
    }
    // Offer tables grow together by kGrowOffers, estimated from full offer items.
    if (len / OffertWireSize >= m_offers.FreeRows())
        for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers, &m_scratchOffers})
            t->Grow(kGrowOffers);
    const int err = forEachItem(data, len, [this](char letter, const uint8_t *p, int left) {
        switch (letter) {
        case 'L': return offerItem(p, left);
        case 'S': return offerStateItem(p, left);
        default: return kBadItem;
        }
    });
    if (err)
        return err;
    PublishOffers();
    raise(rcOffers, m_pubOffers.Count(), 0);
    return 0;
}

// 'L': a whole offer, of its own length; a new one is added.
int TTradeStream::offerItem(const uint8_t *p, int left)
{
    // left is checked to be at least 1 before offertItemSize reads p; the item must then fit in
    // what is left.
    if (left < 1 || left < int(offertItemSize(p, std::size_t(left))))
        return kBadItem;
    const int size = int(offertItemSize(p, std::size_t(left)));
    TOffertRec rec = zeroRow<TOffertRec>();
    // A failed decode or an invalid index fails the reply.
    if (!decodeOffert(p, std::size_t(size), rec) || !validIndex(rec.IssueIndex))
        return kBadItem;
    const int i = m_offers.IndexOf(rec.OrderNo, rec.IssueIndex);
    if (i < 0) {
        // New offers get the instrument's id from m_issues.
        rec.IssueId = m_issues[rec.IssueIndex].IssueId;
        m_offers.Append(rec);
        m_chgOffers.Append(rec);
    } else if (liveOfferState(rec.State)) {
        TOffertRec &row = m_offers[i];
        row.AddresseeId = rec.AddresseeId;
        row.Time = rec.Time;
        row.State = rec.State;
        m_chgOffers.Append(row);
    } else {
        // Any other state removes the offer, keeping it in the changed table with that state.
        removeOffer(i, rec.State);
    }
    return size;
}

// 'S': the state of an offer; unknown ones are skipped.
int TTradeStream::offerStateItem(const uint8_t *p, int left)
{
    if (left < OffertStateWireSize)
        return kBadItem;
    TOffertStateRec rec;
    decodeOffertState(p, OffertStateWireSize, rec);
    if (!validIndex(rec.IssueIndex))
        return kBadItem;
    const int i = m_offers.IndexOf(rec.OrderNo, rec.IssueIndex);
    // An unknown offer number is skipped without error.
    if (i < 0)
        return OffertStateWireSize;
    if (liveOfferState(rec.State)) {
        m_offers[i].State = rec.State;
        m_chgOffers.Append(m_offers[i]);
    } else {
        removeOffer(i, rec.State);
    }
    return OffertStateWireSize;
}

// ---- books ------------------------------------------------------------------

// The order book (rcOrderBook) or the off-system book (rcOffBook) of one
// instrument: its index (BE32), then entries of one size.
int TTradeStream::replyBook(uint8_t type, const uint8_t *data, int len)
{
    const bool offSystem = type == rcOffBook;
    const int entrySize = offSystem ? OffQuoteWireSize : QuoteEntryWireSize;
    constexpr int head = tradeproto::kBookIndexSize;
    // The reply must be the index head plus a whole number of entries of that book's size.
    if (len < head || (len - head) % entrySize != 0)
        return ErrLength;
    const int64_t index = getBE32(data);
    // The index is checked before any table access.
    if (!validIndex(index))
        return ErrLength;
    const int i = int(index);
    // A book is allocated on its first reply, of the kind the reply names; replyIssues may have
    // allocated it already by Mode.
    if (!m_books.Allocated(i))
        m_books.Allocate(i, offSystem);
    const int n = (len - head) / entrySize;
    int count = 0;
    if (offSystem) {
        TOffQuoteBook *book = m_books.OffBook(i);
        // A book allocated as the other kind gives null here, and the reply is rejected.
        if (!book)
            return ErrLength; // a regular instrument has no off-system book
        count = fillOffBook(*book, data + head, n);
    } else {
        TQuoteBook *book = m_books.Book(i);
        if (!book)
            return ErrLength; // an off-system instrument has no order book
        count = fillOrderBook(*book, data + head, n);
    }
    // The event carries the instrument index and the number of levels or entries kept.
    raise(type, int32_t(index), count);
    return 0;
}

// ---- trading data -------------------------------------------------------------

int TTradeStream::replyTools(const uint8_t *data, int len)
{
    // The reply must be whole trading-data rows.
    if (len % ToolsWireSize != 0)
        return ErrLength;
    const int n = len / ToolsWireSize;
    m_changedTools.Clear();
    for (int r = 0; r < n; ++r) {
        const uint8_t *p = data + r * ToolsWireSize;
        const int64_t index = int32_t(getBE32(p + offsetof(TToolsRec, IssueIndex)));
        // One invalid index rejects the reply; rows before it are already decoded and in
        // m_changedTools, but no event is raised.
        if (!validIndex(index))
            return ErrLength;
        TToolsRec &row = m_tools[int(index)];
        // The row is decoded in place in m_tools.
        decodeTools(p, ToolsWireSize, row);
        TIssueRec &is = m_issues[int(index)];
        // Mode and IssueId come from the instrument, not from the wire.
        row.Mode = is.Mode;
        row.IssueId = is.IssueId;
        // The regime flows back to the instrument, where echoesOrder and echoOrder read it.
        is.Regime = row.Regime;
        m_changedTools.Append(row);
    }
    // −1 marks that many instruments changed; the count is n.
    raise(rcTools, -1, n);
    return 0;
}

// ---- deals --------------------------------------------------------------------

void TTradeStream::mapClients(TOwnTransRec &own) const
{
    // Only instruments of type 3 or 5 get their deponent fields rewritten.
    if (!validIndex(own.IssueIndex))
        return;
    const TIssueRec &is = m_issues[own.IssueIndex];
    if (is.IssueType != 3 && is.IssueType != 5)
        return;
    // gives the client's id (the one it had when the name is unknown); the id
    // goes back by value, as the record is packed
    auto map = [&](ShortStr<13> &depo, ShortStr<13> &clientCode, int32_t clientId) {
        // The client code field holds a name, which is looked up for the deponent code.
        const QString name = clientCode.str();
        const QString code = DeponentCodeByName(name, is.IssueId);
        // For an unknown name both text fields are emptied and the id is kept.
        if (code.isEmpty()) {
            depo.setBytes({});
            clientCode.setBytes({});
            return clientId;
        }
        // The code comes with the deponent's type letter already: the
        // sub-account is that text, the client code adds the letter once more.
        const QString type = DeponentTypeByName(name, is.IssueId);
        // Example: code "ABC" and type "X" give depo "ABC" and client code "ABCX"; both are cut to
        // 13 characters.
        depo.set(code.left(13));
        clientCode.set((code + type).left(13));
        clientId = FindDeponentIdByCode(clientCode.str(), is.IssueId);
        // A zero id from the code falls back to the id found by name.
        if (clientId == 0)
            clientId = DeponentIdByName(name, is.IssueId);
        return clientId;
    };
    // Only the sides that belong to this participant are rewritten.
    if (own.BuyPart == PartId())
        own.BuyClient = map(own.BuyDepo, own.BuyClientCode, own.BuyClient);
    if (own.SellPart == PartId())
        own.SellClient = map(own.SellDepo, own.SellClientCode, own.SellClient);
}

// What one deals reply keeps from item to item: whether it updates the own
// deals only, and whether it touched rows below the marks. The first deal of
// a reply is looked up; later ones only while the reply touched old rows.
struct TTradeStream::TDealsPass {
    // Both flags start true, so when a mark was already set before the reply every deal is looked
    // up.
    bool ownOnly = false;
    bool first = true;
    bool touched = true, touchedOwn = true;
};

int TTradeStream::replyDeals(const uint8_t *data, int len, bool ownOnly)
{
    // The pass lives for one reply and is handed to every item.
    TDealsPass pass;
    pass.ownOnly = ownOnly;
    if (!ownOnly) {
        // A mark of −1 is set to the current count; rows below it are old. Lookups then run only
        // for the first deal unless an old row gets updated.
        if (m_dealsMark == -1) {
            m_dealsMark = m_deals.Count();
            pass.touched = false;
        }
        // The all-deals table grows only for an all-deals reply.
        if (len / AllTransWireSize >= m_deals.FreeRows())
            m_deals.Grow(kGrowDeals);
    }
    if (m_ownDealsMark == -1) {
        m_ownDealsMark = m_ownDeals.Count();
        pass.touchedOwn = false;
    }
    if (len / OwnTransWireSize >= m_ownDeals.FreeRows())
        m_ownDeals.Grow(kGrowOwnDeals);
    const int err = forEachItem(data, len, [&](char letter, const uint8_t *p, int left) {
        // 'L' own-deal items come in both replies; 'S' deals of others are accepted only in the
        // all-deals reply.
        if (letter == 'L')
            return ownDealItem(pass, p, left);
        if (letter == 'S' && !ownOnly)
            return dealItem(pass, p, left);
        return kBadItem;
    });
    if (err)
        return err;
    // When no old row was touched the mark goes back to −1; otherwise it stays at the lowest row
    // this reply updated.
    if (!ownOnly && !pass.touched)
        m_dealsMark = -1;
    if (!pass.touchedOwn)
        m_ownDealsMark = -1;
    // The all-deals count is passed even for the own-deals reply.
    raise(ownOnly ? rcOwnDeals : rcAllDeals, m_deals.Count(), 0);
    return 0;
}

void TTradeStream::placeDeal(TDealsPass &pass, const TAllTransRec &d)
{
    int g = -1;
    // After the first deal, a lookup runs only while the pass has touched old rows. When the first
    // lookup misses, later deals are appended without one.
    if (pass.first || pass.touched)
        g = m_deals.IndexOf(d.DealNo, d.IssueIndex);
    pass.first = false;
    if (g < 0) {
        m_deals.Append(d);
        return;
    }
    m_deals[g] = d;
    // Example: the mark is 100 (the count at the reply's start) and a deal is found at row 40, so
    // the mark becomes 40 and lookups stay on.
    if (g < m_dealsMark) {
        m_dealsMark = g;
        pass.touched = true;
    }
}

void TTradeStream::placeOwnDeal(TDealsPass &pass, const TOwnTransRec &own)
{
    // Own deals are always looked up, whatever the pass flags say.
    const int h = m_ownDeals.IndexOf(own.DealNo, own.IssueIndex);
    if (h < 0) {
        m_ownDeals.Append(own);
        return;
    }
    m_ownDeals[h] = own;
    // The own mark moves down to the lowest updated row, as in placeDeal.
    if (h < m_ownDealsMark) {
        m_ownDealsMark = h;
        pass.touchedOwn = true;
    }
}

// The all-deals row of an own deal, with the side the participant took.
TAllTransRec TTradeStream::dealOfOwn(const TOwnTransRec &own) const
{
    TAllTransRec d = zeroRow<TAllTransRec>();
    d.Price = own.Price;
    d.Amount = own.Value;
    d.Yield = own.Yield;
    d.DealValue = own.DealValue;
    d.IssueIndex = own.IssueIndex;
    d.Quantity = own.Quantity;
    d.DealNo = own.DealNo;
    d.Field44 = own.Field100;
    d.Time = own.Time;
    d.Kind = own.Kind;
    d.RepoState = own.RepoState;
    d.IssueId = own.IssueId;
    const int32_t part = PartId();
    const bool buy = own.BuyPart == part, sell = own.SellPart == part;
    // The side is worked out from which of the deal's participants is this one.
    d.OwnSide = ownSide(buy, sell);
    // Each trader is filled only for the side this participant took; otherwise it is 0.
    d.FirstTrader = buy ? own.BuyTrader : 0;
    d.SecondTrader = sell ? own.SellTrader : 0;
    return d;
}

// 'L': an own deal; it is one of all deals as well.
int TTradeStream::ownDealItem(TDealsPass &pass, const uint8_t *p, int left)
{
    if (left < OwnTransWireSize)
        return kBadItem;
    TOwnTransRec own = zeroRow<TOwnTransRec>();
    decodeOwnTrans(p, OwnTransWireSize, own);
    if (!validIndex(own.IssueIndex))
        return kBadItem;
    // The instrument id comes from m_issues, not from the wire.
    own.IssueId = m_issues[own.IssueIndex].IssueId;
    // In an own-only reply the all-deals table is not touched.
    if (!pass.ownOnly)
        placeDeal(pass, dealOfOwn(own));
    // Clients are mapped on the own row only; the all-deals row was made before, from fields
    // mapClients does not change.
    mapClients(own);
    placeOwnDeal(pass, own);
    return OwnTransWireSize;
}

// 'S': a deal of others.
int TTradeStream::dealItem(TDealsPass &pass, const uint8_t *p, int left)
{
    if (left < AllTransWireSize)
        return kBadItem;
    // While the reply updates old rows every deal is looked up: the index slot
    // of the deal a few items on is loaded meanwhile.
    constexpr int kAhead = 4, kItem = 1 + AllTransWireSize;
    // The item kAhead items on begins kAhead × kItem bytes past p, and its letter is the byte just
    // before. It is prefetched only while lookups are on, when it is wholly in the reply and is
    // also an 'S'.
    if (pass.touched && left >= kAhead * kItem + AllTransWireSize && p[kAhead * kItem - 1] == 'S') {
        const uint8_t *next = p + kAhead * kItem;
        m_deals.PrefetchIndexOf(int32_t(getBE32(next + offsetof(TAllTransRec, DealNo))),
                                int32_t(getBE32(next + offsetof(TAllTransRec, IssueIndex))));
    }
    TAllTransRec d = zeroRow<TAllTransRec>();
    decodeAllTrans(p, AllTransWireSize, d);
    // An invalid index fails the reply.
    if (!validIndex(d.IssueIndex))
        return kBadItem;
    d.IssueId = m_issues[d.IssueIndex].IssueId;
    placeDeal(pass, d);
    return AllTransWireSize;
}

void TTradeStream::SetDealsMark(int i)
{
    // Only −1 or an existing row index is taken; any other value leaves the mark as it was.
    if (i == -1 || (i >= 0 && i < m_deals.Count()))
        m_dealsMark = i;
}

void TTradeStream::SetOwnDealsMark(int i)
{
    // The same rule for the own-deals mark.
    if (i == -1 || (i >= 0 && i < m_ownDeals.Count()))
        m_ownDealsMark = i;
}

// ---- positions ----------------------------------------------------------------

int TTradeStream::replyPositions(const uint8_t *data, int len)
{
    // The reply must be exactly one bitmap long.
    if (len != BitmapLength())
        return ErrLength;
    // The latest bitmap replaces the stored one.
    m_positionsBitmap = QByteArray(reinterpret_cast<const char *>(data), len);
    // Changed positions are OR'd in, so bits set by earlier replies stay set here.
    for (int i = 0; i < len; ++i)
        m_changedPositions[i] = char(uint8_t(m_changedPositions[i]) | data[i]);
    raise(rcPositions, len, 0);
    return 0;
}

// ---- instruments --------------------------------------------------------------

void TTradeStream::fillPriceExport(int index)
{
    // Instruments past the export list get no export entry.
    if (index >= int(WsSession.PriceExports.size()))
        return;
    TPriceExportRec &pe = WsSession.PriceExports[size_t(index)];
    // An entry already filled keeps its code and file name.
    if (pe.IssueId != 0)
        return;
    const TIssueRec &is = m_issues[index];
    QString mode;
    TradeModeText(index, 0, 0, mode);
    // The code is trimmed and cut to 12 characters; the mode text is cut the same way.
    pe.Code = is.Code.str().trimmed().left(12);
    pe.IssueId = is.IssueId;
    pe.ModeText = mode.left(12);
    pe.FileName = PriceFileName(WsSession.ExportSettings.PriceFolder, pe.Code, pe.ModeText);
}

int TTradeStream::replyIssues(const uint8_t *data, int len)
{
    if (len % IssueWireSize != 0)
        return ErrLength;
    // While the first load is pending, nothing is collected into m_changedTools and no event is
    // raised.
    const bool loaded = !m_initialLoadPending;
    if (loaded)
        m_changedTools.Clear();
    const int n = len / IssueWireSize;
    for (int r = 0; r < n; ++r) {
        const uint8_t *p = data + r * IssueWireSize;
        const int64_t index = int32_t(getBE32(p + offsetof(TIssueRec, IssueIndex)));
        // An invalid index rejects the reply; earlier rows are already decoded.
        if (!validIndex(index))
            return ErrLength;
        const int i = int(index);
        TIssueRec &row = m_issues[i];
        decodeIssue(p, IssueWireSize, row);
        fillIssueDerived(row);
        // An inactive instrument becomes active when the participant has a positive role in its
        // sector.
        if (!row.Active && RoleInSector(row.SectorId) > 0)
            row.Active = 1;
        if (!m_books.Allocated(i))
            m_books.Allocate(i, row.Mode == 'z');
        fillPriceExport(i);
        // An instrument is reported only when its trading data has arrived (IssueId above 0) and
        // it is wanted.
        if (loaded && m_tools[i].IssueId > 0 &&
            totalsWanted(row, ChartTotals))
            m_changedTools.Append(m_tools[i]);
    }
    if (loaded && m_changedTools.Count() > 0)
        raise(rcTools, -1, m_changedTools.Count());
    return 0;
}

// ---- subscriptions ------------------------------------------------------------

void TTradeStream::SubscribeTotals(bool on)
{
    bool changed = false;
    if (on) {
        // Turning on recomputes each instrument; turning off clears every bit.
        for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
            const bool wanted = totalsWanted(m_issues[i], ChartTotals);
            if (wanted != IssueDataWanted(i)) {
                // An instrument whose bit flips gets a zeroed trading-data row, so old data does
                // not show.
                m_tools[i] = zeroRow<TToolsRec>();
                SetBit(i, wanted, m_issueDataBitmap);
                changed = true;
            }
        }
    } else {
        m_issueDataBitmap.fill('\0');
        changed = true;
    }
    // The want flag asks for the bitmap to go out; nothing changes when no bit flipped.
    if (changed)
        SetWant(wtIssueBitmap, true);
}

void TTradeStream::SubscribeQuotes(int index, bool on)
{
    // Invalid or inactive instruments, or an unchanged subscription, do nothing.
    if (!validIndex(index) || !m_issues[index].Active || BookWanted(index) == on)
        return;
    // The book is zeroed on both on and off.
    m_books.Zero(index);
    SetBit(index, on, m_bookBitmap);
    // The changed bitmap must reach the server, for "off" as well.
    SetWant(wtBookBitmap, true);
}

void TTradeStream::SubscribeAllQuotes(bool on)
{
    bool changed = false;
    if (on) {
        // As in SubscribeTotals, but the test is bookWanted and it is the books that are zeroed.
        for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
            const TIssueRec &is = m_issues[i];
            const bool wanted = bookWanted(is);
            if (wanted != BookWanted(i)) {
                m_books.Zero(i);
                SetBit(i, wanted, m_bookBitmap);
                changed = true;
            }
        }
    } else {
        m_bookBitmap.fill('\0');
        changed = true;
    }
    if (changed)
        SetWant(wtBookBitmap, true);
}

int TTradeStream::QuoteSubscriptionKinds(int flags) const
{
    bool priceFiles = false;
    // Price files count only when export is on and at least one instrument has the price-files
    // bit.
    if (WsSession.ExportSettings.PriceFiles)
        for (int i = 0; i < m_issues.Count() && !priceFiles; ++i)
            priceFiles = filterBit(m_issues[i].IssueId, fbPriceFiles);
    // With no open quote window and no price files, the result is 0 whatever flags asks.
    if (WsWindows.OpenQuoteWindows <= 0 && !priceFiles)
        return 0;
    int kinds = 0;
    for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
        const TIssueRec &is = m_issues[i];
        const bool wanted = bookWanted(is);
        if (!wanted)
            continue;
        // Bit 1 of flags asks about order books (Mode other than 'z'), bit 2 about off-system
        // books; the result keeps the bits that some wanted instrument meets.
        if ((flags & 1) && is.Mode != 'z')
            kinds |= 1;
        if ((flags & 2) && is.Mode == 'z')
            kinds |= 2;
    }
    return kinds;
}

// ---- look-ups -----------------------------------------------------------------

void TTradeStream::FindOrder(int32_t number, int32_t sector, TOrderRec &row) const
{
    const int i = m_pubOrders.FindIf([&](const TOrderRec &r) {
        // A sector of 0 matches any instrument; otherwise the row's index must be valid and its
        // instrument's sector equal.
        return r._id == number && (sector == 0 || (validIndex(r.idx) && m_issues[r.idx].SectorId == sector));
    });
    // The search runs over the published orders, not the working table.
    m_pubOrders.Get(i, row);
}

void TTradeStream::FindOrderAtPrice(int index, TOrderRec &row, double price) const
{
    // The price must be equal exactly.
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) { return r.idx == index && r._pr == price; }), row);
}

void TTradeStream::FindOrderOfIssue(int index, TOrderRec &row) const
{
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) { return r.idx == index; }), row);
}

void TTradeStream::FindOrderOfSectorKind(int32_t sector, char kind, TOrderRec &row) const
{
    // The first published order of that kind in an instrument of the sector.
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) {
        return r._ob == kind && validIndex(r.idx) && m_issues[r.idx].SectorId == sector;
    }),
                    row);
}

double TTradeStream::OwnVolumeAtPrice(int index, char side, double price) const
{
    double sum = 0;
    // Unlike the Find functions, this sums the working table, so an echo shows before it is
    // published.
    for (int i = 0; i < m_orders.Count(); ++i) {
        const TOrderRec &r = m_orders[i];
        if (r.idx != index || r._tp != side || r._pr != price)
            continue;
        // Orders of kind 'R' count only in regime 'c' and only when this participant placed them.
        if (r._ob == 'R' && !(r.md == 'c' && r._dl == PartId()))
            continue;
        // With OwnOrdersShowMine, only this trader's orders are summed.
        if (OwnOrdersShowMine && r._tr != TraderId())
            continue;
        // The sum is of remaining quantities, not original ones.
        sum += r._rs;
    }
    return sum;
}

void TTradeStream::FindBunchOrder(int32_t number, char kind, TOrderRec &row) const
{
    // Bunches match by number and kind.
    m_pubBunch.Get(m_pubBunch.FindIf([&](const TOrderRec &r) { return r._id == number && r._ob == kind; }), row);
}

void TTradeStream::FindSwapOrder(int32_t number, TOrderRec &row) const
{
    // Swaps match by number alone.
    m_pubSwap.Get(m_pubSwap.FindIf([&](const TOrderRec &r) { return r._id == number; }), row);
}

void TTradeStream::FindOffer(int32_t number, TOffertRec &row) const
{
    // Offers match by number alone, over the published table.
    m_pubOffers.Get(m_pubOffers.FindIf([&](const TOffertRec &r) { return r.OrderNo == number; }), row);
}

int TTradeStream::QuoteLevelCount(int index) const
{
    const TQuoteBook *b = m_books.Book(index);
    // A missing book counts 0 levels; a stored count is clamped to 0…MaxBookLevels.
    return b ? std::clamp(int(b->Count), 0, MaxBookLevels) : 0;
}

bool TTradeStream::GetQuoteLevel(int index, int level, TQuoteLevel &rec) const
{
    const TQuoteBook *b = m_books.Book(index);
    // Out of range, or with no order book, the row is zeroed and false returned.
    if (!b || level < 0 || level >= QuoteLevelCount(index)) {
        rec = zeroRow<TQuoteLevel>();
        return false;
    }
    rec = b->Levels[level];
    return true;
}

int TTradeStream::OffQuoteCount(int index) const
{
    const TOffQuoteBook *b = m_books.OffBook(index);
    // Clamped in the same way as QuoteLevelCount.
    return b ? std::clamp(int(b->Count), 0, MaxBookLevels) : 0;
}

bool TTradeStream::GetOffQuote(int index, int i, TOffQuote &rec) const
{
    const TOffQuoteBook *b = m_books.OffBook(index);
    // An absent off-system book or a bad index gives a zeroed entry and false.
    if (!b || i < 0 || i >= OffQuoteCount(index)) {
        rec = zeroRow<TOffQuote>();
        return false;
    }
    rec = b->Entries[i];
    return true;
}

} // namespace workstation
