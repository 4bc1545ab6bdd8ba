/*
 * Checks the translation of POSIX errno, getaddrinfo and h_errno codes into Windows Sockets
 * numbers, and the names and texts given for those numbers. Each table row is checked both ways:
 * the errno maps to the code, and that code maps back to its name.
 */
#include "platform/winsock_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

using namespace platform;

TEST(WinSockErrors, ErrnoTable)
{
    struct Case {
        int err;
        int code;
        const char *name;
    };
    // The mapping is not one-to-one: EAGAIN shares 10035 with EWOULDBLOCK, and EPIPE shares 10054
    // with ECONNRESET, so a name cannot be turned back into a single errno.
    const Case cases[] = {
        {EWOULDBLOCK, 10035, "WSAEWOULDBLOCK"},
        {EAGAIN, 10035, "WSAEWOULDBLOCK"},
        {EINPROGRESS, 10036, "WSAEINPROGRESS"},
        {ECONNABORTED, 10053, "WSAECONNABORTED"},
        {ECONNRESET, 10054, "WSAECONNRESET"},
        {EPIPE, 10054, "WSAECONNRESET"},
        {ENOTCONN, 10057, "WSAENOTCONN"},
        {ETIMEDOUT, 10060, "WSAETIMEDOUT"},
        {ECONNREFUSED, 10061, "WSAECONNREFUSED"},
        {EHOSTUNREACH, 10065, "WSAEHOSTUNREACH"},
        {EADDRINUSE, 10048, "WSAEADDRINUSE"},
        {ENETUNREACH, 10051, "WSAENETUNREACH"},
        {EINTR, 10004, "WSAEINTR"},
        {EBADF, 10009, "WSAEBADF"},
        {ENOTSOCK, 10038, "WSAENOTSOCK"},
        {EMSGSIZE, 10040, "WSAEMSGSIZE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winsockFromErrno(c.err), c.code);
        EXPECT_EQ(winsockErrorName(c.code), c.name);
    }
    EXPECT_EQ(winsockFromErrno(0), 0);
    EXPECT_EQ(winsockFromErrno(ENOENT), ENOENT); // no socket counterpart: unchanged, below 10000
    // lastWinSockError reads the current errno, so setting it just before the call fixes the
    // result.
    errno = ECONNREFUSED;
    EXPECT_EQ(lastWinSockError(), 10061);
}

TEST(WinSockErrors, ResolverTables)
{
    EXPECT_EQ(winsockFromGaiError(EAI_NONAME), 11001);
    EXPECT_EQ(winsockFromGaiError(EAI_AGAIN), 11002);
    EXPECT_EQ(winsockFromGaiError(EAI_FAIL), 11003);
#ifdef EAI_NODATA
    EXPECT_EQ(winsockFromGaiError(EAI_NODATA), 11004);
#endif
    // For EAI_SYSTEM the second argument, an errno, is translated instead; here ECONNRESET gives
    // 10054, as in the errno table.
    EXPECT_EQ(winsockFromGaiError(EAI_SYSTEM, ECONNRESET), 10054);
    EXPECT_EQ(winsockFromHErrno(HOST_NOT_FOUND), 11001);
    EXPECT_EQ(winsockFromHErrno(NO_DATA), 11004);
}

TEST(WinSockErrors, NamesAndTexts)
{
    struct Case {
        int code;
        const char *name;
    };
    // Codes from outside the errno table, including the resolver's 11001 and 11004, still get
    // names and a known text.
    const Case cases[] = {{10093, "WSANOTINITIALISED"}, {11004, "WSANO_DATA"}, {11001, "WSAHOST_NOT_FOUND"}, {10091, "WSASYSNOTREADY"}, {10101, "WSAEDISCON"}, {10013, "WSAEACCES"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winsockErrorName(c.code), c.name);
        EXPECT_FALSE(winsockErrorText(c.code).startsWith("Unknown"));
    }
    EXPECT_EQ(winsockErrorText(10054), "Connection reset by peer");
    EXPECT_EQ(winsockErrorDescription(10061), "WSAECONNREFUSED (10061): Connection refused");
    // An unknown code is named by its own number and described as "Unknown error N", which is why
    // the loop above checks that known codes do not start with "Unknown".
    EXPECT_EQ(winsockErrorName(12345), "12345");
    EXPECT_EQ(winsockErrorText(12345), "Unknown error 12345");
}
