#pragma once

// The trading stream's market tables. Every table owns its rows; a row is read
// by copying it out. Tables keep the order in which rows were added; a removed
// row closes up. Capacity is the figure the stream's growth rules work with:
// appending never fails and raises the capacity when a reply brought more rows
// than it announced.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include <QByteArray>

#include "link/trading/trade_records.h"

namespace workstation {

// The trading protocol's rows and their codecs under the names the
// workstation's tables and windows use.
using tradeproto::AllTransWireSize;
using tradeproto::decodeAllTrans;
using tradeproto::decodeIssue;
using tradeproto::decodeOffert;
using tradeproto::decodeOffertState;
using tradeproto::decodeOffQuote;
using tradeproto::decodeOrder;
using tradeproto::decodeOrderAmount;
using tradeproto::decodeOrderRest;
using tradeproto::decodeOwnTrans;
using tradeproto::decodeQuoteEntry;
using tradeproto::decodeTools;
using tradeproto::encodeAllTrans;
using tradeproto::encodeIssue;
using tradeproto::encodeOffert;
using tradeproto::encodeOffertState;
using tradeproto::encodeOffQuote;
using tradeproto::encodeOrder;
using tradeproto::encodeOrderAmount;
using tradeproto::encodeOrderRest;
using tradeproto::encodeOwnTrans;
using tradeproto::encodeQuoteEntry;
using tradeproto::encodeTools;
using tradeproto::fillIssueDerived;
using tradeproto::IsRow;
using tradeproto::issueCaption;
using tradeproto::IssueWireSize;
using tradeproto::MaxBookLevels;
using tradeproto::MaxOffertText;
using tradeproto::offertItemSize;
using tradeproto::OffertStateWireSize;
using tradeproto::OffertWireSize;
using tradeproto::OffQuoteWireSize;
using tradeproto::OrderAmountWireSize;
using tradeproto::OrderRestWireSize;
using tradeproto::OrderWireSize;
using tradeproto::OwnTransWireSize;
using tradeproto::parseShortDate;
using tradeproto::QuoteEntryWireSize;
using tradeproto::setIssueBit;
using tradeproto::ShortStr;
using tradeproto::TAllTransRec;
using tradeproto::testIssueBit;
using tradeproto::TIssueRec;
using tradeproto::TOffertRec;
using tradeproto::TOffertStateRec;
using tradeproto::TOffQuote;
using tradeproto::TOffQuoteBook;
using tradeproto::ToolsWireSize;
using tradeproto::TOrderAmountRec;
using tradeproto::TOrderRec;
using tradeproto::TOrderRestRec;
using tradeproto::TOwnTransRec;
using tradeproto::TQuoteBook;
using tradeproto::TQuoteEntry;
using tradeproto::TQuoteLevel;
using tradeproto::TToolsRec;
using tradeproto::zeroRow;

template <class Row>
class TRowTable {
public:
    int Count() const { return int(m_rows.size()); }
    int Capacity() const { return m_capacity; }
    int FreeRows() const { return std::max(0, m_capacity - Count()); }
    void SetCapacity(int n)
    {
        m_capacity = std::max(n, Count());
        // The storage grows by half at least: a table that a long tape grows
        // by a fixed step reply after reply is not copied whole at each step.
        if (size_t(m_capacity) > m_rows.capacity())
            m_rows.reserve(std::max(size_t(m_capacity), m_rows.capacity() + m_rows.capacity() / 2));
    }
    void Grow(int extra) { SetCapacity(m_capacity + std::max(0, extra)); }

    bool Valid(int i) const { return i >= 0 && i < Count(); }
    // Unchecked access for callers that stay below Count().
    Row &operator[](int i) { return m_rows[size_t(i)]; }
    const Row &operator[](int i) const { return m_rows[size_t(i)]; }
    // Copies row i out; a zeroed row and false when i is out of range.
    bool Get(int i, Row &out) const
    {
        if (!Valid(i)) {
            out = zeroRow<Row>();
            return false;
        }
        out = m_rows[size_t(i)];
        return true;
    }
    const Row *Data() const { return m_rows.data(); }

    void Append(const Row &r)
    {
        m_rows.push_back(r);
        if (Count() > m_capacity)
            m_capacity = Count();
    }
    // Removes row i; the later rows move up one place.
    void Delete(int i)
    {
        if (Valid(i))
            m_rows.erase(m_rows.begin() + i);
    }
    // Keeps the first n rows (n below the count), or adds zeroed rows up to n.
    void SetCount(int n)
    {
        n = std::max(0, n);
        m_rows.resize(size_t(n), zeroRow<Row>());
        if (n > m_capacity)
            m_capacity = n;
    }
    void Clear() { m_rows.clear(); }
    // Rows and count of another table (publishing); the capacity is kept.
    void CopyFrom(const TRowTable &o)
    {
        m_rows = o.m_rows;
        m_capacity = std::max(m_capacity, Count());
    }

    template <class Pred>
    int FindIf(Pred p, int from = 0) const
    {
        for (int i = std::max(0, from); i < Count(); ++i)
            if (p(m_rows[size_t(i)]))
                return i;
        return -1;
    }

private:
    std::vector<Row> m_rows;
    int m_capacity = 0;
};

// Instrument rows by instrument index.
class TIssueBuf : public TRowTable<TIssueRec> {};

// Trading data by instrument index, or the changed rows of the last reply.
class TToolsBuf : public TRowTable<TToolsRec> {};

// The first row of each key of a keyed table: open addressing with linear
// probing over a power-of-two array kept at most half full, so a look-up is a
// multiply, a shift and mostly one probe. Rows are numbered from 0; an empty
// slot holds -1.
class TRowIndex {
public:
    // The row of key, -1 when none.
    int Find(uint64_t key) const
    {
        if (m_count == 0)
            return -1;
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            const Slot &s = m_slots[i];
            if (s.row < 0)
                return -1;
            if (s.key == key)
                return s.row;
        }
    }
    bool Contains(uint64_t key) const { return Find(key) >= 0; }
    // Starts loading the slot where a look-up of key begins.
    void Prefetch(uint64_t key) const
    {
        if (m_count > 0)
            __builtin_prefetch(&m_slots[home(key)]);
    }
    // Sets the row of key unless it has one already.
    void Add(uint64_t key, int row)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            rehash(std::max<size_t>(16, m_slots.size() * 2));
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot &s = m_slots[i];
            if (s.row < 0) {
                s = {key, row};
                ++m_count;
                return;
            }
            if (s.key == key)
                return;
        }
    }
    // Changes the row of key from one number to another; nothing when key
    // has another row or none.
    void Move(uint64_t key, int from, int to)
    {
        if (Slot *s = find(key); s && s->row == from)
            s->row = to;
    }
    void Erase(uint64_t key)
    {
        Slot *s = find(key);
        if (!s)
            return;
        // Backward-shift deletion: later entries of the probe run move up so
        // that no look-up stops early at the hole.
        size_t i = size_t(s - m_slots.data());
        for (size_t j = (i + 1) & m_mask; m_slots[j].row >= 0; j = (j + 1) & m_mask) {
            const size_t h = home(m_slots[j].key);
            const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (!between) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i].row = -1;
        --m_count;
    }
    void Clear()
    {
        if (m_count == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
    }
    void Reserve(size_t n)
    {
        if (n * 2 > m_slots.size())
            rehash(std::bit_ceil(std::max<size_t>(16, n * 2)));
    }

private:
    struct Slot {
        uint64_t key = 0;
        int row = -1;
    };
    size_t home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
    Slot *find(uint64_t key)
    {
        if (m_count == 0)
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot &s = m_slots[i];
            if (s.row < 0)
                return nullptr;
            if (s.key == key)
                return &s;
        }
    }
    void rehash(size_t size)
    {
        std::vector<Slot> old(size);
        old.swap(m_slots);
        m_mask = size - 1;
        m_shift = 64 - std::countr_zero(size);
        m_count = 0;
        for (const Slot &s : old)
            if (s.row >= 0)
                Add(s.key, s.row);
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    size_t m_mask = 0;
    int m_shift = 64;
};

// A table whose rows are identified by (number, instrument index). A hashed
// index from that key to the first row that has it is kept in step with every
// change made through the table, so IndexOf does not scan the rows: tables of
// hundreds of thousands of deals stay fast. A row's key fields are written
// through Append only; operator[] changes the other fields.
template <class Row, class KeyOf>
class TKeyedTable : public TRowTable<Row> {
    using Base = TRowTable<Row>;

public:
    // The first row with the key, -1 when none has it.
    int IndexOf(int32_t number, int32_t issueIndex) const
    {
        if (m_stale)
            rebuild();
        return m_index.Find(key(number, issueIndex));
    }
    // Starts loading what IndexOf of the key will read (a reply handler calls
    // it some items ahead, so that a large table's index is not waited for).
    void PrefetchIndexOf(int32_t number, int32_t issueIndex) const
    {
        if (!m_stale)
            m_index.Prefetch(key(number, issueIndex));
    }
    void Append(const Row &r)
    {
        Base::Append(r);
        if (!m_stale)
            m_index.Add(keyOf(r), Base::Count() - 1);
    }
    // Removes row i; the later rows move up one place, and so do their entries.
    void Delete(int i)
    {
        if (!Base::Valid(i))
            return;
        const uint64_t gone = keyOf((*this)[i]);
        const bool wasFirst = IndexOf(KeyOf::number((*this)[i]), KeyOf::issueIndex((*this)[i])) == i;
        Base::Delete(i);
        if (wasFirst)
            m_index.Erase(gone);
        for (int j = i; j < Base::Count(); ++j) {
            const uint64_t k = keyOf((*this)[j]);
            if (wasFirst && k == gone && !m_index.Contains(gone))
                m_index.Add(gone, j);
            else
                m_index.Move(k, j + 1, j);
        }
    }
    void SetCount(int n)
    {
        Base::SetCount(n);
        m_stale = true;
    }
    void Clear()
    {
        Base::Clear();
        m_index.Clear();
        m_stale = false;
    }
    // Rows of another table (publishing): the index is built again when a
    // look-up needs it, so a published copy that is only read costs nothing.
    void CopyFrom(const TKeyedTable &o)
    {
        Base::CopyFrom(o);
        m_index.Clear();
        m_stale = true;
    }

private:
    static uint64_t key(int32_t number, int32_t issueIndex)
    {
        return (uint64_t(uint32_t(number)) << 32) | uint32_t(issueIndex);
    }
    static uint64_t keyOf(const Row &r) { return key(KeyOf::number(r), KeyOf::issueIndex(r)); }
    void rebuild() const
    {
        m_index.Clear();
        m_index.Reserve(size_t(Base::Count()));
        for (int i = 0; i < Base::Count(); ++i)
            m_index.Add(keyOf((*this)[i]), i);
        m_stale = false;
    }

    mutable TRowIndex m_index;
    mutable bool m_stale = false;
};

struct TOrderKey {
    static int32_t number(const TOrderRec &r) { return r._id; }
    static int32_t issueIndex(const TOrderRec &r) { return r.idx; }
};
struct TOffertKey {
    static int32_t number(const TOffertRec &r) { return r.OrderNo; }
    static int32_t issueIndex(const TOffertRec &r) { return r.IssueIndex; }
};
template <class Row>
struct TDealKey {
    static int32_t number(const Row &r) { return r.DealNo; }
    static int32_t issueIndex(const Row &r) { return r.IssueIndex; }
};

// Order rows, identified by (order number, instrument index).
class TOrderBuf : public TKeyedTable<TOrderRec, TOrderKey> {};

// Offer rows, identified by (number, instrument index).
class TOffertBuf : public TKeyedTable<TOffertRec, TOffertKey> {};

// All deals, identified by (deal number, instrument index).
class TAllTrans : public TKeyedTable<TAllTransRec, TDealKey<TAllTransRec>> {};

// Own deals, identified by (deal number, instrument index).
class TOwnTrans : public TKeyedTable<TOwnTransRec, TDealKey<TOwnTransRec>> {};

// One order-book buffer per instrument index: a TQuoteBook, or a TOffQuoteBook
// for an off-system instrument (mode 'z'); none until allocated.
class TPriceList {
public:
    int Count() const { return int(m_books.size()); }
    void Resize(int n) { m_books.resize(size_t(std::max(0, n))); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
    bool Allocated(int i) const { return Valid(i) && m_books[size_t(i)] != nullptr; }
    // Allocates a zeroed buffer when the instrument has none.
    void Allocate(int i, bool offSystem)
    {
        if (!Valid(i) || m_books[size_t(i)])
            return;
        auto b = std::make_unique<Buffer>();
        if (offSystem)
            b->emplace<TOffQuoteBook>(zeroRow<TOffQuoteBook>());
        else
            b->emplace<TQuoteBook>(zeroRow<TQuoteBook>());
        m_books[size_t(i)] = std::move(b);
    }
    // Null when none was allocated or the buffer is of the other kind.
    TQuoteBook *Book(int i) { return Allocated(i) ? std::get_if<TQuoteBook>(m_books[size_t(i)].get()) : nullptr; }
    const TQuoteBook *Book(int i) const
    {
        return Allocated(i) ? std::get_if<TQuoteBook>(m_books[size_t(i)].get()) : nullptr;
    }
    TOffQuoteBook *OffBook(int i)
    {
        return Allocated(i) ? std::get_if<TOffQuoteBook>(m_books[size_t(i)].get()) : nullptr;
    }
    const TOffQuoteBook *OffBook(int i) const
    {
        return Allocated(i) ? std::get_if<TOffQuoteBook>(m_books[size_t(i)].get()) : nullptr;
    }
    // Zeroes the buffer of the instrument, whatever its kind.
    void Zero(int i)
    {
        if (TQuoteBook *b = Book(i))
            *b = zeroRow<TQuoteBook>();
        else if (TOffQuoteBook *o = OffBook(i))
            *o = zeroRow<TOffQuoteBook>();
    }

private:
    using Buffer = std::variant<TQuoteBook, TOffQuoteBook>;
    std::vector<std::unique_ptr<Buffer>> m_books;
};

// An instrument bitmap: bit i is bit (i mod 8) of byte (i div 8).
class TIssueBytes {
public:
    // Sized for n instruments, zeroed.
    void Resize(int instrumentCount) { m_bytes = QByteArray((std::max(0, instrumentCount) + 7) / 8, '\0'); }
    int Length() const { return int(m_bytes.size()); }
    bool Test(int i) const { return testIssueBit(m_bytes, i); }
    void Set(int i, bool on) { setIssueBit(m_bytes, i, on); }
    void Fill(bool on) { m_bytes.fill(on ? char(0xFF) : '\0'); }
    const QByteArray &Bytes() const { return m_bytes; }
    QByteArray &Bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace workstation
