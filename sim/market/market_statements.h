#pragma once

// The exchange's side of the market windows' reference lists: the instrument
// list and issue volumes, the indices, the traders' messages and the
// participants' deposit limits; and the message flags of the status word.

#include "sim/sql_registry.h"

#include <cstdint>

namespace sim {

class SimDb;

void registerMarketStatements(SqlRegistry &r);

// insert_for_trader in mode 1: a message from the session's trader to the
// operator (-1) or to the session's own participant. The sender comes from
// the session; the caller's sender argument is never read.
platform::Result<SqlRows> insertTraderMessage(SqlCall &c);

// The status flags a connection of that participant is due: the message
// flag for every message notice to the participant since the connection last
// asked (the operator's own messages open the window as well). A first call
// (lastNotice < 0) only takes the current position.
std::uint32_t takeMessageFlags(SimDb &db, std::int32_t partId, qint64 &lastNotice);

// The exchange's operator writes to a participant (the demo and the tests'
// scenarios): the message and its notice, which opens the traders' windows.
platform::Status postOperatorMessage(SimDb &db, std::int32_t partId, const QString &text);

} // namespace sim
