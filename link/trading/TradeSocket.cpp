/*
 * Runs a client link to a trading server over one non-blocking TCP socket driven by Qt socket
 * notifiers. Connect tries the configured gates in turn. SendRequest frames a request into a
 * one-request slot, or into a one-request queue while the slot is busy, and sendRest writes the
 * slot as the socket accepts it. readAvailable and feedReceived append bytes to a buffer that
 * processBuffer cuts into frames, and dispatchFrame hands each header and sub-record to
 * ProcessPacket. Errors go through ReportError, which may close the link, and packets and errors
 * are logged.
 */
#include "link/trading/TradeSocket.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/winsock_errors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xlink {

namespace {

// The WinSock codes that the link names; any other code has an empty text.
bool namedWinsockCode(int code)
{
    // Only these codes get a name from winsockErrorName; ErrorText gives an empty text for any
    // other nonzero code outside 100..107.
    return code == 10004 || code == 10009 || code == 10014 || code == 10022 || code == 10024 ||
           (code >= 10035 && code <= 10071) || (code >= 10091 && code <= 10093) || (code >= 11001 && code <= 11004);
}

// Count of receive, send or notify errors, per kind, above which ReportError closes the link.
constexpr int kErrorLimit = 200000;

double nowAsDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Days since 30 December 1899 plus the elapsed fraction of today: noon on 1 January 1900 gives
    // 2.5.
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

TPackSocket::TPackSocket(QObject *owner, const QString &baseName, const QString &workDir)
    : QObject(owner)
{
    // An empty work directory means the process's current one; the slash lets the file names below
    // join directly.
    QString dir = workDir.isEmpty() ? QDir::currentPath() : workDir;
    if (!dir.endsWith('/'))
        dir += '/';
    m_workDir = dir;
    m_iniFileName = m_workDir + baseName + ".ini";
    m_logName = m_workDir + baseName + ".log";
    // The log file is only named here; OpenPacketLog opens it.
    m_log.setFileName(m_logName);
    // The configuration is read by the owner through LoadConfig, which hands
    // its message back once instead of showing it from inside the constructor.
}

TPackSocket::~TPackSocket()
{
    // The notifiers are disabled before the descriptor closes, so none fires on it.
    disarmNotifiers();
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_log.isOpen())
        m_log.close();
}

platform::Status TPackSocket::LoadConfig()
{
    platform::IniFile ini(m_iniFileName);
    if (!ini.exists())
        return platform::Error{1, QStringLiteral("Не найден файл конфигурации %1").arg(m_iniFileName)};
    const int port = ini.readInteger("Services", "TCPPort", 0);
    // Only the low 16 bits count: 0 and 65536 are refused, while 70000 passes and becomes port
    // 4464 through the quint16 cast.
    if ((port & 0xFFFF) == 0)
        return platform::Error{2, QStringLiteral("Ошибка в файле конфигурации %1: Секция Services/TCPPort").arg(m_iniFileName)};
    QStringList gates;
    for (const char *key : {"Gate00", "Gate01", "Gate02", "Gate03"})
        gates << ini.readString("Hosts", key, "-");
    if (auto st = SetGates(gates, quint16(port)); !st)
        return platform::Error{3, QStringLiteral("Ошибка в файле конфигурации %1: Секция Hosts/Gate00").arg(m_iniFileName)};
    return {};
}

platform::Status TPackSocket::SetGates(const QStringList &gates, quint16 port)
{
    // The first gate is required; a leading '-' marks an entry as unset.
    if (gates.isEmpty() || gates[0].isEmpty() || gates[0].startsWith('-'))
        return platform::Error{3, "Hosts/Gate00"};
    std::memset(m_gates, 0, sizeof m_gates);
    int n = 0;
    // Set entries are packed to the front, so with Gate01 unset Gate02 becomes entry 2; each is
    // kept as at most 15 Latin-1 characters in a zeroed buffer.
    for (int i = 0; i < gates.size() && i < 4; ++i) {
        const QString g = (i == 0 ? gates[i].trimmed() : gates[i]);
        if (g.isEmpty() || g.startsWith('-'))
            continue;
        const QByteArray a = g.trimmed().toLatin1().left(15);
        std::memcpy(m_gates[n], a.constData(), std::size_t(a.size()));
        ++n;
    }
    m_gateCount = n;
    m_tcpPort = port;
    return {};
}

QString TPackSocket::Gate(int entry) const
{
    if (entry < 1 || entry > m_gateCount)
        return {};
    return QString::fromLatin1(m_gates[entry - 1]);
}

QString TPackSocket::ErrorText(int code)
{
    switch (code) {
    case 0: return {};
    case 100: return QStringLiteral("Очередь запросов полностью заполнена");
    case 101: return QStringLiteral("От сервера пришел пакет без запроса. Соединение закрыто");
    case 102: return QStringLiteral("От сервера пришли лишние данные. Соединение закрыто");
    case 103: return QStringLiteral("Соединение разорвано сервером");
    case 104: return QStringLiteral("Нет соединения с сервером");
    case 105: return QStringLiteral("Размер пакета данных на прикладном уровне не совпадает с ожидаемым");
    case 106: return QStringLiteral("Закрытие соединения по команде прикладного уровня (неверный пароль)");
    case 107: return QStringLiteral("От сервера пришел неизвестный пакет. Соединение закрыто");
    default:
        return namedWinsockCode(code) ? platform::winsockErrorName(code) : QString();
    }
}

void TPackSocket::LogPacket(uint8_t code, int16_t len)
{
    if (!m_log.isOpen())
        return;
    tradeproto::TTSLogRec rec;
    rec.code = code;
    // The record holds the code, the length as little-endian 16 bits and the time as a
    // little-endian double day number, so the log reads the same on any host.
    platform::putLE16(rec.len, uint16_t(len));
    platform::putLEDouble(rec.time, nowAsDateTime());
    if (m_log.write(reinterpret_cast<const char *>(&rec), sizeof rec) != qint64(sizeof rec) || !m_log.flush()) {
        // the log is a diagnostic aid: a write failure closes it, the link goes on
        qWarning("packet log %s: %s", qPrintable(m_logName), qPrintable(m_log.errorString()));
        m_log.close();
    }
}

platform::Status TPackSocket::OpenPacketLog()
{
    if (m_log.isOpen())
        return {};
    // Truncate starts a fresh log on each open; a log that is already open is left as it is.
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return platform::Error{m_log.error(), QStringLiteral("%1: %2").arg(m_logName, m_log.errorString())};
    return {};
}

void TPackSocket::takeSocketError(int err)
{
    // errno becomes a WinSock-style code, so socket and protocol errors share one code space and
    // one ErrorText.
    m_lastErrorCode = platform::winsockFromErrno(err);
    m_lastErrorText = ErrorText(m_lastErrorCode);
}

bool TPackSocket::Connect()
{
    // Every Connect starts over from the first gate and drops the previous socket and its
    // notifiers.
    m_currentGate = 1;
    disarmNotifiers();
    // The old notifiers are cut off from this object before deletion, so an activation still
    // queued for the descriptor closed below reaches no handler.
    for (QSocketNotifier *n : {m_readNotifier, m_writeNotifier})
        if (n) {
            n->disconnect(this);
            n->deleteLater();
        }
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_eventMask = FD_READ | FD_CLOSE;
    m_connectMessage.clear();
    // Each failure takes errno, builds m_connectMessage from a prefix and the error text, reports
    // it through OnMessage and returns false.
    auto fail = [this](const QString &prefix) {
        takeSocketError(errno);
        m_connectMessage = prefix + m_lastErrorText;
        if (OnMessage)
            OnMessage(m_connectMessage);
        return false;
    };
    if (m_gateCount < 1) {
        errno = EDESTADDRREQ;
        return fail(QStringLiteral("Сервер доступа не найден: Error in connect() - "));
    }
    int s = -1;
    // Gates are tried in order with a blocking connect; an address that does not parse counts as a
    // failed attempt, and only the last gate's error is reported.
    for (;;) {
        s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return fail(QStringLiteral("Ошибка при создании сокета - "));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_tcpPort);
        int rc = -1;
        if (::inet_pton(AF_INET, m_gates[m_currentGate - 1], &addr.sin_addr) == 1)
            rc = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        else
            errno = EADDRNOTAVAIL;
        if (rc == 0)
            break;
        const int err = errno;
        ::close(s);
        s = -1;
        if (m_currentGate < m_gateCount) {
            ++m_currentGate;
            continue;
        }
        errno = err;
        return fail(QStringLiteral("Сервер доступа не найден: Error in connect() - "));
    }
    // Non-blocking mode is switched on only after the connect succeeded, so later sends and
    // receives never wait.
    const int fl = ::fcntl(s, F_GETFL, 0);
    if (fl < 0 || ::fcntl(s, F_SETFL, fl | O_NONBLOCK) < 0) {
        const int err = errno;
        ::close(s);
        errno = err;
        return fail(QStringLiteral("Ошибка при вызове ioctlsocket() - "));
    }
    // A request goes out at once: it never waits for the acknowledgement of
    // the one before (Nagle's algorithm against the peer's delayed ACK).
    const int one = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
        qWarning("trading link: TCP_NODELAY not set: %s", std::strerror(errno));
    m_socket = s;
    // Both notifiers start disabled; armNotifiers first enables them, from SendRequest or at the
    // end of an event.
    m_readNotifier = new QSocketNotifier(s, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(s, QSocketNotifier::Write, this);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { handleEvent(FD_READ); });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { handleEvent(FD_WRITE); });

    m_connected = true;
    m_linkBroken = false;
    // Clearing the guard here reopens event handling after handleEvent left it set on a closed
    // link.
    m_inHandler = false;
    m_notifyErrors = m_sendErrors = m_receiveErrors = 0;
    m_slotTotal = m_slotLeft = 0;
    m_pendingReplies = 0;
    m_slotState = 0;
    m_slotAnswered = false;
    m_queueFull = false;
    m_rx.clear();
    return true;
}

void TPackSocket::Release()
{
    deleteLater();
}

void TPackSocket::FreeLater()
{
    // Deletion is queued behind the current event, so a handler running on this object can return
    // before Release schedules deleteLater.
    QMetaObject::invokeMethod(
        this, [this] { Release(); }, Qt::QueuedConnection);
}

bool TPackSocket::SendRequest(uint8_t code, const void *data, uint16_t len)
{
    if (len > tradeproto::kMaxRequestPayload) {
        // never cut a request: refuse it and say so
        m_lastErrorCode = tradeproto::ErrLength;
        m_lastErrorText = QStringLiteral("Запрос %1 длиной %2 байт не помещается в пакет (не более %3)")
                              .arg(code)
                              .arg(len)
                              .arg(tradeproto::kMaxRequestPayload);
        // The refusal is logged as an error record of the protocol kind, and the link is left as
        // it was.
        LogPacket(250 + ErrProtocol, int16_t(m_lastErrorCode));
        qWarning("%s", qPrintable(m_lastErrorText));
        return false;
    }
    if (!m_connected) {
        ReportError(ErrProtocol, tradeproto::ErrNotConnected);
        return false;
    }
    const bool needsAnswer = AnswerCodes.test(code);
    // With the slot busy, a request is refused when the queue already holds one, when the slot's
    // request still awaits its answer, or when the new request needs an answer itself; only a
    // request that needs no answer may wait in the queue.
    if (m_slotState != 0 && (m_queueFull || !m_slotAnswered || needsAnswer)) {
        ReportError(ErrProtocol, tradeproto::ErrQueueFull);
        return false;
    }
    auto fill = [&](uint8_t *frame) {
        frame[0] = code;
        frame[1] = 0;
        platform::putBE16(frame + 2, len);
        if (data && len)
            std::memcpy(frame + 4, data, len);
    };
    // The slot is free when empty or when its request was sent and answered. The frame is the
    // code, a zero byte, the big-endian length and the payload, so 10 payload bytes make a 14-byte
    // slot.
    if (m_slotState == 0 || (m_slotState == 2 && m_slotAnswered)) {
        fill(m_slot);
        m_slotState = 1;
        m_slotAnswered = !needsAnswer;
        m_slotTotal = m_slotLeft = uint16_t(len + 4);
        m_eventMask = FD_READ | FD_WRITE | FD_CLOSE;
        // Inside handleEvent the notifiers are rearmed on exit, so arming is left to that path.
        if (m_connected && !m_inHandler)
            armNotifiers();
    } else {
        fill(m_queue);
        m_queueLen = len;
        m_queueAnswered = !needsAnswer;
        m_queueFull = true;
    }
    return true;
}

void TPackSocket::ReportError(int kind, int code)
{
    bool close = false;
    bool broken = true;
    if (kind == ErrProtocol) {
        m_lastErrorCode = code;
        m_lastErrorText = ErrorText(code);
        switch (code) {
        case 101:
        case 102:
        case 103:
        case 105:
        case 106:
        // These protocol codes close the link; the others, such as a full queue, are only recorded
        // and logged.
        case 107: close = true; break;
        default: break;
        }
    } else {
        // Socket errors are counted per kind: receive, send, and notify for anything else.
        int &counter = kind == ErrReceive ? m_receiveErrors : kind == ErrSend ? m_sendErrors
                                                                              : m_notifyErrors;
        ++counter;
        m_lastErrorCode = code;
        m_lastErrorText = ErrorText(code);
        if (code == 10053 || code == 10054 || code == 10057)
            close = true;
        if (m_receiveErrors > kErrorLimit || m_sendErrors > kErrorLimit || m_notifyErrors > kErrorLimit)
            close = true;
        // Code 10057 closes the link without marking it broken; any other socket error that closes
        // it does mark it.
        broken = code != 10057;
    }
    if (close)
        closeLink(broken);
    // The error is logged after any close, under code 250 plus the kind, with the error code in
    // the length field.
    LogPacket(uint8_t(250 + kind), int16_t(uint16_t(m_lastErrorCode)));
}

void TPackSocket::closeLink(bool broken)
{
    m_connected = false;
    if (broken)
        m_linkBroken = true;
    disarmNotifiers();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    // Buffered bytes are discarded, so a later connection never parses leftovers from this one.
    m_rx.clear();
}

void TPackSocket::armNotifiers()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled((m_eventMask & (FD_READ | FD_CLOSE)) != 0);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled((m_eventMask & FD_WRITE) != 0);
}

void TPackSocket::disarmNotifiers()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void TPackSocket::handleEvent(uint32_t event)
{
    // The notifiers stay disabled and the guard set while the handler runs, so nothing called from
    // reading or sending can re-enter it.
    if (m_inHandler)
        return;
    m_inHandler = true;
    disarmNotifiers();
    if (event & FD_READ)
        readAvailable();
    // Sending waits until reading is done, because a read error may have closed the link.
    if ((event & FD_WRITE) && m_connected)
        sendRest();
    if (m_connected) {
        armNotifiers();
        m_inHandler = false;
    } else {
        // Later events are dropped until the next successful Connect.
        ProcessError(m_lastErrorCode, m_lastErrorText);
    }
}

void TPackSocket::sendRest()
{
    // Nothing is sent once write interest is gone, for example after a send error closed the link.
    if (m_slotLeft == 0 || !(m_eventMask & FD_WRITE))
        return;
    const ssize_t n = ::send(m_socket, m_slot + (m_slotTotal - m_slotLeft), m_slotLeft, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return; // the socket will say when it can take more
        ReportError(ErrSend, platform::winsockFromErrno(errno));
        if (!m_connected)
            m_eventMask = 0;
        return;
    }
    // A partial send leaves the rest for the next write event: a 14-byte frame with 9 bytes sent
    // leaves m_slotLeft at 5.
    m_slotLeft = uint16_t(m_slotLeft - n);
    if (m_slotLeft > 0)
        return;
    // A request counts as awaiting a reply, and is logged, only once it is fully sent.
    ++m_pendingReplies;
    LogPacket(m_slot[0], int16_t(m_slotTotal - 4));
    // A queued request moves into the slot and keeps write interest; otherwise the slot waits in
    // state 2 for its reply, and write events stop.
    if (m_queueFull) {
        std::memcpy(m_slot, m_queue, std::size_t(m_queueLen) + 4);
        m_slotTotal = m_slotLeft = uint16_t(m_queueLen + 4);
        m_slotState = 1;
        m_slotAnswered = m_queueAnswered;
        m_queueFull = false;
    } else {
        m_slotState = 2;
        m_eventMask &= ~uint32_t(FD_WRITE);
    }
}

void TPackSocket::readAvailable()
{
    int avail = 0;
    // FIONREAD gives the number of bytes waiting, so one recv takes all of them into the buffer.
    if (::ioctl(m_socket, FIONREAD, &avail) < 0) {
        ReportError(ErrReceive, platform::winsockFromErrno(errno));
        return;
    }
    if (avail <= 0) {
        // Readable with nothing waiting: the peer closed or the socket failed.
        char c;
        const ssize_t n = ::recv(m_socket, &c, 1, MSG_PEEK);
        if (n == 0)
            ReportError(ErrProtocol, tradeproto::ErrServerClosed);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            ReportError(ErrReceive, platform::winsockFromErrno(errno));
        return;
    }
    // Data that arrives while no request awaits a reply is an unsolicited packet, and it closes
    // the link.
    if (m_pendingReplies == 0) {
        ReportError(ErrProtocol, tradeproto::ErrUnsolicited);
        return;
    }
    const qsizetype old = m_rx.size();
    m_rx.resize(old + avail);
    const ssize_t n = ::recv(m_socket, m_rx.data() + old, std::size_t(avail), 0);
    if (n < 0) {
        // A failed recv undoes the growth of the buffer; a would-block passes silently.
        m_rx.resize(old);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            ReportError(ErrReceive, platform::winsockFromErrno(errno));
        return;
    }
    m_rx.resize(old + n);
    processBuffer();
}

void TPackSocket::feedReceived(const uint8_t *data, std::size_t len)
{
    // Bytes fed from outside take the same path as socket data, but nothing happens on a closed
    // link.
    if (!m_connected)
        return;
    if (m_pendingReplies == 0 && len > 0) {
        ReportError(ErrProtocol, tradeproto::ErrUnsolicited);
        return;
    }
    m_rx.append(reinterpret_cast<const char *>(data), qsizetype(len));
    processBuffer();
}

int TPackSocket::dispatchRecorded(const uint8_t *data, std::size_t len)
{
    int frames = 0;
    std::size_t used = 0;
    // Recorded frames are replayed without pending-reply checks. Each frame frees the slot first,
    // and counting stops at the first incomplete or bad frame or at a failed dispatch.
    while (used < len) {
        auto frame = tradeproto::parseReplyFrame(data + used, len - used);
        if (frame.state != tradeproto::ParseState::Ok)
            break;
        used += frame.consumed;
        m_slotState = 0;
        if (!dispatchFrame(frame))
            break;
        ++frames;
    }
    return frames;
}

void TPackSocket::processBuffer()
{
    std::size_t used = 0;
    // The loop stops as soon as a dispatch closes the link, because closeLink clears m_rx.
    while (m_connected && used < std::size_t(m_rx.size())) {
        if (m_pendingReplies == 0) {
            ReportError(ErrProtocol, tradeproto::ErrExtraData);
            return;
        }
        auto frame = tradeproto::parseReplyFrame(reinterpret_cast<const uint8_t *>(m_rx.constData()) + used,
                                                 std::size_t(m_rx.size()) - used);
        // An incomplete frame stays in the buffer for the next read.
        if (frame.state == tradeproto::ParseState::NeedMore)
            break;
        if (frame.state == tradeproto::ParseState::Bad) {
            ReportError(ErrProtocol, frame.error);
            return;
        }
        used += frame.consumed;
        if (!dispatchFrame(frame))
            return;
        // Each dispatched frame answers one sent request; once all are answered, a slot in state 2
        // is free again.
        --m_pendingReplies;
        if (m_pendingReplies == 0 && m_slotState == 2)
            m_slotState = 0;
    }
    // Consumed bytes are removed once, after the loop; on a closed link the buffer was already
    // cleared.
    if (m_connected)
        m_rx.remove(0, qsizetype(used));
}

bool TPackSocket::dispatchFrame(tradeproto::ReplyFrame &frame)
{
    LogPacket(frame.code, 8);
    tradeproto::FrameStatus status = frame.status;
    // The header goes out as a word: the code in the low byte, the flags without the compression
    // bit in the next byte, and 8 as the length. The frame's status is the data, and the last flag
    // is set when no payload follows.
    const uint32_t headerWord = uint32_t(frame.code) | uint32_t(frame.flags & ~tradeproto::kFlagCompressed) << 8 |
                                uint32_t(8) << 16;
    int err = 0;
    ProcessPacket(headerWord, reinterpret_cast<uint8_t *>(&status), err, frame.payload.isEmpty());
    if (err != 0) {
        ReportError(ErrProtocol, err);
        if (!m_connected)
            return false;
    }
    // The payload is the frame's own copy of the received bytes (the subclass
    // may convert it in place); taking it over leaves it unshared.
    QByteArray payload = std::move(frame.payload);
    auto *p = reinterpret_cast<uint8_t *>(payload.data());
    const std::size_t size = std::size_t(payload.size());
    std::size_t off = 0;
    while (off < size) {
        const auto step = tradeproto::nextSubRecord(p, size, off);
        if (step.state != tradeproto::ParseState::Ok) {
            ReportError(ErrProtocol, tradeproto::ErrExtraData);
            return false;
        }
        const auto &r = step.rec;
        // A sub-record with an answer code marks the sent slot's request as answered, which lets
        // SendRequest reuse the slot.
        if (AnswerCodes.test(r.code) && m_slotState == 2 && !m_slotAnswered)
            m_slotAnswered = true;
        LogPacket(r.code, int16_t(r.len));
        err = 0;
        const uint32_t word = uint32_t(r.code) | uint32_t(r.kind) << 8 | uint32_t(r.len) << 16;
        // The last flag is set for the sub-record that ends the payload.
        ProcessPacket(word, p + r.dataOffset, err, r.next == size);
        if (err != 0) {
            ReportError(ErrProtocol, err);
            if (!m_connected)
                return false;
        }
        off = r.next;
    }
    return true;
}

// Swaps on any host, without checking byte order: bytes 12 34 become 34 12.
void TPackSocket::NetToHostShort(void *p)
{
    auto *b = static_cast<uint8_t *>(p);
    std::swap(b[0], b[1]);
}

void TPackSocket::NetToHostLong(void *p)
{
    auto *b = static_cast<uint8_t *>(p);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
}

// Reverses all eight bytes: byte 0 swaps with 7, byte 1 with 6, and so on.
void TPackSocket::NetToHostDouble(void *p)
{
    auto *b = static_cast<uint8_t *>(p);
    for (int i = 0; i < 4; ++i)
        std::swap(b[i], b[7 - i]);
}

// s is a length-prefixed string; a length byte above room is cut down to room, so 20 with room 10
// converts only 10 characters.
void TPackSocket::OemToAnsiShort(uint8_t *s, int room)
{
    if (s[0] > room)
        s[0] = uint8_t(room);
    if (s[0] == 0)
        return;
    platform::oemToAnsiInPlace(reinterpret_cast<char *>(s + 1), s[0]);
}

void TPackSocket::AnsiToOem(char *text)
{
    // Converts a NUL-terminated string in place, up to its terminator.
    platform::ansiToOemInPlace(text, std::strlen(text));
}

} // namespace xlink
