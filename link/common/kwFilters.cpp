/*
 * Implements the filter collections. Items sit in a vector in insertion order. A hash index, built
 * lazily, maps each id to the position of its first item, so FindItem does not scan the list. Add
 * appends without touching the index, and the next FindItem indexes the new tail. Clear, Assign
 * and LoadFromStream reset the index because positions change. Bit reads fall back to the default
 * flags when an id has no item. The account and client forms key items by id and market through a
 * linear scan that adds missing items. SaveToStream and LoadFromStream write and read the header's
 * binary layout.
 */
#include "link/common/kwFilters.h"

namespace xlink {

namespace {
// The first four bytes of every stream. LoadFromStream rejects data that does not start with them.
const QByteArray kMagic("KWFC");
constexpr std::uint8_t kVersion = 1;

// Writes the lowest byte first, so 0x01020304 appends the bytes 04 03 02 01.
void putLE32(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Reads the four bytes at p as unsigned, so a byte 0xFF gives 255 and not a sign-extended value.
// The caller must make sure four bytes are there.
std::uint32_t getLE32(const char *p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
} // namespace

// Add zeroes the market for instrument items, so a market passed to an instrument filter is
// dropped. The reference comes from the vector, so a later Add may move the item. The index stores
// positions rather than pointers, so it stays valid across growth.
TBaseFilterCollectionItem &TBaseFilterCollection::Add(std::int32_t ItemId, std::int32_t MarketID)
{
    TBaseFilterCollectionItem item;
    item.ItemId = ItemId;
    item.MarketID = keyedByMarket() ? MarketID : 0;
    item.Bits = m_defaultBits;
    m_items.push_back(item);
    return m_items.back();
}

TBaseFilterCollectionItem *TBaseFilterCollection::FindItem(std::int32_t ItemId)
{
    // More positions indexed than items exist means the vector shrank without forgetIndex, so the
    // index is rebuilt from scratch.
    if (m_indexed > m_items.size())
        forgetIndex();
    // Indexes only the items added since the last call. emplace keeps an existing key, so a
    // duplicate id keeps pointing at its first item.
    for (; m_indexed < m_items.size(); ++m_indexed)
        m_index.emplace(m_items[m_indexed].ItemId, m_indexed);
    const auto it = m_index.find(ItemId);
    if (it == m_index.end())
        return nullptr;
    // Items(i) is writable, so the indexed item may since have taken another id. The stored
    // position is checked before it is trusted.
    if (m_items[it->second].ItemId == ItemId)
        return &m_items[it->second];
    // an item changed its id in place: look through them all
    forgetIndex();
    // A linear scan finds the first item with this id. The index was cleared, so the next call
    // rebuilds it from the current ids.
    for (TBaseFilterCollectionItem &item : m_items)
        if (item.ItemId == ItemId)
            return &item;
    return nullptr;
}

const TBaseFilterCollectionItem *TBaseFilterCollection::FindItem(std::int32_t ItemId) const
{
    // The const form casts away const, because the lookup may extend the mutable index.
    return const_cast<TBaseFilterCollection *>(this)->FindItem(ItemId);
}

bool TBaseFilterCollection::GetBit(std::int32_t ItemId, int N) const
{
    const TBaseFilterCollectionItem *item = FindItem(ItemId);
    // An absent id reads the default flags. For example, with kIssFilterDefaultBits and N = 10,
    // 0xFFFF3BFE & 0x400 is 0, so the result is false.
    return ((item ? item->Bits : m_defaultBits) & mask(N)) != 0;
}

void TBaseFilterCollection::SetBit(std::int32_t ItemId, int N, bool Value)
{
    TBaseFilterCollectionItem *item = FindItem(ItemId);
    if (!item) {
        // An absent id that would only get its default value gets no item, which keeps the list to
        // ids that differ from the default.
        if (Value == GetDefaultBit(N))
            return;
        // The new item starts from the default flags with market 0. The line below then changes
        // only bit N.
        item = &Add(ItemId);
    }
    item->Bits = Value ? item->Bits | mask(N) : item->Bits & ~mask(N);
}

bool TBaseFilterCollection::GetDefaultBit(int N) const
{
    return (m_defaultBits & mask(N)) != 0;
}

void TBaseFilterCollection::CopyBit(int FromN, int ToN)
{
    // Only existing items change. The default flags, and so ids without an item, keep their own
    // value of ToN.
    for (TBaseFilterCollectionItem &item : m_items)
        item.Bits = (item.Bits & mask(FromN)) ? item.Bits | mask(ToN) : item.Bits & ~mask(ToN);
}

bool TBaseFilterCollection::AllHaveBit(int N) const
{
    for (const TBaseFilterCollectionItem &item : m_items)
        if (!(item.Bits & mask(N)))
            return false;
    return true;
}

bool TBaseFilterCollection::NoneHasBit(int N) const
{
    for (const TBaseFilterCollectionItem &item : m_items)
        if (item.Bits & mask(N))
            return false;
    return true;
}

void TBaseFilterCollection::Assign(const TBaseFilterCollection &Source)
{
    // Returns at once on self-assignment, because the clear below would otherwise empty the source
    // before copying.
    if (&Source == this)
        return;
    // The kind of this collection stays. Only the flags and the items are taken over.
    m_defaultBits = Source.m_defaultBits;
    m_items.clear();
    forgetIndex();
    for (const TBaseFilterCollectionItem &src : Source.m_items) {
        TBaseFilterCollectionItem item = src;
        // the market travels only between account-kind items
        if (!keyedByMarket() || !Source.keyedByMarket())
            item.MarketID = 0;
        m_items.push_back(item);
    }
}

QByteArray TBaseFilterCollection::SaveToStream() const
{
    // The layout is a 10-byte header plus 8 bytes per instrument item or 12 bytes per account or
    // client item. Two account items give 10 + 24 = 34 bytes.
    QByteArray out = kMagic;
    out += char(kVersion);
    out += char(m_kind);
    putLE32(out, std::uint32_t(m_items.size()));
    for (const TBaseFilterCollectionItem &item : m_items) {
        putLE32(out, std::uint32_t(item.ItemId));
        putLE32(out, item.Bits);
        if (keyedByMarket())
            putLE32(out, std::uint32_t(item.MarketID));
    }
    return out;
}

platform::Status TBaseFilterCollection::LoadFromStream(const QByteArray &Stream)
{
    // Header size: 4 magic bytes, 1 version byte, 1 kind byte and a 4-byte count.
    constexpr qsizetype header = 4 + 1 + 1 + 4;
    if (Stream.size() < header || !Stream.startsWith(kMagic))
        return platform::Error{1, QStringLiteral("Не является записью фильтра")};
    if (std::uint8_t(Stream[4]) != kVersion)
        return platform::Error{2, QStringLiteral("Неизвестная версия записи фильтра")};
    const auto kind = ItemKind(std::uint8_t(Stream[5]));
    if (kind != ItemKind::Instrument && kind != ItemKind::Account && kind != ItemKind::Client)
        return platform::Error{3, QStringLiteral("Неизвестный вид фильтра")};
    // Only the presence of a market is compared with this collection. A client stream loads into
    // an account filter and an account stream into a client filter.
    const bool withMarket = kind != ItemKind::Instrument;
    if (withMarket != keyedByMarket())
        return platform::Error{3, QStringLiteral("Запись фильтра другого вида")};
    const std::uint32_t count = getLE32(Stream.constData() + 6);
    const qsizetype itemSize = withMarket ? 12 : 8;
    // The product is taken in 64 bits, so a count near 2^32 times 12 cannot wrap. The data must
    // match the count exactly, with no missing and no extra bytes.
    if (qint64(count) * itemSize != Stream.size() - header)
        return platform::Error{4, QStringLiteral("Запись фильтра повреждена")};
    // Items are read into a local vector, so any early return leaves m_items untouched.
    std::vector<TBaseFilterCollectionItem> items;
    items.reserve(count);
    const char *p = Stream.constData() + header;
    for (std::uint32_t i = 0; i < count; ++i, p += itemSize) {
        TBaseFilterCollectionItem item;
        item.ItemId = std::int32_t(getLE32(p));
        item.Bits = getLE32(p + 4);
        if (withMarket)
            item.MarketID = std::int32_t(getLE32(p + 8));
        items.push_back(item);
    }
    m_items = std::move(items);
    forgetIndex();
    return {};
}

// A linear scan over both keys that does not use the id-only index. The first item matching id and
// market wins.
TAccountFilterItem &TAccountFilter::FindOrAdd(std::int32_t ItemId, std::int32_t MarketID)
{
    for (TBaseFilterCollectionItem &item : m_items)
        if (item.ItemId == ItemId && item.MarketID == MarketID)
            return item;
    return Add(ItemId, MarketID);
}

// Not const, because a missing (id, market) pair is added with the default flags before the bit is
// read.
bool TAccountFilter::GetBit(std::int32_t ItemId, std::int32_t MarketID, int N)
{
    return (FindOrAdd(ItemId, MarketID).Bits & mask(N)) != 0;
}

void TAccountFilter::SetBit(std::int32_t ItemId, std::int32_t MarketID, int N, bool Value)
{
    TAccountFilterItem &item = FindOrAdd(ItemId, MarketID);
    item.Bits = Value ? item.Bits | mask(N) : item.Bits & ~mask(N);
}

} // namespace xlink
