/*
 * Fills a SimConfig from the [Sim] section of an INI file and starts from the struct's own
 * defaults, so a missing Host, GateSessionLimit or GateIdleSeconds key keeps them. A missing file
 * is an error with code 1. Ports are masked to 16 bits, and relative folders are resolved against
 * the INI file's own folder.
 */
#include "sim/sim_config.h"

#include "platform/ini_file.h"

#include <QFileInfo>

namespace sim {

platform::Result<SimConfig> SimConfig::load(const QString &iniPath)
{
    if (!QFileInfo::exists(iniPath))
        return platform::Error{1, QStringLiteral("no simulator settings file %1").arg(iniPath)};
    platform::IniFile ini(iniPath);
    SimConfig c;
    const QString s = QStringLiteral("Sim");
    c.host = ini.readString(s, "Host", c.host);
    // A missing key gives port 0, which lets the OS pick a port; a value that is too large wraps,
    // so 70000 becomes 70000 & 0xFFFF = 4464.
    auto port = [&](const char *key) { return quint16(ini.readInteger(s, key, 0) & 0xFFFF); };
    c.tradePort = port("TradePort");
    c.sqlPort = port("SQLPort");
    c.reportPort = port("ReportPort");
    c.gateTradePort = port("GateTradePort");
    c.gateSqlPort = port("GateSQLPort");
    c.gateReportPort = port("GateReportPort");
    c.webPort = port("WebPort");
    c.updatePort = port("UpdatePort");
    const QString base = QFileInfo(iniPath).absolutePath();
    auto dir = [&](const char *key, const QString &def) {
        const QString v = ini.readString(s, key, def);
        // With the INI at /x/sim.ini, the default "sim-data" becomes /x/sim-data, while an
        // absolute value is kept as it is.
        return QFileInfo(v).isAbsolute() ? v : base + '/' + v;
    };
    c.dataDir = dir("DataDir", "sim-data");
    c.pkiDir = dir("PkiDir", "pki");
    c.marketMakerMs = ini.readInteger(s, "MarketMakerMs", 0);
    c.gateSessionLimit = ini.readInteger(s, "GateSessionLimit", c.gateSessionLimit);
    c.gateIdleSeconds = ini.readInteger(s, "GateIdleSeconds", c.gateIdleSeconds);
    c.dayDeals = ini.readInteger(s, "DayDeals", 0);
    return c;
}

} // namespace sim
