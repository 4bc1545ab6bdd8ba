#pragma once

// The trading stream's market tables. Every table owns its rows; a row is read
// by copying it out. Tables keep the order in which rows were added; a removed
// row closes up. Capacity is the figure the stream's growth rules work with:
// appending never fails and raises the capacity when a reply brought more rows
// than it announced.

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include <QByteArray>

#include "workstation/TradeRecords.h"

namespace workstation {

template <class Row>
class TRowTable {
public:
    int Count() const { return int(m_rows.size()); }
    int Capacity() const { return m_capacity; }
    int FreeRows() const { return std::max(0, m_capacity - Count()); }
    void SetCapacity(int n)
    {
        m_capacity = std::max(n, Count());
        m_rows.reserve(size_t(m_capacity));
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
        const auto it = m_index.find(key(number, issueIndex));
        return it == m_index.end() ? -1 : it->second;
    }
    void Append(const Row &r)
    {
        Base::Append(r);
        if (!m_stale)
            m_index.try_emplace(keyOf(r), Base::Count() - 1);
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
            m_index.erase(gone);
        for (int j = i; j < Base::Count(); ++j) {
            const uint64_t k = keyOf((*this)[j]);
            if (const auto it = m_index.find(k); it != m_index.end() && it->second == j + 1)
                it->second = j;
            else if (wasFirst && k == gone && !m_index.contains(gone))
                m_index.emplace(gone, j);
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
        m_index.clear();
        m_stale = false;
    }
    // Rows of another table (publishing): the index is built again when a
    // look-up needs it, so a published copy that is only read costs nothing.
    void CopyFrom(const TKeyedTable &o)
    {
        Base::CopyFrom(o);
        m_index.clear();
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
        m_index.clear();
        m_index.reserve(size_t(Base::Count()));
        for (int i = 0; i < Base::Count(); ++i)
            m_index.try_emplace(keyOf((*this)[i]), i);
        m_stale = false;
    }

    mutable std::unordered_map<uint64_t, int> m_index;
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
