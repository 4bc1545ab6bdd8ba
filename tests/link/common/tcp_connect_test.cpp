/*
 * Checks the TCP connect helper and the IPv4 resolver on loopback sockets. A support listener
 * accepts one connection, and RefusingPort holds a port without listening, so a connect to it is
 * refused. A failure comes back as an expected-style value whose error carries the errno and the
 * name of the call that failed.
 */
#include "link/common/tcp_connect.h"

#include "link/loopback_listener.h"
#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>

#include <cerrno>

using namespace xlink;

namespace {

// Builds a loopback address with the port in network byte order. Resolution is checked with
// EXPECT, so a failure is reported but the address is still returned.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_TRUE(resolveIPv4(QStringLiteral("127.0.0.1"), a.sin_addr));
    return a;
}

} // namespace

// A connection that stands comes back non-blocking and without Nagle's delay;
// a refused one names the call and the system's error.
TEST(TcpConnect, ConnectsOrSaysWhyNot)
{
    const auto l = testsupport::listenOn();
    ASSERT_GE(l.fd, 0);
    auto fd = connectWithTimeout(loopback(l.port), 2000);
    ASSERT_TRUE(fd) << fd.error().text.toStdString();
    EXPECT_TRUE(::fcntl(fd.value(), F_GETFL) & O_NONBLOCK);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(getsockopt(fd.value(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
    ::close(fd.value());
    ::close(l.fd);

    // a port that a socket holds without listening
    const testsupport::RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    auto refused = connectWithTimeout(loopback(closed.port()), 2000);
    ASSERT_FALSE(refused);
    // The errno is kept as it is, and the text names only the call.
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    EXPECT_EQ(refused.error().text, QStringLiteral("connect"));
}

TEST(TcpConnect, ResolvesDottedAddressesAndNames)
{
    in_addr a{};
    ASSERT_TRUE(resolveIPv4(QStringLiteral("127.0.0.2"), a));
    EXPECT_EQ(ntohl(a.s_addr), 0x7F000002u);
    ASSERT_TRUE(resolveIPv4(QStringLiteral("localhost"), a));
    // Only the first octet is compared, since localhost may resolve to any 127.x address.
    EXPECT_EQ(ntohl(a.s_addr) >> 24, 127u);
    // An empty name does not resolve.
    EXPECT_FALSE(resolveIPv4(QString(), a));
}
