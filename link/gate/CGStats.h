#pragma once

// The crypto gate's records of its traffic: the packet archives per peer key
// (<LogDir><CRC>.pld with the packets, <CRC>.pli with a header and an index),
// written by the logger thread only, and the session statistics, fed by every
// gate thread.

#include "link/common/Logfiles.h"
#include "link/gate/Packets.h"
#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace xlink {

#pragma pack(push, 1)
// Little-endian on disk.
struct TPacketLogHeader {
    uint32_t Checksum; // running CRC-32 table update from 0 over every packet byte, no inversion
    uint32_t Total;    // bytes in the data file
    uint32_t Count;    // packets
    double LastTime;   // date-time of the last packet
    uint8_t KeyLen;    // the peer's key identifier as a short string
    char Key[255];
};
struct TPacketLogIndexRec {
    double Time;
    uint32_t Offset;
    uint32_t Size;
    uint8_t Received; // 0xFF received, 0 sent
    uint8_t Local;    // 0xFF local side, 0 exchange side
};
#pragma pack(pop)
static_assert(sizeof(TPacketLogHeader) == 276);
static_assert(offsetof(TPacketLogHeader, Total) == 4);
static_assert(offsetof(TPacketLogHeader, Count) == 8);
static_assert(offsetof(TPacketLogHeader, LastTime) == 12);
static_assert(offsetof(TPacketLogHeader, KeyLen) == 20);
static_assert(sizeof(TPacketLogIndexRec) == 18);
static_assert(offsetof(TPacketLogIndexRec, Offset) == 8);
static_assert(offsetof(TPacketLogIndexRec, Size) == 12);
static_assert(offsetof(TPacketLogIndexRec, Received) == 16);
static_assert(offsetof(TPacketLogIndexRec, Local) == 17);

// A packet as it travelled, for the counters and the archives.
class TPacketLogEvent : public TLogEvent {
public:
    std::unique_ptr<TPacket> Packet; // a private copy
    bool Received = false;
    bool Local = false;
    QString KeyId;
    QString SessionName;
};

class TSessionLogEvent : public TLogEvent {
public:
    enum Kind { Started = 0,
                Finished = 1,
                ConnectedTo = 3 };
    Kind SessionKind = Started;
    QString GateName;
    QString SessionName;
    QString RemoteAddress;
};

class TPacketLogger {
public:
    // daysToKeep < 0: every open starts the pair anew.
    TPacketLogger(QString folder, int daysToKeep);

    // Archives the event's packet; does nothing for an event without one.
    platform::Status SavePacket(const TPacketLogEvent &event, TDateTime now);
    // "2DFD2D88" for "123456789".
    static QString BaseName(const QString &keyId);
    QString Folder() const { return m_folder; }

private:
    platform::Status trim(class QFile &pld, class QFile &pli, TDateTime now);

    int m_daysToKeep;
    QString m_folder;
    TPacketLogHeader m_header{};
};

class TSessionInfo {
public:
    QString SessionID;
    QString GateID;
    QString Key;
    QString ServerID;
    bool CLStat = false;
    TDateTime StartTime = 0;
    TDateTime LastTransferTime = 0;
    int CryptoID = 0;
    quint64 CRBytes = 0, CSBytes = 0, SRBytes = 0, SSBytes = 0;
};

class TSessionStats {
public:
    enum Counter { ClientRcv,
                   ClientSnd,
                   ServerRcv,
                   ServerSnd };

    TSessionStats();
    void Reset();

    TDateTime CalcStartTime() const;
    quint32 MaxSimSessions() const;
    quint32 MaxSimUsers() const;
    quint32 ServerRcvPkt() const { return m_serverRcvPkt.load(); }
    quint32 ServerSndPkt() const { return m_serverSndPkt.load(); }
    quint32 ClientRcvPkt() const { return m_clientRcvPkt.load(); }
    quint32 ClientSndPkt() const { return m_clientSndPkt.load(); }
    quint32 ClientRcvCryptedPkt() const { return m_clientRcvCryptedPkt.load(); }
    quint32 ClientSndCryptedPkt() const { return m_clientSndCryptedPkt.load(); }
    quint64 ServerRcvByte() const;
    quint64 ServerSndByte() const;
    quint64 ClientRcvByte() const;
    quint64 ClientSndByte() const;
    // A copy of the running sessions, sharing nothing with the list the
    // session threads change.
    QList<TSessionInfo> SessionList() const;
    std::optional<TSessionInfo> FindSession(const QString &sessionId) const;

    void SessionStarted(const QString &sessionId, const QString &gateId);
    void ConnectedTo(const QString &sessionId, const QString &serverId);
    void SetKey(const QString &sessionId, const QString &key, int cryptoId);
    void SessionFinished(const QString &sessionId);
    void AddBytes(const QString &sessionId, Counter which, quint64 n);
    // One packet of the local or exchange side, received or sent.
    void CountPacket(bool local, bool received, bool cryptedWithKey);

private:
    void updateMaxUsersLocked();
    // The local date-time of a transfer. Reading the local time looks at the
    // time zone's files; a relay counts bytes at every read and write, so the
    // wall clock is read at most every 100 ms and the steady clock's advance
    // added in between.
    TDateTime transferTimeLocked();

    mutable std::mutex m_lock;
    TDateTime m_clockBase = 0;
    std::chrono::steady_clock::time_point m_clockAt;
    TDateTime m_start = 0;
    quint32 m_maxSessions = 0;
    quint32 m_maxUsers = 0;
    quint64 m_bytes[4] = {};
    QList<TSessionInfo> m_sessions;
    std::atomic<quint32> m_serverRcvPkt{0}, m_serverSndPkt{0}, m_clientRcvPkt{0}, m_clientSndPkt{0};
    std::atomic<quint32> m_clientRcvCryptedPkt{0}, m_clientSndCryptedPkt{0};
};

} // namespace xlink
