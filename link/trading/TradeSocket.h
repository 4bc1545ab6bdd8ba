#pragma once

#include "link/trading/trade_frames.h"
#include "platform/result.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace xlink {

// The client end of the binary trading protocol: one TCP connection to an
// access point of the exchange, framing of requests and replies, a one-deep
// send slot with a one-deep queue, the numbered link errors 100..107 and an
// optional binary packet log. Runs on the GUI thread; the socket is
// non-blocking and driven by two socket notifiers. Abstract: the trading
// stream gives the replies their meaning.
class TPackSocket : public QObject {
    Q_OBJECT
public:
    // Socket event bits, as the event mask keeps them.
    enum : uint32_t { FD_READ = 0x01,
                      FD_WRITE = 0x02,
                      FD_CLOSE = 0x20 };
    // Kinds of ReportError.
    enum : int { ErrReceive = 0,
                 ErrSend = 1,
                 ErrNotify = 2,
                 ErrProtocol = 3 };
    static constexpr int kMaxGates = 10;

    // workDir defaults to the current folder.
    TPackSocket(QObject *owner, const QString &baseName, const QString &workDir = QString());
    ~TPackSocket() override;
    TPackSocket(const TPackSocket &) = delete;
    TPackSocket &operator=(const TPackSocket &) = delete;

    // Reads [Services] TCPPort and [Hosts] Gate00..Gate03 of IniFileName. The
    // error carries the message to show once; the caller aborts its start-up.
    virtual platform::Status LoadConfig();
    // Packs a gate list as LoadConfig does ("-" and empty entries skipped, at
    // most four taken); the first entry must be set.
    platform::Status SetGates(const QStringList &gates, quint16 port);

    virtual void LogPacket(uint8_t code, int16_t len);
    // Blocking connect with failover through the gate table.
    virtual bool Connect();
    // Frees the object once the current event has been handled.
    virtual void Release();
    void FreeLater();

    // Frames and sends (or queues) a request. A payload above 512 bytes is
    // refused with an error and never cut.
    bool SendRequest(uint8_t code, const void *data, uint16_t len);

    platform::Status OpenPacketLog();
    bool PacketLogOpen() const { return m_log.isOpen(); }

    static QString ErrorText(int code);
    void ReportError(int kind, int code);

    bool Connected() const { return m_connected; }
    bool LinkBroken() const { return m_linkBroken; }
    int LastErrorCode() const { return m_lastErrorCode; }
    const QString &LastErrorText() const { return m_lastErrorText; }
    int GateCount() const { return m_gateCount; }
    int CurrentGate() const { return m_currentGate; }
    QString Gate(int entry) const; // entries numbered from 1
    quint16 TCPPort() const { return m_tcpPort; }
    const QString &WorkDir() const { return m_workDir; }
    const QString &IniFileName() const { return m_iniFileName; }
    const QString &PacketLogName() const { return m_logName; }
    int PendingReplies() const { return m_pendingReplies; }
    int SlotState() const { return m_slotState; }
    bool QueueFull() const { return m_queueFull; }
    // The message of the last failed Connect (also handed to OnMessage).
    const QString &ConnectMessage() const { return m_connectMessage; }

    // Byte-order and code-page helpers, all in place.
    static void NetToHostShort(void *p);
    static void HostToNetShort(void *p) { NetToHostShort(p); }
    static void NetToHostLong(void *p);
    static void HostToNetLong(void *p) { NetToHostLong(p); }
    static void NetToHostDouble(void *p);
    static void HostToNetDouble(void *p) { NetToHostDouble(p); }
    // Converts a length-prefixed string with room for `room` characters from
    // CP866 to CP1251; a length byte above room is clamped to it first.
    static void OemToAnsiShort(uint8_t *s, int room);
    // Converts a zero-terminated text from CP1251 to CP866.
    static void AnsiToOem(char *text);

    // A modal message of Connect (the owner shows it in its box).
    std::function<void(const QString &)> OnMessage;

protected:
    // Called once for the frame header (code 145, data: FrameStatus in host
    // order) and once per sub-record (data as received, big-endian; the
    // length in codeWord is in host order). err must always be set.
    virtual void ProcessPacket(uint32_t codeWord, uint8_t *data, int &err, bool last) = 0;
    // Called when a socket event left the link closed.
    virtual void ProcessError(int code, const QString &text) = 0;

    std::bitset<256> AnswerCodes;

    // For tests and the benchmark: hands a received byte run to the reader as
    // if the socket had delivered it.
    void feedReceived(const uint8_t *data, std::size_t len);
    // For the benchmark: parses and dispatches whole reply frames without the
    // request bookkeeping; returns the number of frames dispatched.
    int dispatchRecorded(const uint8_t *data, std::size_t len);

private:
    void closeLink(bool broken);
    void handleEvent(uint32_t event);
    void sendRest();
    void readAvailable();
    void processBuffer();
    bool dispatchFrame(tradeproto::ReplyFrame &frame);
    void armNotifiers();
    void disarmNotifiers();
    void takeSocketError(int err);

    int m_socket = -1;
    // Children of this object; replaced on Connect (the old ones go through
    // deleteLater, as one of them may be emitting right now).
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;

    // send slot
    uint8_t m_slot[tradeproto::kRequestHeaderSize + tradeproto::kMaxRequestPayload] = {};
    uint16_t m_slotTotal = 0;
    uint16_t m_slotLeft = 0;
    uint8_t m_slotState = 0;
    bool m_slotAnswered = false;
    uint8_t m_pendingReplies = 0;
    uint32_t m_eventMask = FD_READ | FD_CLOSE;

    // queue
    uint8_t m_queue[tradeproto::kRequestHeaderSize + tradeproto::kMaxRequestPayload] = {};
    uint16_t m_queueLen = 0;
    bool m_queueFull = false;
    bool m_queueAnswered = false;

    QByteArray m_rx; // bytes received and not yet made into a frame

    bool m_connected = false;
    bool m_linkBroken = false;
    bool m_inHandler = false;

    QString m_logName;
    QFile m_log;

    char m_gates[kMaxGates][16] = {};
    int m_gateCount = 0;
    int m_currentGate = 0;
    quint16 m_tcpPort = 0;

    QString m_lastErrorText;
    int m_lastErrorCode = 0;
    QString m_connectMessage;

    int m_notifyErrors = 0;
    int m_sendErrors = 0;
    int m_receiveErrors = 0;

    QString m_workDir;
    QString m_iniFileName;
};

} // namespace xlink
