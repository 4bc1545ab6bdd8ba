#include "update/notary/pin_source.h"

#include "platform/crypto_provider.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace notary {

namespace {

// A PIN longer than this is cut (a token's PIN is far shorter).
constexpr int kMaxPin = 256;

// One line from fd, byte by byte so that nothing after it is consumed.
QByteArray readLine(int fd)
{
    QByteArray pin;
    pin.reserve(kMaxPin);
    char c = 0;
    while (pin.size() < kMaxPin) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        pin.append(c);
    }
    if (pin.endsWith('\r'))
        pin.chop(1);
    c = 0;
    return pin;
}

} // namespace

QByteArray ReadPin()
{
    if (::isatty(STDIN_FILENO)) {
        std::fputs("PIN: ", stderr);
        std::fflush(stderr);
        termios saved{};
        const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios noEcho = saved;
            noEcho.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        }
        QByteArray pin = readLine(STDIN_FILENO);
        if (quiet)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
        return pin;
    }
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("TARVO_PIN_FD", &ok);
    if (!ok || fd < 0)
        return QByteArray();
    return readLine(fd);
}

} // namespace notary
