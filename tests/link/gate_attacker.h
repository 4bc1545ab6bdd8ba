#pragma once
// What a man in the middle of the gate's traffic can make: copies of a real
// certificate around his own key, messages signed with them, protected-looking
// packets, and a fake exchange that answers the workstation's relay.

#include "link/gate/TransPackets.h"
#include "platform/crypto_provider.h"
#include "test_pki.h"

#include "loopback_listener.h"

#include <QByteArray>

#include <openssl/cms.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace gatetest {

// The real certificate with its public key replaced by key and signed by key:
// same issuer, serial and subject, another owner.
inline platform::crypto::Certificate forgedCopy(const platform::crypto::Certificate &real, EVP_PKEY *key)
{
    X509 *x = X509_dup(real.handle());
    X509_set_pubkey(x, key);
    X509_sign(x, key, testpki::digest());
    return platform::crypto::Certificate::adopt(x);
}

// An attached CMS signature over data by cert/key, carrying cert, shaped as the
// gate's own signatures are (no signed attributes, GOST digest).
inline QByteArray signWith(const QByteArray &data, const platform::crypto::Certificate &cert, EVP_PKEY *key)
{
    const unsigned flags = CMS_BINARY | CMS_NOATTR | CMS_NOSMIMECAP;
    BIO *in = BIO_new_mem_buf(data.constData(), int(data.size()));
    CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL);
    QByteArray out;
    if (cms && CMS_add1_signer(cms, cert.handle(), key, testpki::digest(), flags) && CMS_final(cms, in, nullptr, flags)) {
        unsigned char *der = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &der);
        out = QByteArray(reinterpret_cast<char *>(der), n);
        OPENSSL_free(der);
    }
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return out;
}

// A trading packet around a payload as it is, with the given flag byte.
inline QByteArray rawTsPacket(int type, quint8 flagByte, const QByteArray &payload)
{
    xlink::TTSPacket p;
    p.SetData(payload.constData(), qint32(payload.size()));
    p.SetPacketType(type);
    QByteArray b = p.Bytes();
    b[1] = char(flagByte);
    return b;
}

// A trading key identifier packet.
inline QByteArray tsKeyId(const QString &id)
{
    const QByteArray t = id.toUtf8();
    return rawTsPacket(0, quint8(xlink::kFlagKeyID | xlink::kProviderCryptoPro), t);
}

// An exchange for one session of the workstation's trading relay: takes its key
// identifier, answers with keyId, sends what it is told, then keeps what the
// relay sends until the relay closes.
class FakeExchange {
public:
    FakeExchange(QString keyId, QByteArray toSend) : m_keyId(std::move(keyId)), m_toSend(std::move(toSend))
    {
        const auto l = testsupport::listenOn("127.0.0.2");
        m_fd = l.fd;
        m_port = l.port;
        m_thread = std::thread([this] { run(); });
    }
    ~FakeExchange()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // The relay closed the connection after the exchange had spoken.
    bool closedByRelay() const { return m_closed.load(); }
    // Bytes the relay sent after its key identifier.
    QByteArray received() const { return m_done.load() ? m_received : QByteArray(); }
    void waitDone(int ms = 10000) const
    {
        for (int i = 0; i < ms / 10 && !m_done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    void run()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0) {
            m_done = true;
            return;
        }
        QByteArray in;
        bool keyed = false;
        const QByteArray answer = tsKeyId(m_keyId) + m_toSend;
        for (int rounds = 0; rounds < 100; ++rounds) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = keyed;
                break;
            }
            in.append(buf, n);
            xlink::TTSPacket k;
            qint32 len = qint32(in.size());
            if (!keyed && k.Cut(in.constData(), len, false) == xlink::TCutResult::Complete) {
                in.remove(0, len);
                keyed = true;
                ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            }
        }
        m_received = in;
        ::close(c);
        m_done = true;
    }

    QString m_keyId;
    QByteArray m_toSend;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_done{false};
    QByteArray m_received;
    std::thread m_thread;
};

} // namespace gatetest
