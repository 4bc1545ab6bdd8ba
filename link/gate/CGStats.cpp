/*
 * Keeps two kinds of gate bookkeeping. TPacketLogger archives packets per key identifier in a pair
 * of files: a .pld holding packet bytes back to back, and a .pli holding a header (running CRC32,
 * byte total, count, last time, key) followed by one fixed-size record per packet. Each SavePacket
 * reopens the pair, may first compact it to drop records past the retention period, then appends
 * one packet. TSessionStats keeps the session list, the peaks and the byte counters under one
 * mutex, while packet counts are atomics updated without it. Every per-session call finds its
 * entries by SessionID.
 */
#include "link/gate/CGStats.h"

#include "link/common/CRC32.h"
#include "platform/format.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cmath>
#include <cstring>
#include <vector>

namespace xlink {

namespace {

// Both structs are written and read as raw bytes, so their in-memory layout is the file format;
// the index is this header followed by kRecSize-byte records.
constexpr qint64 kHeaderSize = sizeof(TPacketLogHeader);
constexpr qint64 kRecSize = sizeof(TPacketLogIndexRec);

// The files hold little-endian values; this host is little-endian too.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "packet logs are written in host order");

// True only when all n bytes were written; a short write counts as a failure.
bool writeAll(QFile &f, const void *p, qint64 n)
{
    return f.write(static_cast<const char *>(p), n) == n;
}

// Error code 5, with the file's name and Qt's text for its last failure.
platform::Error ioError(const QFile &f)
{
    return platform::Error{5, QStringLiteral("%1: %2").arg(f.fileName(), f.errorString())};
}

// The key is stored as at most 255 UTF-8 bytes, with its length in KeyLen; the rest of Key is
// zeroed so no bytes of an earlier, longer key remain.
void setKey(TPacketLogHeader &h, const QString &keyId)
{
    const QByteArray k = keyId.toUtf8().left(255);
    h.KeyLen = uint8_t(k.size());
    std::memset(h.Key, 0, sizeof h.Key);
    std::memcpy(h.Key, k.constData(), size_t(k.size()));
}

} // namespace

// ---- TPacketLogger ---------------------------------------------------------------

TPacketLogger::TPacketLogger(QString folder, int daysToKeep) : m_daysToKeep(daysToKeep), m_folder(std::move(folder))
{
    // An empty folder stays empty, so the files are then named relative to the current directory.
    if (!m_folder.isEmpty() && !m_folder.endsWith('/'))
        m_folder += '/';
}

// The name is the CRC32 (seed 0) of the identifier's UTF-8 bytes as eight upper-case hex digits,
// zero-padded: a CRC of 0x1A2B gives 00001A2B.
QString TPacketLogger::BaseName(const QString &keyId)
{
    const QByteArray k = keyId.toUtf8();
    return QStringLiteral("%1").arg(xlink::UpdateCRC32(0, k.constData(), k.size()), 8, 16, QLatin1Char('0')).toUpper();
}

platform::Status TPacketLogger::SavePacket(const TPacketLogEvent &event, TDateTime now)
{
    // For a missing or empty packet nothing is archived and no file is touched.
    if (!event.Packet || event.Packet->Size() <= 0)
        return {};
    const QString base = m_folder + BaseName(event.KeyId);
    QFile pld(base + QStringLiteral(".pld"));
    QFile pli(base + QStringLiteral(".pli"));
    const bool both = pld.exists() && pli.exists();
    // An existing pair is kept only when both files exist and daysToKeep is not negative;
    // otherwise both are emptied, so a negative daysToKeep leaves only the newest packet, and a
    // lone .pld or .pli is discarded.
    const QIODevice::OpenMode mode =
        (m_daysToKeep >= 0 && both) ? QIODevice::ReadWrite : (QIODevice::ReadWrite | QIODevice::Truncate);
    if (!pld.open(mode))
        return ioError(pld);
    if (!pli.open(mode))
        return ioError(pli);
    // Without a readable header the counters start from zero; an index too short to hold one is
    // emptied and restarted.
    std::memset(&m_header, 0, sizeof m_header);
    if (pli.size() >= kHeaderSize) {
        if (pli.read(reinterpret_cast<char *>(&m_header), kHeaderSize) != kHeaderSize)
            return ioError(pli);
        // Trim runs before the append so that the data offset and the record position below are
        // those of the compacted files.
        if (auto st = trim(pld, pli, now); !st)
            return st;
    } else if (!pli.resize(0)) {
        return ioError(pli);
    }
    // Header, then the record at the end of the index and the bytes at the end of the data.
    const QByteArray &bytes = event.Packet->Bytes();
    const qint64 offset = pld.size();
    // Checksum and Total continue from the header (possibly rebuilt by trim), so the CRC covers
    // the bytes of all stored packets in file order.
    m_header.Checksum = xlink::UpdateCRC32(m_header.Checksum, bytes.constData(), bytes.size());
    m_header.Total += uint32_t(bytes.size());
    m_header.Count += 1;
    m_header.LastTime = event.Time;
    setKey(m_header, event.KeyId);
    TPacketLogIndexRec rec{};
    rec.Time = event.Time;
    rec.Offset = uint32_t(offset);
    rec.Size = uint32_t(bytes.size());
    rec.Received = event.Received ? 0xFF : 0;
    rec.Local = event.Local ? 0xFF : 0;
    // An index that was just emptied gets its first record right after the header.
    const qint64 recAt = qMax<qint64>(pli.size(), kHeaderSize);
    if (!pli.seek(0) || !writeAll(pli, &m_header, kHeaderSize) || !pli.seek(recAt) || !writeAll(pli, &rec, kRecSize))
        return ioError(pli);
    if (!pld.seek(offset) || !writeAll(pld, bytes.constData(), bytes.size()))
        return ioError(pld);
    return {};
}

platform::Status TPacketLogger::trim(QFile &pld, QFile &pli, TDateTime now)
{
    // Records that do not fit the data file (a broken pair) end the index.
    const qint64 stored = (pli.size() - kHeaderSize) / kRecSize;
    std::vector<TPacketLogIndexRec> recs;
    recs.reserve(size_t(stored));
    if (!pli.seek(kHeaderSize))
        return ioError(pli);
    for (qint64 i = 0; i < stored; ++i) {
        TPacketLogIndexRec r{};
        if (pli.read(reinterpret_cast<char *>(&r), kRecSize) != kRecSize)
            return ioError(pli);
        // The first record reaching past the data file's end stops the scan; it and every record
        // after it are dropped.
        if (qint64(r.Offset) + r.Size > pld.size())
            break;
        recs.push_back(r);
    }
    // Old: a calendar date more than DaysToKeep days before today's.
    const double today = std::floor(now);
    size_t first = 0;
    while (first < recs.size() && today - std::floor(recs[first].Time) > m_daysToKeep)
        ++first;
    // When nothing is old and the index is exactly the header plus whole records that all fit, the
    // files are left as they are.
    const bool consistent = qint64(recs.size()) == stored && pli.size() == kHeaderSize + stored * kRecSize;
    if (first == 0 && consistent)
        return {};
    // Move the packets that stay to the front and rebuild header and index.
    uint32_t crc = 0, total = 0;
    double last = 0;
    QByteArray buf;
    qint64 writeAt = 0;
    std::vector<TPacketLogIndexRec> kept;
    // Packets are always appended at the data file's end, so each kept packet lies at or beyond
    // writeAt, and copying it forward never overwrites a packet still to be read.
    for (size_t i = first; i < recs.size(); ++i) {
        TPacketLogIndexRec r = recs[i];
        if (!pld.seek(r.Offset))
            return ioError(pld);
        buf = pld.read(r.Size);
        if (buf.size() != qint64(r.Size))
            return ioError(pld);
        if (!pld.seek(writeAt) || !writeAll(pld, buf.constData(), buf.size()))
            return ioError(pld);
        crc = xlink::UpdateCRC32(crc, buf.constData(), buf.size());
        total += r.Size;
        last = r.Time;
        // Offsets are renumbered to the packets' new places.
        r.Offset = uint32_t(writeAt);
        writeAt += r.Size;
        kept.push_back(r);
    }
    m_header.Checksum = crc;
    m_header.Total = total;
    m_header.Count = uint32_t(kept.size());
    // The time of the last kept record, or 0 when none stays.
    m_header.LastTime = last;
    if (!pli.seek(0) || !writeAll(pli, &m_header, kHeaderSize))
        return ioError(pli);
    for (const auto &r : kept)
        if (!writeAll(pli, &r, kRecSize))
            return ioError(pli);
    // Both files are cut to the rebuilt sizes, which removes the old tail of the data and any
    // stray index bytes.
    if (!pli.resize(kHeaderSize + qint64(kept.size()) * kRecSize) || !pld.resize(writeAt))
        return ioError(pld);
    return {};
}

// ---- TSessionStats ---------------------------------------------------------------

TSessionStats::TSessionStats() { Reset(); }

// The packet counters are atomics outside the lock and are zeroed one by one, so a concurrent
// CountPacket may land before or after the reset.
void TSessionStats::Reset()
{
    std::lock_guard lock(m_lock);
    m_start = platform::nowDateTime();
    m_maxSessions = m_maxUsers = 0;
    std::fill(std::begin(m_bytes), std::end(m_bytes), 0);
    m_sessions.clear();
    for (auto *c : {&m_serverRcvPkt, &m_serverSndPkt, &m_clientRcvPkt, &m_clientSndPkt, &m_clientRcvCryptedPkt,
                    &m_clientSndCryptedPkt})
        c->store(0);
}

TDateTime TSessionStats::CalcStartTime() const
{
    std::lock_guard lock(m_lock);
    return m_start;
}

quint32 TSessionStats::MaxSimSessions() const
{
    std::lock_guard lock(m_lock);
    return m_maxSessions;
}

quint32 TSessionStats::MaxSimUsers() const
{
    std::lock_guard lock(m_lock);
    return m_maxUsers;
}

quint64 TSessionStats::ServerRcvByte() const
{
    std::lock_guard lock(m_lock);
    return m_bytes[ServerRcv];
}
quint64 TSessionStats::ServerSndByte() const
{
    std::lock_guard lock(m_lock);
    return m_bytes[ServerSnd];
}
quint64 TSessionStats::ClientRcvByte() const
{
    std::lock_guard lock(m_lock);
    return m_bytes[ClientRcv];
}
quint64 TSessionStats::ClientSndByte() const
{
    std::lock_guard lock(m_lock);
    return m_bytes[ClientSnd];
}

QList<TSessionInfo> TSessionStats::SessionList() const
{
    std::lock_guard lock(m_lock);
    // A copy of its own, made under the lock: a copy sharing the list's data
    // would copy it later, outside the lock, at the caller's first write
    // (operator[] of a list not const), while a session thread counts bytes.
    return QList<TSessionInfo>(m_sessions.cbegin(), m_sessions.cend());
}

std::optional<TSessionInfo> TSessionStats::FindSession(const QString &sessionId) const
{
    std::lock_guard lock(m_lock);
    for (const auto &s : m_sessions)
        if (s.SessionID == sessionId)
            return s;
    return std::nullopt;
}

void TSessionStats::SessionStarted(const QString &sessionId, const QString &gateId)
{
    std::lock_guard lock(m_lock);
    TSessionInfo info;
    info.SessionID = sessionId;
    info.GateID = gateId;
    info.StartTime = platform::nowDateTime();
    m_sessions.append(info);
    // An ID is appended even when it is already listed; the peak counts list entries.
    m_maxSessions = qMax<quint32>(m_maxSessions, quint32(m_sessions.size()));
    updateMaxUsersLocked();
}

void TSessionStats::ConnectedTo(const QString &sessionId, const QString &serverId)
{
    std::lock_guard lock(m_lock);
    // Every entry with this ID is updated, while SessionFinished removes only the first one.
    for (auto &s : m_sessions)
        if (s.SessionID == sessionId)
            s.ServerID = serverId;
}

void TSessionStats::SetKey(const QString &sessionId, const QString &key, int cryptoId)
{
    std::lock_guard lock(m_lock);
    for (auto &s : m_sessions)
        if (s.SessionID == sessionId) {
            s.Key = key;
            s.CryptoID = cryptoId;
            s.LastTransferTime = platform::nowDateTime();
        }
    // Peak users is the largest number of distinct non-empty keys seen at once; sessions sharing a
    // key count as one user.
    updateMaxUsersLocked();
}

void TSessionStats::SessionFinished(const QString &sessionId)
{
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].SessionID == sessionId) {
            m_sessions.removeAt(i);
            break;
        }
}

void TSessionStats::AddBytes(const QString &sessionId, Counter which, quint64 n)
{
    std::lock_guard lock(m_lock);
    // The overall counter grows even when no session has this ID.
    m_bytes[which] += n;
    for (auto &s : m_sessions)
        if (s.SessionID == sessionId) {
            // ClientRcv goes to CRBytes, ClientSnd to CSBytes, ServerRcv to SRBytes, and any other
            // counter to SSBytes.
            quint64 *c = which == ClientRcv ? &s.CRBytes : which == ClientSnd ? &s.CSBytes
                                                       : which == ServerRcv   ? &s.SRBytes
                                                                              : &s.SSBytes;
            *c += n;
            s.LastTransferTime = transferTimeLocked();
        }
}

TDateTime TSessionStats::transferTimeLocked()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_clockBase == 0 || now - m_clockAt >= std::chrono::milliseconds(100)) {
        m_clockBase = platform::nowDateTime();
        m_clockAt = now;
        return m_clockBase;
    }
    return m_clockBase + std::chrono::duration<double>(now - m_clockAt).count() / 86400.0;
}

void TSessionStats::CountPacket(bool local, bool received, bool cryptedWithKey)
{
    // Only local-side packets are counted as encrypted; for the exchange side cryptedWithKey is
    // ignored. No lock is taken, since each counter is an atomic.
    if (local) {
        (received ? m_clientRcvPkt : m_clientSndPkt).fetch_add(1);
        if (cryptedWithKey)
            (received ? m_clientRcvCryptedPkt : m_clientSndCryptedPkt).fetch_add(1);
    } else {
        (received ? m_serverRcvPkt : m_serverSndPkt).fetch_add(1);
    }
}

void TSessionStats::updateMaxUsersLocked()
{
    // The caller must hold m_lock; the peak never falls when keys leave.
    QSet<QString> keys;
    for (const auto &s : m_sessions)
        if (!s.Key.isEmpty())
            keys.insert(s.Key);
    m_maxUsers = qMax<quint32>(m_maxUsers, quint32(keys.size()));
}

} // namespace xlink
