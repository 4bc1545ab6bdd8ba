#pragma once

#include "platform/ini_file.h"
#include "sim/sim_core.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>

namespace testsupport {

// The client's shared configuration file for a running simulated exchange:
// [Services] its trading, SQL and report ports, [Hosts] Gate00 its address,
// [CryptoGate] the exchange-side gate ports. Returns the file's full name.
inline QString writeClientIni(const QString &folder, const sim::SimCore &sim, const QString &host = QStringLiteral("127.0.0.2"),
                              int cryptoGateType = 0, const QString &baseName = QStringLiteral("tarvo_tw"))
{
    using S = sim::SimCore::Service;
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".ini"));
    platform::IniFile ini(path);
    ini.setAutoFlush(false);
    (void)ini.writeInteger("Services", "TCPPort", sim.port(S::Trade));
    (void)ini.writeInteger("Services", "SQLPort", sim.port(S::Sql));
    (void)ini.writeInteger("Services", "RPTPort", sim.port(S::Report));
    (void)ini.writeString("Hosts", "Gate00", host);
    (void)ini.writeString("Hosts", "Gate01", "-");
    (void)ini.writeString("Hosts", "Gate02", "-");
    (void)ini.writeString("Hosts", "Gate03", "-");
    (void)ini.writeInteger("CryptoGate", "Type", cryptoGateType);
    (void)ini.writeInteger("CryptoGate", "TCPPort", sim.port(S::GateTrade));
    (void)ini.writeInteger("CryptoGate", "SQLPort", sim.port(S::GateSql));
    (void)ini.writeInteger("CryptoGate", "RPTPort", sim.port(S::GateReport));
    (void)ini.updateFile();
    return path;
}

// A loopback port that was free a moment ago (for a relay the test starts).
// It is drawn below the kernel's range for the local ends of outgoing
// connections: a port from that range can be taken by any connection another
// test opens before the relay listens. A lock file held until the process
// ends keeps the tests that run beside this one from drawing it too.
inline quint16 freeLoopbackPort()
{
    static std::set<quint16> mine;
    int low = 32768;
    if (QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")); range.open(QIODevice::ReadOnly))
        low = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt();
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    const QString locks = QDir::tempPath() + QStringLiteral("/tarvo-test-ports");
    QDir().mkpath(locks);
    constexpr int first = 10000;
    for (int i = 0; low > first + 1000 && i < 500; ++i) {
        const auto port = quint16(QRandomGenerator::global()->bounded(first, low));
        if (mine.count(port))
            continue;
        const int fd = ::open(QFile::encodeName(locks + QLatin1Char('/') + QString::number(port)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (QTcpServer s; !s.listen(loopback, port)) {
            ::close(fd);
            continue;
        }
        mine.insert(port); // the lock stays with the process
        return port;
    }
    QTcpServer s;
    return s.listen(loopback, 0) ? s.serverPort() : 0;
}

// The workstation's configuration for a log-on through the crypto gate: the
// local relays on free loopback ports, the exchange's gate ports, gate logs in
// logDir at logLevel. Returns the file's full name.
inline QString writeGateClientIni(const QString &folder, const sim::SimCore &sim, const QString &logDir,
                                  int logLevel = 1)
{
    const QString path = writeClientIni(folder, sim, QStringLiteral("127.0.0.2"), 3);
    platform::IniFile ini(path);
    ini.setAutoFlush(false);
    (void)ini.writeInteger("Services", "TCPPort", freeLoopbackPort());
    (void)ini.writeInteger("Services", "SQLPort", freeLoopbackPort());
    (void)ini.writeInteger("CryptoGate", "LogLevel", logLevel);
    (void)ini.writeString("CryptoGate", "LogFilesDir", logDir);
    (void)ini.updateFile();
    return path;
}

} // namespace testsupport
