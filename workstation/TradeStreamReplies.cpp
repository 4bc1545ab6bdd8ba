// The trading stream's market replies and tables: orders, offers, books,
// trading data, deals, positions and instruments, the local echo of the
// trader's own orders, and the instrument subscriptions.
#include "workstation/TradeStream.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "workstation/GlobalData.h"

#include <algorithm>

namespace workstation {

using platform::getBE32;
using tradeproto::ErrLength;
using tradeproto::ErrUnknownPacket;

namespace {

constexpr int kFirstDeals = 10000, kFirstOwnDeals = 2000, kFirstOrders = 1000, kFirstOffers = 500;
constexpr int kGrowDeals = 5000, kGrowOwnDeals = 5000, kGrowOrders = 1000, kGrowOffers = 500;

bool isBunch(const TOrderRec &r) { return r._ob == 'b' || (r._ob == 'g' && r._isid_repo > 0); }
bool isSwap(const TOrderRec &r) { return r._tp == 'W'; }
bool liveOfferState(char s) { return s == 'J' || s == 'N' || s == 'R'; }
bool regularState(char s) { return s == 'M' || s == 'N' || s == 'O' || s == 'W'; }

// A name for a file inside a chosen folder: no separators, no "..", no
// control or reserved characters.
QString safeFilePart(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += '_';
        else
            out += c;
    }
    while (out.contains(QStringLiteral("..")))
        out.replace(QStringLiteral(".."), QStringLiteral("_"));
    return out;
}

} // namespace

bool TTradeStream::filterBit(int32_t issueId, int bit) const
{
    return IssFilter.GetBit(issueId, bit);
}

void TTradeStream::AllocateTables(int issueCount)
{
    SetIssueCount(issueCount);
    m_issues.SetCount(issueCount);
    m_tools.SetCount(issueCount);
    m_changedTools.SetCapacity(issueCount);
    m_books.Resize(issueCount);
    m_deals.SetCapacity(kFirstDeals);
    m_ownDeals.SetCapacity(kFirstOwnDeals);
    for (TOrderBuf *t : {&m_orders, &m_pubOrders, &m_chgOrders, &m_scratchOrders, &m_bunch, &m_pubBunch,
                         &m_chgBunch, &m_swap, &m_pubSwap, &m_chgSwap})
        t->SetCapacity(kFirstOrders);
    for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers, &m_scratchOffers})
        t->SetCapacity(kFirstOffers);
    SizeInstrumentTables(issueCount);
}

void TTradeStream::ResetWorkingCounts()
{
    m_orders.Clear();
    m_offers.Clear();
    m_dealsMark = m_ownDealsMark = -1;
}

void TTradeStream::DropUnwantedTables()
{
    if (!Wants(wtOrders | wtBunches | wtSwaps))
        for (TOrderBuf *t : {&m_orders, &m_pubOrders, &m_chgOrders, &m_bunch, &m_pubBunch, &m_chgBunch, &m_swap,
                             &m_pubSwap, &m_chgSwap})
            t->Clear();
    if (!Wants(wtOfferts) && m_offers.Count() > 0)
        for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers})
            t->Clear();
}

int32_t TTradeStream::LastOwnDealNo() const
{
    return m_ownDeals.Count() ? m_ownDeals[m_ownDeals.Count() - 1].DealNo : -1;
}

int32_t TTradeStream::LastDealNo() const
{
    return m_deals.Count() ? m_deals[m_deals.Count() - 1].DealNo : -1;
}

int TTradeStream::ProcessMarketReply(uint8_t type, uint8_t, uint8_t *data, int len, bool &raised)
{
    switch (type) {
    case 129: return reply129(data, len, raised);
    case 130: return reply130(data, len, raised);
    case 136: return reply136(data, len);
    case 137: return reply137(data, len);
    case 138: return reply138(data, len);
    case 139: return reply139(data, len);
    case 140: return reply140(data, len);
    case 141: return reply141(data, len, false);
    case 142: return reply141(data, len, true);
    case 144: return reply144(data, len);
    case 149: return reply149(data, len);
    default: return ErrUnknownPacket;
    }
}

// ---- transaction results --------------------------------------------------

namespace {
// i32 result, i32 quantity, string[199] OEM text.
bool readResult(const uint8_t *data, int len, int32_t &result, int32_t &quantity, QString &text)
{
    if (len < 9 || len > 208 || len != 9 + data[8])
        return false;
    result = int32_t(getBE32(data));
    quantity = int32_t(getBE32(data + 4));
    text = platform::fromCp866(QByteArray(reinterpret_cast<const char *>(data + 9), data[8]));
    return true;
}
} // namespace

int TTradeStream::reply129(const uint8_t *data, int len, bool &raised)
{
    int32_t result, quantity;
    if (!readResult(data, len, result, quantity, m_lastResultText))
        return ErrLength;
    m_lastResult = result;
    m_lastQuantity = quantity;
    m_chgOrders.Clear();
    m_chgBunch.Clear();
    m_chgSwap.Clear();
    const TSentOrder &tx = m_sentOrder;
    auto event = [&] {
        raise(129, result, quantity);
        raised = true;
    };
    const bool bunch = tx.Kind == 'b' || (tx.Kind == 'g' && tx.LinkedIssue > 0);
    if (bunch || tx.Side == 'W' || result < 0) {
        event();
    } else if (tx.OrderNo == 0 || (tx.OrderNo > 0 && tx.Operation == 'M')) {
        const bool plain = validIndex(tx.IssueIndex) && tx.OrderType == 'S' && tx.LimitLetter != 'm' &&
                           (m_issues[tx.IssueIndex].IssueType == 0 || m_issues[tx.IssueIndex].IssueType == 2) &&
                           m_issues[tx.IssueIndex].Regime.length() > 0 && m_issues[tx.IssueIndex].Regime.text[0] == 't';
        if (result > 0 && Wants(wtOrders) && plain)
            echoOrder(result, quantity);
    } else if (tx.OrderNo == -2 || tx.OrderNo == -3) {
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
    if (m_chgOrders.Count() > 0)
        raise(136, m_pubOrders.Count(), 0);
    return 0;
}

void TTradeStream::echoOrder(int32_t result, int32_t quantity)
{
    const TSentOrder &tx = m_sentOrder;
    if (m_orders.IndexOf(result, tx.IssueIndex) >= 0)
        return;
    const TIssueRec &is = m_issues[tx.IssueIndex];
    TOrderRec r = zeroRow<TOrderRec>();
    r._pr = tx.Price;
    r._sm = tx.Amount;
    r._id = result;
    r._tr = tx.Trader;
    r._is_id = is.IssueId;
    r._rs = quantity;
    r._isid_repo = tx.LinkedIssue;
    r._dl = tx.Participant;
    r._acc_id = tx.Account;
    r._cl_id = tx.Client;
    r._tp = tx.Side;
    r._tim.setBytes(ServerTimeText().toLatin1());
    r._ob = tx.Kind;
    r.mrkt = tx.LimitLetter;
    r.hdg = tx.Operation;
    r.lot = is.LotSize;
    r.md = is.Regime.length() > 0 ? is.Regime.text[0] : 0;
    r.stat = 'N';
    r.idx = tx.IssueIndex;
    r._com.setBytes(tx.Comment);
    r.extref.setBytes(tx.ExtRef);
    m_orders.Append(r);
    m_chgOrders.Append(r);
    publishOrders();
}

void TTradeStream::withdrawOrders(int32_t number)
{
    const TSentOrder &tx = m_sentOrder;
    if (number >= 1) {
        const int i = m_orders.IndexOf(number, tx.IssueIndex);
        if (i >= 0)
            removeOrder(m_orders, m_chgOrders, i, 'W');
    } else {
        m_scratchOrders.Clear();
        for (int i = 0; i < m_orders.Count(); ++i) {
            TOrderRec r = m_orders[i];
            const bool hit = r.idx == tx.IssueIndex && r._ob == tx.Kind && r._tr == tx.Trader &&
                             (number != -3 || r._pr == tx.Price);
            if (hit) {
                r.stat = 'W';
                m_chgOrders.Append(r);
            } else {
                m_scratchOrders.Append(r);
            }
        }
        m_orders.CopyFrom(m_scratchOrders);
    }
    publishOrders();
}

int TTradeStream::reply130(const uint8_t *data, int len, bool &raised)
{
    int32_t result, quantity;
    if (!readResult(data, len, result, quantity, m_lastResultText))
        return ErrLength;
    m_lastResult = result;
    m_lastQuantity = quantity;
    m_chgOffers.Clear();
    const TSentOffer &tx = m_sentOffer;
    auto event = [&] {
        raise(130, result, quantity);
        raised = true;
    };
    if (result < 0) {
        event();
        return 0;
    }
    if (tx.OrderNo == 0) {
        if (result > 0 && Wants(wtOfferts) && validIndex(tx.IssueIndex)) {
            echoOffer(result);
            raise(137, m_pubOffers.Count(), 0);
        }
    } else if (tx.OrderNo == -2 || tx.OrderNo == -3) {
        if (Wants(wtOfferts)) {
            m_scratchOffers.Clear();
            for (int i = 0; i < m_offers.Count(); ++i) {
                TOffertRec r = m_offers[i];
                if (r.IssueIndex == tx.IssueIndex && r.TraderId == tx.Trader &&
                    (tx.OrderNo != -3 || r.Price == tx.Price)) {
                    r.State = 'W';
                    m_chgOffers.Append(r);
                } else {
                    m_scratchOffers.Append(r);
                }
            }
            m_offers.CopyFrom(m_scratchOffers);
            PublishOffers();
            raise(137, m_pubOffers.Count(), 0);
        }
    } else if (tx.OrderNo > 0) {
        if (Wants(wtOfferts)) {
            const int i = m_offers.IndexOf(tx.OrderNo, tx.IssueIndex);
            if (i >= 0)
                removeOffer(i, 'W');
            PublishOffers();
            raise(137, m_pubOffers.Count(), 0);
        }
        if (quantity == 0 || m_silentTx)
            event();
    } else {
        event();
    }
    return 0;
}

void TTradeStream::echoOffer(int32_t result)
{
    const TSentOffer &tx = m_sentOffer;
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
    r.OwnerId = PartId();
    r.Comment.setBytes(tx.Comment);
    r.ClientCode.setBytes(tx.ClientCode);
    r.SettleDate.setBytes(tx.SettleDate);
    r.AcceptTime.setBytes(tx.AcceptTime);
    r.Text.setBytes(tx.Text);
    r.Time.setBytes(ServerTimeText().toLatin1());
    r.State = 'N';
    m_offers.Append(r);
    m_chgOffers.Append(r);
    PublishOffers();
}

// ---- orders ----------------------------------------------------------------

void TTradeStream::publishOrders()
{
    m_pubOrders.CopyFrom(m_orders);
    m_pubBunch.CopyFrom(m_bunch);
    m_pubSwap.CopyFrom(m_swap);
}

void TTradeStream::removeOrder(TOrderBuf &working, TOrderBuf &changed, int row, char state)
{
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

int TTradeStream::reply136(const uint8_t *data, int len)
{
    m_chgOrders.Clear();
    m_chgBunch.Clear();
    m_chgSwap.Clear();
    if (m_resetOrdersPending) {
        m_orders.Clear();
        m_bunch.Clear();
        m_swap.Clear();
        m_resetOrdersPending = false;
    }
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
        if (estimate >= g.working->FreeRows())
            for (TOrderBuf *t : {g.working, g.published, g.changed, g.scratch})
                if (t)
                    t->Grow(kGrowOrders);
        g.changed->SetCapacity(std::max(g.changed->Capacity(), len / (OrderAmountWireSize + 1)));
    }

    int off = 0;
    while (off < len) {
        const char letter = char(data[off++]);
        const int left = len - off;
        const uint8_t *p = data + off;
        if (letter == 'L') {
            if (left < OrderWireSize)
                return ErrLength;
            off += OrderWireSize;
            TOrderRec rec = zeroRow<TOrderRec>();
            decodeOrder(p, OrderWireSize, rec);
            if (!validIndex(rec.idx))
                return ErrLength;
            const TIssueRec &is = m_issues[rec.idx];
            TOrderBuf &working = isBunch(rec) ? m_bunch : isSwap(rec) ? m_swap
                                                                      : m_orders;
            TOrderBuf &changed = isBunch(rec) ? m_chgBunch : isSwap(rec) ? m_chgSwap
                                                                         : m_chgOrders;
            const int i = working.IndexOf(rec._id, rec.idx);
            if (i < 0) {
                rec._is_id = is.IssueId;
                if (is.IssueType == 3 || is.IssueType == 5)
                    rec._cl_id = FindDeponentIdByCode(rec.trd_acc.str(), is.IssueId);
                working.Append(rec);
                changed.Append(rec);
                continue;
            }
            TOrderRec &row = working[i];
            if (&working == &m_bunch) {
                if (rec.stat == 'D' || rec.stat == 'E') {
                    removeOrder(working, changed, i, rec.stat);
                    continue;
                }
                row._rs = rec._rs;
                row.stat = rec.stat;
                row._tim = rec._tim;
                row.md = rec.md;
            } else if (&working == &m_swap) {
                if (rec.stat == 'M' || rec.stat == 'W') {
                    removeOrder(working, changed, i, rec.stat);
                    continue;
                }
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
            } else {
                if (rec.stat == 'M' || rec.stat == 'W') {
                    removeOrder(working, changed, i, rec.stat);
                    continue;
                }
                if (rec._rs < row._rs) {
                    row._rs = rec._rs;
                    row.stat = rec.stat;
                }
                row._tim = rec._tim;
                row.md = rec.md;
                row.yield = rec.yield;
                row._sm = rec._sm;
                row.sum_cm = rec.sum_cm;
                row._subkod = rec._subkod;
                row.trd_acc = rec.trd_acc;
            }
            changed.Append(row);
        } else if (letter == 'S') {
            if (left < OrderRestWireSize)
                return ErrLength;
            off += OrderRestWireSize;
            TOrderRestRec rec;
            decodeOrderRest(p, OrderRestWireSize, rec);
            if (!validIndex(rec.IssueIndex))
                return ErrLength;
            if (regularState(rec.State)) {
                int i = m_orders.IndexOf(rec.OrderNo, rec.IssueIndex);
                if (i >= 0) {
                    if (rec.State == 'M' || rec.State == 'W') {
                        removeOrder(m_orders, m_chgOrders, i, rec.State);
                        continue;
                    }
                    TOrderRec &row = m_orders[i];
                    if (rec.Rest < row._rs) {
                        row._rs = rec.Rest;
                        row.stat = rec.State;
                        row._sm = rec.Amount;
                        row.sum_cm = rec.Commission;
                    }
                    m_chgOrders.Append(row);
                    continue;
                }
                i = m_swap.IndexOf(rec.OrderNo, rec.IssueIndex);
                if (i < 0)
                    continue;
                if (rec.State == 'M' || rec.State == 'W') {
                    removeOrder(m_swap, m_chgSwap, i, rec.State);
                    continue;
                }
                TOrderRec &row = m_swap[i];
                row._rs = rec.Rest;
                row.rest_swap = rec.RestSwap;
                row._sm = rec.Amount;
                row.sum_swap = rec.AmountSwap;
                row.sum_cm = rec.Commission;
                row.sum_cm_swap = rec.CommissionSwap;
                row.stat = rec.State;
                m_chgSwap.Append(row);
            } else {
                const int i = m_bunch.IndexOf(rec.OrderNo, rec.IssueIndex);
                if (i < 0)
                    continue;
                if (rec.State == 'D' || rec.State == 'E') {
                    removeOrder(m_bunch, m_chgBunch, i, rec.State);
                    continue;
                }
                m_bunch[i]._rs = rec.Rest;
                m_bunch[i].stat = rec.State;
                m_chgBunch.Append(m_bunch[i]);
            }
        } else if (letter == 'A') {
            if (left < OrderAmountWireSize)
                return ErrLength;
            off += OrderAmountWireSize;
            TOrderAmountRec rec;
            decodeOrderAmount(p, OrderAmountWireSize, rec);
            if (!validIndex(rec.IssueIndex))
                return ErrLength;
            if (regularState(rec.State)) {
                const int i = m_orders.IndexOf(rec.OrderNo, rec.IssueIndex);
                if (i < 0)
                    continue;
                if (rec.State == 'M' || rec.State == 'W') {
                    removeOrder(m_orders, m_chgOrders, i, rec.State);
                    continue;
                }
                TOrderRec &row = m_orders[i];
                if (row._sm > rec.Amount) {
                    row._sm = rec.Amount;
                    row.stat = rec.State;
                }
                m_chgOrders.Append(row);
            } else {
                const int i = m_bunch.IndexOf(rec.OrderNo, rec.IssueIndex);
                if (i < 0)
                    continue;
                if (rec.State == 'D' || rec.State == 'E') {
                    removeOrder(m_bunch, m_chgBunch, i, rec.State);
                    continue;
                }
                m_bunch[i]._sm = rec.Amount;
                m_bunch[i].stat = rec.State;
                m_chgBunch.Append(m_bunch[i]);
            }
        } else {
            return ErrLength;
        }
    }
    publishOrders();
    raise(136, m_pubOrders.Count(), 0);
    return 0;
}

// ---- offers -----------------------------------------------------------------

int TTradeStream::reply137(const uint8_t *data, int len)
{
    m_chgOffers.Clear();
    if (m_resetOffersPending) {
        m_offers.Clear();
        m_resetOffersPending = false;
    }
    if (len / OffertWireSize >= m_offers.FreeRows())
        for (TOffertBuf *t : {&m_offers, &m_pubOffers, &m_chgOffers, &m_scratchOffers})
            t->Grow(kGrowOffers);
    int off = 0;
    while (off < len) {
        const char letter = char(data[off++]);
        const int left = len - off;
        const uint8_t *p = data + off;
        if (letter == 'L') {
            if (left < 1 || left < int(offertItemSize(p, std::size_t(left))))
                return ErrLength;
            const int size = int(offertItemSize(p, std::size_t(left)));
            off += size;
            TOffertRec rec = zeroRow<TOffertRec>();
            if (!decodeOffert(p, std::size_t(size), rec) || !validIndex(rec.IssueIndex))
                return ErrLength;
            const int i = m_offers.IndexOf(rec.OrderNo, rec.IssueIndex);
            if (i < 0) {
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
                removeOffer(i, rec.State);
            }
        } else if (letter == 'S') {
            if (left < OffertStateWireSize)
                return ErrLength;
            off += OffertStateWireSize;
            TOffertStateRec rec;
            decodeOffertState(p, OffertStateWireSize, rec);
            if (!validIndex(rec.IssueIndex))
                return ErrLength;
            const int i = m_offers.IndexOf(rec.OrderNo, rec.IssueIndex);
            if (i < 0)
                continue;
            if (liveOfferState(rec.State)) {
                m_offers[i].State = rec.State;
                m_chgOffers.Append(m_offers[i]);
            } else {
                removeOffer(i, rec.State);
            }
        } else {
            return ErrLength;
        }
    }
    PublishOffers();
    raise(137, m_pubOffers.Count(), 0);
    return 0;
}

// ---- books ------------------------------------------------------------------

int TTradeStream::reply138(const uint8_t *data, int len)
{
    if (len < 4 || (len - 4) % QuoteEntryWireSize != 0)
        return ErrLength;
    const int64_t index = getBE32(data);
    if (!validIndex(index))
        return ErrLength;
    if (!m_books.Allocated(int(index)))
        m_books.Allocate(int(index), false);
    TQuoteBook *book = m_books.Book(int(index));
    if (!book)
        return ErrLength; // an off-system instrument has no order book
    TQuoteBook scratch = zeroRow<TQuoteBook>();
    int k = -1;
    double last = -2147483648.0;
    const int n = (len - 4) / QuoteEntryWireSize;
    for (int e = 0; e < n; ++e) {
        TQuoteEntry q;
        decodeQuoteEntry(data + 4 + e * QuoteEntryWireSize, QuoteEntryWireSize, q);
        if (q.Price != last) {
            if (k + 1 >= MaxBookLevels)
                break; // a book holds 200 levels; deeper ones are cut
            ++k;
            scratch.Levels[k].Price = q.Price;
            scratch.Levels[k].Yield = q.Yield;
            scratch.Levels[k].OrderCount = q.OrderCount;
            last = q.Price;
        } else {
            scratch.Levels[k].OrderCount += q.OrderCount;
        }
        if (q.Quantity > 0)
            scratch.Levels[k].BuyVolume = q.Quantity;
        else
            scratch.Levels[k].SellVolume = -q.Quantity;
    }
    scratch.Count = k + 1;
    *book = scratch;
    raise(138, int32_t(index), scratch.Count);
    return 0;
}

int TTradeStream::reply139(const uint8_t *data, int len)
{
    if (len < 4 || (len - 4) % OffQuoteWireSize != 0)
        return ErrLength;
    const int64_t index = getBE32(data);
    if (!validIndex(index))
        return ErrLength;
    if (!m_books.Allocated(int(index)))
        m_books.Allocate(int(index), true);
    TOffQuoteBook *book = m_books.OffBook(int(index));
    if (!book)
        return ErrLength;
    TOffQuoteBook scratch = zeroRow<TOffQuoteBook>();
    const int n = std::min((len - 4) / OffQuoteWireSize, MaxBookLevels);
    for (int e = 0; e < n; ++e)
        decodeOffQuote(data + 4 + e * OffQuoteWireSize, OffQuoteWireSize, scratch.Entries[e]);
    scratch.Count = n;
    *book = scratch;
    raise(139, int32_t(index), n);
    return 0;
}

// ---- trading data -------------------------------------------------------------

int TTradeStream::reply140(const uint8_t *data, int len)
{
    if (len % ToolsWireSize != 0)
        return ErrLength;
    const int n = len / ToolsWireSize;
    m_changedTools.Clear();
    for (int r = 0; r < n; ++r) {
        const uint8_t *p = data + r * ToolsWireSize;
        const int64_t index = int32_t(getBE32(p + offsetof(TToolsRec, IssueIndex)));
        if (!validIndex(index))
            return ErrLength;
        TToolsRec &row = m_tools[int(index)];
        decodeTools(p, ToolsWireSize, row);
        TIssueRec &is = m_issues[int(index)];
        row.Mode = is.Mode;
        row.IssueId = is.IssueId;
        is.Regime = row.Regime;
        m_changedTools.Append(row);
    }
    raise(140, -1, n);
    return 0;
}

// ---- deals --------------------------------------------------------------------

void TTradeStream::mapClients(TOwnTransRec &own) const
{
    if (!validIndex(own.IssueIndex))
        return;
    const TIssueRec &is = m_issues[own.IssueIndex];
    if (is.IssueType != 3 && is.IssueType != 5)
        return;
    auto map = [&](ShortStr<13> &depo, ShortStr<13> &clientCode, int32_t &clientId) {
        const QString name = clientCode.str();
        const QString code = DeponentCodeByName(name, is.IssueId);
        if (code.isEmpty()) {
            depo.setBytes({});
            clientCode.setBytes({});
            return;
        }
        const QString type = DeponentTypeByName(name, is.IssueId);
        depo.set((code + type).left(13));
        clientCode.set((code + type + type).left(13));
        clientId = FindDeponentIdByCode(clientCode.str(), is.IssueId);
    };
    if (own.BuyPart == PartId())
        map(own.BuyDepo, own.BuyClientCode, own.BuyClient);
    if (own.SellPart == PartId())
        map(own.SellDepo, own.SellClientCode, own.SellClient);
}

int TTradeStream::reply141(const uint8_t *data, int len, bool ownOnly)
{
    bool touched = true, touchedOwn = true;
    if (!ownOnly) {
        if (m_dealsMark == -1) {
            m_dealsMark = m_deals.Count();
            touched = false;
        }
        if (len / AllTransWireSize >= m_deals.FreeRows())
            m_deals.Grow(kGrowDeals);
    }
    if (m_ownDealsMark == -1) {
        m_ownDealsMark = m_ownDeals.Count();
        touchedOwn = false;
    }
    if (len / OwnTransWireSize >= m_ownDeals.FreeRows())
        m_ownDeals.Grow(kGrowOwnDeals);

    bool first = true;
    auto placeDeal = [&](const TAllTransRec &d) {
        int g = -1;
        if (first || touched)
            g = m_deals.IndexOf(d.DealNo, d.IssueIndex);
        first = false;
        if (g < 0) {
            m_deals.Append(d);
        } else {
            m_deals[g] = d;
            if (g < m_dealsMark) {
                m_dealsMark = g;
                touched = true;
            }
        }
    };
    const int32_t part = PartId();
    int off = 0;
    while (off < len) {
        const char letter = char(data[off++]);
        const int left = len - off;
        const uint8_t *p = data + off;
        if (letter == 'L') {
            if (left < OwnTransWireSize)
                return ErrLength;
            off += OwnTransWireSize;
            TOwnTransRec own = zeroRow<TOwnTransRec>();
            decodeOwnTrans(p, OwnTransWireSize, own);
            if (!validIndex(own.IssueIndex))
                return ErrLength;
            own.IssueId = m_issues[own.IssueIndex].IssueId;
            if (!ownOnly) {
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
                const bool buy = own.BuyPart == part, sell = own.SellPart == part;
                d.OwnSide = buy && sell ? 'I' : buy ? 'B'
                                            : sell  ? 'S'
                                                    : 0;
                d.FirstTrader = buy ? own.BuyTrader : 0;
                d.SecondTrader = sell ? own.SellTrader : 0;
                placeDeal(d);
            }
            mapClients(own);
            const int h = m_ownDeals.IndexOf(own.DealNo, own.IssueIndex);
            if (h < 0) {
                m_ownDeals.Append(own);
            } else {
                m_ownDeals[h] = own;
                if (h < m_ownDealsMark) {
                    m_ownDealsMark = h;
                    touchedOwn = true;
                }
            }
        } else if (letter == 'S' && !ownOnly) {
            if (left < AllTransWireSize)
                return ErrLength;
            off += AllTransWireSize;
            TAllTransRec d = zeroRow<TAllTransRec>();
            decodeAllTrans(p, AllTransWireSize, d);
            if (!validIndex(d.IssueIndex))
                return ErrLength;
            d.IssueId = m_issues[d.IssueIndex].IssueId;
            placeDeal(d);
        } else {
            return ErrLength;
        }
    }
    if (!ownOnly && !touched)
        m_dealsMark = -1;
    if (!touchedOwn)
        m_ownDealsMark = -1;
    raise(ownOnly ? 142 : 141, m_deals.Count(), 0);
    return 0;
}

void TTradeStream::SetDealsMark(int i)
{
    if (i == -1 || (i >= 0 && i < m_deals.Count()))
        m_dealsMark = i;
}

void TTradeStream::SetOwnDealsMark(int i)
{
    if (i == -1 || (i >= 0 && i < m_ownDeals.Count()))
        m_ownDealsMark = i;
}

// ---- positions ----------------------------------------------------------------

int TTradeStream::reply144(const uint8_t *data, int len)
{
    if (len != BitmapLength())
        return ErrLength;
    m_positionsBitmap = QByteArray(reinterpret_cast<const char *>(data), len);
    for (int i = 0; i < len; ++i)
        m_changedPositions[i] = char(uint8_t(m_changedPositions[i]) | data[i]);
    raise(144, len, 0);
    return 0;
}

// ---- instruments --------------------------------------------------------------

void TTradeStream::fillPriceExport(int index)
{
    if (index >= int(PriceExports.size()))
        return;
    TPriceExportRec &pe = PriceExports[size_t(index)];
    if (pe.IssueId != 0)
        return;
    const TIssueRec &is = m_issues[index];
    QString mode;
    TradeModeText(index, 0, 0, mode);
    pe.Code = is.Code.str().trimmed().left(12);
    pe.IssueId = is.IssueId;
    pe.ModeText = mode.left(12);
    QString folder = ExportSettings.PriceFolder;
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    // Code and mode text come from the server: they name a file inside the folder only.
    pe.FileName = (folder + safeFilePart(pe.Code) + " " + safeFilePart(pe.ModeText) + ".txt").left(100);
}

int TTradeStream::reply149(const uint8_t *data, int len)
{
    if (len % IssueWireSize != 0)
        return ErrLength;
    const bool loaded = !m_initialLoadPending;
    if (loaded)
        m_changedTools.Clear();
    const int n = len / IssueWireSize;
    for (int r = 0; r < n; ++r) {
        const uint8_t *p = data + r * IssueWireSize;
        const int64_t index = int32_t(getBE32(p + offsetof(TIssueRec, IssueIndex)));
        if (!validIndex(index))
            return ErrLength;
        const int i = int(index);
        TIssueRec &row = m_issues[i];
        decodeIssue(p, IssueWireSize, row);
        fillIssueDerived(row);
        if (!row.Active && RoleInSector(row.SectorId) > 0)
            row.Active = 1;
        if (!m_books.Allocated(i))
            m_books.Allocate(i, row.Mode == 'z');
        fillPriceExport(i);
        if (loaded && m_tools[i].IssueId > 0 &&
            (filterBit(row.IssueId, 0) || (ExportSettings.Totals && filterBit(row.IssueId, 10))))
            m_changedTools.Append(m_tools[i]);
    }
    if (loaded && m_changedTools.Count() > 0)
        raise(140, -1, m_changedTools.Count());
    return 0;
}

// ---- subscriptions ------------------------------------------------------------

void TTradeStream::SubscribeTotals(bool on)
{
    bool changed = false;
    if (on) {
        for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
            const int32_t id = m_issues[i].IssueId;
            const bool wanted = filterBit(id, 0) || (ExportSettings.Totals && filterBit(id, 10));
            if (wanted != IssueDataWanted(i)) {
                m_tools[i] = zeroRow<TToolsRec>();
                SetBit(i, wanted, m_issueDataBitmap);
                changed = true;
            }
        }
    } else {
        m_issueDataBitmap.fill('\0');
        changed = true;
    }
    if (changed)
        SetWant(wtIssueBitmap, true);
}

void TTradeStream::SubscribeQuotes(int index, bool on)
{
    if (!validIndex(index) || !m_issues[index].Active || BookWanted(index) == on)
        return;
    m_books.Zero(index);
    SetBit(index, on, m_bookBitmap);
    // The changed bitmap must reach the server, for "off" as well.
    SetWant(wtBookBitmap, true);
}

void TTradeStream::SubscribeAllQuotes(bool on)
{
    bool changed = false;
    if (on) {
        for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
            const TIssueRec &is = m_issues[i];
            const bool wanted = is.QuoteWindowOpen || (ExportSettings.PriceFiles && filterBit(is.IssueId, 14));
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
    if (ExportSettings.PriceFiles)
        for (int i = 0; i < m_issues.Count() && !priceFiles; ++i)
            priceFiles = filterBit(m_issues[i].IssueId, 14);
    if (OpenQuoteWindows <= 0 && !priceFiles)
        return 0;
    int kinds = 0;
    for (int i = 0; i < m_issues.Count() && i < m_issueCount; ++i) {
        const TIssueRec &is = m_issues[i];
        const bool wanted = is.QuoteWindowOpen || (ExportSettings.PriceFiles && filterBit(is.IssueId, 14));
        if (!wanted)
            continue;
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
        return r._id == number && (sector == 0 || (validIndex(r.idx) && m_issues[r.idx].SectorId == sector));
    });
    m_pubOrders.Get(i, row);
}

void TTradeStream::FindOrderAtPrice(int index, TOrderRec &row, double price) const
{
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) { return r.idx == index && r._pr == price; }), row);
}

void TTradeStream::FindOrderOfIssue(int index, TOrderRec &row) const
{
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) { return r.idx == index; }), row);
}

void TTradeStream::FindOrderOfSectorKind(int32_t sector, char kind, TOrderRec &row) const
{
    m_pubOrders.Get(m_pubOrders.FindIf([&](const TOrderRec &r) {
        return r._ob == kind && validIndex(r.idx) && m_issues[r.idx].SectorId == sector;
    }),
                    row);
}

double TTradeStream::OwnVolumeAtPrice(int index, char side, double price) const
{
    double sum = 0;
    for (int i = 0; i < m_orders.Count(); ++i) {
        const TOrderRec &r = m_orders[i];
        if (r.idx != index || r._tp != side || r._pr != price)
            continue;
        if (r._ob == 'R' && !(r.md == 'c' && r._dl == PartId()))
            continue;
        if (OwnOrdersShowMine && r._tr != TraderId())
            continue;
        sum += r._rs;
    }
    return sum;
}

void TTradeStream::FindBunchOrder(int32_t number, char kind, TOrderRec &row) const
{
    m_pubBunch.Get(m_pubBunch.FindIf([&](const TOrderRec &r) { return r._id == number && r._ob == kind; }), row);
}

void TTradeStream::FindSwapOrder(int32_t number, TOrderRec &row) const
{
    m_pubSwap.Get(m_pubSwap.FindIf([&](const TOrderRec &r) { return r._id == number; }), row);
}

void TTradeStream::FindOffer(int32_t number, TOffertRec &row) const
{
    m_pubOffers.Get(m_pubOffers.FindIf([&](const TOffertRec &r) { return r.OrderNo == number; }), row);
}

int TTradeStream::QuoteLevelCount(int index) const
{
    const TQuoteBook *b = m_books.Book(index);
    return b ? std::clamp(b->Count, 0, MaxBookLevels) : 0;
}

bool TTradeStream::GetQuoteLevel(int index, int level, TQuoteLevel &rec) const
{
    const TQuoteBook *b = m_books.Book(index);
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
    return b ? std::clamp(b->Count, 0, MaxBookLevels) : 0;
}

bool TTradeStream::GetOffQuote(int index, int i, TOffQuote &rec) const
{
    const TOffQuoteBook *b = m_books.OffBook(index);
    if (!b || i < 0 || i >= OffQuoteCount(index)) {
        rec = zeroRow<TOffQuote>();
        return false;
    }
    rec = b->Entries[i];
    return true;
}

} // namespace workstation
