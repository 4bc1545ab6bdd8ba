// The deals cache: both deal tables of the trading stream kept in one file
// between runs of the workstation inside one server session.
//
// Layout (little-endian): trader, participant, session and instrument count of
// the log-in (i32 each), the deal and own-deal row counts n and m (i32), the
// session date (double), n deal rows and m own-deal rows exactly as held in
// memory, and a CRC-32 of every byte before it, started with the low 32 bits
// of trader x participant and not inverted.
#include "workstation/TradeStream.h"

#include "link/common/CRC32.h"
#include "platform/byte_order.h"
#include "platform/whole_file.h"
#include "workstation/ErrorBoundary.h"
#include "workstation/GlobalData.h"

#include <QFile>

#include <cstring>

namespace workstation {

namespace {

constexpr qint64 kHeaderSize = 32;
constexpr qint64 kCrcSize = 4;
// Rows the loader adds above a cached count that fills a table.
constexpr int kCacheGrowth = 5000;
// Far above any trading day; a larger file is not read at all.
constexpr qint64 kMaxCacheBytes = qint64(1) << 30;

uint32_t crcStart(int32_t trader, int32_t part)
{
    return uint32_t(uint64_t(int64_t(trader) * int64_t(part)));
}

struct CacheHeader {
    int32_t TraderId, PartId, SessionId, IssueCount, Deals, OwnDeals;
    double Date;
};

void putHeader(uint8_t *p, const CacheHeader &h)
{
    platform::putLE32(p, uint32_t(h.TraderId));
    platform::putLE32(p + 4, uint32_t(h.PartId));
    platform::putLE32(p + 8, uint32_t(h.SessionId));
    platform::putLE32(p + 12, uint32_t(h.IssueCount));
    platform::putLE32(p + 16, uint32_t(h.Deals));
    platform::putLE32(p + 20, uint32_t(h.OwnDeals));
    platform::putLEDouble(p + 24, h.Date);
}

CacheHeader getHeader(const uint8_t *p)
{
    return {int32_t(platform::getLE32(p)), int32_t(platform::getLE32(p + 4)),
            int32_t(platform::getLE32(p + 8)), int32_t(platform::getLE32(p + 12)),
            int32_t(platform::getLE32(p + 16)), int32_t(platform::getLE32(p + 20)),
            platform::getLEDouble(p + 24)};
}

template <class Row, class Table>
void copyRows(const uint8_t *from, int count, Table &table)
{
    if (count >= table.Capacity())
        table.SetCapacity(count + kCacheGrowth);
    table.Clear();
    for (int i = 0; i < count; ++i) {
        Row r;
        std::memcpy(&r, from + qint64(i) * qint64(sizeof(Row)), sizeof(Row));
        table.Append(r);
    }
}

} // namespace

bool TTradeStream::SaveDealsCache()
{
    if (!m_cacheSaveAllowed)
        return false;
    const int n = m_deals.Count(), m = m_ownDeals.Count();
    const qint64 body = kHeaderSize + qint64(n) * qint64(sizeof(TAllTransRec)) +
                        qint64(m) * qint64(sizeof(TOwnTransRec));
    QByteArray image(body + kCrcSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(image.data());
    const LoginIdentity &id = m_acceptedLogin;
    putHeader(p, {id.TraderId, id.PartId, id.SessionId, id.IssueCount, n, m, WsSession.SessionDate});
    if (n)
        std::memcpy(p + kHeaderSize, m_deals.Data(), size_t(n) * sizeof(TAllTransRec));
    if (m)
        std::memcpy(p + kHeaderSize + qint64(n) * qint64(sizeof(TAllTransRec)), m_ownDeals.Data(),
                    size_t(m) * sizeof(TOwnTransRec));
    platform::putLE32(p + body, xlink::UpdateCRC32(crcStart(id.TraderId, id.PartId), p, body));

    // A save that breaks off leaves the previous cache as it was.
    if (const platform::Status st = platform::writeFileWhole(m_cachePath, image); !st) {
        m_cacheError = st.error().text;
        logError(QStringLiteral("deals cache"), m_cacheError);
        return false;
    }
    m_cacheError.clear();
    return true;
}

bool TTradeStream::LoadDealsCache()
{
    m_cacheLoaded = false;
    QFile f(m_cachePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size <= kHeaderSize + kCrcSize || size > kMaxCacheBytes)
        return false;
    const QByteArray image = f.read(size);
    f.close();
    if (image.size() != size)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(image.constData());
    const CacheHeader h = getHeader(p);
    const LoginIdentity &id = m_loginReply;
    if (h.TraderId != id.TraderId || h.PartId != id.PartId || h.SessionId != id.SessionId ||
        h.IssueCount != id.IssueCount || h.Date != WsSession.SessionDate)
        return false;
    if (h.Deals < 0 || h.OwnDeals < 0 ||
        kHeaderSize + qint64(h.Deals) * qint64(sizeof(TAllTransRec)) +
                qint64(h.OwnDeals) * qint64(sizeof(TOwnTransRec)) + kCrcSize !=
            size)
        return false;
    const qint64 body = size - kCrcSize;
    if (xlink::UpdateCRC32(crcStart(id.TraderId, id.PartId), p, body) != platform::getLE32(p + body))
        return false;

    copyRows<TAllTransRec>(p + kHeaderSize, h.Deals, m_deals);
    copyRows<TOwnTransRec>(p + kHeaderSize + qint64(h.Deals) * qint64(sizeof(TAllTransRec)), h.OwnDeals,
                           m_ownDeals);
    m_cacheLoaded = true;
    return true;
}

} // namespace workstation
