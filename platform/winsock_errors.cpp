/*
 * Translates the error numbers of POSIX socket and resolver calls into WinSock error codes, and
 * gives each code a name and an English text. Three translators cover errno, the result of
 * getaddrinfo and h_errno. The getaddrinfo one hands EAI_SYSTEM to the errno one, and
 * lastWinSockError applies the errno one to the current errno. Names and texts come from one table
 * searched by code, and a code missing from it is shown as its number.
 */
#include "platform/winsock_errors.h"

#include <cerrno>
#include <netdb.h>

namespace platform {

namespace {

// One row of the table: a code, its symbolic name and its English text.
struct Entry {
    int code;
    const char *name;
    const char *text;
};

// Every code the translators below return has a row here, except an errno number passed through
// unchanged. Some rows, such as WSAEPROCLIM or WSASYSNOTREADY, are reached by no translator and
// serve only codes that callers bring themselves.
const Entry kEntries[] = {
    {wsa::WSAEINTR, "WSAEINTR", "Interrupted function call"},
    {wsa::WSAEBADF, "WSAEBADF", "Bad file descriptor"},
    {wsa::WSAEACCES, "WSAEACCES", "Permission denied"},
    {wsa::WSAEFAULT, "WSAEFAULT", "Bad address"},
    {wsa::WSAEINVAL, "WSAEINVAL", "Invalid argument"},
    {wsa::WSAEMFILE, "WSAEMFILE", "Too many open sockets"},
    {wsa::WSAEWOULDBLOCK, "WSAEWOULDBLOCK", "Resource temporarily unavailable"},
    {wsa::WSAEINPROGRESS, "WSAEINPROGRESS", "Operation now in progress"},
    {wsa::WSAEALREADY, "WSAEALREADY", "Operation already in progress"},
    {wsa::WSAENOTSOCK, "WSAENOTSOCK", "Socket operation on nonsocket"},
    {wsa::WSAEDESTADDRREQ, "WSAEDESTADDRREQ", "Destination address required"},
    {wsa::WSAEMSGSIZE, "WSAEMSGSIZE", "Message too long"},
    {wsa::WSAEPROTOTYPE, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {wsa::WSAENOPROTOOPT, "WSAENOPROTOOPT", "Bad protocol option"},
    {wsa::WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {wsa::WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT", "Socket type not supported"},
    {wsa::WSAEOPNOTSUPP, "WSAEOPNOTSUPP", "Operation not supported"},
    {wsa::WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {wsa::WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT", "Address family not supported by protocol family"},
    {wsa::WSAEADDRINUSE, "WSAEADDRINUSE", "Address already in use"},
    {wsa::WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL", "Cannot assign requested address"},
    {wsa::WSAENETDOWN, "WSAENETDOWN", "Network is down"},
    {wsa::WSAENETUNREACH, "WSAENETUNREACH", "Network is unreachable"},
    {wsa::WSAENETRESET, "WSAENETRESET", "Network dropped connection on reset"},
    {wsa::WSAECONNABORTED, "WSAECONNABORTED", "Software caused connection abort"},
    {wsa::WSAECONNRESET, "WSAECONNRESET", "Connection reset by peer"},
    {wsa::WSAENOBUFS, "WSAENOBUFS", "No buffer space available"},
    {wsa::WSAEISCONN, "WSAEISCONN", "Socket is already connected"},
    {wsa::WSAENOTCONN, "WSAENOTCONN", "Socket is not connected"},
    {wsa::WSAESHUTDOWN, "WSAESHUTDOWN", "Cannot send after socket shutdown"},
    {wsa::WSAETOOMANYREFS, "WSAETOOMANYREFS", "Too many references"},
    {wsa::WSAETIMEDOUT, "WSAETIMEDOUT", "Connection timed out"},
    {wsa::WSAECONNREFUSED, "WSAECONNREFUSED", "Connection refused"},
    {wsa::WSAELOOP, "WSAELOOP", "Cannot translate name"},
    {wsa::WSAENAMETOOLONG, "WSAENAMETOOLONG", "Name too long"},
    {wsa::WSAEHOSTDOWN, "WSAEHOSTDOWN", "Host is down"},
    {wsa::WSAEHOSTUNREACH, "WSAEHOSTUNREACH", "No route to host"},
    {wsa::WSAENOTEMPTY, "WSAENOTEMPTY", "Directory not empty"},
    {wsa::WSAEPROCLIM, "WSAEPROCLIM", "Too many processes"},
    {wsa::WSAEUSERS, "WSAEUSERS", "User quota exceeded"},
    {wsa::WSAEDQUOT, "WSAEDQUOT", "Disk quota exceeded"},
    {wsa::WSAESTALE, "WSAESTALE", "Stale file handle reference"},
    {wsa::WSAEREMOTE, "WSAEREMOTE", "Item is remote"},
    {wsa::WSASYSNOTREADY, "WSASYSNOTREADY", "Network subsystem is unavailable"},
    {wsa::WSAVERNOTSUPPORTED, "WSAVERNOTSUPPORTED", "Socket library version out of range"},
    {wsa::WSANOTINITIALISED, "WSANOTINITIALISED", "Socket library not initialized"},
    {wsa::WSAEDISCON, "WSAEDISCON", "Graceful shutdown in progress"},
    {wsa::WSATYPE_NOT_FOUND, "WSATYPE_NOT_FOUND", "Class type not found"},
    {wsa::WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND", "Host not found"},
    {wsa::WSATRY_AGAIN, "WSATRY_AGAIN", "Nonauthoritative host not found"},
    {wsa::WSANO_RECOVERY, "WSANO_RECOVERY", "This is a nonrecoverable error"},
    {wsa::WSANO_DATA, "WSANO_DATA", "Valid name, no data record of requested type"},
};

// A linear scan in table order, so the first row with the code wins. Null for a code with no row,
// which the callers then show as the number itself.
const Entry *find(int code)
{
    for (const Entry &e : kEntries)
        if (e.code == code)
            return &e;
    return nullptr;
}

} // namespace

// Zero stays zero. Several errno values fold into one code: EPERM with EACCES, ENFILE with EMFILE,
// EPIPE with ECONNRESET, and ENOMEM with ENOBUFS.
int winsockFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return wsa::WSAEINTR;
    case EBADF: return wsa::WSAEBADF;
    case EACCES:
    case EPERM: return wsa::WSAEACCES;
    case EFAULT: return wsa::WSAEFAULT;
    case EINVAL: return wsa::WSAEINVAL;
    case EMFILE:
    case ENFILE: return wsa::WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return wsa::WSAEWOULDBLOCK;
    case EINPROGRESS: return wsa::WSAEINPROGRESS;
    case EALREADY: return wsa::WSAEALREADY;
    case ENOTSOCK: return wsa::WSAENOTSOCK;
    case EDESTADDRREQ: return wsa::WSAEDESTADDRREQ;
    case EMSGSIZE: return wsa::WSAEMSGSIZE;
    case EPROTOTYPE: return wsa::WSAEPROTOTYPE;
    case ENOPROTOOPT: return wsa::WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return wsa::WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return wsa::WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return wsa::WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return wsa::WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return wsa::WSAEAFNOSUPPORT;
    case EADDRINUSE: return wsa::WSAEADDRINUSE;
    case EADDRNOTAVAIL: return wsa::WSAEADDRNOTAVAIL;
    case ENETDOWN: return wsa::WSAENETDOWN;
    case ENETUNREACH: return wsa::WSAENETUNREACH;
    case ENETRESET: return wsa::WSAENETRESET;
    case ECONNABORTED: return wsa::WSAECONNABORTED;
    case ECONNRESET:
    // Writing to a connection the peer has closed is reported as a reset.
    case EPIPE: return wsa::WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return wsa::WSAENOBUFS;
    case EISCONN: return wsa::WSAEISCONN;
    case ENOTCONN: return wsa::WSAENOTCONN;
    case ESHUTDOWN: return wsa::WSAESHUTDOWN;
    case ETOOMANYREFS: return wsa::WSAETOOMANYREFS;
    case ETIMEDOUT: return wsa::WSAETIMEDOUT;
    case ECONNREFUSED: return wsa::WSAECONNREFUSED;
    case ELOOP: return wsa::WSAELOOP;
    case ENAMETOOLONG: return wsa::WSAENAMETOOLONG;
    case EHOSTDOWN: return wsa::WSAEHOSTDOWN;
    case EHOSTUNREACH: return wsa::WSAEHOSTUNREACH;
    case ENOTEMPTY: return wsa::WSAENOTEMPTY;
    case EUSERS: return wsa::WSAEUSERS;
    case EDQUOT: return wsa::WSAEDQUOT;
    case ESTALE: return wsa::WSAESTALE;
    case EREMOTE: return wsa::WSAEREMOTE;
    // An errno with no WinSock counterpart, such as ENOENT, comes back as its own number, so a
    // caller may get a plain errno value here.
    default: return err;
    }
}

// The err parameter is errno as it stood after getaddrinfo failed, and it is read only for
// EAI_SYSTEM. Any other non-zero result not listed becomes WSANO_RECOVERY.
int winsockFromGaiError(int gai, int err)
{
    switch (gai) {
    case 0: return 0;
    case EAI_NONAME: return wsa::WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return wsa::WSATRY_AGAIN;
    case EAI_FAIL: return wsa::WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return wsa::WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return wsa::WSANO_DATA;
#endif
    case EAI_FAMILY: return wsa::WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return wsa::WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return wsa::WSATYPE_NOT_FOUND;
    case EAI_MEMORY: return wsa::WSAENOBUFS;
    // The real reason is in errno: an err of ECONNREFUSED, for example, yields WSAECONNREFUSED.
    case EAI_SYSTEM: return winsockFromErrno(err);
    default: return wsa::WSANO_RECOVERY;
    }
}

// Unlike the errno translator, an unknown non-zero value becomes WSANO_RECOVERY here, not itself.
int winsockFromHErrno(int herr)
{
    switch (herr) {
    case 0: return 0;
    case HOST_NOT_FOUND: return wsa::WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return wsa::WSATRY_AGAIN;
    case NO_RECOVERY: return wsa::WSANO_RECOVERY;
    case NO_DATA: return wsa::WSANO_DATA;
    default: return wsa::WSANO_RECOVERY;
    }
}

// Reads errno at the moment of the call, so it must come before any other call that may change
// errno.
int lastWinSockError()
{
    return winsockFromErrno(errno);
}

// For a code with no row, such as an errno of 2 passed through, this gives "2".
QString winsockErrorName(int code)
{
    const Entry *e = find(code);
    return e ? QString::fromLatin1(e->name) : QString::number(code);
}

// The fallback names the number, so an unknown 2 gives "Unknown error 2".
QString winsockErrorText(int code)
{
    const Entry *e = find(code);
    return e ? QString::fromLatin1(e->text) : QStringLiteral("Unknown error %1").arg(code);
}

QString winsockErrorDescription(int code)
{
    // Name, number and text together: an unknown code 2 gives "2 (2): Unknown error 2".
    return QStringLiteral("%1 (%2): %3").arg(winsockErrorName(code)).arg(code).arg(winsockErrorText(code));
}

} // namespace platform
