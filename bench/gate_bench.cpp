// Round trips of a 122-byte order and a 16 KB reply through the workstation's
// relay and an exchange-side relay, on loopback, against two baselines: the
// same round trips straight to the peer, and those round trips with the packet
// work of the two relays done inline (no relays): each relay opens what it
// receives and protects what it sends, with its packet objects and zlib states
// kept for the session as the relays keep them.
// The two relays sign and encrypt as in the field, with the demo PKI of
// TARVO_DEMO_PKI or one made into a temporary folder by scripts/make_demo_pki.sh.
// A third pair puts the relays' topology alone beside the bare round trip: two
// plain forwarders in the same places, passing the bytes on untouched, so that
// the hops' own cost (thread wake-ups, loopback copies) is known apart from the
// relays' work.
// The peer and the client send at once (TCP_NODELAY, as the relays do), so
// that a 16 KB reply measures the relaying and not a delayed acknowledgement.
#include "link/crypto/Psw_cryptopro.h"
#include "link/gate/CGKernel.h"
#include "link/gate/TransPackets.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/crypto_provider.h"

#include "tests/link/loopback_listener.h"

#include "demo_pki_made.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace xlink;

namespace {

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool sendAll(int fd, const char *data, ssize_t n)
{
    for (ssize_t sent = 0; sent < n;) {
        const ssize_t k = ::send(fd, data + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        sent += k;
    }
    return true;
}

// Echoes every byte back at once.
class EchoPeer {
public:
    quint16 port() const { return m_server.port(); }

private:
    testsupport::LoopbackServer m_server{[](int c, const std::atomic<bool> &stopping) {
        noDelay(c);
        std::vector<char> buf(64 * 1024);
        while (!stopping) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 200) == 0)
                continue;
            const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
            if (n <= 0 || !sendAll(c, buf.data(), n))
                break;
        }
    }};
};

// Passes bytes both ways between each accepted connection and a new one to
// upstream, with no packet work: one thread per connection polling both sides,
// the least a relay hop can cost.
class PlainForwarder {
public:
    explicit PlainForwarder(quint16 upstream)
        : m_server([upstream](int down, const std::atomic<bool> &stopping) { forward(down, upstream, stopping); })
    {
    }
    quint16 port() const { return m_server.port(); }

private:
    static void forward(int down, quint16 upstream, const std::atomic<bool> &stopping)
    {
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(upstream);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(up);
            return;
        }
        noDelay(down);
        noDelay(up);
        std::vector<char> buf(64 * 1024);
        pollfd p[2] = {{down, POLLIN, 0}, {up, POLLIN, 0}};
        bool open = true;
        while (open && !stopping) {
            if (::poll(p, 2, 200) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buf.data(), buf.size(), 0);
                open = n > 0 && sendAll(p[1 - i].fd, buf.data(), n);
            }
        }
        ::close(up);
    }
    testsupport::LoopbackServer m_server;
};

class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        noDelay(m_fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    bool send(const QByteArray &b)
    {
        for (qsizetype sent = 0; sent < b.size();) {
            const ssize_t k = ::send(m_fd, b.constData() + sent, size_t(b.size() - sent), MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            sent += k;
        }
        return true;
    }
    // Reads exactly n bytes (less when the peer closes or ten seconds pass).
    QByteArray read(qsizetype n)
    {
        QByteArray out(n, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t r = ::recv(m_fd, out.data() + got, size_t(n - got), 0);
            if (r <= 0)
                break;
            got += r;
        }
        out.resize(got);
        return out;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

QByteArray frame(int type, int payload)
{
    TTSPacket p;
    const QByteArray b(payload, 'x');
    p.SetData(b.constData(), qint32(b.size()));
    p.SetPacketType(type);
    return p.Bytes();
}

struct Setup {
    QTemporaryDir dir;
    QString pki;
    EchoPeer echo;
    // the relays' two hops without their packet work
    PlainForwarder exchangeHop{echo.port()}, ownHop{exchangeHop.port()};
    std::unique_ptr<TCryptoPro> clientCrypto, exchangeCrypto;
    std::unique_ptr<TCGKernel> exchange, client;
    QString own, exch; // the serial numbers of the trader's and the exchange's keys
    quint16 port = 0;

    Setup()
    {
        namespace pc = platform::crypto;
        pki = qEnvironmentVariable("TARVO_DEMO_PKI");
        if (pki.isEmpty()) {
            pki = dir.filePath("pki");
            benchsupport::makeDemoPki(pki);
        }
        for (auto [name, pin] : {std::pair{"trader1", "12345678"}, std::pair{"exchange", "00000000"}}) {
            auto ctx = pc::ProviderContext::acquire(name, pc::ProviderContext::Silent, pki + "/containers");
            if (!ctx || !ctx.value()->setPin(pin).ok()) {
                std::fprintf(stderr, "cannot open the key of %s\n", name);
                std::exit(1);
            }
            auto cert = ctx.value()->certificate();
            (QString(name) == "trader1" ? own : exch) = cert ? cert.value().serialHex() : QString();
        }
        clientCrypto = std::make_unique<TCryptoPro>(nullptr);
        exchangeCrypto = std::make_unique<TCryptoPro>(nullptr);
        clientCrypto->StoresRoot = exchangeCrypto->StoresRoot = pki + "/stores";
        const quint8 mode = pmWhenAsked;

        exchange = std::make_unique<TCGKernel>(dir.filePath("x"), 0, kProviderCryptoPro, 22);
        exchange->CryptoObject = exchangeCrypto.get();
        exchange->AddKey(kProviderCryptoPro, TCryptoKeyInfo{exch, QString()});
        auto xg = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, mode, mode, 1, "127.0.0.1", 0, 0, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", echo.port(), 0, 0, QString()), 0);
        xg->CheckLocalPeer = false;
        TCGate *x = exchange->AddGate(std::move(xg));
        exchange->SetActive(true);

        client = std::make_unique<TCGKernel>(dir.filePath("c"), 0, kProviderCryptoPro, 22);
        client->CryptoObject = clientCrypto.get();
        client->AddKey(kProviderCryptoPro, TCryptoKeyInfo{own, QString()});
        auto cg = std::make_unique<TCGate>(
            "TS", std::make_unique<TConnectionInfo>(&TTSPacket::Create, 0, 0, 0, "127.0.0.1", 0, 2048, 0, QString()),
            std::make_unique<TConnectionInfo>(&TTSPacket::Create, mode, mode, 1, "127.0.0.1", x->ListenPort(), 0, 0,
                                              QString()),
            1);
        TCGate *c = client->AddGate(std::move(cg));
        client->SetActive(true);
        port = c->ListenPort();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The packet work of one relay session done inline, as the relay does it:
// the incoming packet is opened, copied into the outgoing one and protected
// for the other side. The two packet objects and the zlib states live as long
// as the session and are reused packet after packet, as in the relay.
struct InlineRelay {
    zaq_wire::ZlibCodec zlib;
    TTSPacket in, out;
    QString ownKey;

    InlineRelay(TCryptoPro &crypto, QString own) : ownKey(std::move(own))
    {
        for (TPacket *p : {static_cast<TPacket *>(&in), static_cast<TPacket *>(&out)}) {
            p->SetCryptoObject(&crypto);
            p->SetZlib(&zlib);
        }
    }
    // fromKey: the key of the side the bytes came from (empty: a plain side);
    // toKey: that of the side they go to (empty: plain, nothing is protected).
    bool pass(QByteArray &bytes, const QString &fromKey, const QString &toKey)
    {
        in.SetBytes(bytes.constData(), qint32(bytes.size()));
        if (in.Decode(fromKey, ownKey, QString()) != prOk)
            return false;
        out.Assign(in);
        const bool protect = !toKey.isEmpty();
        out.SetCryptoProvider(protect ? int(kProviderCryptoPro) : 0);
        if (out.Encode(toKey, ownKey, QString(), protect && in.GetFlag(pfEncryptType), protect && in.GetFlag(pfSignType),
                       protect && in.GetFlag(pfWorthCompressing)) != prOk)
            return false;
        bytes = out.Bytes();
        in.Clear();
        out.Clear();
        return true;
    }
};

enum class Path { Direct,
                  DirectWithCrypto,
                  PlainHops,
                  Gate };

void roundTrips(benchmark::State &state, Path path, const QByteArray &msg)
{
    Setup &s = setup();
    Client c(path == Path::Gate ? s.port : path == Path::PlainHops ? s.ownHop.port()
                                                                   : s.echo.port());
    if (!c.ok()) {
        state.SkipWithError("no connection");
        return;
    }
    // One untimed round trip first: a relayed session exchanges and checks its
    // keys with its first packet, once per connection.
    c.send(msg);
    if (c.read(msg.size()).size() != msg.size()) {
        state.SkipWithError("no reply to the first round trip");
        return;
    }
    // the workstation's relay and the exchange's, for the inline baseline
    InlineRelay own(*s.clientCrypto, s.own), exchange(*s.exchangeCrypto, s.exch);
    for (auto _ : state) {
        QByteArray out = msg;
        if (path == Path::DirectWithCrypto && !(own.pass(out, QString(), s.exch) && exchange.pass(out, s.own, QString()))) {
            state.SkipWithError("the order could not be protected");
            break;
        }
        c.send(out);
        QByteArray back = c.read(out.size());
        if (path == Path::DirectWithCrypto && !(exchange.pass(back, QString(), s.own) && own.pass(back, s.exch, QString()))) {
            state.SkipWithError("the reply could not be protected");
            break;
        }
        if (back.size() != msg.size()) {
            state.SkipWithError("short reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

const QByteArray kOrder = frame(1, 118);        // 122 bytes, signed and encrypted
const QByteArray kReply = frame(16, 16 * 1024); // a plain 16 KB reply, compressed

} // namespace

// Each relayed case runs after each of its baselines, so that the ratios name
// both what the relays cost over the bare round trip and what they cost over
// the same crypto work done inline.
static const bool kRegistered = [] {
    struct Size {
        const char *name;
        const QByteArray *msg;
    };
    for (const Size &size : {Size{"Order", &kOrder}, Size{"Reply16K", &kReply}}) {
        const QByteArray &msg = *size.msg;
        const std::string n = size.name;
        auto add = [&](const std::string &name, Path path) {
            benchmark::RegisterBenchmark(name.c_str(), [path, &msg](benchmark::State &s) { roundTrips(s, path, msg); })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        };
        add("BM_Baseline_Direct" + n, Path::Direct);
        add("BM_Gate_" + n, Path::Gate);
        add("BM_Baseline_InlineCrypto" + n, Path::DirectWithCrypto);
        add("BM_Gate_" + n, Path::Gate);
        // what the two hops cost by themselves, bytes passed on untouched
        add("BM_Baseline_Direct" + n, Path::Direct);
        add("BM_PlainHops_" + n, Path::PlainHops);
    }
    return true;
}();
