#pragma once

// The crypto gate: relays on the loopback address that take the programs'
// plain connections, connect to the exchange, exchange key identifiers and
// relay packets both ways, signing, encrypting and compressing what goes out
// and checking and opening what comes in. One thread per relay listens, one
// thread serves each accepted connection, one logger thread writes c_gate.log
// and the packet archives.

#include "link/gate/CGStats.h"
#include "link/common/Logfiles.h"
#include "link/gate/Packets.h"
#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace xlink {

class TCGKernel;
class TCGSession;
class TCryptoPro;
class TServerDispatcher;

// When a side of a relay encrypts, signs or compresses what it sends.
enum TProtectMode : quint8 {
    pmNever = 0,
    pmWhenAsked = 1, // when the packet's type or the request it answers asks for it
    pmAlways = 3,
};

// Bits of the kernel's LogFilter: which packets the packet archives keep. A
// packet is kept when it matches a side bit, a direction bit and a kind bit.
enum TLogFilterBit : quint32 {
    lfLocalSide = 0x01,
    lfExchangeSide = 0x02,
    lfReceived = 0x04,
    lfSent = 0x08,
    lfSigned = 0x10,
    lfCrypted = 0x20,
    lfCompressed = 0x40,
    lfAnyPacket = 0x80,
};
// Signed packets received from the exchange.
inline constexpr quint32 kDefaultLogFilter = lfExchangeSide | lfReceived | lfSigned;

// One side of a relay.
class TConnectionInfo {
public:
    // Modes: TProtectMode values.
    TConnectionInfo(TPacketFactory packetClass, quint8 encryptMode, quint8 signMode, quint8 compressMode,
                    const QString &addresses, int port, int chunkSize, int maxPacketSize, const QString &initText);

    TPacketFactory PacketClass;
    quint8 EncryptMode;
    quint8 SignMode;
    quint8 CompressMode;
    int Port;
    int ChunkSize;
    int MaxPacketSize;
    QString InitText;
    // The packet class that says which decoded packets from this side must have
    // arrived encrypted (its pfEncryptType) or signed (pfSignType); none: only
    // the answers asked for protected.
    TPacketFactory RequiredBy = nullptr;
    // Asked for the port at each connection when set (a peer whose port is
    // known only later).
    std::function<int()> PortResolver;
    // The report module's dispatcher of this side; no relay sets it.
    TServerDispatcher *Dispatcher = nullptr;

    void CurrentAddress(QString &s) const;
    QString CurrentAddress() const;
    // Moves to the next address, from the last one on to the first; false (no
    // move) when there is only one. The order is the list's: a later
    // connection starts where the last one stopped.
    bool NextAddress();
    QStringList Addresses() const;
    // The side speaks protected packets (a key exchange happens on it).
    bool Protected() const { return EncryptMode != pmNever || SignMode != pmNever; }

private:
    mutable std::mutex m_lock;
    QStringList m_addresses;
    int m_index = 0;
};

// One relay.
class TCGate {
public:
    // Whether a connected local peer may use the relay (address and port of
    // the peer, then of the relay's own end).
    using TPeerCheck = std::function<bool(const QString &peerAddr, quint16 peerPort, const QString &ownAddr,
                                          quint16 ownPort)>;

    TCGate(QString name, std::unique_ptr<TConnectionInfo> local, std::unique_ptr<TConnectionInfo> remote,
           int maxConnections);
    ~TCGate();
    TCGate(const TCGate &) = delete;
    TCGate &operator=(const TCGate &) = delete;

    QString Name() const { return m_name; }
    TConnectionInfo &Local() { return *m_local; }
    TConnectionInfo &Remote() { return *m_remote; }
    int MaxConnections() const { return m_maxConnections; }
    bool Active() const { return m_listenFd >= 0; }
    // Opens or closes the listening socket; failures are logged, not raised.
    void SetActive(bool value);
    // Why the last SetActive(true) could not listen (empty when it could),
    // and its errno (0 when the failure was not the socket's).
    QString ListenError() const { return m_listenError; }
    int ListenErrno() const { return m_listenErrno; }
    // The port listened on (the OS's choice when Local's port is 0).
    quint16 ListenPort() const { return m_listenPort.load(); }
    int LiveSessions() const;

    // Safety of the local side. Only loopback addresses are listened on unless
    // AllowNonLoopback; a peer is served only when PeerCheck allows it (by
    // default: the peer socket belongs to this process's user).
    bool AllowNonLoopback = false;
    bool CheckLocalPeer = true;
    TPeerCheck PeerCheck;
    // The uid owning the TCP socket at addr:port towards ownAddr:ownPort, asked
    // of the kernel (sock_diag) or else read from /proc/net/tcp; -1 when not
    // found.
    static int SocketOwnerUid(const QString &addr, quint16 port, const QString &ownAddr, quint16 ownPort);

private:
    friend class TCGKernel;
    friend class TCGSession;
    void listenLoop(int listenFd, int wakeFd);
    void accepted(int fd);
    void reapLocked();
    void stopSessions();
    // How many sessions have ended so far, and the wait for the next end
    // after seen ones (or the deadline).
    quint64 sessionsEnded() const;
    void sessionEnded();
    void awaitSessionEnd(quint64 seen, std::chrono::steady_clock::time_point deadline);

    TCGKernel *m_kernel = nullptr;
    QString m_name;
    std::unique_ptr<TConnectionInfo> m_local;
    std::unique_ptr<TConnectionInfo> m_remote;
    int m_maxConnections;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    QString m_listenError;
    int m_listenErrno = 0;
    std::atomic<quint16> m_listenPort{0};
    std::thread m_listener;
    mutable std::mutex m_sessionsLock;
    std::list<std::shared_ptr<TCGSession>> m_sessions;
    // Its own lock: a session ends while accepted() holds m_sessionsLock and
    // joins finished sessions.
    mutable std::mutex m_endLock;
    std::condition_variable m_endSignal;
    quint64 m_ended = 0;
};

struct TCryptoKeyInfo {
    QString KeyName; // the own key container text: certificate for signing and decryption
    QString KeyText; // kept and handed on
};

class TCGKernel {
public:
    // Checks a key identifier received from a peer before anything is
    // encrypted to it or verified with it.
    using TKeyCheck = std::function<platform::Status(const QString &keyId)>;

    TCGKernel(const QString &logDir, int packetLogDays, quint32 cryptoId, quint32 logFilter);
    ~TCGKernel();
    TCGKernel(const TCGKernel &) = delete;
    TCGKernel &operator=(const TCGKernel &) = delete;

    quint8 LogLevel() const { return m_logLevel.load(); }
    void SetLogLevel(quint8 level) { m_logLevel.store(level); }
    quint32 CryptoId() const { return m_cryptoId; }
    quint32 LogFilter() const { return m_logFilter; }
    QString LogDir() const { return m_logDir; }
    QString LogFileName() const { return m_logDir + QStringLiteral("c_gate.log"); }

    TCGate *AddGate(std::unique_ptr<TCGate> gate);
    TCGate *Gate(const QString &name) const;
    void AddKey(quint32 cryptoId, TCryptoKeyInfo key);
    std::optional<TCryptoKeyInfo> Key(quint32 cryptoId) const;

    bool Active() const { return m_active.load(); }
    void SetActive(bool value);

    void Log(TLogMessageType type, QChar who, bool flagged, const QString &text);
    void LogException(QChar who, const QString &where, const QString &message);
    void Enqueue(std::unique_ptr<TLogEvent> event);
    // The logger thread's handler: archives qualifying packets, writes lines.
    void SaveLogEvent(TLogEvent &event);
    // Waits until every queued line is written (tests, shutdown).
    void FlushLog() { m_logger.Flush(); }

    TSessionStats &Stats() { return m_stats; }

    // The crypto object of the packets; the process-wide one when unset.
    TCryptoPro *CryptoObject = nullptr;
    // Key identifiers a peer may send in the middle of a session (none).
    QStringList AcceptedKeys;
    // By default CheckPeerCertificate on the crypto object; the workstation's
    // relays check the exchange's pin as well.
    TKeyCheck PeerKeyCheck;
    // Bounds of the waits for a connection and for the peer's key identifier.
    int ConnectTimeoutMs = 10000;
    int KeyExchangeTimeoutMs = 60000;
    // A session whose local peer sends nothing for this long ends (0: never).
    int IdleTimeoutMs = 0;

    platform::Status CheckPeerKey(const QString &keyId);

private:
    std::atomic<quint8> m_logLevel{0};
    QString m_logDir;
    quint32 m_cryptoId;
    quint32 m_logFilter;
    TLogFile m_logFile;
    TPacketLogger m_packetLogger;
    TSessionStats m_stats;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TCGate>> m_gates;
    std::map<quint32, TCryptoKeyInfo> m_keys;
    std::atomic<bool> m_active{false};
    TLogger m_logger; // last: its thread stops first
};

// The peer certificate named by keyId (a serial or a container text) in the
// store "СЭД ДОРН": it must be within its dates, signed by a root of the store
// "ROOT" that is itself within its dates, and not listed in the revocation
// lists of that root (lists whose signature holds); a root without such a list
// vouches for nothing.
platform::Status CheckPeerCertificate(TCryptoPro &cp, const QString &keyId);
// CheckPeerCertificate, and the certificate's SHA-256 among pins when pins
// are given ([Pki] ExchangePins).
platform::Status CheckExchangeCertificate(TCryptoPro &cp, const QString &keyId, const QStringList &pins);

// Makes the kernel check the exchange's key identifier with
// CheckExchangeCertificate and the pins of tarvo_edo.ini beside programFile;
// without pins a warning is logged and the root check alone holds.
void SetExchangeKeyCheck(TCGKernel &kernel, const QString &programFile);

// The workstation's relays "TS" and "DOD" from the shared configuration; the
// exchange addresses are the gate list in use, joined by ",".
std::unique_ptr<TCGKernel> CreateWorkstationGate(const QString &exchangeAddresses);
// Starts the workstation's relays. When a relay cannot listen on its local
// port (another program, often another copy of the workstation started from
// the same folder, holds it), the kernel is stopped again and the error names
// the ports and the settings of iniFileName that set them ([Services] TCPPort
// and SQLPort); it is written to the gate's log as well.
platform::Status StartWorkstationGate(TCGKernel &kernel, const QString &iniFileName);
// The gate of the report programs: relays "DOD" and "RPT" from the local SQL
// and report ports to the exchange's, towards the first three configured gates
// ("-" marks an unused one; remote receives the list used), with the
// exchange's certificate checked as the workstation checks it. Not started.
std::unique_ptr<TCGKernel> CreateReportGate(const QStringList &configuredGates, TCryptoPro *crypto,
                                            const QString &keyText, QString &remote);
// Starts the report programs' relays, stopped again as StartWorkstationGate's
// are when the report server's cannot listen ([Services] RPTPort). The trade
// server's relay may fail alone: its connection is then refused and the
// programs go on without the trade server.
platform::Status StartReportGate(TCGKernel &kernel, const QString &iniFileName);

} // namespace xlink
