/*
 * Relays TCP connections between programs on the loopback and the exchange, decoding each packet
 * from one side and re-encoding it, encrypted, signed or compressed as the other side asks. A
 * TCGKernel holds the gates, the keys, the queued log and the statistics; each TCGate listens on
 * its local port on a thread of its own and, for a peer that passes the owner check and the
 * connection limit, starts a TCGSession thread. A session exchanges key identifiers with each
 * protected side, connects out trying the configured addresses in turn, then polls both sockets,
 * cutting whole packets from each side's input and queueing them for the other. Stopping is
 * signalled through eventfds that every poll watches; the factories at the end build and start the
 * report and workstation gates.
 */
#include "link/gate/CGKernel.h"

#include "link/common/ConfigDef.h"
#include "link/common/tcp_connect.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/TransPackets.h"
#include "link/pki/pki_trust.h"
#include "link/pki/pki_update.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/soft_assert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace xlink {

namespace {

// One read takes what a loopback segment holds: a 16 KB reply is one read,
// not eight.
constexpr int kReadSize = 64 * 1024;
// Reads of one readable event before the other side gets its turn: a side
// that never stops sending cannot starve the other.
constexpr int kReadsPerEvent = 64;

// A session ends with one of these; the text is the line to log (already
// logged when empty).
struct EConnectionClosed {
    QString who; // "%s:%d" of the closing side
};
struct ERelaySocketError {
    QString message;
};
// An error that ends the session: logged as an exception of the session thread.
struct ESessionError {
    QString message;
};
// A peer that may not use the relay: the line is logged as it stands.
struct ERefused {
    QString line;
};
// The gate stops: nothing more to log.
struct ESessionStop {};

// Only the dotted address; callers add the port themselves.
QString addrText(const sockaddr_in &a)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

bool isLoopback(const QString &addr)
{
    in_addr a{};
    return inet_pton(AF_INET, addr.toLatin1().constData(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Leaves fd at -1, so a second call, as in the session destructor after run has closed it, does
// nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Adds 1 to the eventfd counter, making it readable, which every poll here treats as the stop
// signal; nothing here reads it back, so it stays readable and every later poll on it stops too.
void wake(int fd)
{
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Resolves host (dotted or a name) to an IPv4 address with the port.
bool resolve(const QString &host, quint16 port, sockaddr_in &out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return resolveIPv4(host.trimmed(), out.sin_addr);
}

void setNonBlocking(int fd)
{
    // O_NONBLOCK is added to the flags already set; TCP_NODELAY turns off Nagle's delay so small
    // packets leave at once.
    const int fl = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// ---- one relayed connection ---------------------------------------------------------

class TCGSession {
public:
    TCGSession(TCGate &gate, int localFd, const sockaddr_in &peer);
    ~TCGSession();
    void start();
    // Only signals: the thread notices at its next poll, and join waits for it.
    void stop() { wake(m_wakeFd); }
    bool finished() const { return m_finished.load(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The local peer has closed its end (the session will notice soon).
    bool localPeerClosed() const;

private:
    // One end of a session: its socket, the packet object that cuts its input, the bytes read but
    // not yet relayed and the bytes waiting to be written.
    struct Side {
        int fd = -1;
        QString name; // "%s:%d"
        bool local = false;
        TConnectionInfo *info = nullptr;
        std::unique_ptr<TPacket> packet;
        QByteArray in;
        QByteArray out;
        // The peer's key identifier once its exchange succeeded; stays empty for an unprotected
        // side, and an empty one makes logPacket count and archive nothing as protected.
        QString keyId;
        // Set when bytes follow the key identifier in the same read; relayLoop handles them before
        // polling, because no new readable event comes for bytes already buffered.
        bool pending = false;
        bool expectCrypted = false; // the next packet from this side answers a request that asked so
        bool expectSigned = false;
    };

    void run();
    void serve();
    void localKeyExchange();
    void connectRemote();
    void remoteKeyExchange();
    void relayLoop();
    void relay(Side &in, Side &out);
    // Reads what the input side has (kReadSize bytes a read), relaying and
    // writing out each packet as soon as it is whole.
    void drain(Side &in, Side &out);
    void handlePacket(Side &in, Side &out);
    void refuseUnprotected(Side &in, const TPacket &ip, bool wasCrypted, bool wasSigned);
    void writeOut(Side &side);
    void writeAll(Side &side, const QByteArray &bytes);
    // Reads until a key identifier packet starts the side's input; returns its payload.
    QString awaitKeyId(Side &side);
    std::unique_ptr<TPacket> keyIdPacket(const Side &side) const;
    // One read into the side's input; the bytes read (0: none ready).
    qsizetype readSome(Side &side);
    void logPacket(const Side &side, const TPacket &p, bool received);
    TCryptoPro *crypto() const { return m_kernel.CryptoObject; }

    TCGate &m_gate;
    TCGKernel &m_kernel;
    Side m_local;
    Side m_remote;
    // Written by stop; each poll of this session watches it, which is how a blocked thread is told
    // to end.
    int m_wakeFd = -1;
    QString m_sessionName;
    TCryptoKeyInfo m_key;
    // The zlib states of both sides' packets, reused from packet to packet.
    zaq_wire::ZlibCodec m_zlib;
    // The crypto provider the local peer named in its key identifier packet, used for the packets
    // sent back to it.
    int m_localProvider = 0;
    bool m_answerCrypted = false; // remembered from the last local request
    bool m_answerSigned = false;
    // Set as the thread's last step; the gate reads it from other threads to count and reap
    // sessions.
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

TCGSession::TCGSession(TCGate &gate, int localFd, const sockaddr_in &peer)
    : m_gate(gate), m_kernel(*gate.m_kernel)
{
    m_local.fd = localFd;
    m_local.local = true;
    m_local.info = gate.m_local.get();
    m_local.name = QStringLiteral("%1:%2").arg(addrText(peer)).arg(ntohs(peer.sin_port));
    m_remote.info = gate.m_remote.get();
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_sessionName = m_local.name;
}

// Stop and join come first, so the thread no longer uses the descriptors closed below.
TCGSession::~TCGSession()
{
    stop();
    join();
    closeFd(m_local.fd);
    closeFd(m_remote.fd);
    closeFd(m_wakeFd);
}

void TCGSession::start()
{
    // The thread uses this session through this pointer; the destructor's join keeps the session
    // alive until the thread is gone.
    m_thread = std::thread([this] { run(); });
}

bool TCGSession::localPeerClosed() const
{
    if (m_finished.load())
        return true;
    // A zero-timeout poll; POLLRDHUP reports that the peer closed or shut down its writing side
    // even while unread data remains.
    pollfd p{m_local.fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void TCGSession::run()
{
    // run logs the start, serves, turns each exception kind into its own log line, clears and
    // closes, then marks the session finished and tells the gate.
    auto &k = m_kernel;
    k.Log(lmtInfo, 'T', false, QStringLiteral("Thread created."));
    {
        // Queued as a session event rather than through Log, so it carries the session kind, gate
        // name and session name along with the text.
        auto ev = std::make_unique<TSessionLogEvent>();
        ev->FileName = k.LogFileName();
        ev->Time = platform::nowDateTime();
        ev->EvType = lmtInfo;
        ev->Who = 'G';
        ev->Flagged = true;
        ev->What = QStringLiteral("%1 -- session started (%2)").arg(m_sessionName, m_gate.Name());
        ev->SessionKind = TSessionLogEvent::Started;
        ev->GateName = m_gate.Name();
        ev->SessionName = m_sessionName;
        k.Enqueue(std::move(ev));
    }
    k.Stats().SessionStarted(m_sessionName, m_gate.Name());
    try {
        serve();
    } catch (const EConnectionClosed &e) {
        k.Log(lmtInfo, 'T', true, QStringLiteral("%1 -- connection closed by peer %2").arg(m_sessionName, e.who));
    } catch (const ERelaySocketError &e) {
        k.Log(lmtInfo, 'T', true, QStringLiteral("%1 -- socket error: %2").arg(m_sessionName, e.message));
    } catch (const ESessionError &e) {
        k.LogException('T', QStringLiteral("TCGThread.ClientExecute"), e.message);
    } catch (const ERefused &e) {
        k.Log(lmtError, 'G', true, e.line);
    } catch (const ESessionStop &) {
    } catch (...) {
        k.LogException('T', QStringLiteral("TCGThread.ClientExecute"), platform::currentExceptionText());
    }
    // End: forget the keys, close both connections.
    try {
        m_local.keyId.clear();
        m_remote.keyId.clear();
        m_localProvider = 0;
        m_local.in.clear();
        m_local.out.clear();
        m_remote.in.clear();
        m_remote.out.clear();
        closeFd(m_remote.fd);
        // Shutdown rather than close: the peer sees the end now, while the descriptor itself stays
        // owned by the session until its destructor closes it.
        if (m_local.fd >= 0)
            ::shutdown(m_local.fd, SHUT_RDWR);
    } catch (...) {
        k.LogException('T', QStringLiteral("DoneThreadExecution"), platform::currentExceptionText());
    }
    k.Log(lmtInfo, 'G', true, QStringLiteral("%1 -- session finished (%2)").arg(m_sessionName, m_gate.Name()));
    k.Stats().SessionFinished(m_sessionName);
    k.Log(lmtInfo, 'T', false, QStringLiteral("Thread destroyed."));
    // finished is stored before the gate is told, so an accept woken by that end already sees this
    // session finished and can reap it.
    m_finished.store(true);
    m_gate.sessionEnded();
}

void TCGSession::serve()
{
    // The order is fixed: the local key exchange comes before the connection out, so a refused
    // local peer never causes a connection to the exchange; the remote exchange comes before
    // InitText and the relay.
    setNonBlocking(m_local.fd);
    // Fresh packet objects for each session from the sides' factories; both share the session's
    // crypto object and zlib codec.
    m_local.packet = m_local.info->PacketClass();
    m_remote.packet = m_remote.info->PacketClass();
    for (auto *p : {m_local.packet.get(), m_remote.packet.get()}) {
        p->SetCryptoObject(crypto());
        p->SetZlib(&m_zlib);
    }
    // Our key for the kernel's crypto id; without one m_key keeps its default, empty name and
    // text.
    if (auto key = m_kernel.Key(m_kernel.CryptoId()))
        m_key = *key;
    if (m_local.info->Protected())
        localKeyExchange();
    connectRemote();
    if (m_remote.info->Protected())
        remoteKeyExchange();
    if (!m_remote.info->InitText.isEmpty())
        writeAll(m_remote, m_remote.info->InitText.toLatin1());
    relayLoop();
}

std::unique_ptr<TPacket> TCGSession::keyIdPacket(const Side &side) const
{
    // A packet of the side's own type whose payload is our key name, flagged as a key identifier
    // and naming our crypto provider.
    auto p = side.info->PacketClass();
    p->SetCryptoObject(crypto());
    const QByteArray text = m_key.KeyName.toUtf8();
    p->SetData(text.constData(), qint32(text.size()));
    p->SetFlag(pfKeyID, true);
    p->SetCryptoProvider(int(m_kernel.CryptoId()));
    return p;
}

qsizetype TCGSession::readSome(Side &side)
{
    // straight into the input buffer: no copy through a buffer of its own
    const qsizetype had = side.in.size();
    // Grows the buffer by 64 KB, receives into the tail and shrinks back to what arrived: 100
    // bytes held and 300 received leave 400.
    side.in.resize(had + kReadSize);
    const ssize_t n = ::recv(side.fd, side.in.data() + had, kReadSize, 0);
    // errno is saved at once, before the resize can touch it.
    const int e = errno;
    side.in.resize(had + qMax<ssize_t>(n, 0));
    // A zero read is the peer's orderly close; it ends the session with that side's name in the
    // log line.
    if (n == 0)
        throw EConnectionClosed{side.name};
    if (n < 0) {
        // Nothing ready now is not an error: the caller sees 0 and polls again.
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)
            return 0;
        throw ERelaySocketError{errnoText(e)};
    }
    m_kernel.Stats().AddBytes(m_sessionName, side.local ? TSessionStats::ClientRcv : TSessionStats::ServerRcv,
                              quint64(n));
    return n;
}

void TCGSession::drain(Side &in, Side &out)
{
    // At most 64 reads, 4 MB, before the loop polls again and the other side gets its turn.
    for (int i = 0; i < kReadsPerEvent; ++i) {
        const qsizetype n = readSome(in);
        if (n > 0) {
            relay(in, out);
            writeOut(out);
        }
        // A read shorter than 64 KB, including none, means the socket had no more for now.
        if (n < kReadSize)
            return;
    }
}

QString TCGSession::awaitKeyId(Side &side)
{
    // One deadline for the whole wait, however many reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_kernel.KeyExchangeTimeoutMs);
    for (;;) {
        qint32 len = qint32(side.in.size());
        // Bytes already buffered are tried first; on a whole packet, len comes back as that
        // packet's length.
        const TCutResult r = side.packet->Cut(side.in.constData(), len, false);
        if (r == TCutResult::Bad)
            throw ESessionError{QStringLiteral("%1 -- malformed packet received").arg(side.name)};
        if (r == TCutResult::Complete) {
            side.packet->SetBytes(side.in.constData(), len);
            // The first whole packet from a protected side must be its key identifier; anything
            // else ends the session as a refusal.
            if (!side.packet->GetFlag(pfKeyID))
                throw ERefused{
                    QStringLiteral("%1 -- connected and closed: no key id before the first packet")
                        .arg(side.name)};
            side.in.remove(0, len);
            // Bytes behind the key identifier are handled first by the relay.
            side.pending = !side.in.isEmpty();
            // Only the local side's provider is kept; the remote side always gets the kernel's own
            // crypto id.
            if (&side == &m_local)
                m_localProvider = side.packet->CryptoProvider();
            const QString id = QString::fromUtf8(side.packet->Data(), side.packet->DataSize());
            // Emptied so the same packet object starts clean for the relay.
            side.packet->Clear();
            return id;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw ESessionError{QStringLiteral("%1 -- no key id received in time").arg(side.name)};
        pollfd p[2] = {{side.fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int n = ::poll(p, 2, int(left.count()));
        if (n < 0 && errno != EINTR)
            throw ERelaySocketError{errnoText(errno)};
        // The wake fd is checked before the socket, so a stopped gate ends the wait even with data
        // ready.
        if (p[1].revents & POLLIN)
            throw ESessionStop{};
        // A hangup or error also leads to readSome, which then raises the close or the socket
        // error instead of looping until the deadline.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR))
            readSome(side);
    }
}

void TCGSession::localKeyExchange()
{
    // The local peer speaks first; our identifier goes back only once CheckPeerKey accepts its
    // identifier.
    const QString id = awaitKeyId(m_local);
    m_kernel.Log(lmtInfo, 'T', false, QStringLiteral("%1 >> remote key id received : \"%2\"").arg(m_local.name, id));
    if (auto st = m_kernel.CheckPeerKey(id); !st)
        throw ERefused{
            QStringLiteral("%1 -- connected and closed: remote key id refused : %2")
                .arg(m_local.name, st.error().text)};
    m_local.keyId = id;
    m_kernel.Stats().SetKey(m_sessionName, id, m_localProvider);
    // Our own identifier goes back before anything is relayed.
    writeAll(m_local, keyIdPacket(m_local)->Bytes());
}

void TCGSession::connectRemote()
{
    auto &info = *m_remote.info;
    // Each address once, from the current one on: after the last the first,
    // so that a gate that answers is reached wherever the last one stopped.
    const int addresses = qMax(1, int(info.Addresses().size()));
    for (int tried = 1;; ++tried) {
        const QString host = info.CurrentAddress();
        // PortResolver, when set, replaces the fixed port; a port of 0 or less, or a host that
        // cannot be resolved, still counts as a try.
        const int port = info.PortResolver ? info.PortResolver() : info.Port;
        m_kernel.Log(lmtInfo, 'T', false, QStringLiteral("Trying to connect to %1:%2").arg(host).arg(port));
        sockaddr_in to{};
        if (port > 0 && resolve(host, quint16(port), to)) {
            if (auto fd = connectWithTimeout(to, m_kernel.ConnectTimeoutMs, m_wakeFd)) {
                m_remote.fd = fd.value();
                m_remote.name = QStringLiteral("%1:%2").arg(host).arg(port);
                break;
            }
        }
        info.NextAddress();
        if (tried >= addresses)
            throw ERelaySocketError{QStringLiteral("cannot connect to %1:%2").arg(host).arg(port)};
    }
    setNonBlocking(m_remote.fd);
    m_kernel.Log(lmtInfo, 'G', true,
                 QStringLiteral("%1 -- connected to: %2 (%3)").arg(m_sessionName, m_remote.name, m_gate.Name()));
    m_kernel.Stats().ConnectedTo(m_sessionName, m_remote.name);
}

void TCGSession::remoteKeyExchange()
{
    // Towards the exchange the order is reversed: we send our identifier first, then wait for its
    // identifier.
    writeAll(m_remote, keyIdPacket(m_remote)->Bytes());
    const QString id = awaitKeyId(m_remote);
    m_kernel.Log(lmtInfo, 'T', false, QStringLiteral("%1 >> remote key id received : \"%2\"").arg(m_remote.name, id));
    if (auto st = m_kernel.CheckPeerKey(id); !st)
        throw ERefused{
            QStringLiteral("%1 -- connected and closed: remote key id refused : %2")
                .arg(m_remote.name, st.error().text)};
    m_remote.keyId = id;
    // The statistics record our own crypto id as the provider of the remote side.
    m_kernel.Stats().SetKey(m_sessionName, id, int(m_kernel.CryptoId()));
}

void TCGSession::writeAll(Side &side, const QByteArray &bytes)
{
    // A blocking write for the key exchange and InitText: each wait for room is bounded by
    // KeyExchangeTimeoutMs, and a timeout or a stop ends the session.
    side.out.append(bytes);
    while (!side.out.isEmpty()) {
        writeOut(side);
        if (side.out.isEmpty())
            break;
        pollfd p[2] = {{side.fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(p, 2, m_kernel.KeyExchangeTimeoutMs) <= 0 || (p[1].revents & POLLIN))
            throw ERelaySocketError{QStringLiteral("write to %1 did not complete").arg(side.name)};
    }
}

void TCGSession::writeOut(Side &side)
{
    // Write after write until the buffer is empty or the socket is full.
    const qsizetype total = side.out.size();
    qsizetype done = 0;
    const auto account = [&] {
        // account removes the sent bytes from out and adds them to the byte counts; nothing
        // happens when none went out.
        if (done == 0)
            return;
        m_kernel.Stats().AddBytes(m_sessionName, side.local ? TSessionStats::ClientSnd : TSessionStats::ServerSnd,
                                  quint64(done));
        side.out.remove(0, done);
    };
    while (done < total) {
        // Towards the local peer, over loopback, a burst goes out in one call
        // and one segment: the peer wakes once for it, not once a chunk. The
        // exchange's side gets its chunks one write each.
        qsizetype n = total - done;
        // Chunks only on the exchange's side: 5000 bytes with ChunkSize 1400 go as 1400, 1400,
        // 1400 and 800.
        if (side.info->ChunkSize > 0 && !side.local)
            n = qMin<qsizetype>(n, side.info->ChunkSize);
        const ssize_t w = ::send(side.fd, side.out.constData() + done, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            // The socket is full: the rest stays in out, and relayLoop asks for POLLOUT while out
            // is not empty.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            const int e = errno;
            // What was sent before the failure is still counted and removed before the error is
            // raised.
            account();
            throw ERelaySocketError{errnoText(e)};
        }
        done += w;
        if (w < n)
            break; // the socket takes no more now: poll waits for room
    }
    account();
}

void TCGSession::relayLoop()
{
    using clock = std::chrono::steady_clock;
    // Only local reads move lastHeard, so the exchange sending on its own does not keep an idle
    // session alive.
    const int idleMs = m_kernel.IdleTimeoutMs;
    auto lastHeard = clock::now();
    for (;;) {
        // Bytes left behind a key identifier are relayed before the first poll; remote first, then
        // local.
        if (m_remote.pending) {
            m_remote.pending = false;
            relay(m_remote, m_local);
            writeOut(m_local);
            continue;
        }
        if (m_local.pending) {
            m_local.pending = false;
            relay(m_local, m_remote);
            writeOut(m_remote);
            continue;
        }
        // POLLOUT is asked only while a side has bytes waiting, so the poll does not wake for
        // sockets with nothing to write.
        pollfd p[3] = {{m_local.fd, short(POLLIN | (m_local.out.isEmpty() ? 0 : POLLOUT)), 0},
                       {m_remote.fd, short(POLLIN | (m_remote.out.isEmpty() ? 0 : POLLOUT)), 0},
                       {m_wakeFd, POLLIN, 0}};
        // -1 makes the poll wait without limit when no idle time is set.
        int waitMs = -1;
        if (idleMs > 0) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - lastHeard);
            if (quiet.count() >= idleMs)
                throw ESessionError{QStringLiteral("%1 -- no packet for %2 ms, session ended").arg(m_local.name).arg(idleMs)};
            // The poll waits only until the idle limit: with 30000 ms and the last local read
            // 12000 ms ago, at most 18000 ms.
            waitMs = int(idleMs - quiet.count());
        }
        const int n = ::poll(p, 3, waitMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ESessionError{
                QStringLiteral("localhost -- Error code returned by select : %1").arg(errno)};
        }
        if (n == 0)
            continue; // the idle check above decides
        // A stop is taken before any data that arrived with it.
        if (p[2].revents & POLLIN)
            throw ESessionStop{}; // the gate stops
        // A hangup or error is read too, so readSome raises the close or error that ends the
        // session.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            lastHeard = clock::now();
            drain(m_local, m_remote);
        }
        if (p[0].revents & POLLOUT)
            writeOut(m_local);
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR))
            drain(m_remote, m_local);
        if (p[1].revents & POLLOUT)
            writeOut(m_remote);
    }
}

void TCGSession::relay(Side &in, Side &out)
{
    // A read may bring several whole packets: the limit is on one packet, the
    // one cut or the one still coming.
    const auto checkSize = [&](qsizetype n) {
        // MaxPacketSize of 0 or less means no limit.
        if (in.info->MaxPacketSize > 0 && n > in.info->MaxPacketSize)
            throw ESessionError{QStringLiteral("%1 -- Maximum packet size (%2) exceeded. Local port - %3")
                                    .arg(in.name)
                                    .arg(in.info->MaxPacketSize)
                                    .arg(m_gate.ListenPort())};
    };
    qsizetype used = 0;
    for (;;) {
        // Cut takes a qint32 length, so the rest of the buffer is clamped to its maximum.
        qint32 len = qint32(qMin<qsizetype>(in.in.size() - used, std::numeric_limits<qint32>::max()));
        const TCutResult r = in.packet->Cut(in.in.constData() + used, len, false);
        // An incomplete packet is size-checked on what is already buffered, so an oversized one is
        // refused before it is whole.
        if (r == TCutResult::NeedMore) {
            checkSize(in.in.size() - used);
            break;
        }
        if (r == TCutResult::Bad)
            throw ESessionError{
                QStringLiteral("%1 -- malformed packet received, session ended").arg(in.name)};
        // On a whole packet, len is its length: it is checked, copied into the packet, and the cut
        // moves past it.
        checkSize(len);
        in.packet->SetBytes(in.in.constData() + used, len);
        used += len;
        handlePacket(in, out);
    }
    // Everything handled goes in one remove, keeping the unfinished tail.
    in.in.remove(0, used);
}

void TCGSession::logPacket(const Side &side, const TPacket &p, bool received)
{
    const QString &keyId = side.local ? m_local.keyId : m_remote.keyId;
    // A packet counts as protected only when it is flagged crypted or signed and its side has a
    // key identifier.
    m_kernel.Stats().CountPacket(side.local, received, (p.GetFlag(pfCrypted) || p.GetFlag(pfSigned)) && !keyId.isEmpty());
    // A packet line is unflagged and the archives are kept at level 2 only:
    // below it the logger would drop the event, so none is made.
    if (m_kernel.LogLevel() < 2)
        return;
    auto ev = std::make_unique<TPacketLogEvent>();
    ev->FileName = m_kernel.LogFileName();
    ev->Time = platform::nowDateTime();
    ev->EvType = lmtInfo;
    ev->Who = 'T';
    ev->Flagged = false;
    ev->What = QStringLiteral("%1 %2 %3; %4 bytes")
                   .arg(side.name, received ? QStringLiteral(">>") : QStringLiteral("<<"), p.Description())
                   .arg(p.Size());
    ev->Received = received;
    ev->Local = side.local;
    ev->KeyId = side.local ? m_local.keyId : m_remote.keyId;
    ev->SessionName = m_sessionName;
    // Only protected bytes are kept for the archives: a plain packet's payload stays out of them.
    const bool worthArchiving =
        !ev->KeyId.isEmpty() && (p.GetFlag(pfCrypted) || p.GetFlag(pfSigned) || p.GetFlag(pfCompressed));
    if (worthArchiving && m_kernel.LogLevel() >= 2) {
        // The archive gets a copy, because the caller clears both packets once handlePacket
        // returns.
        ev->Packet = p.CreateSame();
        ev->Packet->SetBytes(p.Bytes().constData(), p.Size());
    }
    m_kernel.Enqueue(std::move(ev));
}

// What comes from the protected side must have come protected as its type
// (or the request it answers) asks.
void TCGSession::refuseUnprotected(Side &in, const TPacket &ip, bool wasCrypted, bool wasSigned)
{
    // The expectations left by our request are used up by the next packet from this side, whether
    // or not it asks anything.
    bool needCrypted = in.expectCrypted, needSigned = in.expectSigned;
    in.expectCrypted = in.expectSigned = false;
    std::unique_ptr<TPacket> judge;
    // With RequiredBy, the packet is judged as its typed class: its type asks for encryption or
    // signing unless the side's mode is pmNever.
    if (in.info->RequiredBy) {
        judge = in.info->RequiredBy();
        judge->Assign(ip);
        needCrypted = needCrypted || (in.info->EncryptMode != pmNever && judge->GetFlag(pfEncryptType));
        needSigned = needSigned || (in.info->SignMode != pmNever && judge->GetFlag(pfSignType));
    }
    if ((needCrypted && !wasCrypted) || (needSigned && !wasSigned))
        throw ESessionError{
            // The log line names the packet's type, or just "answer" when only the request's
            // expectations applied.
            QStringLiteral("%1 -- unprotected packet refused : %2")
                .arg(in.name, judge ? judge->Description() : QStringLiteral("answer"))};
}

void TCGSession::handlePacket(Side &in, Side &out)
{
    TPacket &ip = *in.packet;
    TPacket &op = *out.packet;
    // A key identifier in mid-session is let through only when it is in the kernel's AcceptedKeys.
    if (ip.GetFlag(pfKeyID)) {
        const QString id = QString::fromUtf8(ip.Data(), ip.DataSize());
        if (!m_kernel.AcceptedKeys.contains(id))
            throw ERefused{
                QStringLiteral("%1 -- connected and closed: The Connection is forbidden!").arg(in.name)};
    }
    logPacket(in, ip, true);
    // Opened with the sender's key identifier and our key; any nonzero code ends the session.
    const int dr = ip.Decode(in.keyId, m_key.KeyName, m_key.KeyText);
    if (dr != 0)
        throw ESessionError{QStringLiteral("%1 -- rcv packet decode error : %2").arg(in.name).arg(dr)};
    // Judged by what Decode opened, never by the flags as they came.
    if (in.info->Protected())
        refuseUnprotected(in, ip, ip.WasDecrypted(), ip.WasVerified());
    // A local request's wish for a protected answer is kept for the next packet sent back to the
    // local peer.
    if (in.local) {
        m_answerCrypted = ip.GetFlag(pfAnswerCrypted);
        m_answerSigned = ip.GetFlag(pfAnswerSigned);
    }
    op.Assign(ip);
    // Towards the local peer its own provider is used, towards the exchange the kernel's crypto
    // id.
    op.SetCryptoProvider(out.local ? m_localProvider : int(m_kernel.CryptoId()));
    const auto &oi = *out.info;
    // pmAlways forces the step, pmWhenAsked follows the incoming packet's type flags, and any
    // other mode leaves it off.
    bool encrypt = oi.EncryptMode == pmAlways || (oi.EncryptMode == pmWhenAsked && ip.GetFlag(pfEncryptType));
    bool sign = oi.SignMode == pmAlways || (oi.SignMode == pmWhenAsked && ip.GetFlag(pfSignType));
    const bool compress =
        oi.CompressMode == pmAlways || (oi.CompressMode == pmWhenAsked && ip.GetFlag(pfWorthCompressing));
    if (out.local) {
        // The remembered wishes apply to one answer only and are cleared here.
        encrypt = encrypt || m_answerCrypted;
        sign = sign || m_answerSigned;
        m_answerCrypted = m_answerSigned = false;
    }
    const int er = op.Encode(out.keyId, m_key.KeyName, m_key.KeyText, encrypt, sign, compress);
    if (er != 0)
        throw ESessionError{QStringLiteral("localhost -- encryption error : %1").arg(er)};
    // For a protected out side, whether the request asks for a protected answer is stored;
    // refuseUnprotected checks the reply against it.
    if (oi.Protected()) {
        out.expectCrypted = op.GetFlag(pfAnswerCrypted);
        out.expectSigned = op.GetFlag(pfAnswerSigned);
    }
    // Only queued here; the caller writes it out.
    out.out.append(op.Bytes());
    logPacket(out, op, false);
    // Both packets are cleared so the next cut starts empty.
    ip.Clear();
    op.Clear();
}

// ---- TConnectionInfo -------------------------------------------------------------

TConnectionInfo::TConnectionInfo(TPacketFactory packetClass, quint8 encryptMode, quint8 signMode, quint8 compressMode,
                                 const QString &addresses, int port, int chunkSize, int maxPacketSize,
                                 const QString &initText)
    : PacketClass(packetClass), EncryptMode(encryptMode), SignMode(signMode), CompressMode(compressMode), Port(port),
      ChunkSize(chunkSize), MaxPacketSize(maxPacketSize), InitText(initText)
{
    // The list is split at commas, trimmed, and empty entries are dropped: " a, ,b" gives "a" and
    // "b".
    for (const QString &a : addresses.split(',', Qt::SkipEmptyParts))
        if (!a.trimmed().isEmpty())
            m_addresses << a.trimmed();
}

void TConnectionInfo::CurrentAddress(QString &s) const
{
    std::lock_guard lock(m_lock);
    // With no addresses the string is left as it was, so the returning overload gives an empty
    // string.
    if (!m_addresses.isEmpty())
        s = m_addresses[m_index];
}

QString TConnectionInfo::CurrentAddress() const
{
    QString s;
    CurrentAddress(s);
    return s;
}

bool TConnectionInfo::NextAddress()
{
    std::lock_guard lock(m_lock);
    // With fewer than two addresses the index stays and false is returned; otherwise it wraps from
    // the last back to the first.
    if (m_addresses.size() < 2)
        return false;
    m_index = (m_index + 1) % int(m_addresses.size());
    return true;
}

QStringList TConnectionInfo::Addresses() const
{
    std::lock_guard lock(m_lock);
    // A copy taken under the lock, since the sessions of one gate share this info across threads.
    return m_addresses;
}

// ---- TCGate ----------------------------------------------------------------------

TCGate::TCGate(QString name, std::unique_ptr<TConnectionInfo> local, std::unique_ptr<TConnectionInfo> remote,
               int maxConnections)
    : m_name(std::move(name)), m_local(std::move(local)), m_remote(std::move(remote)), m_maxConnections(maxConnections)
{
}

// Stops the listener thread and every session before the gate's members go.
TCGate::~TCGate() { SetActive(false); }

int TCGate::LiveSessions() const
{
    std::lock_guard lock(m_sessionsLock);
    int n = 0;
    for (const auto &s : m_sessions)
        n += s->finished() ? 0 : 1;
    return n;
}

void TCGate::SetActive(bool value)
{
    if (value == Active())
        return;
    if (!value) {
        // Stopping: the listener is woken and joined before its descriptors close, so no accept
        // runs during the rest; the sessions stop last.
        wake(m_wakeFd);
        if (m_listener.joinable())
            m_listener.join();
        closeFd(m_listenFd);
        closeFd(m_wakeFd);
        m_listenPort.store(0);
        stopSessions();
        return;
    }
    // With no local address configured, the gate listens on 127.0.0.1.
    const QString host = m_local->CurrentAddress().isEmpty() ? QStringLiteral("127.0.0.1") : m_local->CurrentAddress();
    m_listenError.clear();
    m_listenErrno = 0;
    // Each failure leaves the gate not listening, with its reason in m_listenError and, when a
    // kernel is set, a logged exception.
    auto fail = [&](const QString &msg) {
        m_listenError = msg;
        if (m_kernel)
            m_kernel->LogException('G', QStringLiteral("TCGate.SetActive"), msg);
    };
    // A non-loopback listening address is refused unless AllowNonLoopback is set.
    if (!AllowNonLoopback && !isLoopback(host)) {
        fail(QStringLiteral("%1 is not a loopback address").arg(host));
        return;
    }
    sockaddr_in addr{};
    if (!resolve(host, quint16(m_local->Port), addr)) {
        fail(QStringLiteral("cannot resolve %1").arg(host));
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a port whose old connections linger in TIME_WAIT be bound again at once.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        // errno is kept so StartRelays can tell a port in use, EADDRINUSE, from other failures.
        m_listenErrno = errno;
        fail(QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(m_local->Port).arg(errnoText(errno)));
        closeFd(fd);
        return;
    }
    socklen_t len = sizeof addr;
    // The real port is read back: with port 0 in the settings the system picks one.
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_listenPort.store(ntohs(addr.sin_port));
    m_listenFd = fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread gets its own copies of both descriptors rather than reading the members.
    m_listener = std::thread([this, fd, w = m_wakeFd] { listenLoop(fd, w); });
}

// The loop ends on the wake fd or a poll error other than EINTR; each accepted socket is handled
// on this thread, so a connection-limit wait in accepted delays the next accept by up to 2
// seconds.
void TCGate::listenLoop(int listenFd, int wakeFd)
{
    for (;;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents & POLLIN)
            return;
        if (p[0].revents & POLLIN) {
            // A failed accept is ignored and the loop polls again.
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                accepted(fd);
        }
    }
}

namespace {

// The owner of the TCP socket at a:port towards o:ownPort, asked of the kernel
// for that one socket (sock_diag); -1 when the kernel could not answer, which
// includes a socket it does not know (a kernel without the TCP handler of
// sock_diag says the same), so that the caller looks in /proc/net/tcp.
int diagOwnerUid(in_addr a, quint16 port, in_addr o, quint16 ownPort)
{
    // Asks the kernel for the one TCP socket with exactly these two endpoints, in any state; the
    // reply is awaited for at most one second.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } msg{};
    msg.head.nlmsg_len = sizeof msg;
    msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.head.nlmsg_flags = NLM_F_REQUEST;
    msg.head.nlmsg_seq = 1;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = htons(port);
    msg.req.id.idiag_dport = htons(ownPort);
    // The addresses are already in network order and go as they are; only the ports are converted.
    msg.req.id.idiag_src[0] = a.s_addr;
    msg.req.id.idiag_dst[0] = o.s_addr;
    // INET_DIAG_NOCOOKIE lets the kernel match by addresses and ports alone.
    msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int uid = -1;
    if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) == ssize_t(sizeof msg)) {
        pollfd p{fd, POLLIN, 0};
        alignas(nlmsghdr) char buf[4096];
        const ssize_t n = ::poll(&p, 1, 1000) == 1 ? ::recv(fd, buf, sizeof buf, 0) : -1;
        // the answer's first message, whole within what arrived, names the socket
        const auto *h = reinterpret_cast<const nlmsghdr *>(buf);
        // The reply must hold a whole first message of the diagnostic type, long enough for
        // inet_diag_msg; an error reply fails the type test and gives -1.
        if (n >= ssize_t(sizeof(nlmsghdr)) && h->nlmsg_len <= size_t(n) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            // The endpoints in the reply must be those asked for before its uid is taken.
            if (m->idiag_family == AF_INET && m->id.idiag_sport == htons(port) && m->id.idiag_dport == htons(ownPort) &&
                m->id.idiag_src[0] == a.s_addr && m->id.idiag_dst[0] == o.s_addr)
                uid = int(m->idiag_uid);
        }
    }
    ::close(fd);
    return uid;
}

} // namespace

// The peer's own socket, on this host, has the peer's address and port as source and our accepting
// address and port as destination; its owner's uid comes back, or -1 when it cannot be found.
int TCGate::SocketOwnerUid(const QString &addr, quint16 port, const QString &ownAddr, quint16 ownPort)
{
    in_addr a{}, o{};
    if (inet_pton(AF_INET, addr.toLatin1().constData(), &a) != 1 || inet_pton(AF_INET, ownAddr.toLatin1().constData(), &o) != 1)
        return -1;
    // the kernel's answer for the one socket; the whole table only without it
    // (reading /proc/net/tcp walks every socket of the host)
    if (const int uid = diagOwnerUid(a, port, o, ownPort); uid >= 0)
        return uid;
    // /proc/net/tcp shows the address as the 32-bit value in host order, in hex.
    const QString want = QStringLiteral("%1:%2")
                             .arg(uint32_t(a.s_addr), 8, 16, QLatin1Char('0'))
                             .arg(port, 4, 16, QLatin1Char('0'))
                             .toUpper();
    const QString towards = QStringLiteral("%1:%2")
                                .arg(uint32_t(o.s_addr), 8, 16, QLatin1Char('0'))
                                .arg(ownPort, 4, 16, QLatin1Char('0'))
                                .toUpper();
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The first line is the header; after simplified the columns are numbered with the uid at
    // index 7.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 8)
            continue;
        if (QString::fromLatin1(cols[1]).toUpper() == want && QString::fromLatin1(cols[2]).toUpper() == towards) {
            bool ok = false;
            const int uid = cols[7].toInt(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// The caller holds m_sessionsLock; finished sessions are joined, which returns quickly since
// finished is their last step, and dropped.
void TCGate::reapLocked()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if ((*it)->finished()) {
            (*it)->join();
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void TCGate::accepted(int fd)
{
    sockaddr_in peer{}, own{};
    socklen_t len = sizeof peer;
    getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len);
    len = sizeof own;
    getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len);
    const QString peerAddr = addrText(peer);
    const quint16 peerPort = ntohs(peer.sin_port);
    TCGKernel &k = *m_kernel;
    // The peer is allowed only when its socket belongs to our effective uid; an owner that cannot
    // be found, -1, is refused. PeerCheck, when set, decides instead.
    if (CheckLocalPeer) {
        const bool allowed = PeerCheck ? PeerCheck(peerAddr, peerPort, addrText(own), ntohs(own.sin_port))
                                       : SocketOwnerUid(peerAddr, peerPort, addrText(own), ntohs(own.sin_port)) == int(::geteuid());
        if (!allowed) {
            k.Log(lmtError, 'G', true,
                  QStringLiteral("%1:%2 -- connected and closed: The Connection is forbidden!").arg(peerAddr).arg(peerPort));
            ::close(fd);
            return;
        }
    }
    std::unique_lock lock(m_sessionsLock);
    reapLocked();
    // With a limit of one and a single session whose local peer has closed, the accept waits up to
    // 2 seconds: if that session ends it is reaped and the new one starts, otherwise the peer is
    // refused.
    if (m_maxConnections > 0) {
        // Only live sessions count: one whose local peer has already closed
        // (a client reconnecting at once) is given a moment to end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        for (;;) {
            // read before the sessions are judged: an end after it wakes the wait below
            const quint64 seen = sessionsEnded();
            int live = 0;
            bool closing = false;
            for (const auto &s : m_sessions) {
                if (s->finished())
                    continue;
                if (s->localPeerClosed())
                    closing = true;
                else
                    ++live;
            }
            // Waiting stops when no session is closing, when live sessions alone reach the limit,
            // or at the deadline.
            if (!closing || live >= m_maxConnections || std::chrono::steady_clock::now() >= deadline) {
                reapLocked();
                int total = 0;
                for (const auto &s : m_sessions)
                    total += s->finished() ? 0 : 1;
                // Sessions still closing count here as well.
                if (total >= m_maxConnections) {
                    // The lock is released before logging and closing the refused socket.
                    lock.unlock();
                    k.Log(lmtWarning, 'G', true,
                          QStringLiteral("%1:%2 -- connected and closed: MaxConnections limit exceeded")
                              .arg(peerAddr)
                              .arg(peerPort));
                    ::close(fd);
                    return;
                }
                break;
            }
            lock.unlock();
            // The wait takes only m_endLock, so ending sessions can report while this thread
            // sleeps.
            awaitSessionEnd(seen, deadline);
            lock.lock();
            reapLocked();
        }
    }
    // The list holds the session; its thread refers back to this gate.
    auto session = std::make_shared<TCGSession>(*this, fd, peer);
    m_sessions.push_back(session);
    session->start();
}

// A count of ended sessions: a waiter reads it first and then sleeps until it changes, so an end
// between the read and the wait is not missed.
quint64 TCGate::sessionsEnded() const
{
    std::lock_guard lock(m_endLock);
    return m_ended;
}

void TCGate::sessionEnded()
{
    {
        std::lock_guard lock(m_endLock);
        ++m_ended;
    }
    m_endSignal.notify_all();
}

void TCGate::awaitSessionEnd(quint64 seen, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_endLock);
    // Returns at the deadline even when nothing ended.
    m_endSignal.wait_until(lock, deadline, [&] { return m_ended != seen; });
}

void TCGate::stopSessions()
{
    // The list is taken out under the lock, so the joins below run without holding it.
    std::list<std::shared_ptr<TCGSession>> all;
    {
        std::lock_guard lock(m_sessionsLock);
        all.swap(m_sessions);
    }
    // Every session is signalled before any is joined, so they end side by side rather than one
    // after another.
    for (auto &s : all)
        s->stop();
    for (auto &s : all)
        s->join();
}

// ---- TCGKernel -------------------------------------------------------------------

TCGKernel::TCGKernel(const QString &logDir, int packetLogDays, quint32 cryptoId, quint32 logFilter)
    : m_logDir(QFileInfo(logDir.isEmpty() ? QStringLiteral(".") : logDir).absoluteFilePath()),
      m_cryptoId(cryptoId), m_logFilter(logFilter), m_packetLogger(QString(), packetLogDays)
{
    // An empty folder means the current one; the path is made absolute and ends with a slash.
    if (!m_logDir.endsWith('/'))
        m_logDir += '/';
    // Only one level is created; without the folder the log file stays off.
    bool haveDir = QFileInfo(m_logDir).isDir() || QDir().mkdir(m_logDir);
    // The packet logger is rebuilt with the final folder.
    m_packetLogger = TPacketLogger(m_logDir, packetLogDays);
    m_logFile.SetActive(haveDir);
    // the gate's log is the program's own file in its log folder: a link
    // planted at its name is replaced, a FIFO there never holds the logger
    m_logFile.SetFollowLinks(false);
    if (haveDir)
        m_logFile.SetFileName(LogFileName());
    m_logger.SetHandler([this](TLogEvent &e) { SaveLogEvent(e); });
    m_logger.SetActive(true);
}

TCGKernel::~TCGKernel()
{
    // Gates and their sessions stop first; the gates are destroyed under the lock, and the queued
    // log is flushed last.
    SetActive(false);
    {
        std::lock_guard lock(m_lock);
        m_gates.clear();
    }
    m_logger.Flush();
}

TCGate *TCGKernel::AddGate(std::unique_ptr<TCGate> gate)
{
    // The kernel pointer is set before the gate can start, since starting and its sessions log
    // through it.
    gate->m_kernel = this;
    TCGate *g = gate.get();
    {
        std::lock_guard lock(m_lock);
        m_gates.push_back(std::move(gate));
    }
    // A gate added to a running kernel starts listening at once.
    if (Active())
        g->SetActive(true);
    return g;
}

// The first gate with that name, or null.
TCGate *TCGKernel::Gate(const QString &name) const
{
    std::lock_guard lock(m_lock);
    for (const auto &g : m_gates)
        if (g->Name() == name)
            return g.get();
    return nullptr;
}

void TCGKernel::AddKey(quint32 cryptoId, TCryptoKeyInfo key)
{
    std::lock_guard lock(m_lock);
    // A second key for the same crypto id replaces the first.
    m_keys[cryptoId] = std::move(key);
}

std::optional<TCryptoKeyInfo> TCGKernel::Key(quint32 cryptoId) const
{
    std::lock_guard lock(m_lock);
    auto it = m_keys.find(cryptoId);
    if (it == m_keys.end())
        return std::nullopt;
    // A copy, so the caller keeps it after the lock is released.
    return it->second;
}

void TCGKernel::SetActive(bool value)
{
    if (value == m_active.load())
        return;
    // The gate pointers are copied under the lock, so starting and stopping them runs without
    // holding it.
    std::vector<TCGate *> gates;
    {
        std::lock_guard lock(m_lock);
        for (auto &g : m_gates)
            gates.push_back(g.get());
    }
    // Starting resets the statistics; a gate that cannot listen does not keep the kernel from
    // becoming active, so callers check each gate afterwards.
    if (value) {
        m_stats.Reset();
        for (auto *g : gates)
            g->SetActive(true);
        m_active.store(true);
        Log(lmtInfo, 'K', true, QStringLiteral("Gate started."));
    } else {
        for (auto *g : gates)
            g->SetActive(false);
        m_active.store(false);
        Log(lmtInfo, 'K', true, QStringLiteral("Gate stopped."));
    }
}

void TCGKernel::Log(TLogMessageType type, QChar who, bool flagged, const QString &text)
{
    // Queued with the current log file name and time; SaveLogEvent writes it later.
    m_logger.Enqueue(std::make_unique<TLogEvent>(LogFileName(), platform::nowDateTime(), type, who, text, flagged));
}

void TCGKernel::LogException(QChar who, const QString &where, const QString &message)
{
    Log(lmtError, who, true, QStringLiteral("Exception in %1 : %2").arg(where, message));
}

void TCGKernel::Enqueue(std::unique_ptr<TLogEvent> event) { m_logger.Enqueue(std::move(event)); }

void TCGKernel::SaveLogEvent(TLogEvent &event)
{
    // At level 2 a packet event with a copy and a key identifier is archived when side, direction
    // and kind all pass the filter; lfAnyPacket passes every kind.
    const quint8 level = LogLevel();
    if (auto *pe = dynamic_cast<TPacketLogEvent *>(&event); pe && pe->Packet && !pe->KeyId.isEmpty() && level == 2) {
        const quint32 f = m_logFilter;
        const TPacket &p = *pe->Packet;
        const bool side = f & (pe->Local ? lfLocalSide : lfExchangeSide);
        const bool dir = f & (pe->Received ? lfReceived : lfSent);
        const bool kind = ((f & lfSigned) && p.GetFlag(pfSigned)) || ((f & lfCrypted) && p.GetFlag(pfCrypted)) ||
                          ((f & lfCompressed) && p.GetFlag(pfCompressed)) || (f & lfAnyPacket);
        if (side && dir && kind) {
            if (auto st = m_packetLogger.SavePacket(*pe, platform::nowDateTime()); !st)
                platform::warnIfFailed(
                    m_logFile.Log(lmtError, 'K',
                                  QStringLiteral("Exception in TCGKernel.SaveLogEvent.FPacketLogger.SavePacket : %1")
                                      .arg(st.error().text)),
                    "gate log");
        }
    }
    // Text lines: level 2 writes all, level 1 only flagged ones, level 0 none.
    if (level == 2 || (level == 1 && event.Flagged))
        platform::warnIfFailed(m_logFile.LogAt(event.EvType, event.Who, event.What, event.Time), "gate log");
}

platform::Status TCGKernel::CheckPeerKey(const QString &keyId)
{
    // The hook, when set, decides alone; otherwise the certificate check runs with the kernel's
    // crypto object or EnsureCryptoPro.
    if (PeerKeyCheck)
        return PeerKeyCheck(keyId);
    return CheckPeerCertificate(CryptoObject ? *CryptoObject : EnsureCryptoPro(), keyId);
}

// ---- checks and set-up --------------------------------------------------------------

namespace {

// CheckPeerCertificate; cert receives the certificate that was checked.
platform::Status checkPeer(TCryptoPro &cp, const QString &keyId, PCertContext &cert)
{
    namespace pc = platform::crypto;
    // An empty or blank key identifier is refused before any store is opened.
    if (keyId.trimmed().isEmpty())
        return platform::Error{pc::kErrNotFound, QStringLiteral("empty key id")};
    HCertStore dorn = cp.OpenCertStore(kDornStoreName);
    QString msg;
    cert = cp.FindCertByContainerText(keyId, kDornStoreName, dorn, msg);
    if (cert.isNull())
        return platform::Error{pc::kErrNotFound, QStringLiteral("no certificate for the key id")};
    // Validity dates are compared in UTC.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (now < cert.notBefore() || now > cert.notAfter())
        return platform::Error{pc::kErrNotFound, QStringLiteral("the certificate is not within its dates")};
    HCertStore roots = cp.OpenCertStore(kRootStoreName);
    if (!roots)
        return platform::Error{pc::kErrNotFound, QStringLiteral("no root store")};
    for (const auto &root : roots->certificates()) {
        // A root qualifies when its subject is the certificate's issuer, its signature verifies
        // and it is within its dates.
        if (root.subjectDer() != cert.issuerDer() || !cert.verifySignedBy(root).ok())
            continue;
        if (now < root.notBefore() || now > root.notAfter())
            continue;
        // No list of the root, no trust: without one a revocation goes unseen.
        bool listed = false;
        // Only lists issued and signed by that root count; any of them naming the certificate's
        // serial refuses it.
        for (const auto &crl : roots->crls()) {
            if (crl.issuerDer() != root.subjectDer() || !crl.verifySignedBy(root).ok())
                continue;
            listed = true;
            for (const auto &entry : crl.entries())
                if (entry.serialBlob == cert.serialBlob())
                    return platform::Error{pc::kErrNotFound, QStringLiteral("the certificate is revoked")};
        }
        // The first qualifying root decides: without a list of its own, the check fails without
        // trying further roots.
        if (!listed)
            return platform::Error{pc::kErrNotFound,
                                   QStringLiteral("no revocation list of the certificate's root is installed")};
        return {};
    }
    return platform::Error{pc::kErrNotFound, QStringLiteral("the certificate does not chain to an installed root")};
}

} // namespace

platform::Status CheckPeerCertificate(TCryptoPro &cp, const QString &keyId)
{
    PCertContext cert;
    return checkPeer(cp, keyId, cert);
}

platform::Status CheckExchangeCertificate(TCryptoPro &cp, const QString &keyId, const QStringList &pins)
{
    PCertContext cert;
    if (auto st = checkPeer(cp, keyId, cert); !st)
        return st;
    // An empty pin list skips the pin check; otherwise the error names the certificate's SHA-256
    // fingerprint.
    if (!pins.isEmpty() && !IsPinned(cert.der(), pins))
        return platform::Error{platform::crypto::kErrNotFound,
                               QStringLiteral("the certificate is not the exchange's pinned certificate (SHA-256 %1)")
                                   .arg(Sha256Fingerprint(cert.der()))};
    return {};
}

void SetExchangeKeyCheck(TCGKernel &kernel, const QString &programFile)
{
    // The exchange is the holder of the pinned certificate, not any participant
    // whose certificate chains to the same root.
    const QStringList pins = ReadPkiSettings(programFile).ExchangePins;
    // Missing pins are only warned about: the check then falls back to the chain and revocation
    // test alone.
    if (pins.isEmpty())
        kernel.Log(lmtWarning, 'K', true,
                   QStringLiteral("No exchange certificate pin ([Pki] ExchangePins of %1): the exchange's key id is "
                                  "checked by its root only")
                       .arg(QLatin1String(kEdoIniName)));
    TCGKernel *k = &kernel;
    // The hook keeps a pointer to the kernel, which stores it in its own member.
    kernel.PeerKeyCheck = [k, pins](const QString &keyId) {
        return CheckExchangeCertificate(k->CryptoObject ? *k->CryptoObject : EnsureCryptoPro(), keyId, pins);
    };
}

std::unique_ptr<TCGKernel> CreateReportGate(const QStringList &configuredGates, TCryptoPro *crypto,
                                            const QString &keyText, QString &remote)
{
    QStringList gates;
    // Only the first three entries are read, trimmed, with empty ones and "-" skipped: "a", " b ",
    // "-", "c" give "a,b".
    for (int i = 0; i < 3 && i < configuredGates.size(); ++i) {
        const QString g = configuredGates[i].trimmed();
        if (!g.isEmpty() && g != QLatin1String("-"))
            gates << g;
    }
    remote = gates.join(QLatin1Char(','));
    // the report programs take the full provider for any type but the two others
    const int type = xlink::CryptoGateType == 1 || xlink::CryptoGateType == 2 ? xlink::CryptoGateType : 3;
    const quint32 cryptoId = quint32(ProviderOfGateType(type));
    auto kernel = std::make_unique<TCGKernel>(xlink::CryptoGateLogDir, 0, cryptoId, kDefaultLogFilter);
    kernel->AddKey(cryptoId, TCryptoKeyInfo{xlink::CryptoGateKey, keyText});
    kernel->CryptoObject = crypto;
    SetExchangeKeyCheck(*kernel, QCoreApplication::applicationFilePath());
    const auto relay = [&](const QString &name, int localPort, int remotePort) {
        kernel->AddGate(std::make_unique<TCGate>(
            name,
            std::make_unique<TConnectionInfo>(&TZAQClientPacket::Create, pmNever, pmNever, pmNever,
                                              QStringLiteral("127.0.0.1"), localPort, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TUntypedLargeTransmitPacket::Create, pmWhenAsked, pmWhenAsked,
                                              pmWhenAsked, remote, remotePort, xlink::CryptoGateMTU, 0, QString()),
            1));
    };
    relay(QStringLiteral("DOD"), xlink::ConfigSQLPort, xlink::CryptoGateSQLPort);
    relay(QStringLiteral("RPT"), xlink::ConfigRPTPort, xlink::CryptoGateRPTPort);
    // The log level is clamped into 0 to 2.
    kernel->SetLogLevel(quint8(qBound(0, int(xlink::CryptoGateLogLevel), 2)));
    return kernel;
}

// The workstation gate relays TS and DOD to the exchange; its key text comes from the settings
// rather than the caller.
std::unique_ptr<TCGKernel> CreateWorkstationGate(const QString &exchangeAddresses)
{
    const quint32 cryptoId = quint32(ProviderOfGateType(xlink::CryptoGateType));
    auto kernel = std::make_unique<TCGKernel>(xlink::CryptoGateLogDir, 0, cryptoId, kDefaultLogFilter);
    kernel->SetLogLevel(quint8(qBound(0, int(xlink::CryptoGateLogLevel), 2)));
    SetExchangeKeyCheck(*kernel, QCoreApplication::applicationFilePath());
    kernel->AddKey(cryptoId, TCryptoKeyInfo{xlink::CryptoGateKey, xlink::CryptoGateKeyText});
    auto ts = std::make_unique<TCGate>(
        QStringLiteral("TS"),
        std::make_unique<TConnectionInfo>(&TTSPacket::Create, pmNever, pmNever, pmNever, QStringLiteral("127.0.0.1"),
                                          xlink::ConfigTCPPort, 2048, 0, QString()),
        std::make_unique<TConnectionInfo>(&TTSPacket::Create, pmWhenAsked, pmWhenAsked, pmWhenAsked, exchangeAddresses,
                                          xlink::CryptoGateTCPPort, xlink::CryptoGateMTU, 0, QString()),
        1);
    // The exchange's TS packets are judged by their own type flags when checked for protection.
    ts->Remote().RequiredBy = &TTSPacket::Create;
    kernel->AddGate(std::move(ts));
    kernel->AddGate(std::make_unique<TCGate>(
        QStringLiteral("DOD"),
        std::make_unique<TConnectionInfo>(&TZAQClientPacket::Create, pmNever, pmNever, pmNever,
                                          QStringLiteral("127.0.0.1"), xlink::ConfigSQLPort, 2048, 0, QString()),
        std::make_unique<TConnectionInfo>(&TUntypedLargeTransmitPacket::Create, pmWhenAsked, pmWhenAsked, pmWhenAsked,
                                          exchangeAddresses, xlink::CryptoGateSQLPort, xlink::CryptoGateMTU, 0,
                                          QString()),
        1));
    return kernel;
}

namespace {

// gate names the relay, key the settings entry whose port it listens on.
struct RelayPort {
    const char *gate;
    const char *key; // its port's key in [Services]
};

// Starts the kernel; when a relay cannot listen on its local port, stops it
// again and names the ports and the keys that set them.
platform::Status StartRelays(TCGKernel &kernel, std::initializer_list<RelayPort> relays, const QString &iniFileName)
{
    // All gates start; each named one that is not listening afterwards is listed with its port and
    // settings key, and a name with no gate is skipped.
    kernel.SetActive(true);
    QStringList failed, keys;
    bool taken = false;
    for (const RelayPort r : relays) {
        keys << QString::fromLatin1(r.key);
        TCGate *g = kernel.Gate(QString::fromLatin1(r.gate));
        if (!g || g->Active())
            continue;
        // Any port already in use makes the whole error EADDRINUSE; otherwise it is EACCES.
        taken = taken || g->ListenErrno() == EADDRINUSE;
        failed << QStringLiteral("127.0.0.1:%1 ([Services] %2)").arg(g->Local().Port).arg(QString::fromLatin1(r.key));
    }
    if (failed.isEmpty())
        return {};
    // One failed relay stops the whole kernel, including those that did start.
    kernel.SetActive(false);
    const QString text =
        QStringLiteral("Криптошлюз не может открыть локальные порты %1: %2 Порты задаются %3 секции "
                       "[Services] файла %4; у каждой копии программы они должны быть свои.")
            .arg(failed.join(QStringLiteral(", ")),
                 taken ? QStringLiteral("порты заняты другой программой (возможно, из этой папки уже запущена "
                                        "другая копия программы).")
                       : QStringLiteral("порты недоступны."),
                 (keys.size() == 1 ? QStringLiteral("ключом ") : QStringLiteral("ключами ")) +
                     keys.join(QStringLiteral(" и ")),
                 QDir::toNativeSeparators(iniFileName));
    kernel.Log(lmtError, 'K', true, text);
    kernel.FlushLog();
    return platform::Error{taken ? EADDRINUSE : EACCES, text};
}

} // namespace

// Both the TS and the DOD relay must listen for the workstation gate to start.
platform::Status StartWorkstationGate(TCGKernel &kernel, const QString &iniFileName)
{
    return StartRelays(kernel, {{"TS", "TCPPort"}, {"DOD", "SQLPort"}}, iniFileName);
}

platform::Status StartReportGate(TCGKernel &kernel, const QString &iniFileName)
{
    // without the trade server's relay the programs still work, its windows
    // closed (its log line names the port); without the report server's they
    // cannot
    return StartRelays(kernel, {{"RPT", "RPTPort"}}, iniFileName);
}

} // namespace xlink
