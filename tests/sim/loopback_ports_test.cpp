// The ports tests hand to the programs they start, with many tests running at
// once: a claimed port is one that another test process cannot claim and that
// a socket binding without sharing the address can take (as the tests that
// block a relay's port do); a refusing port stays closed to other listeners.
#include "support/loopback_ports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// A connection to 127.0.0.1:port that the listening side closes first, as a
// relay does when its program ends: the port keeps the connection (TIME_WAIT)
// for a minute after the listener is gone.
void leaveLingeringConnection(quint16 port)
{
    QTcpServer relay; // shares the address, as the relays do
    ASSERT_TRUE(relay.listen(QHostAddress(QStringLiteral("127.0.0.1")), port));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    pollfd ready{int(relay.socketDescriptor()), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    const int accepted = ::accept(ready.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
    ::close(client);
    relay.close();
}

bool bindsUnshared(quint16 port)
{
    QTcpSocket s;
    return s.bind(QHostAddress(QStringLiteral("127.0.0.1")), port, QAbstractSocket::DontShareAddress);
}

} // namespace

TEST(LoopbackPorts, APortHeldInAnyWayIsNotClaimedAndAClaimedOneBindsUnshared)
{
    testsupport::TempDir locks;
    struct Case {
        const char *what;
        // takes hold of the port; what it returns ends the hold
        std::function<std::function<void()>(testsupport::LoopbackPortClaims &, quint16)> hold;
    };
    const std::vector<Case> cases = {
        {"claimed by another test process",
         [](testsupport::LoopbackPortClaims &other, quint16 port) {
             EXPECT_TRUE(other.claim(port));
             return std::function<void()>([&other, port] { other.release(port); });
         }},
        {"a listener",
         [](testsupport::LoopbackPortClaims &, quint16 port) {
             auto s = std::make_shared<QTcpServer>();
             EXPECT_TRUE(s->listen(QHostAddress(QStringLiteral("127.0.0.1")), port));
             return std::function<void()>([s] { s->close(); });
         }},
        {"a socket bound without listening",
         [](testsupport::LoopbackPortClaims &, quint16 port) {
             auto s = std::make_shared<QTcpSocket>();
             EXPECT_TRUE(s->bind(QHostAddress(QStringLiteral("127.0.0.1")), port));
             return std::function<void()>([s] { s->abort(); });
         }},
        {"a connection that lingers after its program ended", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LoopbackPortClaims mine(locks.path()), other(locks.path());
        // a port of our own that we let go of for the case at hand
        const quint16 port = mine.claimAny();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(bindsUnshared(port));
        mine.release(port);
        if (!c.hold) {
            leaveLingeringConnection(port);
            if (HasFatalFailure())
                return;
            // the socket of a test that blocks a relay's port could not bind there
            EXPECT_FALSE(bindsUnshared(port));
            EXPECT_FALSE(mine.claim(port));
            continue;
        }
        const auto end = c.hold(other, port);
        EXPECT_FALSE(mine.claim(port));
        end();
        EXPECT_TRUE(mine.claim(port));
        EXPECT_TRUE(bindsUnshared(port));
    }
}

TEST(LoopbackPorts, ARefusingPortRefusesAndNoOtherListenerTakesIt)
{
    for (const char *host : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(host);
        const testsupport::RefusingPort refusing(host);
        ASSERT_NE(refusing.port(), 0);
        QTcpServer other;
        EXPECT_FALSE(other.listen(QHostAddress(QString::fromLatin1(host)), refusing.port()));
        QTcpSocket client;
        client.connectToHost(QHostAddress(QString::fromLatin1(host)), refusing.port());
        EXPECT_FALSE(client.waitForConnected(10000));
        EXPECT_EQ(client.error(), QAbstractSocket::ConnectionRefusedError);
    }
}
