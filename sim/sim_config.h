#pragma once

#include "platform/result.h"

#include <QString>

namespace sim {

// Where the simulated exchange listens and keeps its data. A port of 0 asks the
// OS for a free one (tests); the demo reads fixed ports from its INI file.
struct SimConfig {
    QString host = QStringLiteral("127.0.0.2");
    quint16 tradePort = 0;      // trading protocol
    quint16 sqlPort = 0;        // SQL relay, trading port
    quint16 reportPort = 0;     // SQL relay, report port
    quint16 gateTradePort = 0;  // crypto gate, exchange side, for the trading port
    quint16 gateSqlPort = 0;    // crypto gate, exchange side, for the SQL port
    quint16 gateReportPort = 0; // crypto gate, exchange side, for the report port
    quint16 webPort = 0;        // PKI web endpoint (HTTP)
    quint16 updatePort = 0;     // update server (HTTP)
    QString dataDir;            // the SQLite database and generated files
    QString pkiDir;             // demo PKI made by scripts/make_demo_pki.sh
    int marketMakerMs = 0;      // 0: no scripted price moves
    int gateSessionLimit = 200; // live sessions per gate port; more are refused and logged
    int gateIdleSeconds = 300;  // a gate session without a packet from its client this long ends
    int dayDeals = 0;           // > 0: the day's tape is filled up to this many deals at the start

    // Reads [Sim] Host, ...Port, DataDir, PkiDir, MarketMakerMs, GateSessionLimit,
    // GateIdleSeconds and DayDeals from an INI file.
    static platform::Result<SimConfig> load(const QString &iniPath);
};

} // namespace sim
