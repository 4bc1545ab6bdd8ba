#pragma once

// The shared configuration file of the window programs (tarvo_tw.ini in the
// working folder), read once at start-up into process-wide values; the
// crypto-gate settings written back after the log-on; the single-instance
// guard; and the session values that the log-on and the session load fill in.

#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {
class SingleInstance;
}

namespace xlink {

// [Services]
extern std::uint16_t ConfigTCPPort; // trading server
extern std::uint16_t ConfigSQLPort; // SQL relay server
extern std::uint16_t ConfigRPTPort; // report server (report programs only)
// [Hosts] Gate00..Gate03 in key order, "-" (no gate) included
extern QStringList ConfigGateList;
extern QString ConfigFirstGate; // Gate00, trimmed
extern QString ConfigIniName;   // full name of the file read

// [CryptoGate]
extern std::uint8_t CryptoGateType;     // 0 none; 1, 2, 3 provider codes 64, 128, 192
extern std::uint16_t CryptoGateTCPPort; // remote port of the trading relay
extern std::uint16_t CryptoGateSQLPort; // remote port of the SQL relay
extern std::uint16_t CryptoGateRPTPort; // remote port of the report relay
extern QString CryptoGateKey;           // key container name
extern QString CryptoGateVerbaKey;      // 12-digit identifier: kept, never used
extern std::int32_t CryptoGateLogLevel; // 0 none, 1 flagged events, 2 everything
extern QString CryptoGateLogDir;
extern std::int32_t CryptoGateMTU; // largest single write to the exchange, 0 = no limit

// Session values that the log-on sets (the trader, participant and trading
// day live with the workstation's global data).
extern QString LoginUserName; // trimmed, at most 20 characters
extern QString LoginDigest;   // the 12-character password code: a secret, never logged
extern QString LoginCertSerial;
extern QString CryptoGateKeyText;

constexpr int kLoginTextMax = 20;
constexpr std::uint16_t kDefaultRPTPort = 1540;
extern const char *const kDefaultVerbaKey; // "725364819273"

// Which reader: the workstation's, or the report programs' one that also
// handles the report port.
enum class ConfigReader { Workstation,
                          Reports };

// Reads <current folder>/<BaseName>.ini. On a missing file or a missing
// required key it shows the message in a "Внимание" box, asks the start-up to
// end (platform::requestStartupAbort) and returns false without reading
// further keys.
bool ReadConfigFile(const QString &BaseName, ConfigReader reader = ConfigReader::Workstation);
// The same from a given folder.
bool ReadConfigFileIn(const QString &folder, const QString &BaseName,
                      ConfigReader reader = ConfigReader::Workstation);

// Writes CryptoGateType and the container name of CryptoGateKey (the text
// before "(SN", trimmed) into [CryptoGate] of the file.
platform::Status WriteCryptoGateConfig(const QString &IniFileName);

// The mutex name that the workstation and the report module share.
extern const char *const kSingleInstanceName;

// Whether another copy of the workstation or the report module runs. When
// one does and StopIfRunning is true, asks it to come to the front (or, when
// it cannot be reached, shows "Программа уже запущена !") and asks the
// start-up to end. The guard is kept for the life of the process.
bool CheckSingleInstance(bool StopIfRunning);
// StopIfRunning for the program's arguments (the command line without the
// program's name, as the programs' StartUp takes it): false only when the
// first argument is exactly "ALLOW_MULTIPLY_START".
bool StopIfRunningFor(const QStringList &arguments);
// The guard after CheckSingleInstance (null before): the running copy
// connects its bringToFrontRequested to restoring its main window.
platform::SingleInstance *SingleInstanceGuard();
// Tests: the folder of the guard's lock and socket (before the first check).
void SetSingleInstanceFolder(const QString &folder);

// Tests: every value back to its state before the first read; drops the guard.
void ResetConfig();

} // namespace xlink
