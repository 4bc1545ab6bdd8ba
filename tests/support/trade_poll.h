#pragma once

// A test that waits for the exchange asks it for what changed at every turn
// of its wait, but only once the stream's last poll is answered: a poll at
// every turn would queue polls faster than a slow exchange (the sanitizer
// build's) answers them, each answer later than the one before, until the
// link breaks.

#include "workstation/TradeStream.h"

namespace testsupport {

inline void pollWhenAnswered(workstation::TTradeStream &stream)
{
    if (stream.PendingReplies() == 0)
        stream.RequestNow();
}

} // namespace testsupport
