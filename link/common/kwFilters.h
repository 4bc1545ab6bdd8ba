#pragma once

// Filter collections: per instrument, per (account, market) and per (client,
// market) 32 flags, one per window or export (its condition number). An
// identifier without an item reads the collection's default flags. Items keep
// their insertion order and lookups take the first match; bit numbers are
// taken modulo 32.
//
// SaveToStream/LoadFromStream write and read the items (not the default
// flags) in a small versioned binary form of our own:
//   "KWFC", version 1, item kind (1 instrument, 2 account, 3 client),
//   count (u32 LE), then per item ItemId (i32 LE), Bits (u32 LE) and, for
//   account and client items, MarketID (i32 LE).

#include "platform/result.h"

#include <QByteArray>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace xlink {

struct TBaseFilterCollectionItem {
    std::int32_t ItemId = 0;
    std::uint32_t Bits = 0xFFFFFFFFu;
    std::int32_t MarketID = 0; // account and client items only
};
using TIssFilterItem = TBaseFilterCollectionItem;
using TAccountFilterItem = TBaseFilterCollectionItem;
using TClientFilterItem = TBaseFilterCollectionItem;

// The default flags of the global instrument filter: every condition ticked
// except 0, 10, 14 and 15 (-50178 as a signed value).
constexpr std::uint32_t kIssFilterDefaultBits = 0xFFFF3BFEu;

class TBaseFilterCollection {
public:
    enum class ItemKind : std::uint8_t { Instrument = 1,
                                         Account = 2,
                                         Client = 3 };

    explicit TBaseFilterCollection(ItemKind kind = ItemKind::Instrument) : m_kind(kind) {}
    virtual ~TBaseFilterCollection() = default;

    ItemKind Kind() const { return m_kind; }
    std::uint32_t DefaultBits() const { return m_defaultBits; }
    void SetDefaultBits(std::uint32_t bits) { m_defaultBits = bits; }

    int Count() const { return int(m_items.size()); }
    const TBaseFilterCollectionItem &Items(int i) const { return m_items.at(std::size_t(i)); }
    TBaseFilterCollectionItem &Items(int i) { return m_items.at(std::size_t(i)); }
    // A new item with the default flags.
    TBaseFilterCollectionItem &Add(std::int32_t ItemId, std::int32_t MarketID = 0);
    void Clear()
    {
        m_items.clear();
        forgetIndex();
    }

    TBaseFilterCollectionItem *FindItem(std::int32_t ItemId);
    const TBaseFilterCollectionItem *FindItem(std::int32_t ItemId) const;

    bool GetBit(std::int32_t ItemId, int N) const;
    // Setting the default value where there is no item adds nothing.
    void SetBit(std::int32_t ItemId, int N, bool Value);
    bool GetDefaultBit(int N) const;
    // In every item, flag ToN := flag FromN.
    void CopyBit(int FromN, int ToN);
    // Both true when there are no items; the default flags are not looked at.
    bool AllHaveBit(int N) const;
    bool NoneHasBit(int N) const;

    // Copies the default flags, then the items.
    void Assign(const TBaseFilterCollection &Source);

    QByteArray SaveToStream() const;
    // Replaces the items; on a broken or foreign stream returns the error
    // and keeps the items as they were.
    platform::Status LoadFromStream(const QByteArray &Stream);

protected:
    static std::uint32_t mask(int N) { return 1u << (unsigned(N) & 31u); }
    bool keyedByMarket() const { return m_kind != ItemKind::Instrument; }

    // After the items were replaced (not only added to).
    void forgetIndex() const
    {
        m_index.clear();
        m_indexed = 0;
    }

    ItemKind m_kind;
    std::uint32_t m_defaultBits = 0xFFFFFFFFu;
    std::vector<TBaseFilterCollectionItem> m_items;

private:
    // The first item of each id among the first m_indexed items: a look-up
    // costs the same in a list of tens of thousands of instruments.
    mutable std::unordered_map<std::int32_t, std::size_t> m_index;
    mutable std::size_t m_indexed = 0;
};

class TIssFilter : public TBaseFilterCollection {
public:
    TIssFilter() : TBaseFilterCollection(ItemKind::Instrument) {}
};

class TAccountFilter : public TBaseFilterCollection {
public:
    TAccountFilter() : TBaseFilterCollection(ItemKind::Account) {}

    // The item with both keys, added with the default flags when missing.
    TAccountFilterItem &FindOrAdd(std::int32_t ItemId, std::int32_t MarketID);
    // Reading adds the item when it is missing.
    bool GetBit(std::int32_t ItemId, std::int32_t MarketID, int N);
    void SetBit(std::int32_t ItemId, std::int32_t MarketID, int N, bool Value);
    using TBaseFilterCollection::GetBit;
    using TBaseFilterCollection::SetBit;

protected:
    explicit TAccountFilter(ItemKind kind) : TBaseFilterCollection(kind) {}
};

class TClientFilter : public TAccountFilter {
public:
    TClientFilter() : TAccountFilter(ItemKind::Client) {}
};

} // namespace xlink
