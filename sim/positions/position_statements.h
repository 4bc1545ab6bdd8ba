#pragma once

// The exchange's side of the position and collateral windows: the futures
// positions of the clearing member and of its clients, the securities
// collateral and the depositors' holdings, the client position limit command
// (-1010) and the log of changed positions that the positions reply (144)
// reports.

#include "sim/sql_registry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace sim {

class SimDb;

void registerPositionStatements(SqlRegistry &r);

// Refusal codes of the position commands beyond the trading server's own.
inline constexpr std::int32_t RefNotOwnClient = -27; // a client of another participant

struct PositionAnswer {
    std::int32_t result = 0;
    std::int32_t second = 0;
    QString text;
};

// Command -1010: the position limit of a client of the session's participant
// in a futures contract (client -1: every client holding the contract). The
// user needs role 5 in the futures sector; the firm must be the session's
// participant. On success the second value counts the clients set (at least
// one) and the contract is marked changed.
PositionAnswer setClientPositionLimit(SimDb &db, std::int32_t traderId, std::int32_t partId, std::int32_t issueId,
                                      std::int32_t clientId, std::int32_t firm, char kind, double value);

// Marks a participant's position in an instrument as changed.
bool markPositionChanged(SimDb &db, std::int32_t partId, std::int32_t issueId);
// Marks every instrument of a sector changed (the exchange re-evaluated them).
bool markSectorPositionsChanged(SimDb &db, std::int32_t partId, std::int32_t sectorId);

// The data of a positions reply for a connection of the participant: one bit
// per instrument index (issueCount of them) for the changes since
// lastChange, which moves on. A first call (lastChange < 0) only takes the
// current position and gives an empty bitmap.
QByteArray takePositionBitmap(SimDb &db, std::int32_t partId, int issueCount, qint64 &lastChange);

} // namespace sim
