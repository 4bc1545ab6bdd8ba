#pragma once

#include "platform/ini_file.h"
#include "sim/sim_core.h"
#include "support/loopback_ports.h"

#include <QDir>
#include <QString>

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

// The workstation's configuration for a log-on through the crypto gate: the
// local relays on loopback ports claimed for this process, the exchange's gate ports, gate logs in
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
