#pragma once

#include <QString>

// Socket errors in the numbering and under the names the programs report them
// with (the WinSock codes: 10035 WSAEWOULDBLOCK, 10054 WSAECONNRESET...), and
// the tables from the host's errno, getaddrinfo() and h_errno values.
namespace platform {

namespace wsa {
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEPROCLIM = 10067,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAEDISCON = 10101,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};
} // namespace wsa

// The code for an errno value of a socket call. EAGAIN is WSAEWOULDBLOCK,
// EPIPE (writing after the peer closed) WSAECONNRESET. An errno without a
// socket counterpart is returned unchanged (below 10000, so it never passes
// for a socket code).
int winsockFromErrno(int err);
// The code for a getaddrinfo() result (EAI_*; EAI_SYSTEM goes through errno).
int winsockFromGaiError(int gai, int err = 0);
// The code for an h_errno value of the old resolver calls.
int winsockFromHErrno(int herr);
// winsockFromErrno(errno).
int lastWinSockError();

// "WSAECONNRESET"; an unknown code gives its number as text.
QString winsockErrorName(int code);
// A short description ("Connection reset by peer"); an unknown code gives
// "Unknown error <code>".
QString winsockErrorText(int code);
// "WSAECONNRESET (10054): Connection reset by peer"
QString winsockErrorDescription(int code);

} // namespace platform
